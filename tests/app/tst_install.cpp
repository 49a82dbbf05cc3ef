// The program as a user meets it: its command line, and the tree that `cmake --install` lays out.
#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "platform/Desktop.h"
#include "tests/support/Controls.h"
#include "tests/support/Files.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDataHome.h"
#include "widgets/ErrorDisplay.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The starting values describe a failure, so a Run that was not filled in can't pass for a good
// one.
struct Run {
    // False both for a program that could not be started and for one that was stopped after the
    // time limit.
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    // Has a meaning just with NormalExit, so tests that tell a refusal from a crash check the
    // status first.
    int code = -1;
    QString out, err;
};

// Offscreen lets Qt start without a screen; Absent is a machine where it finds no display at all.
enum class Graphics { Offscreen, Absent };

QProcessEnvironment environmentWith(Graphics display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variables of the session that runs the tests are removed first. Otherwise a child meant
    // to have no display would connect to the developer's own.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (display == Graphics::Offscreen)
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return env;
}

// A program that opened its window instead of answering would never end: give it a generous
// while, then stop it.
Run run(const QString &program, const QStringList &args, Graphics display, const QString &workDir = {})
{
    QProcess process;
    process.setProcessEnvironment(environmentWith(display));
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    Run result;
    // If the start fails, the second wait is skipped and the result counts as not finished. The
    // limit is 60000 ms, one minute.
    result.finished = process.waitForStarted() && process.waitForFinished(60000);
    if (!result.finished) {
        // Waits again after killing, so that the process is really gone and its output complete
        // before the QProcess is read and destroyed.
        process.kill();
        process.waitForFinished();
    }
    result.status = process.exitStatus();
    result.code = process.exitCode();
    // The two channels are kept apart because tests require that a refusal writes to the error
    // channel and leaves the normal output empty.
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QString builtProgram(const QString &name)
{
    // The environment variable wins over the folder compiled in, so the same test binary can be
    // pointed at programs built elsewhere.
    QString dir = qEnvironmentVariable("CZATOWIK_BIN_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(CZATOWIK_BIN_DIR);
    return QDir(dir).filePath(name);
}

// The "[Desktop Entry]" group of a desktop entry file, key by key.
QHash<QString, QString> desktopEntry(const QString &path)
{
    QFile file(path);
    QHash<QString, QString> entry;
    // An unreadable file gives an empty table. Lookups then return empty strings, and the caller's
    // comparison with the expected value fails.
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    bool inGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Each group header decides anew. Keys of later groups, such as an action with its own
            // Exec, therefore can't replace those of the main group.
            inGroup = line == u"[Desktop Entry]"_s;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Splits at the first "=", so "Exec=a --x=y" gives the key "Exec" and the value "a --x=y".
        // A line without "=" yields -1 and one without a key yields 0; both are skipped. If a key
        // comes twice, the last one stays.
        if (inGroup && eq > 0)
            entry.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return entry;
}

} // namespace

// Tests of the built program and tests of the installed tree stand side by side. The latter get
// their tree from prefix(), so they can run alone or in any order.
class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void noDisplayIsOneLine();
    void wrongCommandLine_data();
    void wrongCommandLine();
    void joinsFromTheCommandLine();

    void installedFiles_data();
    void installedFiles();
    void iconSizes_data();
    void iconSizes();
    void scalableIconIsSvg();
    void desktopEntryStartsProgramBesideItsPages();
    void desktopEntryValidates();
    void installedProgramRuns();
    void pagesAndSkinsResolveInInstalledFolder();

private:
    TempDataHome m_dataHome; // the history of the joins made here
    // Installs the build into a fresh prefix once; later calls reuse it.
    QString prefix();

    // Deleted together with the test object, so the installed tree lasts for the whole run.
    QTemporaryDir m_prefixDir;
    // Tells that an installation was tried, not that it succeeded.
    bool m_installed = false;
    // Empty after a successful installation, otherwise the reason for the failure, which each test
    // that needs the tree prints.
    QString m_installLog;
};

void InstallTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // When initTestCase() fails, QTest runs none of the tests, so a missing program gives one
    // clear message instead of many.
    QVERIFY2(QFileInfo(builtProgram(u"czatowik"_s)).isExecutable(), "build the czatowik program first");
}

