#pragma once
// Every QTRY_* wait of the tests takes the environment's time factor, the defaults (5 s) and the
// explicit _WITH_TIMEOUT limits alike: each of them is a ceiling the test waits under, never a
// limit the product is held to. orv_add_test includes this header in every source of a test
// ahead of its own includes, so no test has to remember it; QtTest's header guard then keeps
// these definitions whatever the test includes later.

#include "support/TestTime.h"

#include <QtTest/qtestcase.h>

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                                   \
    const int qt_test_timeoutValue = ::orv::test::scaled(static_cast<int>(timeout));               \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50;       \
    {                                                                                              \
        QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step)                                   \
    }                                                                                              \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
