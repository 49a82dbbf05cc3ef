#pragma once

#include "chat/ChatLine.h"

#include <QObject>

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
    // waiting on the disk). The program itself never waits on it until its end.
    bool flush() const;

public slots:
    void record(const chat::ChatLines &lines);

private:
    const chat::ChatRoom &m_room;
    std::unique_ptr<history::KeeperThread> m_keeper;
};