void InstallTest::answersWithoutWindow_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<Graphics>("display");
    QTest::addColumn<QString>("expected");
    const QString version = u"czatowik "_s + QStringLiteral(CZATOWIK_VERSION);
    // The help text is recognised by its mention of the other option, which keeps the test
    // independent of its wording.
    QTest::newRow("--help, offscreen") << u"--help"_s << Graphics::Offscreen << u"--version"_s;
    QTest::newRow("--version, offscreen") << u"--version"_s << Graphics::Offscreen << version;
    // On a terminal with no display at all (ssh, a service) both still answer.
    QTest::newRow("--help, no display") << u"--help"_s << Graphics::Absent << u"--version"_s;
    QTest::newRow("--version, no display") << u"--version"_s << Graphics::Absent << version;
}

void InstallTest::answersWithoutWindow()
{
    QFETCH(QString, option);
    QFETCH(Graphics, display);
    QFETCH(QString, expected);

    const Run result = run(builtProgram(u"czatowik"_s), {option}, display);
    QVERIFY2(result.finished, "the program did not end: did it open a window?");
    // Status before code: the exit code of a crashed process says nothing.
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.code, 0);
    QVERIFY2(result.out.contains(expected), qPrintable(result.out));
}

void InstallTest::noDisplayIsOneLine()
{
    const Run result = run(builtProgram(u"czatowik"_s), {}, Graphics::Absent);
    QVERIFY2(result.finished, "the program did not end without a display");
    QCOMPARE(result.status, QProcess::NormalExit); // a refusal, not a crash
    QVERIFY(result.code != 0);
    // The line break at the end is trimmed off, so one that remains would mean a second line, such
    // as a list of platform plugins.
    const QString said = result.err.trimmed();
    QVERIFY2(!said.isEmpty() && !said.contains(u'\n'), qPrintable(result.err));
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
}

void InstallTest::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s};
    // The option takes two values, folder and nick: none, one and three are all refused.
    QTest::newRow("--join without its arguments") << QStringList{u"--join"_s};
    QTest::newRow("--join without a nick") << QStringList{u"--join"_s, u"czat"_s};
    QTest::newRow("--join with one too many") << QStringList{u"--join"_s, u"czat"_s, u"Ala"_s, u"Ola"_s};
}

// Refused with the usage text and exit status 64, before anything graphical starts.
void InstallTest::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    // Run without a display on purpose. If graphics were started before the arguments are checked,
    // the missing display would be reported instead of the usage.
    const Run result = run(builtProgram(u"czatowik"_s), arguments, Graphics::Absent);
    QVERIFY2(result.finished, "the program did not end");
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.code, 64);
    QVERIFY2(result.err.contains(u"--join FOLDER NICK"_s), qPrintable(result.err));
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
}

// czatowik --join FOLDER NICK joins at start, and leaves when told to end.
void InstallTest::joinsFromTheCommandLine()
{
    QTemporaryDir parent;
    QTemporaryDir config;
    // The folder must exist before the program starts, as the join is made into it.
    QVERIFY(QDir(parent.path()).mkdir(u"czat"_s));
    const QString registry = parent.filePath(u"czat/Set.usr"_s);
    QProcess program;
    QProcessEnvironment env = environmentWith(Graphics::Offscreen);
    // An empty configuration folder, so that settings of the user who runs the test have no
    // influence.
    env.insert(u"XDG_CONFIG_HOME"_s, config.path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(parent.path()); // the folder as it would be typed: relative
    program.start(builtProgram(u"czatowik"_s), {u"--join"_s, u"czat"_s, u"Ala"_s});
    // Polls until the nick stands in the registry. The line end is part of the search, so that
    // "Alan" would not count as "Ala".
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(registry).contains("=Ala\r\n"), 60000);
    // On Unix this sends SIGTERM. A program that let the signal end it would report CrashExit, so
    // NormalExit with code 0 shows that it left in an orderly way.
    program.terminate();
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFile::exists(registry)); // the last to leave takes the files away
}

QString InstallTest::prefix()
{
    if (!m_installed) {
        // Set before the attempt, so that a failed installation is not repeated by each test;
        // later calls return the same failure.
        m_installed = true;
        const QString cmake = QStandardPaths::findExecutable(u"cmake"_s);
        if (cmake.isEmpty()) {
            m_installLog = u"cmake not found"_s;
            return {};
        }
        QProcess install;
        // Both channels in one, so that the log shows cmake's messages in the order they were
        // written.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(cmake, {u"--install"_s, QStringLiteral(CZATOWIK_BUILD_DIR), u"--prefix"_s, m_prefixDir.path()});
        // Waits up to 300000 ms, five minutes, for the files to be copied.
        const bool done = install.waitForFinished(300000);
        m_installLog = QString::fromLocal8Bit(install.readAll());
        if (!done || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
            // The heading makes the log non-empty even if cmake printed nothing, and a non-empty
            // log is what marks the failure for later calls.
            m_installLog.prepend(u"cmake --install failed:\n"_s);
            return {};
        }
        // What cmake prints on success has to go, since the return below takes any text in the log
        // for a failure.
        m_installLog.clear();
    }
    return m_installLog.isEmpty() ? m_prefixDir.path() : QString();
}

