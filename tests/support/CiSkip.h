#pragma once
// A skip that the full run should never meet. Run by hand on a machine that lacks what the test
// needs (a display, a system service, a tool, the core), the test skips with the reason; under
// scripts/test, which installs everything and sets ORV_CI, the same skip fails, so a missing piece
// is never a silent pass. The reason is any text: a literal, a QString or a QByteArray.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <QTest>

namespace orvtest {
inline QByteArray skipReason(const char* text) { return QByteArray(text); }
inline QByteArray skipReason(const QByteArray& text) { return text; }
inline QByteArray skipReason(const QString& text) { return text.toLocal8Bit(); }
} // namespace orvtest

#define ORV_SKIP_OUTSIDE_CI(reason)                                                                \
    do {                                                                                           \
        const QByteArray orvSkipReason = orvtest::skipReason(reason);                              \
        if (qEnvironmentVariableIsSet("ORV_CI"))                                                   \
            QFAIL(QByteArray("needed under scripts/test: " + orvSkipReason).constData());          \
        QSKIP(orvSkipReason.constData());                                                          \
    } while (false)
