/*
 * Tests and compares strings, formats numbers briefly and makes the core socket path. That path is
 * drawn at random once and kept for the process; otherUnixSocketPath() draws again without
 * changing it.
 */
#include "model/Helpers.h"

#include <QRandomGenerator>

namespace orv {

namespace StringExtension {

bool isUrl(const QString& text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))
        || text.startsWith(QLatin1String("ftp://"));
}

int compareToLower(const QString& a, const QString& b)
{
    return a.toLower().compare(b.toLower(), Qt::CaseSensitive);
}

} // namespace StringExtension

namespace NumExt {

QString fixed(double value)
{
    QString text = QString::number(value, 'f', 2);
    // Infinity and NaN have no point, so there is nothing to trim.
    if (!text.contains(QLatin1Char('.')))
        return text;
    // The point stops this loop: 100.00 becomes "100." and then "100", never "1".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // -0.001 rounds to -0.00: that is zero.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace NumExt

QString otherUnixSocketPath()
{
    return QStringLiteral("/tmp/TarnvikCoreSocket_") + QString::number(QRandomGenerator::global()->bounded(10000))
        + QStringLiteral(".sock");
}

const QString& unixSocketPath()
{
    static const QString path = otherUnixSocketPath();
    return path;
}

} // namespace orv
