#pragma once

// Cuts the byte stream of the core link into lines. A line ends at LF, CRLF or a lone CR (also
// when the CR and the LF arrive in different reads); bytes are one continuous UTF-8 stream, so a
// character split between reads is joined, and a malformed sequence becomes U+FFFD.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace orv {

class LineFramer {
public:
    // The lines completed by these bytes, without their terminators.
    QStringList feed(QByteArrayView bytes);
    // The text after the last terminator, once the stream has ended; none when there is none.
    std::optional<QString> finish();

private:
    QString decodeLine(const QByteArray& bytes);

    QByteArray m_partial; // the bytes of the line not yet ended
    bool m_afterCr = false;
    bool m_started = false; // a line was decoded already
};

} // namespace orv
