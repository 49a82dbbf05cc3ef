#include "app/Attention.h"

#include "widgets/ErrorDisplay.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QVariantMap>
#include <QWidget>

namespace attention {
namespace {

constexpr qsizetype BodyLength = 120; // enough to tell what it is about; the window has the rest

// The start of a text, on one line: log bytes may hold control characters.
QString excerpt(const QString &text)
{
    QString flat = text;
    for (QChar &c : flat)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    flat = flat.trimmed();
    if (flat.size() <= BodyLength)
        return flat;
    qsizetype cut = BodyLength - 1;
    if (flat.at(cut - 1).isHighSurrogate())
        --cut;
    return flat.left(cut).trimmed() + QChar(0x2026);
}

} // namespace

QString unseenTitle(int count)
{
    const int tens = count % 100;
    const int units = count % 10;
    if (count == 1)
        return QStringLiteral("1 nowa wiadomość");
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("%1 nowe wiadomości").arg(count);
    return QStringLiteral("%1 nowych wiadomości").arg(count);
}

std::optional<Notice> decide(bool windowActive, const chat::ChatLines &lines, int unseenBefore)
{
    if (windowActive)
        return std::nullopt;
    int fromOthers = 0;
    const chat::ChatLine *latest = nullptr;
    for (const chat::ChatLine &line : lines) {
        if (line.blank() || line.own())
            continue;
        ++fromOthers;
        latest = &line;
    }
    if (!latest)
        return std::nullopt;

    Notice notice;
    notice.unseen = unseenBefore + fromOthers;
    if (notice.unseen > 1) {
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
    m_waiting = notice;
    pump();
}

void DesktopNotifier::withdraw()
{
    m_waiting.reset();
    if (m_callInFlight) {
        // The answer to the call on its way names the notice to close.
        m_withdrawnInFlight = true;
    } else if (m_shownId != 0) {
        close(m_shownId);
        m_shownId = 0;
    }
}

void DesktopNotifier::pump()
{
    if (m_callInFlight || !m_waiting)
        return;
    if (!m_readsMarkup) {
        askCapabilities();
        return;
    }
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
                // No server after all: drop the notice and ask again next time.
                m_waiting.reset();
                return;
            }
            m_readsMarkup = reply.value().contains(QStringLiteral("body-markup"));
            pump();
        });
    });
}

void DesktopNotifier::sendNotify(const Notice &notice)
{
    QDBusMessage call = notificationCall(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("czatowik"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    call << QStringLiteral("Czatowik") << m_shownId << QStringLiteral("czatowik") << notice.title
         << bodyFor(notice.body, m_readsMarkup.value_or(false)) << QStringList() << hints << qint32(-1);
    m_callInFlight = true;
    m_withdrawnInFlight = false;
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        ErrorDisplay::guarded([&] {
            const QDBusPendingReply<uint> reply = *w;
            w->deleteLater();
            m_callInFlight = false;
            if (!reply.isError())
                m_shownId = reply.value();
            if (m_withdrawnInFlight && m_shownId != 0) {
                close(m_shownId);
                m_shownId = 0;
            }
            m_withdrawnInFlight = false;
            pump();
        });
    });
}

void DesktopNotifier::close(uint id)
{
    QDBusMessage call = notificationCall(QStringLiteral("CloseNotification"));
    call << id;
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
}

Attention::~Attention() = default;

void Attention::linesArrived(const chat::ChatLines &lines)
{
    ErrorDisplay::guarded([&] {
        if (!m_window)
            return;
        const auto notice = attention::decide(m_window->isActiveWindow(), lines, m_unseen);
        if (!notice)
            return;
        m_unseen = notice->unseen;
        if (attention::taskBarAlertAvailable(QGuiApplication::platformName()))
            QApplication::alert(m_window);
        m_notifier->show(*notice);
    });
}

bool Attention::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate && m_unseen > 0) {
        ErrorDisplay::guarded([&] {
            m_unseen = 0;
            m_notifier->withdraw();
        });
    }
    return QObject::eventFilter(watched, event);
}
