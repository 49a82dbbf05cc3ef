#include "cli/ChatPeer.h"

#include "cli/ErrorText.h"

#include <QCoreApplication>

#include <unistd.h>

namespace cli {
namespace {

constexpr int LogPollMs = 1000;
constexpr int UsersPollMs = 3000;


} // namespace

ChatPeer::ChatPeer(chat::ChatSession &session, bool showUsers, QObject *parent)
    : QObject(parent), m_session(session), m_showUsers(showUsers), m_out(STDOUT_FILENO), m_err(STDERR_FILENO)
{
    m_logTimer.setInterval(LogPollMs);
    m_usersTimer.setInterval(UsersPollMs);
    connect(&m_logTimer, &QTimer::timeout, this, &ChatPeer::pollLog);
    connect(&m_usersTimer, &QTimer::timeout, this, &ChatPeer::pollUsers);
    connect(&m_changes, &chat::ChangeWatcher::logChanged, this, &ChatPeer::pollLog);
    connect(&m_changes, &chat::ChangeWatcher::registryChanged, this, &ChatPeer::pollUsers);
}

void ChatPeer::start()
{
    m_usersTimer.start();
    m_logTimer.start();
    m_changes.watch(m_session.serverDir());
    // The conversation so far is shown at once rather than a tick later.
    pollLog();
    if (m_showUsers)
        pollUsers();
}

void ChatPeer::send(const QString &text)
{
    if (m_stopped)
        return;
    try {
        m_session.send(text);
    } catch (const std::exception &e) {
        reportError(errorText(e));
        return;
    }
    // A script that sends and then reads sees its own line without waiting for the next tick.
    pollLog();
}

void ChatPeer::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_logTimer.stop();
    m_usersTimer.stop();
    m_session.leave();
    QCoreApplication::exit(0);
}

void ChatPeer::pollLog()
{
    if (m_stopped)
        return;
    try {
        const QStringList lines = m_session.poll();
        m_logFailure.succeeded();
        // A change notice often comes while the writer still holds the log, and a long log comes
        // in stretches: look again soon rather than at the next tick.
        if (!m_session.pollDeferred())
            m_lockBackoff.reset();
        else if (lines.isEmpty())
            QTimer::singleShot(m_lockBackoff.next(), Qt::PreciseTimer, this, &ChatPeer::pollLog);
        else
            QTimer::singleShot(0, this, &ChatPeer::pollLog);
        m_out.writeLines(lines); // one write for the whole batch
    } catch (const std::exception &e) {
        if (m_logFailure.shouldReport())
            reportError(errorText(e));
    }
}

void ChatPeer::pollUsers()
{
    if (m_stopped)
        return;
    try {
        const QStringList users = m_session.users();
        if (users == m_users)
            return;
        m_users = users;
        if (m_showUsers)
            m_err.writeLine(QStringLiteral("Użytkownicy: ") + users.join(QStringLiteral(", ")));
    } catch (const std::exception &) {
        // The list is only shown; the next tick reads it again.
    }
}

void ChatPeer::reportError(const QString &text) const { m_err.writeLine(text); }

} // namespace cli
