#pragma once

// What a test needs from the machine (a program, a device, a bus, a mount). Where it is missing,
// the case skips, and the program ends with SkipExitCode once every case has run without a
// failure: CTest shows it as skipped, not as passed. The test command, which installs all of it,
// sets CZATOWIK_REQUIRE_ALL, and there a missing need fails the case instead.
//
//     REQUIRE_OR_SKIP(compositor.running(), "no Wayland compositor");
//     ...
//     CZATOWIK_TEST_MAIN(SomeTest)

#include <QByteArray>
#include <QtTest>

namespace requirements {

inline constexpr int SkipExitCode = 77; // tests/CMakeLists.txt gives CTest the same code

inline bool &anyMissing()
{
    static bool missing = false;
    return missing;
}

inline bool allRequired() { return qEnvironmentVariableIntValue("CZATOWIK_REQUIRE_ALL") != 0; }

// A failure count from QTest::qExec, as the program's exit code.
inline int exitCode(int failures) { return failures == 0 && anyMissing() ? SkipExitCode : failures; }

} // namespace requirements

// Skips, and the program ends as skipped: for a need that the test command cannot meet.
#define SKIP_MISSING(why)                                                                                              \
    do {                                                                                                               \
        requirements::anyMissing() = true;                                                                             \
        QSKIP(QByteArray(why).constData());                                                                            \
    } while (false)

// Skips where `available` is false, or fails where the test command asked for everything.
#define REQUIRE_OR_SKIP(available, why)                                                                                \
    do {                                                                                                               \
        if (!(available)) {                                                                                            \
            if (requirements::allRequired())                                                                           \
                QFAIL(("required here (CZATOWIK_REQUIRE_ALL), but " + QByteArray(why)).constData());                   \
            SKIP_MISSING(why);                                                                                         \
        }                                                                                                              \
    } while (false)

#define CZATOWIK_TEST_MAIN_WITH(TestObject, Application)                                                               \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        Application app(argc, argv);                                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return requirements::exitCode(QTest::qExec(&test, argc, argv));                                                \
    }

// QTEST_MAIN and QTEST_GUILESS_MAIN, ending as skipped where a need was missing.
#define CZATOWIK_TEST_MAIN(TestObject) CZATOWIK_TEST_MAIN_WITH(TestObject, QApplication)
#define CZATOWIK_TEST_GUILESS_MAIN(TestObject) CZATOWIK_TEST_MAIN_WITH(TestObject, QCoreApplication)
