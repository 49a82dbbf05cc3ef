// The program under a Wayland compositor with no screen: it starts natively, joins, shows a line
// from another copy and asks for attention without a word of complaint from Qt.
#include "app/Attention.h"
#include "app/Startup.h"
#include "chat/ChatSession.h"
#include "tests/support/HeadlessCompositor.h"
#include "tests/support/RecordingNotifier.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WindowJoin.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

HeadlessCompositor *compositor = nullptr;

#define REQUIRE_COMPOSITOR()                                                                                           \
    REQUIRE_OR_SKIP(compositor != nullptr, "no Wayland compositor (weston) or no Wayland plugin (qt6-wayland)")

QStringList complaints;

void recordComplaints(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        complaints << text;
}

QWidget *topLevel(const char *className)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits(className))
            return window;
    }
    return nullptr;
}

QString builtProgram(const QString &name)
{
    QString dir = qEnvironmentVariable("CZATOWIK_BIN_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(CZATOWIK_BIN_DIR);
    return QDir(dir).filePath(name);
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (compositor)
            QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
        QStandardPaths::setTestModeEnabled(true);
        ErrorDisplay::setSink([](const QString &text) { complaints << text; });
        QDir::setCurrent(QDir::tempPath()); // the folder field takes 17 characters
    }

    // The program itself, as a user starts it: it stays up on the compositor until told to end,
    // and ends cleanly then.
    void programRunsNatively()
    {
        REQUIRE_COMPOSITOR();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        compositor->addTo(env);
        env.insert(u"XDG_CONFIG_HOME"_s, m_settings.path());
        env.insert(u"XDG_DATA_HOME"_s, m_settings.path());
        env.insert(u"QT_DEBUG_PLUGINS"_s, u"0"_s);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(builtProgram(u"czatowik"_s), {});
        QVERIFY(program.waitForStarted());
        // Everything it said is kept for the checks below, its first seconds too.
        const bool endedEarly = program.waitForFinished(3000);
        if (!endedEarly)
            program.terminate();
        const bool ended = endedEarly || program.waitForFinished(10000);
        const QString said = QString::fromLocal8Bit(program.readAll());
        QVERIFY2(!endedEarly, qPrintable(said));
        QVERIFY(ended);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(!said.contains(u"wayland"_s, Qt::CaseInsensitive) && !said.contains(u"plugin"_s), qPrintable(said));
    }

    void joinsShowsALineAndAsksForAttention()
    {
        REQUIRE_COMPOSITOR();
        QTemporaryDir folder(QDir::tempPath() + u"/wlXXXXXX"_s);
        QVERIFY(folder.isValid());
        const QString dirName = QFileInfo(folder.path()).fileName();

        complaints.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordComplaints);
        const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
        QList<attention::Notice> notices; // what the desktop is told
        auto windows = std::make_unique<Startup>(std::make_unique<RecordingNotifier>(&notices));
        QWidget *main = topLevel("MainWindow");
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));

        QVERIFY(joinThroughWindow(windows->settingsWindow(), dirName, u"Ala"_s));

        chat::ChatSession other;
        QVERIFY(other.acceptDirectory(dirName));
        QCOMPARE(other.registerNick(u"Ola"_s), chat::ChatSession::Registration::Registered);
        other.send(u"Cześć, tu Wayland"_s);

        const auto *view = main->findChild<ConversationView *>(u"conversationView"_s);
        QVERIFY(view);
        // A window of another program over ours.
        QWidget elsewhere;
        elsewhere.setWindowTitle(u"inny program"_s);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        QTRY_VERIFY(view->lines().contains(u"Ola: Cześć, tu Wayland"_s));
        // The line came from someone else while our window was not the active one: the notice
        // speaks for it, and asking for attention passes without complaint.
        QVERIFY(!main->isActiveWindow());
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0].title, u"Ola"_s);
        QTest::qWait(200);
        windows.reset();
        other.leave();
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(u'\n')));
    }

    void noTaskBarRequestOnWayland_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("alert");
        QTest::newRow("wayland") << u"wayland"_s << false;
        QTest::newRow("wayland-egl") << u"wayland-egl"_s << false;
        QTest::newRow("xcb") << u"xcb"_s << true;
    }
    void noTaskBarRequestOnWayland()
    {
        QFETCH(QString, platform);
        QFETCH(bool, alert);
        QCOMPARE(attention::taskBarAlertAvailable(platform), alert);
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    TestSettings m_settings;
};

int main(int argc, char **argv)
{
    // The compositor comes first: the application object picks its platform when it is made.
    HeadlessCompositor headless;
    const bool wayland =
        headless.running()
        && QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms/libqwayland-generic.so"_s);
    if (wayland) {
        compositor = &headless;
        headless.addToThisProcess();
    } else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WaylandTest test;
    return requirements::exitCode(QTest::qExec(&test, argc, argv));
}

#include "tst_wayland.moc"
