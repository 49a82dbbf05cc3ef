/*
 * Checks which application answers each quick launch command line when desktop entries are there
 * to choose from. One desktop is laid out in initTestCase and shared by all tests. Each row of
 * resolve adds programs under known names and a user's choice in the settings, then expects either
 * an entry or one of those programs. The last test starts an entry and reads what ran from a log
 * that the installed scripts append to.
 */
#include "platform/Launcher.h"
#include "platform/Settings.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakePrograms.h"
#include "tests/support/TestSettings.h"

#include <QSettings>
#include <QtTest>

using namespace Qt::StringLiterals;

// The quick launch answered by the desktop's registry of applications: a desktop of the test's
// own with a few entries, whose programs only note that they ran.
class DesktopEntriesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        QVERIFY(m_desktop.isValid());
        QVERIFY(QDir(m_desktop.path()).mkpath(u"apps"_s));
        // The registry reads the entries once, so the whole desktop is laid out before any question.
        const auto entry = [&](const QString &id, const QString &program, const QByteArray &lines) {
            // The text in lines continues the same entry, so each of its lines must bring its own
            // line end.
            m_desktop.addEntry(id, "Exec=" + installApp(program).toUtf8() + " --nowe %F\n" + lines);
        };
        // This id sorts after calc-aa, so its win in the first row cannot come from the order of
        // the ids.
        entry(u"calc-zz.desktop"_s, u"xcalc"_s, "Categories=Utility;Calculator;\n");
        entry(u"calc-aa.desktop"_s, u"own-calc"_s, "Categories=Utility;Calculator;\n");
        entry(u"calc-hidden.desktop"_s, u"gnome-calculator"_s, "Categories=Calculator;\nNoDisplay=true\n");
        // The two editors differ in neither category nor type; only the default set for text/plain
        // below makes Notepad.exe go to editor-b.
        entry(u"editor-a.desktop"_s, u"gedit"_s, "Categories=Utility;TextEditor;\nMimeType=text/plain;\n");
        entry(u"editor-b.desktop"_s, u"mousepad"_s, "Categories=Utility;TextEditor;\nMimeType=text/plain;\n");
        entry(u"editor-terminal.desktop"_s, u"nano"_s, "Categories=TextEditor;\nTerminal=true\n");
        entry(u"viewer.desktop"_s, u"viewer"_s, "Categories=Graphics;RasterGraphics;Viewer;\nMimeType=image/png;\n");
        // This entry names no file type, while the default for image/png is a viewer. Paint must
        // therefore reach it by category, past that default.
        entry(u"paint.desktop"_s, u"pinta"_s, "Categories=Graphics;2DGraphics;RasterGraphics;\n");
        entry(u"video.desktop"_s, u"vlc"_s, "Categories=AudioVideo;Player;Video;\n");
        entry(u"files.desktop"_s, u"nemo"_s, "Categories=System;FileManager;\nMimeType=inode/directory;\n");
        entry(u"charmap.desktop"_s, u"gucharmap"_s, "Categories=Utility;\n");
        // The program does not exist, so although the category fits a dialer, the answer has to
        // come from the installed twinkle.
        m_desktop.addEntry(u"phone.desktop"_s, "Exec=no-such-phone %u\nCategories=Network;Telephony;\n");
        m_desktop.setDefaults("text/plain=editor-b.desktop\nimage/png=viewer.desktop\n");
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("expected"); // a desktop entry, or a program found on PATH

        QTest::newRow("our favourite among entries of the category, hidden one skipped")
            << u"Calc.exe"_s << QString() << u"calc-zz.desktop"_s;
        QTest::newRow("default application for the type") << u"Notepad.exe"_s << QString() << u"editor-b.desktop"_s;
        QTest::newRow("default that does another job passed over")
            << Launcher::paintCommandLine(u"D:\\WINNT"_s) << QString() << u"paint.desktop"_s;
        QTest::newRow("type known to one entry") << u"Explorer.exe"_s << QString() << u"files.desktop"_s;
        QTest::newRow("a looser category") << u"cdplayer.exe"_s << QString() << u"video.desktop"_s;
        QTest::newRow("entry without its program, then our names") << u"Dialer.exe"_s << QString() << u"twinkle"_s;
        QTest::newRow("no entry of the category") << u"Sndvol32.exe"_s << QString() << u"pavucontrol"_s;
        // An entry running gucharmap does exist, but it is only in Utility. The program installed
        // under that name is expected instead, with no desktop entry.
        QTest::newRow("a job without a category") << u"Charmap.exe"_s << QString() << u"gucharmap"_s;
        QTest::newRow("the user's own choice first") << u"CALC.EXE"_s << u"mycalc"_s << u"mycalc"_s;
        QTest::newRow("the user's choice missing") << u"Calc.exe"_s << u"gone"_s << u"calc-zz.desktop"_s;
    }
    void resolve()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, override);
        QFETCH(QString, expected);
        QSettings file(Settings::filePath(), QSettings::IniFormat);
        // Written in every row, also for other command lines, so that a choice from the row before
        // is replaced by this row's value or by an empty one.
        file.setValue(u"QuickLaunch/Calc.exe"_s, override);
        // Written out now, since this object lives until after resolve has been asked.
        file.sync();
        FakePrograms programs;
        // All of these are present in every row, so a row that expects an entry also shows that
        // the entry goes before a known name such as kcalc.
        for (const QString &name : {u"twinkle"_s, u"pavucontrol"_s, u"gucharmap"_s, u"mycalc"_s, u"kcalc"_s})
            programs.install(name);

        const std::optional<Launcher::Command> command = Launcher::resolve(commandLine);
        QVERIFY(command);
        if (expected.endsWith(u".desktop"_s)) {
            QCOMPARE(command->desktopEntry, expected);
        } else {
            QCOMPARE(command->desktopEntry, QString());
            QCOMPARE(command->program, programs.path(expected));
        }
    }

    // Started through the entry: its arguments kept, the file field code gone with no files.
    void startRunsTheEntry()
    {
        // The scripts only append, so lines from an earlier start would spoil the comparison of
        // the whole list.
        QFile::remove(startedLog());
        Launcher::start(u"Notepad.exe"_s);
        QTRY_COMPARE(started(), QStringList{u"mousepad --nowe"_s});
    }

private:
    QString startedLog() const { return QDir(m_desktop.path()).filePath(u"started.log"_s); }

    QString installApp(const QString &name)
    {
        const QString path = QDir(m_desktop.path()).filePath(u"apps/"_s + name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            // The script cuts its own path down to the name and adds its arguments: apps/mousepad
            // started with --nowe logs "mousepad --nowe".
            file.write("#!/bin/sh\necho \"${0##*/} $*\" >> '" + startedLog().toLocal8Bit() + "'\n");
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return path;
    }

    QStringList started() const
    {
        QFile log(startedLog());
        // Until the script has run there is no log; the empty list lets the waiting comparison try
        // again.
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    FakeDesktop m_desktop;
    TestSettings m_settings;
};

QTEST_GUILESS_MAIN(DesktopEntriesTest)
#include "tst_desktopentries.moc"
