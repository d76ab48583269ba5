/*
 * Works out campus mode as plain values: each function takes settings or text and returns a new
 * result, without storing or sending anything. parseEntries() sorts raw texts into address and
 * name pairs with the two checks above it, and enable() writes such pairs into a copy of the
 * configuration. The record enable() returns is what disable() later needs to undo the change;
 * recordText() and recordFromText() carry it through text in between.
 */
#include "CampusNetworkRules.h"

#include "model/RecordCodec.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace orv {

ORV_RECORD_IMPL(CampusHostChange)
ORV_RECORD_IMPL(CampusRecord)

using namespace Qt::StringLiterals;

namespace CampusRules {

bool isIpLiteral(const QString& text)
{
    static const QRegularExpression ipv4(u"^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}$"_s);
    if (ipv4.match(text).hasMatch())
        return true;
    // IPv6 only in its plain form: no zone, no brackets.
    QHostAddress address;
    return text.contains(u':') && !text.contains(u'%') && address.setAddress(text)
        && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isPlainDnsName(const QString& text)
{
    // One to 63 characters, with a letter or digit at both ends. An empty label fails, so a name
    // with a trailing dot or two dots in a row is refused.
    static const QRegularExpression label(u"^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"_s);
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QStringList labels = text.split(u'.');
    for (const QString& part : labels)
        if (!label.match(part).hasMatch())
            return false;
    // A name of digits and dots alone would read as an address.
    return !isIpLiteral(text);
}

ParsedEntries parseEntries(const QList<QString>& texts)
{
    ParsedEntries out;
    for (const QString& text : texts) {
        // Empty parts are kept by the split, so two blanks in a row give three parts and the text
        // is skipped.
        const QStringList parts = text.split(u' ');
        if (parts.size() == 2 && isIpLiteral(parts[0]) && isPlainDnsName(parts[1]))
            out.entries.append({parts[0], parts[1]});
        else if (parts.size() == 2 && isPlainDnsName(parts[0]) && isIpLiteral(parts[1]))
            out.entries.append({parts[1], parts[0]});
        else
            ++out.skipped;
    }
    return out;
}

EnableResult enable(const ClashConfig& config, bool overrideDns, const QList<HostEntry>& entries,
                    const std::optional<CampusRecord>& earlier)
{
    // The flags are noted only when no earlier record exists. If useHosts was off before the first
    // run, a second run finds it on, and noting that would lose the off state.
    EnableResult out{config, true, earlier.value_or(CampusRecord{{}, config.dns.useHosts, overrideDns})};
    for (const HostEntry& entry : entries) {
        auto* noted = [&]() -> CampusHostChange* {
            for (auto& change : out.record.hosts)
                if (change.name == entry.name)
                    return &change;
            return nullptr;
        }();
        if (noted) {
            // Written by an earlier run: what it replaced is still what belongs there.
            noted->address = entry.address;
        } else {
            // The old value must be read before the insert below replaces it.
            out.record.hosts.append({entry.name, entry.address, out.config.hosts.value(entry.name)});
        }
        out.config.hosts.insert(entry.name, entry.address);
    }
    out.config.dns.useHosts = true;
    return out;
}

DisableResult disable(const ClashConfig& config, bool overrideDns, const std::optional<CampusRecord>& record)
{
    DisableResult out{config, false};
    if (!record) {
        out.config.dns.useHosts = false;
        return out;
    }
    for (const CampusHostChange& change : record->hosts) {
        if (out.config.hosts.value(change.name) != change.address)
            continue; // the user's own value now
        if (change.previous)
            out.config.hosts.insert(change.name, *change.previous);
        else
            out.config.hosts.remove(change.name);
    }
    // A flag turned off meanwhile stays off; one still on goes back to its noted value.
    out.config.dns.useHosts = config.dns.useHosts ? record->useHosts : false;
    out.overrideDns = overrideDns ? record->overrideDns : false;
    return out;
}

QString recordText(const CampusRecord& record)
{
    return QString::fromStdString(toJson(record).dump());
}

std::optional<CampusRecord> recordFromText(const QString& text)
{
    // Whatever parsing or conversion throws ends as no record, and disable() then clears the flags
    // and leaves the hosts alone.
    try {
        return fromJson<CampusRecord>(parseJson(text.toStdString()));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace CampusRules

} // namespace orv
