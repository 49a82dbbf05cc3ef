#include "app/HistoryRecorder.h"

#include "chat/ChatRoom.h"
#include "history/KeeperThread.h"
#include "platform/Settings.h"
#include "widgets/ErrorDisplay.h"

HistoryRecorder::HistoryRecorder(const chat::ChatRoom &room, QObject *parent) : QObject(parent), m_room(room) {}

HistoryRecorder::~HistoryRecorder() = default;

bool HistoryRecorder::flush() const { return !m_keeper || m_keeper->flush(); }

void HistoryRecorder::record(const chat::ChatLines &lines)
{
    const QDateTime arrived = QDateTime::currentDateTime();
    ErrorDisplay::guarded([&] {
        if (!m_keeper) {
            m_keeper = std::make_unique<history::KeeperThread>();
            m_keeper->start(history::HistoryStore::defaultDir(),
                            history::Options{Settings::historyEnabled(), Settings::historyDays()}, m_room.serverDir(),
                            arrived);
        }
        m_keeper->shown(chat::rawTexts(lines), arrived);
    });
}
