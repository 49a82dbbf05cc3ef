#pragma once

#include "history/HistoryStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace history {

// Keeps the lines one chat window shows, in one file per conversation. A copy started again on a
// folder whose log goes on shows that log from its start once more: the lines the latest
// conversation of that folder already holds are matched and not written twice, so the
// conversation stays one. As soon as the log says something else, it is another conversation, and
// it gets a file of its own.
class Recorder {
public:
    Recorder(const HistoryStore &store, const QString &folder);

    // Lines just added to the view, in their order, all arrived at `arrived`.
    void record(const QStringList &lines, const QDateTime &arrived = QDateTime::currentDateTime());

    // The file written to; empty until the first line of a new conversation.
    const QString &path() const { return m_path; }
    // False once a write failed; the lines of that write are lost for the history only.
    bool ok() const { return m_ok; }

private:
    void startNew(const QDateTime &arrived);

    const HistoryStore &m_store;
    QString m_folder;
    QString m_path;
    // The latest earlier conversation of this folder, while the new lines repeat it: its lines'
    // hashes, and when each line matched so far arrived (a long conversation is held as little).
    QString m_resumable;
    QList<size_t> m_expected;
    QList<QDateTime> m_repeated;
    bool m_ok = true;
};

} // namespace history
