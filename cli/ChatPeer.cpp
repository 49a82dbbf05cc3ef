/*
 * Ties a chat room to the standard streams: the room's signals become printed lines, with the
 * conversation on standard output and users and errors on standard error. The room is held by
 * reference and must outlive the peer.
 */
#include "cli/ChatPeer.h"

#include "store/Error.h"

#include <QCoreApplication>

#include <unistd.h>

namespace cli {

ChatPeer::ChatPeer(chat::ChatRoom &room, bool showUsers, QObject *parent)
    : QObject(parent), m_room(room), m_showUsers(showUsers), m_out(STDOUT_FILENO), m_err(STDERR_FILENO)
{
    connect(&m_room, &chat::ChatRoom::linesArrived, this, &ChatPeer::printLines);
    connect(&m_room, &chat::ChatRoom::usersChanged, this, &ChatPeer::printUsers);
    connect(&m_room, &chat::ChatRoom::failed, this, &ChatPeer::reportError);
}

void ChatPeer::start() { m_room.start(); }

void ChatPeer::send(const QString &text)
{
    if (m_stopped)
        return;
    // A failed send is reported and the chat goes on; the exception must not escape into Qt's
    // event loop.
    try {
        m_room.send(text);
    } catch (const std::exception &e) {
        reportError(store::errorText(e));
        return;
    }
    // A script that sends and then reads sees its own line without waiting for the next tick.
    m_room.pollLog();
}

void ChatPeer::stop()
{
    if (m_stopped)
        return;
    // Set before leave(), so that the end of input and a signal arriving together leave once, and
    // later lines are dropped by send().
    m_stopped = true;
    m_room.leave();
    QCoreApplication::exit(0);
}

void ChatPeer::printLines(const chat::ChatLines &lines) const
{
    m_out.writeLines(chat::rawTexts(lines)); // one write for the whole batch
}

void ChatPeer::printUsers(const QStringList &users) const
{
    if (m_showUsers)
        m_err.writeLine(QStringLiteral("Użytkownicy: ") + users.join(QStringLiteral(", ")));
}

void ChatPeer::reportError(const QString &text) const { m_err.writeLine(text); }

} // namespace cli
