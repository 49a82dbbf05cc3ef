/*
 * Tests when lines arriving in a chat raise a notice, what the notice says, and how it reaches the
 * desktop over D-Bus. The table tests call attention::decide() and attention::unseenTitle()
 * directly; the window tests feed an Attention object lines and watch a recording notifier, a
 * counting sound or a fake notification server. That server runs in the same process on a private
 * bus, which startPrivateBus() launches once and the D-Bus tests then share; without a
 * dbus-daemon, the requirement at their head is not met. Calls over the bus arrive only while the
 * event loop runs, so their results are awaited with the QTRY macros. Errors shown during the
 * tests are gathered and checked at the very end.
 */
#include "app/Attention.h"
#include "platform/Settings.h"
#include "chat/ChatLine.h"
#include "tests/support/RecordingNotifier.h"
#include "tests/support/Requirements.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/TestSettings.h"
#include "widgets/ErrorDisplay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

using attention::Notice;
using namespace Qt::StringLiterals;

namespace {

// A notification server that remembers what it was asked.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify() fills this by position from a braced list, so the order of the fields here must
    // match the order there; the three neighbouring strings would swap without a compile error.
    struct Call {
        uint replacesId;
        QString appName, icon, summary, body;
        QVariantMap hints;
        QStringList actions;
    };
    QStringList capabilities;
    QList<Call> notifies;
    QList<uint> closed;
    // The id given out last, not the next one: it is raised before use, so the first notice gets
    // 42.
    uint nextId = 41;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // The last argument, the time after which a notice expires, is taken so that the signature
    // matches the call but is not recorded.
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        notifies.append({replacesId, appName, icon, summary, body, hints, actions});
        // A replacement keeps its id and uses up no new one: a call with 0 returns 42, one
        // replacing 42 returns 42 again, and the next with 0 returns 43. Tests rely on this to
        // work out ids from nextId.
        return replacesId ? replacesId : ++nextId;
    }
    void CloseNotification(uint id) { closed.append(id); }
};

// The fake server on a connection of its own to the private bus, registered for as long as this
// lives; the client's connection, named after the same tag, is dropped with it.
class ServedNotifications {
public:
    // The tag has to differ between instances alive at one time, since Qt hands back the existing
    // connection when a name is used again. m_bus is built from m_serverName, so it must stay
    // declared after it.
    ServedNotifications(const QString &address, const QString &tag, const QStringList &capabilities)
        : m_address(address), m_serverName(u"server-"_s + tag), m_clientName(u"client-"_s + tag),
          m_bus(QDBusConnection::connectToBus(address, m_serverName))
    {
        server.capabilities = capabilities;
        // The object is registered before the service name is claimed, so whoever finds the name
        // on the bus finds the object behind it. A failure at any step shows only in registered(),
        // which tests check first.
        m_registered = m_bus.isConnected() && m_bus.registerObject(path(), &server, QDBusConnection::ExportAllSlots)
                       && m_bus.registerService(attention::DesktopNotifier::serviceName());
    }
    ~ServedNotifications()
    {
        // The name is given up before the object goes, the reverse of the constructor, and leaves
        // the shared bus free for the next test or data row to claim it.
        m_bus.unregisterService(attention::DesktopNotifier::serviceName());
        m_bus.unregisterObject(path());
        QDBusConnection::disconnectFromBus(m_clientName);
        QDBusConnection::disconnectFromBus(m_serverName);
    }
    // A copy would unregister the name and drop both connections while the first object still used
    // them.
    ServedNotifications(const ServedNotifications &) = delete;
    ServedNotifications &operator=(const ServedNotifications &) = delete;

    static QString path() { return u"/org/freedesktop/Notifications"_s; }
    bool registered() const { return m_registered; }
    QDBusConnection &bus() { return m_bus; }
    // Every call yields the same connection, as the name is the same. It is separate from the
    // server's, so calls really travel through the bus daemon.
    QDBusConnection client() const { return QDBusConnection::connectToBus(m_address, m_clientName); }

