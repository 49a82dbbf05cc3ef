#pragma once

#include "chat/ChatLine.h"

#include "platform/MessageSound.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Makes sure that a line from someone else is not missed while the chat window is in the
// background: the task bar entry asks for attention and the desktop shows one notification.
namespace attention {

// What one notification says. The body is plain text.
struct Notice {
    QString title;
    QString body;
    int unseen = 0; // lines from others since the window was last active, these included
    bool callsOut = false; // a line calls this copy's user by name: shown on its own, never merged

    bool operator==(const Notice &) const = default;
};

// "2 nowe wiadomości", "5 nowych wiadomości", ...
QString unseenTitle(int count);

// The decision for lines just added to the view: nothing while the window is active or when
// every line is one's own or blank; otherwise one notice for all of them. unseenBefore counts
// lines already announced since the window was last active, so that the notice can replace the
// previous one instead of piling up beside it.
// A line that calls ownNick by name gets a notice of its own, with that line, whatever else came.
std::optional<Notice> decide(bool windowActive, const chat::ChatLines &lines, int unseenBefore = 0,
                             const QString &ownNick = QString());

// Whether the task bar entry can be asked for attention. Wayland gives a client no such request
// (activation would take the focus from whatever the user is doing), so there the notification
// alone speaks, tied to the launcher by its desktop-entry hint.
bool taskBarAlertAvailable(const QString &platformName);

// Where notices go.
class Notifier {
public:
    // Called when the user chose a notice (its default action), with the token that lets the
    // window take the focus on Wayland, empty where the desktop gave none.
    using ActivationHandler = std::function<void(const QString &activationToken)>;

    virtual ~Notifier() = default;
    // Replaces the count shown before, if any; a call by name is a notice of its own.
    virtual void show(const Notice &notice) = 0;
    virtual void withdraw() = 0; // the user is back: every notice shown is stale
    virtual void setActivationHandler(ActivationHandler handler) { m_activated = std::move(handler); }

protected:
    void activated(const QString &token) const
    {
        if (m_activated)
            m_activated(token);
    }

private:
    ActivationHandler m_activated;
};

// Desktop notifications over D-Bus (org.freedesktop.Notifications), only where the desktop
// offers the service. Never waits for the bus or the notification server: every call goes out
// asynchronously, one at a time, and the latest notice waits for it. A server that never answers
// costs a pending call and nothing more.
class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    // Without a connection, the session bus is connected to at the first notice, not at start-up.
    explicit DesktopNotifier(std::optional<QDBusConnection> bus = std::nullopt, QObject *parent = nullptr);

    void show(const Notice &notice) override;
    void withdraw() override;

    static QString serviceName();

    // The body as sent: escaped when the server reads markup, so that "<3" stays text.
    static QString bodyFor(const QString &plain, bool serverReadsMarkup);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onActivationToken(uint id, const QString &token);

private:
    void pump();
    void askCapabilities();
    void sendNotify(const Notice &notice);
    void close(uint id);
    bool isOurs(uint id) const { return id != 0 && (id == m_shownId || m_calloutIds.contains(id)); }

    QDBusConnection &bus();

    std::optional<QDBusConnection> m_bus;
    std::optional<bool> m_readsMarkup; // unknown until the server has answered
    std::optional<Notice> m_waiting;
    QList<Notice> m_calloutsWaiting; // each is shown, none replaces another
    bool m_callInFlight = false;
    bool m_calloutInFlight = false;
    bool m_withdrawnInFlight = false; // withdrawn while a Notify was on its way
    bool m_listening = false;
    uint m_shownId = 0;
    QList<uint> m_calloutIds;
    QString m_activationToken; // sent by the server just before the action it goes with
};

} // namespace attention

// Asks for attention to the lines a chat window has just shown, until the window is active again.
class Attention : public QObject {
    Q_OBJECT
public:
    // window: the chat window, whose activation it watches; it also owns this object unless a
    // parent is given.
    explicit Attention(QWidget *window, std::unique_ptr<attention::Notifier> notifier = nullptr,
                       QObject *parent = nullptr);
    ~Attention() override;

public slots:
    void linesArrived(const chat::ChatLines &lines);
    // The nick joined with, as the shared files hold it.
    void setOwnNick(const QString &nick) { m_ownNick = nick; }

public:
    // Played with each notice while the setting is on; none by default.
    void setSound(std::unique_ptr<MessageSound> sound) { m_sound = std::move(sound); }

    // Shows, raises and activates the window: the user chose a notice.
    void bringBack(const QString &activationToken = QString());

signals:
    // Lines from others since the window was last in front.
    void unseenChanged(int unseen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    std::unique_ptr<attention::Notifier> m_notifier;
    int m_unseen = 0;
    QString m_ownNick;
    std::unique_ptr<MessageSound> m_sound;
};
