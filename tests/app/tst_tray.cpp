// The status icon on a desktop that has a tray: a Wayland compositor with no screen and a private
// session bus on which a stand-in for the tray's host (a StatusNotifierWatcher) takes the icon.
#include "app/Attention.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/TrayIcon.h"
#include "chat/ChatSession.h"
#include "platform/Settings.h"
#include "tests/support/HeadlessCompositor.h"
#include "tests/support/RecordingNotifier.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WindowJoin.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLibraryInfo>
#include <QMenu>
#include <QMutex>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool desktopReady = false; // a compositor and a private bus, both up before the application

// Takes the status icons registered with it, as a desktop's panel does.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_registered;
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        const QMutexLocker lock(&m_mutex);
        m_registered << service;
    }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    mutable QMutex m_mutex; // asked on its own thread, read by the test's
    QStringList m_registered;
};

} // namespace

class TrayTest : public QObject {
    Q_OBJECT

    TempDataHome m_dataHome;
    TestSettings m_settings;
    // On a thread of its own, as a panel is a process of its own: Qt asks it with blocking calls.
    QThread m_panelThread;
    FakeWatcher m_watcher;
    QDBusConnection m_panel{u"panel"_s};

    QDBusMessage itemCall(const QString &interface, const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_watcher.items().value(0), u"/StatusNotifierItem"_s, interface, method);
        call.setArguments(arguments);
        // The item lives on this thread: the wait must go on serving it.
        return m_panel.call(call, QDBus::BlockWithGui, 30000);
    }

    // The icon's tooltip as the panel reads it: the title of its ToolTip property.
    QString toolTip()
    {
        const QDBusMessage reply = itemCall(u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                                            {u"org.kde.StatusNotifierItem"_s, u"ToolTip"_s});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return u"(no answer: "_s + reply.errorMessage() + u")"_s;
        const QDBusArgument tip = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        QString iconName, title, text;
        tip.beginStructure();
        tip >> iconName;
        tip.beginArray();
        while (!tip.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            tip.beginStructure();
            tip >> width >> height >> pixels;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> text;
        tip.endStructure();
        return title;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_OR_SKIP(desktopReady, "no Wayland compositor (weston), Wayland plugin (qt6-wayland) or dbus-daemon");
        QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
        m_watcher.moveToThread(&m_panelThread);
        m_panelThread.start();
        m_panel = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"panel"_s);
        QVERIFY(m_panel.isConnected());
        QVERIFY(m_panel.registerObject(u"/StatusNotifierWatcher"_s, &m_watcher,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(m_panel.registerService(u"org.kde.StatusNotifierWatcher"_s));
        QDir::setCurrent(QDir::tempPath()); // the folder field takes 17 characters
    }

    void cleanupTestCase()
    {
        m_panelThread.quit();
        m_panelThread.wait();
    }

    // Joined, hidden to the tray by a close, counting lines from others; a click brings the window
    // back and the count goes; the tray's menu leaves.
    void hiddenToTheTrayTheChatGoesOn()
    {
        QTemporaryDir folder(QDir::tempPath() + u"/trXXXXXX"_s);
        QVERIFY(folder.isValid());
        const QString dirName = QFileInfo(folder.path()).fileName();
        Settings::setCloseHidesToTray(true);
        QList<attention::Notice> notices;
        auto windows = std::make_unique<Startup>(std::make_unique<RecordingNotifier>(&notices));
        MainWindow &main = windows->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(TrayIcon::available());
        QVERIFY(m_watcher.items().isEmpty()); // not before joining

        QVERIFY(joinThroughWindow(windows->settingsWindow(), dirName, u"Ala"_s));
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher.items().size(), 1, 30000);
        QCOMPARE(toolTip(), u"Czatowik"_s);

        main.close();
        QVERIFY(main.isHidden());

        // Still in the chat.
        chat::ChatSession other;
        QVERIFY(other.acceptDirectory(dirName));
        QCOMPARE(other.registerNick(u"Ola"_s), chat::ChatSession::Registration::Registered);
        QCOMPARE(other.users(), (QStringList{u"Ala"_s, u"Ola"_s}));
        other.send(u"jesteś tam?"_s);
        other.send(u"halo"_s);
        QTRY_COMPARE_WITH_TIMEOUT(toolTip(), u"Czatowik: 2 nowe wiadomości"_s, 30000);

        // A click on the icon (the panel's Activate) shows the window again.
        QCOMPARE(itemCall(u"org.kde.StatusNotifierItem"_s, u"Activate"_s, {0, 0}).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(main.isVisible(), 30000);

        // Leaving is the menu's.
        auto *tray = main.findChild<TrayIcon *>();
        QVERIFY(tray && tray->menu());
        QAction *leave = tray->menu()->findChild<QAction *>(u"trayLeaveItem"_s);
        QVERIFY(leave);
        leave->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(other.users(), QStringList{u"Ola"_s}, 30000);
        QVERIFY(!main.isVisible());
        other.leave();
        Settings::setCloseHidesToTray(false);
    }
};

int main(int argc, char **argv)
{
    // The compositor and the bus come first: the application picks its platform, and its tray,
    // when it is made.
    HeadlessCompositor headless;
    const bool wayland =
        headless.running()
        && QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms/libqwayland-generic.so"_s);
    qint64 busPid = 0;
    if (wayland) {
        if (std::FILE *bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r")) {
            char address[512] = {};
            char pid[64] = {};
            if (std::fgets(address, sizeof address, bus) && std::fgets(pid, sizeof pid, bus)) {
                qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
                busPid = QByteArray(pid).trimmed().toLongLong();
            }
            ::pclose(bus);
        }
    }
    desktopReady = wayland && busPid > 0;
    if (desktopReady)
        headless.addToThisProcess();
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int code = 0;
    {
        QApplication app(argc, argv);
        TrayTest test;
        code = requirements::exitCode(QTest::qExec(&test, argc, argv));
    }
    if (busPid > 0)
        ::kill(pid_t(busPid), SIGTERM);
    return code;
}

#include "tst_tray.moc"
