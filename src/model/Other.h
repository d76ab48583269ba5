#pragma once

// Small stateless helpers shared across the client: identifiers, clock texts, version
// comparison, release notes, the file name of a download, locale texts, the local address,
// duplicate labels, name sorting and export file names.

#include "model/DateTimeExtension.h"

#include <QCoroTask>

#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orv {

// A text that should hold a number (or an escape) and does not.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

// A stored locale text split into its parts ("zh_Hant_TW": zh, Hant, TW); nothing is checked.
struct LocaleParts {
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    bool operator==(const LocaleParts&) const = default;
};

// One network interface as the platform lists it (loopback and link-local already left out).
struct NetworkInterfaceInfo {
    struct Address {
        QString text;
        bool isIPv4 = false;
        bool operator==(const Address&) const = default;
    };
    QString name;
    QList<Address> addresses;

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

namespace NetworkInterfaceExt {
bool includesIPv4(const NetworkInterfaceInfo& interface);
// By name: contains "wlan" or "wi-fi", or is "en0" or "eth0" (case-insensitive).
bool isWifi(const NetworkInterfaceInfo& interface);
} // namespace NetworkInterfaceExt

// One display view: its size in device pixels and its pixel ratio.
struct DisplayView {
    QSizeF physicalSize;
    double devicePixelRatio = 1.0;
};

class Other {
public:
    using InterfaceLister = std::function<QCoro::Task<QList<NetworkInterfaceInfo>>()>;
    using DisplayLister = std::function<QList<DisplayView>()>;

    // Microseconds since the epoch followed by 8 random letters a–z.
    static QString id();
    // A random version-4 UUID, lower-case, grouped 8-4-4-4-12.
    static QString uuidV4();

    // "HH:MM:SS" of a run time in milliseconds, at most "99:59:59".
    static QString getTimeText(qint64 milliseconds);
    // "HH:MM:SS" of the time since `since`.
    static QString getTimeDifference(const QDateTime& since, const QDateTime& now = QDateTime::currentDateTime());
    // The last two decimal digits, zero-padded: 7 → "07", 123 → "23".
    static QString getDateStringLast2(qint64 number);

    // Negative, zero or positive by major, minor, patch and build ("1.2.3+45"); a piece that
    // is not a number throws FormatError.
    static int compareVersions(const QString& a, const QString& b);
    // The change lines of release notes; never fails.
    static QStringList parseReleaseBody(const QString& body);
    // The file name of a Content-Disposition header; "filename*" wins over "filename". Throws
    // FormatError for an unterminated quoted string or a malformed percent escape.
    static std::optional<QString> getFileNameForDisposition(const std::optional<QString>& header);
    static std::optional<LocaleParts> getLocaleForString(const std::optional<QString>& text);

    // The address of the best interface the lister lists: Wi-Fi first, then interfaces with an
    // IPv4 address; IPv4 before IPv6. "" when there is none (or no lister is given).
    static QCoro::Task<QString> getLocalIpAddress(const InterfaceLister& listerRef);

    // "Work" → "Work(1)", "Work(9)" → "Work(10)"; throws FormatError when the counter does not
    // fit 64 bits.
    static QString getOverwriteLabel(const QString& label);
    // Case-insensitive character-wise order of names; a strict weak ordering (empty first).
    static int sortByChar(const QString& a, const QString& b);
    // The pinyin of the first character, in lower-case ASCII without tone marks ("中" → "zhong");
    // other characters come back folded to ASCII and lower-cased. "" for an empty text.
    static QString getPinyin(const QString& text);

    static QString logFile(const QDateTime& now = QDateTime::currentDateTime());
    static QString getBackupFileName(const QDateTime& now = QDateTime::currentDateTime());

    // The logical size of the first display view the lister lists; empty when none is given.
    static QSizeF getScreenSize(const DisplayLister& displays);
};

} // namespace orv
