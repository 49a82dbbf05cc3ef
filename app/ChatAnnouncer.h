#pragma once

#include "chat/ChatLine.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class QWidget;

// Says aloud, for screen readers, new lines from others (on behalf of the conversation view) and
// who came and went (on behalf of the user list). One's own lines are not said.
class ChatAnnouncer : public QObject {
    Q_OBJECT
public:
    ChatAnnouncer(QWidget *conversation, QWidget *users, QObject *parent = nullptr);

public slots:
    void linesArrived(const chat::ChatLines &lines);
    void usersChanged(const QStringList &users);

private:
    QPointer<QWidget> m_conversation;
    QPointer<QWidget> m_users;
    std::optional<QStringList> m_present; // unknown until the first list
};
