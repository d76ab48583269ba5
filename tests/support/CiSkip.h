#pragma once
// A skip that the full run should never meet. Run by hand on a machine that lacks what the test
// needs (a display, a system service), the test skips with the reason; under scripts/test, which
// installs everything and sets ORV_CI, the same skip fails, so a missing piece is never a
// silent pass.

#include <QtGlobal>
#include <QTest>

#define ORV_SKIP_OUTSIDE_CI(reason)                                                                \
    do {                                                                                           \
        if (qEnvironmentVariableIsSet("ORV_CI"))                                                   \
            QFAIL("needed under scripts/test: " reason);                                           \
        QSKIP(reason);                                                                             \
    } while (false)
