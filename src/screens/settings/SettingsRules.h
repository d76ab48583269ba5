#pragma once

// The checks of the settings rows that take typed text, and the rebuilding of a text map from
// the entries its editor hands back. Failures are thrown as SettingsError with the text the
// row shows.

#include "model/OrderedMap.h"

#include <QList>
#include <QString>

#include <stdexcept>
#include <utility>

namespace orv {

class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

namespace SettingsRules {

// A whole number: white space around it is ignored, one leading "+" or "-" is allowed, and
// "0x" or "0X" reads the rest as hexadecimal. Anything else, an empty text and a number beyond
// the 64-bit range throw the parser's error, which names the input and the position (from 1)
// of the first character that does not fit.
qint64 parseWholeNumber(const QString& text);

// 1024 to 49151, both included; otherwise "Invalid port".
int checkMixedPort(const QString& text);
// Above 0 and within the stored number's range; otherwise "Invalid keepAliveInterval".
int checkKeepAliveInterval(const QString& text);
// Starts with http://, https:// or ftp://; otherwise "Invalid url".
QString checkTestUrl(const QString& text);

// The map of the entries in order: a repeated key keeps its first place and takes its last value.
OrderedMap<QString, QString> mapOfEntries(const QList<std::pair<QString, QString>>& entries);

} // namespace SettingsRules

} // namespace orv
