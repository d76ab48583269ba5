#pragma once

// Small operations and constants that many parts of the client share.

#include <QList>
#include <QString>

#include <chrono>

namespace orv {

// The elements with `separator` between every two of them (never first or last).
template <class T>
QList<T> separated(const QList<T>& items, const T& separator)
{
    QList<T> out;
    out.reserve(items.isEmpty() ? 0 : items.size() * 2 - 1);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out.append(separator);
        out.append(items[i]);
    }
    return out;
}

namespace StringExtension {
// True when the text begins with http://, https:// or ftp:// (case-sensitive); nothing after the
// scheme is examined.
bool isUrl(const QString& text);
// The comparison of both texts in lower case, by code units: negative, zero or positive.
int compareToLower(const QString& a, const QString& b);
} // namespace StringExtension

namespace NumExt {
// Two decimals, trailing zeros and a trailing point removed: 1.5, 2, 3.14, 100.
QString fixed(double value);
} // namespace NumExt

// The core socket path of this run: "/tmp/TarnvikCoreSocket_" + a random 0–9999 + ".sock".
const QString& unixSocketPath();
// The core socket path with another random number, for when this run's name is held by a file
// that is not ours.
QString otherUnixSocketPath();

// Height of the window's own title header, in logical pixels.
inline constexpr int kHeaderHeight = 28;
// Dialogs and extended pages blur what lies behind them with a Gaussian of this sigma (mirrored
// edges).
inline constexpr double kBlurSigma = 5.0;

} // namespace orv