void InstallTest::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    // Paths are relative to the prefix. Just the two programs are to be executable.
    QTest::newRow("program") << u"bin/czatowik"_s << true;
    QTest::newRow("terminal peer") << u"bin/czatowik-cli"_s << true;
    QTest::newRow("help page") << u"share/czatowik/pomoc.htm"_s << false;
    QTest::newRow("advertisement page") << u"share/czatowik/Reklama/Reklama.html"_s << false;
    QTest::newRow("skins list") << u"share/czatowik/Skins/Set.skn"_s << false;
    QTest::newRow("desktop entry") << u"share/applications/czatowik.desktop"_s << false;
    QTest::newRow("software centre entry") << u"share/metainfo/org.example.czatowik.metainfo.xml"_s << false;
    QTest::newRow("icon 32") << u"share/icons/hicolor/32x32/apps/czatowik.png"_s << false;
    QTest::newRow("icon 256") << u"share/icons/hicolor/256x256/apps/czatowik.png"_s << false;
    QTest::newRow("icon scalable") << u"share/icons/hicolor/scalable/apps/czatowik.svg"_s << false;
    QTest::newRow("manual page") << u"share/man/man1/czatowik.1.gz"_s << false;
    QTest::newRow("terminal peer's manual page") << u"share/man/man1/czatowik-cli.1.gz"_s << false;
    QTest::newRow("copyright") << u"share/doc/czatowik/copyright"_s << false;
    QTest::newRow("changelog") << u"share/doc/czatowik/changelog.gz"_s << false;
}

void InstallTest::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QString root = prefix();
    // An empty prefix means that the installation failed; going on would look for the files
    // relative to the current directory.
    QVERIFY2(!root.isEmpty(), qPrintable(m_installLog));

    const QFileInfo file(QDir(root).filePath(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    QVERIFY(file.size() > 0);
    // Checked both ways: a program needs the execute bit, and a page or icon must not have it.
    QCOMPARE(file.isExecutable(), executable);
    // Readable by every user of the machine, not only by whoever installed it.
    QVERIFY(file.permissions().testFlag(QFileDevice::ReadOther));
}

void InstallTest::iconSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::newRow("32") << u"share/icons/hicolor/32x32/apps/czatowik.png"_s << 32;
    QTest::newRow("256") << u"share/icons/hicolor/256x256/apps/czatowik.png"_s << 256;
}

void InstallTest::iconSizes()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    const QString root = prefix();
    QVERIFY2(!root.isEmpty(), qPrintable(m_installLog));

    // A launcher takes the folder's word for the size.
    const QImage image(QDir(root).filePath(path));
    // An image that can't be loaded has the size 0 by 0, so this also fails for a missing or
    // broken file.
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
}

void InstallTest::scalableIconIsSvg()
{
    const QString root = prefix();
    QVERIFY2(!root.isEmpty(), qPrintable(m_installLog));
    QFile svg(QDir(root).filePath(u"share/icons/hicolor/scalable/apps/czatowik.svg"_s));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), u"svg"_s);
    // The reader finds errors just as it reaches them, so the whole document has to be read before
    // hasError() tells anything. atEnd() is also true after an error, which ends the loop.
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

void InstallTest::desktopEntryStartsProgramBesideItsPages()
{
    const QString root = prefix();
    QVERIFY2(!root.isEmpty(), qPrintable(m_installLog));
    const auto entry = desktopEntry(QDir(root).filePath(u"share/applications/czatowik.desktop"_s));

    QCOMPARE(entry.value(u"Type"_s), u"Application"_s);
    QCOMPARE(entry.value(u"Name"_s), u"Czatowik"_s);
    QVERIFY(!entry.value(u"GenericName"_s).isEmpty());
    QVERIFY(!entry.value(u"Comment"_s).isEmpty());
    // The value is a list separated by semicolons. Splitting it compares whole names, so a longer
    // category that merely contains "Chat" doesn't count.
    QVERIFY(entry.value(u"Categories"_s).split(u';').contains(u"Chat"_s));
    QVERIFY(entry.value(u"Categories"_s).split(u';').contains(u"Network"_s));
    // Exec names the installed program, found on the search path of the prefix.
    QCOMPARE(entry.value(u"Exec"_s).section(u' ', 0, 0), u"czatowik"_s);
    // Icon names the themed icon installed beside it.
    QCOMPARE(entry.value(u"Icon"_s), u"czatowik"_s);
    // Path: the program opens its pages relative to where it starts.
    const QString path = entry.value(u"Path"_s);
    QVERIFY2(QDir::isAbsolutePath(path), qPrintable(path));
    // Both sides are resolved to their real paths, because the temporary folder may be reached
    // through a symbolic link.
    QCOMPARE(QFileInfo(path).canonicalFilePath(),
             QFileInfo(QDir(root).filePath(u"share/czatowik"_s)).canonicalFilePath());
}

