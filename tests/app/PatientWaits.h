#pragma once
// The window tests' waits allow for a machine busy with the rest of the suite. A condition that
// holds within a moment on a quiet machine can take seconds while the kill tests and the real
// classifier share the processors, so QTRY_VERIFY and QTRY_COMPARE wait up to 30 s instead of
// QtTest's 5 s. They return as soon as the condition holds, and a wait that runs out still fails.
#include <QTest>

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 30000)
