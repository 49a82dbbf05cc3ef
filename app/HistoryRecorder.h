#pragma once

#include "chat/ChatLine.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

namespace chat {
class ChatRoom;
}
namespace history {
class KeeperThread;
}

// The history of this run, kept on this machine. It starts with the first lines, once joined:
// until then the program touches no file of its own. The files are written on a thread of their
// own; the time a line arrived is taken here, as it reaches the window.
class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    // room: where the folder the conversation comes from is read.
    explicit HistoryRecorder(const chat::ChatRoom &room, QObject *parent = nullptr);
    ~HistoryRecorder() override;

    // Returns once the history holds every line recorded so far (false after a few seconds of
    // waiting on the disk, and at once while lines wait for the earlier ones). The program itself
    // never waits on it until its end.
    bool flush() const;

public slots:
    void record(const chat::ChatLines &lines);
    // A conversation shown from its end: its earlier lines are kept first, in their order, and
    // the lines that arrived meanwhile once all of them are here.
    void recordEarlier(const chat::ChatLines &lines);
    void earlierComplete();

private:
    void keep(const QStringList &lines, const QDateTime &arrived);
    struct Held {
        QStringList lines;
        QDateTime arrived;
    };
    QList<Held> m_held; // arrived while earlier lines were still to come
    const chat::ChatRoom &m_room;
    std::unique_ptr<history::KeeperThread> m_keeper;
};
