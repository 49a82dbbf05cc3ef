/*
 * Turns newly arrived chat lines into at most one notice per batch and carries it to the desktop
 * over D-Bus. Attention::linesArrived() hands the window state and the running count to decide(),
 * stores the count that comes back, then alerts the task bar, shows the notice and plays the
 * sound. DesktopNotifier queues notices and pump() sends them one at a time, the answer to one
 * call starting the next. Activating the window zeroes the count and withdraws the notices, while
 * a click on a notice returns through the activation handler to bringBack().
 */
#include "app/Attention.h"

#include "platform/Settings.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/TextMatch.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QVariantMap>
#include <QWidget>

#include <utility>

namespace attention {
namespace {

constexpr qsizetype BodyLength = 120; // enough to tell what it is about; the window has the rest

// The start of a text, on one line: log bytes may hold control characters.
QString excerpt(const QString &text)
{
    // Works on a copy; a tab or line break becomes one space, so the length changes only when the
    // ends are trimmed.
    QString flat = text;
    for (QChar &c : flat)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    flat = flat.trimmed();
    if (flat.size() <= BodyLength)
        return flat;
    // One place is kept for the ellipsis: a text of 121 units is cut to 119 and the mark makes it
    // 120.
    qsizetype cut = BodyLength - 1;
    // A cut right after a high surrogate would leave half a character, so then 118 units are kept.
    if (flat.at(cut - 1).isHighSurrogate())
        --cut;
    return flat.left(cut).trimmed() + QChar(0x2026);
}

} // namespace

QString unseenTitle(int count)
{
    // Polish plurals: 22 ends in 2 and takes "nowe", but 12 and 112 fall in the 12 to 14 exception
    // and take "nowych", as do 5 and 21.
    const int tens = count % 100;
    const int units = count % 10;
    if (count == 1)
        return QStringLiteral("1 nowa wiadomość");
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("%1 nowe wiadomości").arg(count);
    return QStringLiteral("%1 nowych wiadomości").arg(count);
}

std::optional<Notice> decide(bool windowActive, const chat::ChatLines &lines, int unseenBefore, const QString &ownNick)
{
    if (windowActive)
        return std::nullopt;
    int fromOthers = 0;
    const chat::ChatLine *latest = nullptr;
    const chat::ChatLine *calling = nullptr;
    // Runs to the end without stopping, so latest and calling finish as the last matching lines of
    // the batch, not the first.
    for (const chat::ChatLine &line : lines) {
        if (line.blank() || line.own())
            continue;
        ++fromOthers;
        latest = &line;
        if (textmatch::callsByName(line.raw(), ownNick))
            calling = &line;
    }
    if (!latest)
        return std::nullopt;

    Notice notice;
    // A running total: 3 lines announced before and 2 new ones give 5. The caller has to store it
    // and pass it back as unseenBefore.
    notice.unseen = unseenBefore + fromOthers;
    // The calling line takes the place of a later ordinary one, so the notice quotes the call
    // itself.
    if (calling) {
        notice.callsOut = true;
        latest = calling;
    }
    // The count is the title only for merged lines. A first single line, or a call even when 7 are
    // unseen, is titled with its nick; a line without a nick falls through to the program's name.
    if (notice.unseen > 1 && !notice.callsOut) {
        notice.title = unseenTitle(notice.unseen);
        notice.body = excerpt(latest->raw());
    } else if (!latest->nick().isEmpty()) {
        notice.title = excerpt(latest->nick());
        notice.body = excerpt(latest->text());
    } else {
        notice.title = QStringLiteral("Czatowik");
        notice.body = excerpt(latest->raw());
    }
    return notice;
}

bool taskBarAlertAvailable(const QString &platformName) { return !platformName.startsWith(QLatin1String("wayland")); }

// --- DesktopNotifier -------------------------------------------------------------------------

namespace {

const QString &objectPath()
{
    static const QString s = QStringLiteral("/org/freedesktop/Notifications");
    return s;
}

QDBusMessage notificationCall(const QString &method)
{
    // The service name is passed twice because the interface is called the same as the service.
    return QDBusMessage::createMethodCall(DesktopNotifier::serviceName(), objectPath(), DesktopNotifier::serviceName(),
                                          method);
}

} // namespace

DesktopNotifier::DesktopNotifier(std::optional<QDBusConnection> bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

QDBusConnection &DesktopNotifier::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

QString DesktopNotifier::serviceName() { return QStringLiteral("org.freedesktop.Notifications"); }

QString DesktopNotifier::bodyFor(const QString &plain, bool serverReadsMarkup)
{
    return serverReadsMarkup ? plain.toHtmlEscaped() : plain;
}

void DesktopNotifier::show(const Notice &notice)
{
    // Whether a server is there, or can be started by the bus, is learnt from the answer to the
    // first call: a bus without one answers with an error at once.
    if (!bus().isConnected())
        return;
    if (!m_listening) {
        // The server says which notice the user chose, after the token to activate with.
        m_listening = true;
        bus().connect(serviceName(), objectPath(), serviceName(), QStringLiteral("ActivationToken"), this,
                      SLOT(onActivationToken(uint, QString)));
        bus().connect(serviceName(), objectPath(), serviceName(), QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
    }
    // Calls queue up, while a count overwrites the one still waiting. Nothing is lost by that,
    // since the later total includes the earlier: after 3 and then 5, only 5 is sent.
    if (notice.callsOut)
        m_calloutsWaiting.append(notice);
    else
        m_waiting = notice;
    pump();
}

void DesktopNotifier::withdraw()
{
    m_waiting.reset();
    m_calloutsWaiting.clear();
    // This is also set during a GetCapabilities call; sendNotify() clears it before its own call,
    // so it does not carry over to a later notice.
    if (m_callInFlight)
        m_withdrawnInFlight = true; // the answer to the call on its way names the notice to close
    // A count on its way replaces the one shown: its answer names that one.
    const bool countInFlight = m_callInFlight && !m_calloutInFlight;
    // Zeroing the id along with the close makes the next count open a new notice instead of naming
    // a closed one.
    if (m_shownId != 0 && !countInFlight)
        close(std::exchange(m_shownId, 0));
    for (const uint id : std::exchange(m_calloutIds, {}))
        close(id);
}

void DesktopNotifier::onActivationToken(uint id, const QString &token)
{
    // The signals may name notices of other programs, so ids not recorded here are ignored.
    if (isOurs(id))
        m_activationToken = token;
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (!isOurs(id) || action != QLatin1String("default"))
        return;
    // The token is taken out as it is used, so a later click without one passes an empty string,
    // not a stale token.
    ErrorDisplay::guarded([&] { activated(std::exchange(m_activationToken, QString())); });
}

void DesktopNotifier::pump()
{
    // The gate that keeps one call on its way at a time. show() may come here at any moment; what
    // it queued stays put until an answer handler clears m_callInFlight and pumps again.
    if (m_callInFlight || (!m_waiting && m_calloutsWaiting.isEmpty()))
        return;
    // The body cannot be escaped correctly before this is known. The notices stay queued, and the
    // answer comes back here to send them.
    if (!m_readsMarkup) {
        askCapabilities();
        return;
    }
    if (!m_calloutsWaiting.isEmpty()) {
        sendNotify(m_calloutsWaiting.takeFirst());
        return;
    }
    // Taken out before sending, so a count that arrives during the call can wait in m_waiting.
    const Notice notice = *m_waiting;
    m_waiting.reset();
    sendNotify(notice);
}

void DesktopNotifier::askCapabilities()
{
    m_callInFlight = true;
    auto *watcher =
        new QDBusPendingCallWatcher(bus().asyncCall(notificationCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        ErrorDisplay::guarded([&] {
            const QDBusPendingReply<QStringList> reply = *w;
            w->deleteLater();
            m_callInFlight = false;
            if (reply.isError()) {
                // No server after all: drop the notices and ask again next time.
                m_waiting.reset();
                m_calloutsWaiting.clear();
                return;
            }
            // Set to true or false, either of which counts as known, so the question is not asked
            // again.
            m_readsMarkup = reply.value().contains(QStringLiteral("body-markup"));
            pump();
        });
    });
}

void DesktopNotifier::sendNotify(const Notice &notice)
{
    QDBusMessage call = notificationCall(QStringLiteral("Notify"));
    // Hint values travel as variants, so their C++ type matters: urgency is a uchar in order to go
    // out as a byte.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("czatowik"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // Called by name: it stays until seen.
    if (notice.callsOut)
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    // The default action (a click on the notice) brings the chat window back.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Pokaż rozmowę")};
    // The argument types form the D-Bus signature, hence 0u and qint32. The second argument is the
    // notice to replace: 0 opens a new one, as for each call by name, while a count passes the id
    // shown. The final -1 leaves the expiry to the server.
    call << QStringLiteral("Czatowik") << (notice.callsOut ? 0u : m_shownId) << QStringLiteral("czatowik")
         << notice.title << bodyFor(notice.body, m_readsMarkup.value_or(false)) << actions << hints << qint32(-1);
    m_callInFlight = true;
    m_calloutInFlight = notice.callsOut;
    m_withdrawnInFlight = false;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    // Copied for the lambda, because the notice behind the reference may be gone when the answer
    // comes.
    const bool callout = notice.callsOut;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, callout](QDBusPendingCallWatcher *w) {
        ErrorDisplay::guarded([&] {
            const QDBusPendingReply<uint> reply = *w;
            w->deleteLater();
            m_callInFlight = false;
            // 0 stands for a failed call: no id is recorded then, and the queue moves on.
            const uint id = reply.isError() ? 0 : reply.value();
            // withdraw() had no id to close while this call was on its way, so the closing is done
            // here. For a count it also left m_shownId set, which is cleared now.
            if (id != 0 && m_withdrawnInFlight) {
                close(id);
                if (!callout)
                    m_shownId = 0;
            } else if (id != 0 && callout)
                m_calloutIds.append(id);
            else if (id != 0)
                m_shownId = id;
            m_withdrawnInFlight = false;
            pump();
        });
    });
}

void DesktopNotifier::close(uint id)
{
    QDBusMessage call = notificationCall(QStringLiteral("CloseNotification"));
    call << id;
    // The answer is not watched and m_callInFlight is not touched, so a close can go out while a
    // Notify is pending.
    bus().asyncCall(call);
}

} // namespace attention