void InstallTest::desktopEntryValidates()
{
    const QString root = prefix();
    QVERIFY2(!root.isEmpty(), qPrintable(m_installLog));
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    // The validator is a separate tool that a machine may lack, so its absence is kept apart from
    // an entry it rejects.
    REQUIRE_OR_SKIP(!validator.isEmpty(), "desktop-file-validate is not installed");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {QDir(root).filePath(u"share/applications/czatowik.desktop"_s)});
    QVERIFY(validate.waitForFinished(60000));
    // The validator's own output becomes the failure message, so the log tells which key it
    // objects to.
    QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
}

void InstallTest::installedProgramRuns()
{
    const QString root = prefix();
    QVERIFY2(!root.isEmpty(), qPrintable(m_installLog));
    const auto entry = desktopEntry(QDir(root).filePath(u"share/applications/czatowik.desktop"_s));

    // Started in the entry's Path, as a launcher would do it, and not in the folder where the
    // tests run.
    const Run result =
        run(QDir(root).filePath(u"bin/czatowik"_s), {u"--version"_s}, Graphics::Offscreen, entry.value(u"Path"_s));
    QVERIFY2(result.finished, "the installed program did not end");
    QCOMPARE(result.code, 0);
    QVERIFY2(result.out.contains(QStringLiteral(CZATOWIK_VERSION)), qPrintable(result.out));
}

void InstallTest::pagesAndSkinsResolveInInstalledFolder()
{
    const QString root = prefix();
    QVERIFY2(!root.isEmpty(), qPrintable(m_installLog));
    const auto entry = desktopEntry(QDir(root).filePath(u"share/applications/czatowik.desktop"_s));

    // Started by the launcher: the current directory is the entry's Path.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(entry.value(u"Path"_s)));
    // The directory belongs to the whole process, so it is put back however the test ends.
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    QList<QUrl> opened;
    Desktop::setOpener([&](const QUrl &url) { opened << url; });
    // The opener refers to a local list and would outlive it; the guard takes it out before the
    // list is destroyed. The error sink below gets the same care.
    const auto noOpener = qScopeGuard([] { Desktop::setOpener({}); });
    QStringList errors;
    ErrorDisplay::setSink([&](const QString &text) { errors << text; });
    const auto noSink = qScopeGuard([] { ErrorDisplay::setSink({}); });

    // Declared after the guards, so it is destroyed before them: the window is gone by the time
    // the hooks and the directory are put back.
    MainWindow form; // it reads the skins list as it is made
    control<QAction>(form, u"helpItem"_s)->trigger();
    control<QAction>(form, u"advertItem"_s)->trigger();
    // Checked before the list of pages is indexed, so that a page that failed to open is reported
    // with its message.
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));

    // The pages the menu opens are the installed ones.
    const auto canonical = [](const QString &path) { return QFileInfo(path).canonicalFilePath(); };
    const QDir share(QDir(root).filePath(u"share/czatowik"_s));
    QCOMPARE(opened.size(), 2);
    // canonicalFilePath() returns an empty string for a file that doesn't exist. Without this
    // check two missing help pages would compare as equal.
    QVERIFY(!canonical(share.filePath(u"pomoc.htm"_s)).isEmpty());
    QCOMPARE(canonical(opened[0].toLocalFile()), canonical(share.filePath(u"pomoc.htm"_s)));
    QCOMPARE(canonical(opened[1].toLocalFile()), canonical(share.filePath(u"Reklama/Reklama.html"_s)));
    // The skins list was found: its names fill the menu.
    QVERIFY(!control<QMenu>(form, u"skinsMenu"_s)->actions().isEmpty());
    // A menu with items is not proof enough, as the places exist with blank texts when there is no
    // list. A name on the first one shows that the file was read.
    QVERIFY(!control<QMenu>(form, u"skinsMenu"_s)->actions().constFirst()->text().isEmpty());
}

CZATOWIK_TEST_MAIN(InstallTest)
#include "tst_install.moc"
