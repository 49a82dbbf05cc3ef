#include "chat/ChatRoom.h"

#include "chat/ChangeWatcher.h"
#include "store/Error.h"
#include "store/LockWait.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <utility>

namespace chat {

// The file work behind the timers, on one of the room's threads. After the join only the log's
// thread touches the session's poll state; the user list, the leave and sends read nothing but
// the chat state that the join fixed (the leave writes only its own once-flag).
class PollWorker : public QObject {
    Q_OBJECT
public:
    explicit PollWorker(std::shared_ptr<ChatSession> session) : m_session(std::move(session)) {}

    // Set when the room leaves: polls still queued then do nothing.
    std::atomic<bool> stopping{false};

    void watch(const QString &dir)
    {
        auto *changes = new ChangeWatcher(this);
        connect(changes, &ChangeWatcher::logChanged, this, &PollWorker::logChanged);
        connect(changes, &ChangeWatcher::registryChanged, this, &PollWorker::registryChanged);
        changes->watch(dir);
        emit watching(changes->pushed());
    }

    void pollLog()
    {
        if (stopping)
            return;
        try {
            // Parsed here, off the caller's thread: a joining copy may receive a long conversation.
            const ChatLines lines = chatLines(m_session->poll(), m_session->nick());
            emit logPolled(lines, m_session->pollDeferred(), false, QString());
        } catch (const std::exception &e) {
            emit logPolled(ChatLines(), false, true, store::errorText(e));
        }
    }

    void startNearEnd()
    {
        bool found = false;
        try {
            found = !stopping && m_session->startNearEnd();
        } catch (const std::exception &) {
            // The first poll reads the log from its start, and reports what fails.
        }
        emit nearEndStarted(found);
    }

    void pollEarlier()
    {
        if (stopping)
            return;
        bool done = false;
        try {
            const ChatLines lines = chatLines(m_session->pollEarlier(&done), m_session->nick());
            emit earlierPolled(lines, done);
        } catch (const std::exception &) {
            // The log's own poll reports a lasting failure; these lines are asked for again.
            emit earlierPolled(ChatLines(), false);
        }
    }

    void readUsers()
    {
        if (stopping)
            return;
        try {
            emit usersRead(m_session->users(), true);
            if (const QString notice = m_session->takeNotice(); !notice.isEmpty())
                emit noticed(notice);
        } catch (const std::exception &) {
            emit usersRead(QStringList(), false); // only shown: the next tick reads it again
        }
    }

    void leave() { m_session->leave(); }

    void join(const QString &dir, const QString &nick, int pauseMs)
    {
        int refusal = int(ChatRoom::Refusal::None);
        QString failure;
        // A registry that another program keeps locked: said once, ended by a leave, given up
        // after a join's bound.
        bool told = false;
        const store::LockWait::Scope wait({ChatSession::joinLockWait(), store::LockWait::DefaultNotice,
                                           [this] { return stopping.load(); },
                                           [this, &told](const QString &path) {
                                               if (!std::exchange(told, true))
                                                   emit joinWaiting(path);
                                           }});
        try {
            refusal = int(ChatRoom::joinSession(*m_session, dir, nick, [&] {
                emit joinChecksPassed();
                QThread::msleep(pauseMs);
                // A room that left during the pause registers nobody.
                if (stopping)
                    throw store::Error(QStringLiteral("left"));
            }));
        } catch (const std::exception &e) {
            failure = store::errorText(e);
        }
        emit joined(refusal, failure, m_session->joined(), m_session->serverDir(), m_session->nick(),
                    m_session->joinNotice());
    }

