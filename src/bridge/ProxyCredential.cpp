#include "bridge/ProxyCredential.h"

#include <yaml-cpp/yaml.h>

#include <QMutexLocker>

namespace orv {

namespace {
// The `authentication` block is a few lines; an entry longer than this is not a credential.
constexpr qsizetype kMaxBlock = 64 * 1024;

bool startsTopLevelKey(QByteArrayView line)
{
    return !line.isEmpty() && line.front() != ' ' && line.front() != '\t' && line.front() != '-'
        && line.front() != '#' && line.front() != '\r';
}
} // namespace

std::optional<ProxyCredential> profileCredential(QByteArrayView profileText)
{
    // The key's own lines: from "authentication:" at the start of a line to the next top-level
    // key, so the parser never sees the rest of the profile.
    static constexpr QByteArrayView kKey("authentication:");
    qsizetype start = -1;
    for (qsizetype at = 0; at < profileText.size();) {
        const qsizetype end = profileText.indexOf('\n', at);
        const QByteArrayView line = profileText.sliced(at, (end < 0 ? profileText.size() : end) - at);
        if (line.startsWith(kKey)) {
            start = at;
            break;
        }
        if (end < 0)
            break;
        at = end + 1;
    }
    if (start < 0)
        return std::nullopt;
    qsizetype stop = profileText.indexOf('\n', start);
    while (stop >= 0 && stop + 1 < profileText.size()) {
        const qsizetype next = profileText.indexOf('\n', stop + 1);
        const QByteArrayView line = profileText.sliced(stop + 1, (next < 0 ? profileText.size() : next) - stop - 1);
        if (startsTopLevelKey(line))
            break;
        stop = next;
    }
    const qsizetype blockEnd = stop < 0 ? profileText.size() : stop;
    if (blockEnd - start > kMaxBlock)
        return std::nullopt;
    const std::string block(profileText.data() + start, std::size_t(blockEnd - start));
    try {
        const YAML::Node root = YAML::Load(block);
        const YAML::Node entries = root["authentication"];
        if (!entries || !entries.IsSequence())
            return std::nullopt;
        // The first entry the core takes: an empty entry (`~`) is no entry.
        YAML::Node first;
        for (const YAML::Node& each : entries) {
            if (!each.IsNull()) {
                first = each;
                break;
            }
        }
        if (!first.IsDefined() || !first.IsScalar())
            return std::nullopt;
        const QString entry = QString::fromStdString(first.as<std::string>());
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return std::nullopt;
        return ProxyCredential{entry.left(colon), entry.mid(colon + 1)};
    } catch (const YAML::Exception&) {
        return std::nullopt;
    }
}

void ProxyCredentialHolder::set(std::optional<ProxyCredential> credential)
{
    const QMutexLocker lock(&m_mutex);
    m_credential = std::move(credential);
}

std::optional<ProxyCredential> ProxyCredentialHolder::get() const
{
    const QMutexLocker lock(&m_mutex);
    return m_credential;
}

} // namespace orv