    FakeNotificationServer server;

private:
    QString m_address;
    QString m_serverName;
    QString m_clientName;
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace

class AttentionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void decide_data();
    void decide();
    void unseenTitle_data();
    void unseenTitle();

    void alertsOnlyWhileInBackground();

    void desktopNotifications_data();
    void desktopNotifications();

    void calledByName_data();
    void calledByName();
    void calloutsStandApartAndAClickBringsTheWindowBack();
    void soundPlaysWithEachNotice_data();
    void soundPlaysWithEachNotice();

private:
    TempDataHome m_dataHome; // the history of the joins made here
    TestSettings m_settings;
    bool startPrivateBus();

    // Started by the first test that needs a bus and kept running until cleanupTestCase().
    QProcess m_busDaemon;
    QString m_busAddress;
    QStringList m_errors;
};

void AttentionTest::initTestCase()
{
    // Sends the standard data and settings locations to test folders, so that a run leaves the
    // user's own alone.
    QStandardPaths::setTestModeEnabled(true);
    // Errors are kept as text rather than shown, so a test goes on after one and cleanupTestCase()
    // reports them together.
    ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
}

void AttentionTest::cleanupTestCase()
{
    if (m_busDaemon.state() != QProcess::NotRunning) {
        m_busDaemon.kill();
        m_busDaemon.waitForFinished();
    }
    // Checked after the daemon has been stopped, because a failing check returns from the function
    // at once. An error in any test fails the run here, even if that test passed.
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

// The columns title, body and unseen are compared only where alert is true; in the other rows they
// are fillers.
void AttentionTest::decide_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("unseenBefore");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("unseen");

    const QString ja = QStringLiteral("Ja");
    QTest::newRow("another's line, window active")
        << true << ja << QStringList{u"Ala: cześć"_s} << 0 << false << QString() << QString() << 0;
    QTest::newRow("another's line, window in background") << false << ja << QStringList{u"Ala: cześć, co słychać?"_s}
                                                          << 0 << true << u"Ala"_s << u"cześć, co słychać?"_s << 1;
    QTest::newRow("own line") << false << ja << QStringList{u"Ja: cześć"_s} << 0 << false << QString() << QString()
                              << 0;
    // Three lines already wait unseen, yet own lines alone raise no notice: an earlier count is no
    // reason to alert again.
    QTest::newRow("own lines only, several")
        << false << ja << QStringList{u"Ja: a"_s, u"Ja: b"_s} << 3 << false << QString() << QString() << 0;
    QTest::newRow("nick that starts another's nick is not own")
        << false << ja << QStringList{u"Jan: hej"_s} << 0 << true << u"Jan"_s << u"hej"_s << 1;
    QTest::newRow("own nick later in the line is not own")
        << false << ja << QStringList{u"Ala: Ja: hej"_s} << 0 << true << u"Ala"_s << u"Ja: hej"_s << 1;
    // The nick passes through chat::nickAsShared() in decide(), which turns U+263A into a question
    // mark; only then does it match the sender written in the line.
    QTest::newRow("own nick with a character the log cannot hold")
        << false << u"Ja\u263A"_s << QStringList{u"Ja?: wysłane przeze mnie"_s} << 0 << false << QString() << QString()
        << 0;
    QTest::newRow("before joining nothing is own")
        << false << QString() << QStringList{u"Ala: hej"_s} << 0 << true << u"Ala"_s << u"hej"_s << 1;
    QTest::newRow("several at once: one notice with the count and the latest line")
        << false << ja << QStringList{u"Ala: raz"_s, u"Ola: dwa"_s, u"Ela: trzy"_s} << 0 << true
        << u"3 nowe wiadomości"_s << u"Ela: trzy"_s << 3;
    // The newest line is one's own, so the body must come from the latest line of another, Ola's,
    // and the count is 2 of 4.
    QTest::newRow("own lines among others are not counted")
        << false << ja << QStringList{u"Ala: raz"_s, u"Ja: moje"_s, u"Ola: dwa"_s, u"Ja: znowu"_s} << 0 << true
        << u"2 nowe wiadomości"_s << u"Ola: dwa"_s << 2;
    QTest::newRow("one from another after own: that one alone")
        << false << ja << QStringList{u"Ola: dwa"_s, u"Ja: moje"_s} << 0 << true << u"Ola"_s << u"dwa"_s << 1;
    // One new line would normally be titled with its sender; with 4 waiting the total is 5, so the
    // title is the count and the sender moves into the body.
    QTest::newRow("counts on from lines already announced")
        << false << ja << QStringList{u"Ola: dwa"_s} << 4 << true << u"5 nowych wiadomości"_s << u"Ola: dwa"_s << 5;
    QTest::newRow("blank lines are no message")
        << false << ja << QStringList{QString(), u"  "_s} << 0 << false << QString() << QString() << 0;
    QTest::newRow("a line that names no sender")
        << false << ja << QStringList{u"> Witaj !"_s} << 0 << true << u"Czatowik"_s << u"> Witaj !"_s << 1;
    QTest::newRow("control characters become blanks")
        << false << ja << QStringList{u"Ala: a\tb\u0007c"_s} << 0 << true << u"Ala"_s << u"a b c"_s << 1;
    // The cut text is 120 characters long with its ellipsis: 119 of the 300 and U+2026.
    QTest::newRow("a long text is cut to its start") << false << ja << QStringList{u"Ala: "_s + QString(300, u'x')} << 0
                                                     << true << u"Ala"_s << QString(119, u'x') + QChar(0x2026) << 1;
}

