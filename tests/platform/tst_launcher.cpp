/*
 * Checks the quick launch on a desktop without entries, where the user's settings and the built-in
 * table of names decide. It covers the Paint path made from a Windows directory, the choice of a
 * program for each command line, and the actual start. Tests that look for programs make their own
 * FakePrograms first, so the answer depends on what the row installs. Failures are expected as
 * store::Error with a text for the user.
 */
#include "platform/Launcher.h"
#include "platform/Settings.h"
#include "store/Error.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakePrograms.h"
#include "tests/support/TestSettings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class LauncherTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_settings.isValid()); }

    void paintPath_data()
    {
        QTest::addColumn<QString>("windowsDirectory");
        QTest::addColumn<QString>("expected");
        // The tail brings its own leading backslash, so what is kept of the directory must end
        // without one: D:\WINNT gives D: and then the tail.
        const QString tail = QStringLiteral("\\Program Files\\Accessories\\Mspaint.exe");
        QTest::newRow("drive") << u"D:\\WINNT"_s << QStringLiteral("D:") + tail;
        QTest::newRow("lower-case drive alone") << u"c:"_s << QStringLiteral("c:") + tail;
        // For a share, the server and share names are kept together and the folder after them is
        // dropped.
        QTest::newRow("share with folder")
            << u"\\\\serwer\\udzial\\WINDOWS"_s << QStringLiteral("\\\\serwer\\udzial") + tail;
        QTest::newRow("share alone") << u"\\\\serwer\\udzial"_s << QStringLiteral("\\\\serwer\\udzial") + tail;
        // With neither drive nor share nothing is kept, and the result is the tail alone.
        QTest::newRow("no drive") << u"WINDOWS"_s << tail;
        // The longest directory accepted: 3 characters and 252 more make 255. One more, in
        // paintPathUnreadable_data, is an error.
        QTest::newRow("255 characters") << QStringLiteral("C:\\") + QString(252, QLatin1Char('x'))
                                        << QStringLiteral("C:") + tail;
    }
    void paintPath()
    {
        QFETCH(QString, windowsDirectory);
        QFETCH(QString, expected);
        QCOMPARE(Launcher::paintPath(windowsDirectory), expected);
        // The command line is the same path in double quotes, which the blank in "Program Files"
        // makes necessary.
        QCOMPARE(Launcher::paintCommandLine(windowsDirectory), QLatin1Char('"') + expected + QLatin1Char('"'));
    }

    void paintPathUnreadable_data()
    {
        QTest::addColumn<QString>("windowsDirectory");
        QTest::newRow("empty") << QString();
        QTest::newRow("256 characters") << QStringLiteral("C:\\") + QString(253, QLatin1Char('x'));
    }
    void paintPathUnreadable()
    {
        QFETCH(QString, windowsDirectory);
        try {
            Launcher::paintPath(windowsDirectory);
            // Reached only if paintPath returned a path. An exception of another type is not
            // caught here either, so it cannot pass for the expected error.
            QFAIL("no error");
        } catch (const store::Error &e) {
            QCOMPARE(e.text(), Launcher::notInstalledText());
        }
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("plainFiles");
        QTest::addColumn<QString>("expected"); // "program args", empty when nothing answers

        // xcalc is installed first and kcalc still wins: the order of the launcher's table counts,
        // not the order of installing. The notepad and paint rows are set up the same way.
        QTest::newRow("calculator, the earlier one wins")
            << u"Calc.exe"_s << QStringList{u"xcalc"_s, u"kcalc"_s} << QStringList() << u"kcalc"_s;
        QTest::newRow("calculator, any letter case")
            << u"CALC.EXE"_s << QStringList{u"xcalc"_s} << QStringList() << u"xcalc"_s;
        // A file with the right name that cannot be executed must not end the search; the next
        // name that can run answers.
        QTest::newRow("calculator, not executable skipped")
            << u"Calc.exe"_s << QStringList{u"xcalc"_s} << QStringList{u"gnome-calculator"_s} << u"xcalc"_s;
        // Only the last part of the path, in any letter case, decides the job.
        QTest::newRow("calculator, with a directory")
            << u"C:\\WINDOWS\\calc.exe"_s << QStringList{u"galculator"_s} << QStringList() << u"galculator"_s;
        QTest::newRow("notepad") << u"Notepad.exe"_s << QStringList{u"featherpad"_s, u"mousepad"_s} << QStringList()
                                 << u"mousepad"_s;
        QTest::newRow("cd player") << u"cdplayer.exe"_s << QStringList{u"vlc"_s} << QStringList() << u"vlc"_s;
        QTest::newRow("dialer") << u"Dialer.exe"_s << QStringList{u"linphone"_s} << QStringList() << u"linphone"_s;
        // The command line is the quoted path checked in paintPath, so this ties the two together:
        // what paintCommandLine builds must be recognised here despite its quotes and folders.
        QTest::newRow("paint path") << Launcher::paintCommandLine(u"D:\\WINNT"_s)
                                    << QStringList{u"drawing"_s, u"pinta"_s} << QStringList() << u"pinta"_s;
        QTest::newRow("paint path on a share") << Launcher::paintCommandLine(u"\\\\s\\u\\WIN"_s)
                                               << QStringList{u"kolourpaint"_s} << QStringList() << u"kolourpaint"_s;
        // This row and the next install the same two programs and expect different ones, since
        // each job has an order of its own.
        QTest::newRow("scandisk") << u"Scandskw.exe"_s << QStringList{u"partitionmanager"_s, u"gparted"_s}
                                  << QStringList() << u"gparted"_s;
        QTest::newRow("defrag") << u"defrag.exe"_s << QStringList{u"gparted"_s, u"partitionmanager"_s} << QStringList()
                                << u"partitionmanager"_s;
        QTest::newRow("disk clean-up") << u"Cleanmgr.exe"_s << QStringList{u"baobab"_s} << QStringList() << u"baobab"_s;
        // A name in the table can carry arguments: here the program is gnome-control-center and
        // "sound" is passed to it.
        QTest::newRow("mixer with arguments") << u"Sndvol32.exe"_s << QStringList{u"gnome-control-center"_s}
                                              << QStringList() << u"gnome-control-center sound"_s;
        QTest::newRow("character map") << u"Charmap.exe"_s << QStringList{u"kcharselect"_s} << QStringList()
                                       << u"kcharselect"_s;
        QTest::newRow("explorer") << u"Explorer.exe"_s << QStringList{u"pcmanfm-qt"_s} << QStringList()
                                  << u"pcmanfm-qt"_s;
        QTest::newRow("clipboard viewer")
            << u"Clipbrd.exe"_s << QStringList{u"diodon"_s} << QStringList() << u"diodon"_s;
        QTest::newRow("another job's program does not answer")
            << u"Calc.exe"_s << QStringList{u"gedit"_s, u"kolourpaint"_s} << QStringList() << QString();
        // A program called telnet is installed, yet nothing answers: a command line outside the
        // table is not run by its own name.
        QTest::newRow("unknown command line")
            << u"telnet.exe"_s << QStringList{u"telnet"_s, u"kcalc"_s} << QStringList() << QString();
        QTest::newRow("nothing installed") << u"Clipbrd.exe"_s << QStringList() << QStringList() << QString();
    }
    void resolve()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, plainFiles);
        QFETCH(QString, expected);
        FakePrograms programs;
        QVERIFY(programs.isValid());
        for (const QString &name : installed)
            programs.install(name);
        for (const QString &name : plainFiles)
            programs.installPlainFile(name);

        const std::optional<Launcher::Command> command = Launcher::resolve(commandLine);
        if (expected.isEmpty()) {
            QVERIFY(!command);
            return;
        }
        // A failed check returns from the function, so the empty optional is not read below.
        QVERIFY(command);
        const QStringList words = expected.split(QLatin1Char(' '));
        // Full paths are compared, so a program of the same name elsewhere on the machine does not
        // count as the answer.
        QCOMPARE(command->program, programs.path(words.first()));
        // For a single word this is an empty list, so an unexpected argument fails the row too.
        QCOMPARE(command->arguments, words.mid(1));
    }

    void userOverrideComesFirst_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own program with arguments")
            << u"Calc.exe"_s << QStringList{u"kcalc"_s, u"mycalc"_s} << u"mycalc --big \"two words\""_s;
        QTest::newRow("any letter case") << u"calc.EXE"_s << QStringList{u"kcalc"_s, u"mycalc"_s}
                                         << u"mycalc --big \"two words\""_s;
        QTest::newRow("second own program")
            << u"Calc.exe"_s << QStringList{u"kcalc"_s, u"othercalc"_s} << u"othercalc"_s;
        QTest::newRow("then the built-in ones") << u"Calc.exe"_s << QStringList{u"kcalc"_s} << u"kcalc"_s;
    }
    void userOverrideComesFirst()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        QSettings file(Settings::filePath(), QSettings::IniFormat);
        // The setting holds several choices apart by semicolons, tried in order. With mycalc
        // installed the first answers, with only othercalc the second, and with neither the
        // built-in kcalc. kcalc is present in every row, so the user's choices are shown to go
        // before it.
        file.setValue(u"QuickLaunch/Calc.exe"_s, u"mycalc --big \"two words\"; othercalc"_s);
        file.sync();
        FakePrograms programs;
        for (const QString &name : installed)
            programs.install(name);

        const std::optional<Launcher::Command> command = Launcher::resolve(commandLine);
        // Removed before the checks, because a failed check leaves the function at once and the
        // choice would stay for later tests that also ask for Calc.exe.
        file.remove(u"QuickLaunch"_s);
        file.sync();

        QVERIFY(command);
        // Splits as a command line, keeping quoted words together: mycalc, --big and "two words"
        // make three parts, where cutting at blanks would make four.
        QStringList words = QProcess::splitCommand(expected);
        // Takes the program off the list, so the next line compares only the arguments left in it.
        QCOMPARE(command->program, programs.path(words.takeFirst()));
        QCOMPARE(command->arguments, words);
    }

    void startRunsTheProgramWithItsArguments()
    {
        FakePrograms programs;
        programs.install(u"gnome-control-center"_s);
        Launcher::start(u"Sndvol32.exe"_s);
        // The program runs as a process of its own, so its note may come after start returns; the
        // comparison is repeated until it does.
        QTRY_COMPARE(programs.started(), QStringList{u"gnome-control-center sound"_s});
    }

    void startFailureIsReported_data()
    {
        QTest::addColumn<bool>("brokenInstalled");
        QTest::newRow("nothing answers") << false;
        QTest::newRow("the program cannot start") << true;
    }
    void startFailureIsReported()
    {
        QFETCH(bool, brokenInstalled);
        FakePrograms programs;
        // Here a program is found but fails to start, and the user must get the same message as
        // when none is found.
        if (brokenInstalled)
            programs.installBroken(u"kcalc"_s);
        try {
            Launcher::start(u"Calc.exe"_s);
            QFAIL("no error");
        } catch (const store::Error &e) {
            // Spelled out instead of taken from notInstalledText, so a change in the wording fails
            // here.
            QCOMPARE(e.text(), u"Ten program nie jest zainstalowany!"_s);
        }
    }

private:
    FakeDesktop m_desktop; // empty: our table of names answers
    TestSettings m_settings;
};

QTEST_GUILESS_MAIN(LauncherTest)
#include "tst_launcher.moc"
