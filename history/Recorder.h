#pragma once

#include "history/HistoryStore.h"
#include "history/WriterLock.h"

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
//
// One recorder per folder writes on this machine, however many copies of the user run there: the
// others stand by and follow its file, keeping only the lines it has not written yet. When it
// ends, the next one to record takes over and writes what is missing, as a copy started again
// would.
class Recorder {
public:
    Recorder(const HistoryStore &store, const QString &folder);
    // Writes what it still keeps if the writer has ended meanwhile.
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Lines just added to the view, in their order, all arrived at `arrived`.
    void record(const QStringList &lines, const QDateTime &arrived = QDateTime::currentDateTime());

    // The file written to; empty until the first line of a new conversation.
    const QString &path() const { return m_path; }
    // False once a write failed; the lines of that write are lost for the history only.
    bool ok() const { return m_ok; }

    // Whether this recorder is the one that writes the folder's history.
    bool writes() const { return m_lock.held(); }
    // Becomes the writer if the last one has ended (recording tries this by itself); true when
    // this recorder writes.
    bool takeOver();

private:
    void write(const QList<Line> &lines);
    void standBy(const QList<Line> &lines);
    void follow(const QString &path);
    void readOn();
    void align();
    QList<Line> earlierLines() const;
    void resumeIfWhole();
    void stopResuming();

    const HistoryStore &m_store;
    QString m_folder;
    WriterLock m_lock;
    QString m_path;
    // The conversation of this folder that this one may go on from (the latest; while another
    // recorder writes, the file it writes), as little as it can be held: its lines' hashes, where
    // its reading goes on, where this recorder's lines begin in it and how many of them it holds.
    QString m_resumable;
    qint64 m_readTo = 0;
    QList<size_t> m_expected;
    qsizetype m_from = 0;
    qsizetype m_matched = 0;
    // When this recorder was shown its first line: the time of the lines it takes from that file
    // into a conversation of its own.
    QDateTime m_firstShown;
    // Only while another recorder writes: the hashes of every line shown here, and the lines past
    // those its file holds, which it may never write. They stay few while it keeps up.
    QList<size_t> m_shown;
    QList<Line> m_unwritten;
    bool m_disagrees = false; // its file says something else than the lines shown here
    bool m_ok = true;
};

} // namespace history
