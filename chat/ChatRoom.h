#pragma once

#include "chat/ChatLine.h"
#include "chat/ChatSession.h"
#include "chat/RetryBackoff.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QDeadlineTimer;
class QThread;

namespace chat {

class PollWorker;

// One copy in a chat, for either front end: joins, sends and leaves through the session, and runs
// the polls (the log every second, the user list every three, sooner on change notices) on threads
// of their own, one per file, so that a stalled share never stops the caller's event loop and a
// registry that another program keeps locked does not stop the conversation. Results come back as
// signals, in the order the polls ran; a poll never overlaps another of its kind.
class ChatRoom : public QObject {
    Q_OBJECT
public:
    static constexpr int LogPollMs = 1000;
    // While people talk: after a line is sent or read, a copy whose share pushes no change notices
    // polls the log this often, for BriskForMs after the last such line, then once a second again.
    // An unchanged log costs one attribute request a poll.
    static constexpr int BriskLogPollMs = 200;
    static constexpr int BriskForMs = 20000;
    static constexpr int UsersPollMs = 3000;
    // A change of the registry makes every copy list the users, so in a full room each join or
    // leave would have every copy read the registry at once. A copy lets such notices gather for
    // this long per user listed before it lists again: up to a few dozen users it makes no
    // difference, in a room of 255 a notice is acted on within a second.
    static constexpr int RegistryNoticeMsPerUser = 4;
    // How long a leave may wait for a share that does not answer before the program goes without it.
    static constexpr int LeaveDeadlineMs = 3000;

    explicit ChatRoom(QObject *parent = nullptr);
    ~ChatRoom() override;

    // The join's checks in their order, then the registration. `checksPassed` runs between the
    // two. Throws store::Error when registering fails; joined() then says whether the
    // copy is in all the same (it is when only the log could not be created).
    enum class Refusal { None, Directory, NickTaken };
    Q_ENUM(Refusal)
    Refusal join(const QString &dir, const QString &nick, const std::function<void()> &checksPassed = {});

    // The same join on the registry's thread, so that a share that does not answer holds up no
    // window: joinChecksPassed comes once the nick is found free, the registration follows
    // `pauseMs` later, and joinFinished brings the result. A send asked for meanwhile waits for it.
    void joinInBackground(const QString &dir, const QString &nick, int pauseMs);
    bool joining() const { return m_joining; }
    // The chat state as the last join left it, for this thread; empty before any answer.
    const QString &serverDir() const { return m_serverDir; }
    const QString &nick() const { return m_nick; }
    bool joined() const { return m_joined; }
    // What a join tells the user about its place in the list (ChatSession::joinNotice()).
    const QString &joinNotice() const { return m_joinNotice; }

    // Before start(): a log longer than one stretch is read from its last lines (a screenful and
    // more, ChatSession::NearEndBytes) first; the lines before them follow as earlierLinesArrived,
    // in their order, between the log's other polls, until earlierLinesComplete. Lines sent
    // meanwhile arrive as usual. Off by default: all lines come in log order.
    void setEndFirst(bool on) { m_endFirst = on; }
    // True from start() until the lines before the end have all arrived (or none were passed over).
    bool fillingEarlier() const { return m_earlierPending; }

    // Switches on the user-list timer, then the log timer, watches the folder and polls both at
    // once. Calling it again changes nothing.
    void start();
    // True once start() has switched the timers on, until the leave.
    bool polling() const;

    // Ask for a poll now. A request while one runs is answered by one more poll after it.
    void pollLog();
    void pollUsers();
    // True while a poll of either kind is asked for or running.
    bool busy() const { return m_log.running || m_users.running || m_earlierPending; }

    // Appends "Nick: text" to the log, on the caller's thread (the send's order is the caller's).
    // Throws store::Error.
    void send(const QString &text);
    // The same on the log's thread: sends are written in the order asked, each answered by
    // sendFinished. One asked for before joining opens and closes the log, as a send does then.
    void sendInBackground(const QString &text);

