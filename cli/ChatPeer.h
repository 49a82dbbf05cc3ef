#pragma once

#include "chat/ChangeWatcher.h"
#include "chat/ChatSession.h"
#include "chat/RetryBackoff.h"
#include "cli/LineOutput.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace cli {

// A joined copy on a terminal: polls the log and the user list on timers like the main window
// (sooner when the file system reports a change), prints what the conversation gains, sends what
// it is given, and leaves once when told to stop.
class ChatPeer : public QObject {
    Q_OBJECT
public:
    ChatPeer(chat::ChatSession &session, bool showUsers, QObject *parent = nullptr);

    void start();
    void send(const QString &text);
    void stop(); // leaves the chat, then the event loop ends with 0

private:
    void pollLog();
    void pollUsers();
    void reportError(const QString &text) const;

    chat::ChatSession &m_session;
    const bool m_showUsers;
    const LineOutput m_out;
    const LineOutput m_err;
    QTimer m_logTimer;
    QTimer m_usersTimer;
    chat::ChangeWatcher m_changes; // brings polls forward; the timers remain the fallback
    chat::FailureLatch m_logFailure;
    chat::RetryBackoff m_lockBackoff; // a poll that met a writer's lock tries again soon
    QStringList m_users;
    bool m_stopped = false;
};

} // namespace cli