void AttentionTest::decide()
{
    QFETCH(bool, active);
    QFETCH(QString, nick);
    QFETCH(QStringList, lines);
    QFETCH(int, unseenBefore);
    QFETCH(bool, alert);

    // Lines as the chat hands them to a copy that joined as `nick`.
    const auto notice = attention::decide(active, chat::chatLines(lines, chat::nickAsShared(nick)), unseenBefore);
    QCOMPARE(notice.has_value(), alert);
    // Rows without an alert end here, since there is no notice to read from.
    if (!notice)
        return;
    QTEST(notice->title, "title");
    QTEST(notice->body, "body");
    QTEST(notice->unseen, "unseen");
}

// Polish takes "nowe wiadomości" after numbers ending in 2 to 4, except those ending in 12 to 14,
// and "nowych wiadomości" otherwise; only 1 itself is singular. Hence 22 differs from 12 and 112,
// and 21 goes with 5 rather than with 1.
void AttentionTest::unseenTitle_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::newRow("1") << 1 << u"1 nowa wiadomość"_s;
    QTest::newRow("2") << 2 << u"2 nowe wiadomości"_s;
    QTest::newRow("4") << 4 << u"4 nowe wiadomości"_s;
    QTest::newRow("5") << 5 << u"5 nowych wiadomości"_s;
    QTest::newRow("12") << 12 << u"12 nowych wiadomości"_s;
    QTest::newRow("14") << 14 << u"14 nowych wiadomości"_s;
    QTest::newRow("21") << 21 << u"21 nowych wiadomości"_s;
    QTest::newRow("22") << 22 << u"22 nowe wiadomości"_s;
    QTest::newRow("112") << 112 << u"112 nowych wiadomości"_s;
}

void AttentionTest::unseenTitle()
{
    QFETCH(int, count);
    QTEST(attention::unseenTitle(count), "title");
}

void AttentionTest::alertsOnlyWhileInBackground()
{
    // Not shown yet, so it cannot be the active window and the first lines count as arriving in
    // the background.
    QWidget window;
    QList<Notice> shown;
    int withdrawn = 0;
    auto *watcher = new Attention(&window, std::make_unique<RecordingNotifier>(&shown, &withdrawn));
    const auto arrive = [watcher](const QString &line) { watcher->linesArrived({chat::ChatLine(line, u"Ja"_s)}); };

    // In the background: each batch replaces the notice, counting on.
    arrive(u"Ala: hej"_s);
    arrive(u"Ja: moje"_s);
    arrive(u"Ola: jesteś?"_s);
    // Three lines arrived but only two notices: the own line in between neither alerts nor adds to
    // the count, which is why the second notice says 2.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], (Notice{u"Ala"_s, u"hej"_s, 1}));
    QCOMPARE(shown[1], (Notice{u"2 nowe wiadomości"_s, u"Ola: jesteś?"_s, 2}));

    // Back at the window: the notice goes, and nothing more while it is active.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(withdrawn, 1);
    arrive(u"Ela: a teraz?"_s);
    QCOMPARE(shown.size(), 2);
}