    // Stops the polls and leaves once, waiting at most LeaveDeadlineMs for the share.
    void leave();
    bool left() const { return m_left; }

signals:
    void linesArrived(const chat::ChatLines &lines); // new log lines, in log order
    // With setEndFirst: lines that come before all lines arrived so far and after the earlier
    // lines of this kind, in log order; then, once after start(), the signal that all of them
    // are here (at once when none were passed over).
    void earlierLinesArrived(const chat::ChatLines &lines);
    void earlierLinesComplete();
    void usersChanged(const QStringList &users);     // the registered nicks, when they changed
    void failed(const QString &text);                // a lasting poll failure, once until it recovers
    void joinNoticed(const QString &text);           // after joinFinished, as joinNotice() says
    void logPolled();                                // a log poll has finished, whatever it found
    void joinChecksPassed();                         // the nick is free; registration follows the pause
    void joinWaiting(const QString &path);           // the join waits for a file another program keeps locked
    // refusal None with an empty failure: joined. A failure with joined() true: only the log
    // could not be created.
    void joinFinished(chat::ChatRoom::Refusal refusal, const QString &failure);
    void sendFinished(const QString &failure); // empty when the line was written

private:
    friend class PollWorker;
    struct PollState {
        bool running = false; // asked of the worker, answer not yet here
        bool again = false;   // asked for once more meanwhile
    };
    // A thread with its worker, for the polls of one file.
    struct Lane {
        QThread *thread = nullptr;
        PollWorker *worker = nullptr; // lives on thread
    };
    void startLane(Lane &lane, const QString &name);
    static void stopLane(Lane &lane, const QDeadlineTimer &deadline);
    void ensureWorkers();
    void request(PollState &state, PollWorker *worker, void (PollWorker::*poll)());
    void onLogPolled(const chat::ChatLines &lines, bool deferred, bool failed, const QString &failure);
    void onUsersRead(const QStringList &users, bool ok);
    void onNearEndStarted(bool found);
    void onEarlierPolled(const chat::ChatLines &lines, bool done);
    void onLogTick();
    void onRegistryChanged();
    void quicken();
    void onJoined(int refusal, const QString &failure, bool joined, const QString &dir, const QString &nick,
                  const QString &joinNotice);
    static Refusal joinSession(ChatSession &session, const QString &dir, const QString &nick,
                               const std::function<void()> &checksPassed);

    // The chat state: the folder, the nick, whether this copy joined. Read on the room's threads;
    // this thread reads the copies below.
    const ChatSession &session() const { return *m_session; }

    std::shared_ptr<ChatSession> m_session;
    QTimer *m_logTicks;   // "logPollTimer": a child of the room, so that tests can find it by name
    QTimer *m_usersTicks; // "usersPollTimer"
    QTimer *m_registryNoticeHeld; // a notice waits for its turn (RegistryNoticeMsPerUser)
    QElapsedTimer m_sinceNoticeList;
    Lane m_logLane;
    Lane m_registryLane; // the user list and the leave
    PollState m_log;
    PollState m_users;
    PollState m_earlier;
    bool m_endFirst = false;
    bool m_earlierPending = false;
    FailureLatch m_logFailures;
    RetryBackoff m_lockBackoff; // a poll that met a writer's lock tries again soon
    QDeadlineTimer m_briskUntil; // expired: the log is polled once a second
    bool m_pushed = false;       // the share's server tells of changes: no brisk polls needed
    QStringList m_lastUsers;
    bool m_usersKnown = false;
    bool m_started = false;
    bool m_left = false;
    bool m_joining = false;
    QStringList m_heldSends; // asked for while a join runs: the join decides the nick they carry
    QString m_serverDir;
    QString m_joinNotice;
    QString m_nick;
    bool m_joined = false;
};

} // namespace chat
