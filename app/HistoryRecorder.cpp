#include "app/HistoryRecorder.h"

#include "chat/ChatRoom.h"
#include "history/KeeperThread.h"
#include "platform/Settings.h"
#include "widgets/ErrorDisplay.h"

HistoryRecorder::HistoryRecorder(const chat::ChatRoom &room, QObject *parent) : QObject(parent), m_room(room) {}

HistoryRecorder::~HistoryRecorder()
{
    // Closed before the beginning was all in: what was shown is kept all the same, after the
    // earlier lines that came, still in the log's order.
    earlierComplete();
}

bool HistoryRecorder::flush() const { return m_held.isEmpty() && (!m_keeper || m_keeper->flush()); }

void HistoryRecorder::record(const chat::ChatLines &lines)
{
    const QDateTime arrived = QDateTime::currentDateTime();
    if (m_room.fillingEarlier()) {
        m_held.append({chat::rawTexts(lines), arrived});
        return;
    }
    keep(chat::rawTexts(lines), arrived);
}

void HistoryRecorder::recordEarlier(const chat::ChatLines &lines)
{
    // Shown with the join, as the lines after them were: the times stay in the lines' order.
    keep(chat::rawTexts(lines), m_held.isEmpty() ? QDateTime::currentDateTime() : m_held.constFirst().arrived);
}

void HistoryRecorder::earlierComplete()
{
    for (const Held &held : std::exchange(m_held, {}))
        keep(held.lines, held.arrived);
}

void HistoryRecorder::keep(const QStringList &lines, const QDateTime &arrived)
{
    ErrorDisplay::guarded([&] {
        if (!m_keeper) {
            m_keeper = std::make_unique<history::KeeperThread>();
            m_keeper->start(history::HistoryStore::defaultDir(),
                            history::Options{Settings::historyEnabled(), Settings::historyDays()}, m_room.serverDir(),
                            arrived);
        }
        m_keeper->shown(lines, arrived);
    });
}