// Returns true at once when an earlier test has started the bus. False means that no bus can be
// had, which callers treat as a missing requirement.
bool AttentionTest::startPrivateBus()
{
    if (!m_busAddress.isEmpty())
        return true;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return false;
    // Without forking, the daemon stays this QProcess's child, so cleanupTestCase() can kill it.
    // The address goes to descriptor 1, its standard output, where it is read below.
    m_busDaemon.start(daemon,
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_busDaemon.waitForStarted())
        return false;
    QDeadlineTimer deadline(30000);
    // Waits for a whole line, as a partial read could cut the address short; each wait lasts at
    // most a second and the loop at most 30.
    while (!m_busDaemon.canReadLine() && !deadline.hasExpired())
        m_busDaemon.waitForReadyRead(1000);
    m_busAddress = QString::fromUtf8(m_busDaemon.readLine()).trimmed();
    return !m_busAddress.isEmpty();
}

void AttentionTest::desktopNotifications_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("sentBody");
    const QString typed = u"<3 & <b>pa</b>"_s;
    QTest::newRow("server reads markup: the text is escaped")
        << QStringList{u"body"_s, u"body-markup"_s} << u"&lt;3 &amp; &lt;b&gt;pa&lt;/b&gt;"_s;
    QTest::newRow("plain server: the text as typed") << QStringList{u"body"_s} << typed;
}

void AttentionTest::desktopNotifications()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, sentBody);
    REQUIRE_OR_SKIP(startPrivateBus(), "no dbus-daemon for a private bus");

    // The row's name serves as the tag, giving each row its own pair of connections.
    ServedNotifications served(m_busAddress, QString::fromLatin1(QTest::currentDataTag()), capabilities);
    QVERIFY(served.registered());
    FakeNotificationServer &server = served.server;
    {
        // The inner block ends the notifier before the client connection it uses is dropped by the
        // destructor of `served`.
        attention::DesktopNotifier notifier(served.client());
        notifier.show({u"Ala"_s, u"<3 & <b>pa</b>"_s, 1});
        QTRY_COMPARE_WITH_TIMEOUT(server.notifies.size(), 1, 30000);
        QCOMPARE(server.notifies[0].appName, u"Czatowik"_s);
        QCOMPARE(server.notifies[0].icon, u"czatowik"_s);
        QCOMPARE(server.notifies[0].summary, u"Ala"_s);
        QCOMPARE(server.notifies[0].body, sentBody);
        QCOMPARE(server.notifies[0].replacesId, 0u);
        // The desktop finds the program's name, icon and settings by its launcher, czatowik.desktop.
        QCOMPARE(server.notifies[0].hints.value(u"desktop-entry"_s).toString(), u"czatowik"_s);
        // Only one notice has been made, so the last id given out is its own, 42.
        const uint id = server.nextId;

        // The next batch replaces the notice rather than adding a second one.
        notifier.show({u"2 nowe wiadomości"_s, u"Ola: dwa"_s, 2});
        QTRY_COMPARE_WITH_TIMEOUT(server.notifies.size(), 2, 30000);
        QCOMPARE(server.notifies[1].replacesId, id);
        QCOMPARE(server.notifies[1].summary, u"2 nowe wiadomości"_s);

        notifier.withdraw();
        QTRY_VERIFY_WITH_TIMEOUT(!server.closed.isEmpty(), 30000);

        // Withdrawn means gone: the next notice is a new one, and nothing was closed twice
        // (calls from one connection arrive in order).
        notifier.show({u"Ela"_s, u"trzy"_s, 1});
        QTRY_COMPARE_WITH_TIMEOUT(server.notifies.size(), 3, 30000);
        QCOMPARE(server.notifies[2].replacesId, 0u);
        // The third notice has arrived, so any second close sent before it would already be in the
        // list.
        QCOMPARE(server.closed, QList<uint>{id});
    }
}