// --- Attention ---------------------------------------------------------------------------------

Attention::Attention(QWidget *window, std::unique_ptr<attention::Notifier> notifier, QObject *parent)
    : QObject(parent ? parent : window), m_window(window),
      m_notifier(notifier ? std::move(notifier) : std::make_unique<attention::DesktopNotifier>())
{
    if (window)
        window->installEventFilter(this);
    m_notifier->setActivationHandler([this](const QString &token) { bringBack(token); });
}

void Attention::bringBack(const QString &activationToken)
{
    if (!m_window)
        return;
    // Wayland lets a window take the focus only with the token the notification server passed on.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    m_window->show();
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->raise();
    m_window->activateWindow();
}

Attention::~Attention() = default;

void Attention::linesArrived(const chat::ChatLines &lines)
{
    ErrorDisplay::guarded([&] {
        if (!m_window)
            return;
        const auto notice = attention::decide(m_window->isActiveWindow(), lines, m_unseen, m_ownNick);
        if (!notice)
            return;
        // Stored before anything is shown, so the next batch adds to this total.
        m_unseen = notice->unseen;
        emit unseenChanged(m_unseen);
        if (attention::taskBarAlertAvailable(QGuiApplication::platformName()))
            QApplication::alert(m_window);
        m_notifier->show(*notice);
        if (m_sound && Settings::messageSoundEnabled())
            m_sound->play();
    });
}

bool Attention::eventFilter(QObject *watched, QEvent *event)
{
    // The count test skips the signal and the withdrawal on activations with nothing unseen.
    if (watched == m_window && event->type() == QEvent::WindowActivate && m_unseen > 0) {
        ErrorDisplay::guarded([&] {
            m_unseen = 0;
            emit unseenChanged(0);
            m_notifier->withdraw();
        });
    }
    return QObject::eventFilter(watched, event);
}
