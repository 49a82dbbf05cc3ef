#pragma once

#include "chat/ChatRoom.h"
#include "cli/LineOutput.h"

#include <QObject>
#include <QStringList>

namespace cli {

// A joined copy on a terminal: prints what the conversation gains (the chat object polls as the
// main window's does), sends what it is given, and leaves once when told to stop.
class ChatPeer : public QObject {
    Q_OBJECT
public:
    ChatPeer(chat::ChatRoom &room, bool showUsers, QObject *parent = nullptr);

    void start();
    void send(const QString &text);
    void stop(); // leaves the chat, then the event loop ends with 0

private:
    void printLines(const chat::ChatLines &lines) const;
    void printUsers(const QStringList &users) const;
    void reportError(const QString &text) const;

    chat::ChatRoom &m_room;
    const bool m_showUsers;
    const LineOutput m_out;
    const LineOutput m_err;
    bool m_stopped = false;
};

} // namespace cli
