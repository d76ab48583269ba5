/*
 * Answers three independent queries: a User-Agent string, the labels of physical keys and the
 * machine's network interfaces. The labels sit in one table, built at first use and keyed by full
 * usage codes; both the lookup and the count read it. The interface list is taken afresh at each
 * call and filtered twice, first by interface flags, then by address.
 */
#include "bridge/PlatformHelpers.h"

#include <QHash>
#include <QNetworkInterface>

namespace orv {

QString PackageInfoExtension::ua(const QString& packageVersion)
{
    return QStringLiteral("Plenvar/v") + packageVersion + QStringLiteral(" clash-verge Platform/macos");
}

namespace KeyboardKeyExt {
namespace {
const QHash<PhysicalKey, QString>& knownKeyLabels()
{
    static const QHash<PhysicalKey, QString> table = [] {
        QHash<PhysicalKey, QString> t;
        const auto put = [&t](std::uint16_t usage, const QString& text) { t.insert(keyboardUsage(usage), text); };
        // Usages run without gaps here, so code and letter advance together: i = 2 gives 0x06 and
        // C.
        for (std::uint16_t i = 0; i < 26; ++i)
            put(0x04 + i, QString(QChar(u'A' + i)));
        for (std::uint16_t i = 0; i < 9; ++i)
            put(0x1E + i, QString(QChar(u'1' + i)));
        // Zero comes after 9 (0x26) in usage order, so it cannot join the loop above, where '1' +
        // 9 would be a colon.
        put(0x27, QStringLiteral("0"));
        const QString named[] = {QStringLiteral("ENTER"), QStringLiteral("ESCAPE"), QStringLiteral("BACKSPACE"),
                                 QStringLiteral("TAB"), QStringLiteral("SPACE")};
        for (std::uint16_t i = 0; i < 5; ++i)
            put(0x28 + i, named[i]);
        const char16_t punctuation1[] = u"-=[]\\";
        // The bound of 5 leaves out the literal's terminating zero. The run ends at 0x31 and the
        // next starts at 0x33, so 0x32 has no label.
        for (std::uint16_t i = 0; i < 5; ++i)
            put(0x2D + i, QString(QChar(punctuation1[i])));
        // The quote key is labelled with a double quote.
        const char16_t punctuation2[] = u";\"`,./";
        for (std::uint16_t i = 0; i < 6; ++i)
            put(0x33 + i, QString(QChar(punctuation2[i])));
        put(0x39, QStringLiteral("CAPSLOCK"));
        for (std::uint16_t i = 0; i < 12; ++i)
            put(0x3A + i, QStringLiteral("F") + QString::number(i + 1));
        const QString navigation[] = {QStringLiteral("HOME"), QStringLiteral("PAGEUP"), QStringLiteral("DELETE"),
                                      QStringLiteral("END"), QStringLiteral("PAGEDOWN")};
        for (std::uint16_t i = 0; i < 5; ++i)
            put(0x4A + i, navigation[i]);
        const QString arrows[] = {QStringLiteral("→"), QStringLiteral("←"), QStringLiteral("↓"), QStringLiteral("↑")};
        for (std::uint16_t i = 0; i < 4; ++i)
            put(0x4F + i, arrows[i]);
        // Left then right: Control, Shift, Option, Command.
        const QString modifiers[] = {QStringLiteral("CTRL"), QStringLiteral("SHIFT"), QStringLiteral("ALT"),
                                     QStringLiteral("⌘")};
        // The right-hand key sits four above the left one: 0xE1 and 0xE5 both read SHIFT, yet
        // count as two known keys.
        for (std::uint16_t i = 0; i < 4; ++i) {
            put(0xE0 + i, modifiers[i]);
            put(0xE4 + i, modifiers[i]);
        }
        // Inserted by its full code: put(0x12) would land on 0x00070012, which is the letter O.
        t.insert(kFn, QStringLiteral("FN"));
        return t;
    }();
    return table;
}
} // namespace

QString label(PhysicalKey key)
{
    return knownKeyLabels().value(key, QStringLiteral("Unknown"));
}

int knownKeyCount()
{
    return int(knownKeyLabels().size());
}
} // namespace KeyboardKeyExt

QList<NetworkInterfaceInfo> NetworkInterfaces::list()
{
    QList<NetworkInterfaceInfo> out;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        NetworkInterfaceInfo info;
        info.name = interface.name();
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.isNull() || ip.isLoopback() || ip.isLinkLocal())
                continue;
            const bool v4 = ip.protocol() == QAbstractSocket::IPv4Protocol;
            info.addresses.append({ip.toString(), v4});
        }
        // An interface whose addresses were all skipped is still listed, with an empty address
        // list.
        out.append(info);
    }
    return out;
}

} // namespace orv