    void send(const QString &text)
    {
        if (stopping)
            return;
        try {
            m_session->send(text);
            emit sent(QString());
        } catch (const std::exception &e) {
            emit sent(store::errorText(e));
        }
    }

signals:
    void logPolled(const chat::ChatLines &lines, bool deferred, bool failed, const QString &failure);
    void nearEndStarted(bool found);
    void earlierPolled(const chat::ChatLines &lines, bool done);
    void usersRead(const QStringList &users, bool ok);
    void noticed(const QString &text);
    void logChanged();
    void registryChanged();
    void watching(bool pushedByServer);
    void joinChecksPassed();
    void joinWaiting(const QString &path);
    void joined(int refusal, const QString &failure, bool joined, const QString &dir, const QString &nick,
                const QString &joinNotice);
    void sent(const QString &failure);

private:
    const std::shared_ptr<ChatSession> m_session;
};

ChatRoom::ChatRoom(QObject *parent)
    : QObject(parent), m_session(std::make_shared<ChatSession>()), m_logTicks(new QTimer(this)),
      m_usersTicks(new QTimer(this)), m_registryNoticeHeld(new QTimer(this))
{
    m_registryNoticeHeld->setSingleShot(true);
    connect(m_registryNoticeHeld, &QTimer::timeout, this, &ChatRoom::onRegistryChanged);
    m_logTicks->setObjectName(QStringLiteral("logPollTimer"));
    m_usersTicks->setObjectName(QStringLiteral("usersPollTimer"));
    m_logTicks->setInterval(LogPollMs);
    m_usersTicks->setInterval(UsersPollMs);
    connect(m_logTicks, &QTimer::timeout, this, &ChatRoom::onLogTick);
    connect(m_usersTicks, &QTimer::timeout, this, &ChatRoom::pollUsers);
}

ChatRoom::~ChatRoom()
{
    const QDeadlineTimer deadline(LeaveDeadlineMs);
    stopLane(m_logLane, deadline);
    stopLane(m_registryLane, deadline);
}

// Ends a lane's thread once its current call returns; what is still queued is dropped. A thread
// stuck in the share past the deadline is let go rather than waited for: it ends with the process.
// Should the share answer first, the thread finishes its call and cleans up after itself; it holds
// its own share of the session.
void ChatRoom::stopLane(Lane &lane, const QDeadlineTimer &deadline)
{
    if (!lane.thread)
        return;
    lane.worker->stopping = true;
    lane.thread->quit();
    if (lane.thread->wait(deadline))
        delete lane.thread;
    else
        connect(lane.thread, &QThread::finished, lane.thread, &QObject::deleteLater);
    lane = Lane();
}

ChatRoom::Refusal ChatRoom::join(const QString &dir, const QString &nick, const std::function<void()> &checksPassed)
{
    const Refusal refusal = joinSession(*m_session, dir, nick, checksPassed);
    m_serverDir = m_session->serverDir();
    m_nick = m_session->nick();
    m_joined = m_session->joined();
    m_joinNotice = m_joined ? m_session->joinNotice() : QString();
    return refusal;
}

ChatRoom::Refusal ChatRoom::joinSession(ChatSession &session, const QString &dir, const QString &nick,
                                        const std::function<void()> &checksPassed)
{
    if (!session.acceptDirectory(dir))
        return Refusal::Directory;
    if (!session.nickFree(nick))
        return Refusal::NickTaken;
    if (checksPassed)
        checksPassed();
    // Checked once more under the registry's lock: another copy may have taken it meanwhile.
    if (session.registerNick(nick) == ChatSession::Registration::NickTaken)
        return Refusal::NickTaken;
    return Refusal::None;
}

void ChatRoom::joinInBackground(const QString &dir, const QString &nick, int pauseMs)
{
    if (m_joining || m_left)
        return;
    m_joining = true;
    ensureWorkers();
    QMetaObject::invokeMethod(m_registryLane.worker, [worker = m_registryLane.worker, dir, nick, pauseMs] {
        worker->join(dir, nick, pauseMs);
    });
}

void ChatRoom::onJoined(int refusal, const QString &failure, bool joined, const QString &dir, const QString &nick,
                        const QString &joinNotice)
{
    m_joining = false;
    m_serverDir = dir;
    m_nick = nick;
    m_joined = joined;
    m_joinNotice = joined ? joinNotice : QString();
    if (m_left)
        return;
    emit joinFinished(Refusal(refusal), failure);
    if (!m_joinNotice.isEmpty())
        emit joinNoticed(m_joinNotice);
    for (const QString &text : std::exchange(m_heldSends, {}))
        sendInBackground(text);
}

void ChatRoom::sendInBackground(const QString &text)
{
    if (m_left)
        return;
    if (m_joining) {
        m_heldSends.append(text);
        return;
    }
    ensureWorkers();
    quicken(); // an answer is likely soon
    QMetaObject::invokeMethod(m_logLane.worker, [worker = m_logLane.worker, text] { worker->send(text); });
}

bool ChatRoom::polling() const { return m_logTicks->isActive(); }

void ChatRoom::startLane(Lane &lane, const QString &name)
{
    // No parent: a thread stuck in the share must outlive the room rather than be destroyed running.
    lane.thread = new QThread;
    lane.thread->setObjectName(name);
    lane.worker = new PollWorker(m_session);
    lane.worker->moveToThread(lane.thread);
    connect(lane.thread, &QThread::finished, lane.worker, &QObject::deleteLater);
    connect(lane.worker, &PollWorker::logPolled, this, &ChatRoom::onLogPolled);
    connect(lane.worker, &PollWorker::nearEndStarted, this, &ChatRoom::onNearEndStarted);
    connect(lane.worker, &PollWorker::earlierPolled, this, &ChatRoom::onEarlierPolled);
    connect(lane.worker, &PollWorker::usersRead, this, &ChatRoom::onUsersRead);
    connect(lane.worker, &PollWorker::noticed, this, &ChatRoom::failed);
    connect(lane.worker, &PollWorker::logChanged, this, &ChatRoom::pollLog);
    connect(lane.worker, &PollWorker::registryChanged, this, &ChatRoom::onRegistryChanged);
    connect(lane.worker, &PollWorker::watching, this, [this](bool pushed) {
        m_pushed = pushed;
        if (pushed)
            m_briskUntil = QDeadlineTimer(); // the server's notices are quicker still
    });
    connect(lane.worker, &PollWorker::joinChecksPassed, this, &ChatRoom::joinChecksPassed);
    connect(lane.worker, &PollWorker::joinWaiting, this, &ChatRoom::joinWaiting);
    connect(lane.worker, &PollWorker::joined, this, &ChatRoom::onJoined);
    connect(lane.worker, &PollWorker::sent, this, &ChatRoom::sendFinished);
    lane.thread->start();
}

void ChatRoom::ensureWorkers()
{
    if (m_logLane.thread)
        return;
    startLane(m_logLane, QStringLiteral("log polls"));
    startLane(m_registryLane, QStringLiteral("registry polls"));
}

void ChatRoom::start()
{
    if (m_started || m_left)
        return;
    m_started = true;
    ensureWorkers();
    m_usersTicks->start();
    m_logTicks->start();
    // Change notices only bring polls forward; the timers stay, as network folders often report nothing.
    QMetaObject::invokeMethod(m_logLane.worker,
                              [worker = m_logLane.worker, dir = m_session->serverDir()] { worker->watch(dir); });
    // A long conversation shows its end first; the rest follows above it.
    m_earlierPending = m_endFirst;
    if (m_endFirst)
        QMetaObject::invokeMethod(m_logLane.worker, &PollWorker::startNearEnd, Qt::QueuedConnection);
    // A joining copy shows the conversation and who is present at once, not a tick later.
    pollLog();
    pollUsers();
}

void ChatRoom::onNearEndStarted(bool found)
{
    if (m_left)
        return;
    if (!found) {
        m_earlierPending = false; // the first poll reads it all
        emit earlierLinesComplete();
        return;
    }
    // Asked for after the first poll, which is already on its way: the end comes first.
    request(m_earlier, m_logLane.worker, &PollWorker::pollEarlier);
}

void ChatRoom::onEarlierPolled(const ChatLines &lines, bool done)
{
    m_earlier.running = false;
    if (m_left)
        return;
    if (done)
        m_earlierPending = false;
    else if (lines.isEmpty()) // a writer holds the log, or it failed: asked again soon
        QTimer::singleShot(m_lockBackoff.next(), Qt::PreciseTimer, this,
                           [this] { request(m_earlier, m_logLane.worker, &PollWorker::pollEarlier); });
    else
        request(m_earlier, m_logLane.worker, &PollWorker::pollEarlier); // read while these are shown
    if (!lines.isEmpty())
        emit earlierLinesArrived(lines);
    if (done)
        emit earlierLinesComplete();
}

void ChatRoom::pollLog() { request(m_log, m_logLane.worker, &PollWorker::pollLog); }

void ChatRoom::onLogTick()
{
    if (m_logTicks->interval() != LogPollMs && m_briskUntil.hasExpired())
        m_logTicks->setInterval(LogPollMs);
    pollLog();
}

void ChatRoom::quicken()
{
    if (m_pushed || !m_started || m_left)
        return;
    m_briskUntil.setRemainingTime(BriskForMs);
    if (m_logTicks->interval() != BriskLogPollMs)
        m_logTicks->setInterval(BriskLogPollMs);
}

void ChatRoom::pollUsers() { request(m_users, m_registryLane.worker, &PollWorker::readUsers); }

void ChatRoom::onRegistryChanged()
{
    if (m_registryNoticeHeld->isActive())
        return; // the list it waits for covers this change too
    const qint64 gapMs = qint64(m_lastUsers.size()) * RegistryNoticeMsPerUser;
    if (m_sinceNoticeList.isValid() && m_sinceNoticeList.elapsed() < gapMs) {
        m_registryNoticeHeld->start(int(gapMs - m_sinceNoticeList.elapsed()));
        return;
    }
    m_sinceNoticeList.start();
    pollUsers();
}

void ChatRoom::request(PollState &state, PollWorker *worker, void (PollWorker::*poll)())
{
    if (!m_started || m_left)
        return;
    if (state.running) {
        state.again = true;
        return;
    }
    state.running = true;
    QMetaObject::invokeMethod(worker, poll, Qt::QueuedConnection);
}

void ChatRoom::onLogPolled(const ChatLines &lines, bool deferred, bool failedPoll, const QString &failure)
{
    m_log.running = false;
    if (m_left)
        return;
    if (failedPoll) {
        // A missing log or folder stays so for many ticks: one report until it recovers.
        if (m_logFailures.shouldReport())
            emit failed(failure);
    } else {
        m_logFailures.succeeded();
        // A writer held the log (its line is moments away), or a long conversation is arriving
        // in stretches: poll again soon rather than at the next tick.
        if (!deferred)
            m_lockBackoff.reset();
        else if (lines.isEmpty())
            QTimer::singleShot(m_lockBackoff.next(), Qt::PreciseTimer, this, &ChatRoom::pollLog);
        else
            pollLog(); // the next stretch is read while this one is shown
        if (!lines.isEmpty()) {
            quicken();
            emit linesArrived(lines);
        }
    }
    // A poll asked for meanwhile is answered by one that starts now, whoever started it.
    if (std::exchange(m_log.again, false) && !m_log.running)
        pollLog();
    emit logPolled();
}

void ChatRoom::onUsersRead(const QStringList &users, bool ok)
{
    m_users.running = false;
    if (m_left)
        return;
    if (ok && (!m_usersKnown || users != m_lastUsers)) {
        m_usersKnown = true;
        m_lastUsers = users;
        emit usersChanged(users);
    }
    if (std::exchange(m_users.again, false))
        pollUsers();
}

void ChatRoom::send(const QString &text)
{
    m_session->send(text);
    quicken();
}

void ChatRoom::leave()
{
    if (m_left)
        return;
    m_left = true;
    m_logTicks->stop();
    m_usersTicks->stop();
    m_registryNoticeHeld->stop();
    if (!m_registryLane.thread) {
        m_session->leave();
        return;
    }
    // The log's polls end first, so that none holds the log open while the leave deletes it. The
    // leave runs on the registry's thread after the read it may be in: a share that stalls the one
    // stalls the other, and the deadline covers all of it.
    const QDeadlineTimer deadline(LeaveDeadlineMs);
    stopLane(m_logLane, deadline);
    PollWorker *registry = m_registryLane.worker;
    registry->stopping = true;
    QMetaObject::invokeMethod(registry, [registry] {
        registry->leave();
        QThread::currentThread()->quit();
    });
    if (m_registryLane.thread->wait(deadline))
        delete m_registryLane.thread;
    else
        connect(m_registryLane.thread, &QThread::finished, m_registryLane.thread, &QObject::deleteLater);
    m_registryLane = Lane();
}

} // namespace chat

#include "ChatRoom.moc"