void AttentionTest::calledByName_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("calls");
    QTest::newRow("the nick as a word") << u"Ja"_s << u"Ola: Ja, chodź na obiad"_s << true;
    QTest::newRow("in any case") << u"ala"_s << u"Ola: ALA chodź!"_s << true;
    // A nick typed without Polish letters matches text that has them, but the next row shows that
    // the reverse does not hold: "Żółw" is not called by "zolw".
    QTest::newRow("typed without Polish letters") << u"Zolw"_s << u"Ola: żółw?"_s << true;
    QTest::newRow("Polish letters are not dropped from the nick") << u"Żółw"_s << u"Ola: zolw?"_s << false;
    QTest::newRow("inside a word") << u"Ja"_s << u"Ola: Jan i Maja"_s << false;
    QTest::newRow("one's own line") << u"Ja"_s << u"Ja: Ja tu jestem"_s << false;
    // The writer's name is not searched for the nick, and "Ola2" is not "Ola", so the line is
    // another's and calls nobody.
    QTest::newRow("only in the writer's name") << u"Ola"_s << u"Ola2: hej"_s << false;
    QTest::newRow("a writer whose name holds it") << u"Ja"_s << u"Jacek: Ja?"_s << true;
    QTest::newRow("before joining") << QString() << u"Ola: cześć"_s << false;
}

// A line that calls this copy's user by name gets its notice with that line, however many came.
void AttentionTest::calledByName()
{
    QFETCH(QString, nick);
    QFETCH(QString, line);
    QFETCH(bool, calls);
    // The line under test sits between two ordinary ones, so a call by name must win over the
    // later line to supply the body.
    const auto notice = attention::decide(false, chat::chatLines({u"Ela: raz"_s, line, u"Ela: dwa"_s}, nick), 3, nick);
    QVERIFY(notice);
    QCOMPARE(notice->callsOut, calls);
    // The body is the text after the sender: in "Ola: Ja, chodź na obiad" the separator is at 3,
    // so it starts at 5 with "Ja". Otherwise the latest line supplies it.
    QCOMPARE(notice->body, calls ? line.mid(line.indexOf(u": "_s) + 2) : u"Ela: dwa"_s);
    // Three lines waited before and three come now, making 6; where the middle one is the user's
    // own, it is not counted and the total is 5.
    QCOMPARE(notice->unseen, nick.isEmpty() || !line.startsWith(nick + u": "_s) ? 6 : 5);
}

void AttentionTest::calloutsStandApartAndAClickBringsTheWindowBack()
{
    REQUIRE_OR_SKIP(startPrivateBus(), "no dbus-daemon for a private bus");
    ServedNotifications served(m_busAddress, u"callouts"_s, QStringList{u"body"_s, u"actions"_s});
    QVERIFY(served.registered());
    FakeNotificationServer &server = served.server;
    QDBusConnection &serverBus = served.bus();
    const QString path = ServedNotifications::path();

    QWidget chat;
    // Takes the focus, so that the chat window is open but in the background, as when the user
    // works elsewhere.
    QWidget other;
    chat.show();
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    auto *attention =
        new Attention(&chat, std::make_unique<attention::DesktopNotifier>(served.client()));
    attention->setOwnNick(u"Ja"_s);
    attention->linesArrived(chat::chatLines({u"Ala: raz"_s, u"Ola: dwa"_s}, u"Ja"_s));
    QTRY_COMPARE_WITH_TIMEOUT(server.notifies.size(), 1, 30000);
    attention->linesArrived(chat::chatLines({u"Ola: Ja, chodź na obiad"_s}, u"Ja"_s));
    attention->linesArrived(chat::chatLines({u"Ela: trzy"_s}, u"Ja"_s));
    QTRY_COMPARE_WITH_TIMEOUT(server.notifies.size(), 3, 30000);
    // Two ids were given out, 42 for the count and 43 for the call by name; the third request
    // replaced 42 and used no new one.
    const uint countId = server.nextId - 1;
    const uint calloutId = server.nextId;
    // The count goes on replacing its own notice; the call by name has its own, and stays.
    QCOMPARE(server.notifies[1].summary, u"Ola"_s);
    QCOMPARE(server.notifies[1].body, u"Ja, chodź na obiad"_s);
    QCOMPARE(server.notifies[1].replacesId, 0u);
    // Urgency 2 is "critical" in the desktop notification specification, which defines the hint as
    // a byte, hence the check by that type.
    QCOMPARE(server.notifies[1].hints.value(u"urgency"_s).value<uchar>(), uchar(2));
    // Ala's, both of Ola's and Ela's lines make 4: the line that called by name is counted here
    // too, though it had its own notice.
    QCOMPARE(server.notifies[2].summary, u"4 nowe wiadomości"_s);
    QCOMPARE(server.notifies[2].replacesId, countId);
    // "default" is the action key that the specification ties to a click on the notice itself.
    for (const auto &call : std::as_const(server.notifies))
        QCOMPARE(call.actions.value(0), u"default"_s);

    // A click on the notice: the server passes on a token, then the action.
    QVERIFY(!chat.isActiveWindow());
    const auto signal = [&](const QString &name, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createSignal(path, attention::DesktopNotifier::serviceName(), name);
        message.setArguments(arguments);
        QVERIFY(serverBus.send(message));
    };
    signal(u"ActionInvoked"_s, {999u, u"default"_s}); // another program's notice
    // Sent before the action, so that the token is known by the time the click asks for the window
    // to be activated.
    signal(u"ActivationToken"_s, {calloutId, u"token-1"_s});
    // Expected on the offscreen platform alone, since QtTest fails a test whose ignored message
    // never comes.
    if (QGuiApplication::platformName() == u"offscreen"_s)
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    signal(u"ActionInvoked"_s, {calloutId, u"default"_s});
    QTRY_VERIFY_WITH_TIMEOUT(chat.isActiveWindow(), 30000);
    QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-1"));
    // The variable belongs to the whole process and would otherwise carry over into later tests.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // Back at the window: both notices go.
    QTRY_COMPARE_WITH_TIMEOUT(server.closed.size(), 2, 30000);
    // Compared as sets, so either notice may be closed first.
    QCOMPARE(QSet<uint>(server.closed.cbegin(), server.closed.cend()), (QSet<uint>{countId, calloutId}));
}

void AttentionTest::soundPlaysWithEachNotice_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("soundOn");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("played");
    QTest::newRow("a line from another, window in the background") << false << true << u"Ala: hej"_s << 1;
    QTest::newRow("window in front") << true << true << u"Ala: hej"_s << 0;
    QTest::newRow("one's own line") << false << true << u"Ja: moje"_s << 0;
    QTest::newRow("sound turned off") << false << false << u"Ala: hej"_s << 0;
}

void AttentionTest::soundPlaysWithEachNotice()
{
    QFETCH(bool, active);
    QFETCH(bool, soundOn);
    QFETCH(QString, line);
    QFETCH(int, played);
    // Counts through a pointer because the watcher takes ownership of the sound, while the test
    // still needs the number afterwards.
    struct CountingSound : MessageSound {
        int *plays;
        explicit CountingSound(int *p) : plays(p) {}
        void play() override { ++*plays; }
    };
    Settings::setMessageSoundEnabled(soundOn);
    // The setting outlives this row, and a failing check returns early; the guard turns the sound
    // on again either way.
    const auto restore = qScopeGuard([] { Settings::setMessageSoundEnabled(true); });
    QWidget window;
    QList<Notice> shown;
    int plays = 0;
    auto *watcher = new Attention(&window, std::make_unique<RecordingNotifier>(&shown));
    watcher->setSound(std::make_unique<CountingSound>(&plays));
    if (active) {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    watcher->linesArrived({chat::ChatLine(line, u"Ja"_s)});
    // No waiting here: the sound has to be played within linesArrived() itself.
    QCOMPARE(plays, played);
}

CZATOWIK_TEST_MAIN(AttentionTest)
#include "tst_attention.moc"
