#include "history/Recorder.h"

#include <algorithm>

namespace history {

Recorder::Recorder(const HistoryStore &store, const QString &folder)
    : m_store(store), m_folder(folder), m_lock(store.writerLockFile(folder))
{
    // The lock first: what the last writer left is read once it can no longer change.
    const bool writer = m_lock.tryTake();
    if (const auto latest = store.latestIn(folder))
        follow(latest->path);
    if (writer && !m_resumable.isEmpty())
        m_store.cutTo(m_resumable, m_readTo);
}

Recorder::~Recorder()
{
    if (!m_unwritten.isEmpty())
        takeOver();
}

bool Recorder::takeOver()
{
    if (m_lock.held())
        return true;
    if (!m_lock.tryTake())
        return false;
    if (!m_resumable.isEmpty()) {
        readOn();
        align();
        // A writer killed in the middle of a line leaves a piece of it; the line is ours to write.
        if (m_readTo > 0)
            m_store.cutTo(m_resumable, m_readTo);
    }
    QList<Line> unwritten = std::exchange(m_unwritten, {});
    if (!m_resumable.isEmpty() && m_matched + unwritten.size() < m_shown.size()) {
        // Its file no longer holds lines that were shown here and are not kept any more (the
        // writer went on in a file of its own that says something else): another conversation,
        // with as much of it as can still be had.
        unwritten = earlierLines() + unwritten;
        stopResuming();
    } else {
        resumeIfWhole();
    }
    m_shown = {};
    write(unwritten);
    return true;
}

void Recorder::record(const QStringList &lines, const QDateTime &arrived)
{
    if (!m_firstShown.isValid())
        m_firstShown = arrived;
    QList<Line> batch;
    batch.reserve(lines.size());
    for (const QString &text : lines)
        batch.append({arrived, text});
    if (takeOver())
        write(batch);
    else
        standBy(batch);
}

void Recorder::write(const QList<Line> &lines)
{
    QList<Line> fresh;
    fresh.reserve(lines.size());
    for (const Line &line : lines) {
        if (!m_resumable.isEmpty()) {
            const qsizetype next = m_from + m_matched;
            if (next < m_expected.size() && m_expected.at(next) == qHash(line.text)) {
                ++m_matched;
                resumeIfWhole();
                continue;
            }
            // Another conversation that began like the last one: it keeps its start, which is the
            // earlier one's start.
            fresh.append(earlierLines());
            stopResuming();
        }
        fresh.append(line);
    }
    if (fresh.isEmpty())
        return;
    if (m_path.isEmpty()) {
        m_path = m_store.create(m_folder, fresh.constFirst().arrived);
        m_ok = m_ok && !m_path.isEmpty();
    }
    if (!m_path.isEmpty() && !m_store.append(m_path, fresh))
        m_ok = false;
}

QList<Line> Recorder::earlierLines() const
{
    QList<Line> lines;
    qsizetype at = 0;
    m_store.forEachLine(m_resumable, [&](const QDateTime &, const QString &text) {
        if (at >= m_from && at < m_from + m_matched)
            lines.append({m_firstShown, text});
        ++at;
    });
    return lines;
}

void Recorder::resumeIfWhole()
{
    if (m_from + m_matched < m_expected.size())
        return;
    // All of it again: the same conversation goes on in its file.
    m_path = m_resumable;
    stopResuming();
}

void Recorder::stopResuming()
{
    m_resumable.clear();
    m_expected = {};
    m_from = 0;
    m_matched = 0;
}

void Recorder::standBy(const QList<Line> &lines)
{
    for (const Line &line : lines)
        m_shown.append(qHash(line.text));
    m_unwritten.append(lines);
    if (!m_resumable.isEmpty()) {
        readOn();
        align();
    }
    if (m_unwritten.isEmpty())
        return;
    // The writer may have begun a file of its own.
    const auto latest = m_store.latestIn(m_folder);
    if (latest && latest->path != m_resumable)
        follow(latest->path);
}

void Recorder::follow(const QString &path)
{
    m_resumable = path;
    m_readTo = 0;
    m_expected = {};
    m_from = 0;
    m_matched = 0;
    m_disagrees = false;
    readOn();
    if (m_expected.isEmpty() && m_lock.held())
        stopResuming();
    else
        align();
}

void Recorder::readOn()
{
    const qint64 next = m_store.readFrom(
        m_resumable, m_readTo, [&](const QDateTime &, const QString &text) { m_expected.append(qHash(text)); });
    if (next >= 0)
        m_readTo = next;
}

// Where the lines shown here stand in the followed file: from the first place on which the two
// agree as far as both go, and which holds every line no longer kept here. Usually the file's
// start; later when this copy began after the log was made anew and the writer's file goes on
// across that.
void Recorder::align()
{
    const qsizetype kept = m_shown.size() - m_unwritten.size();
    const auto agreeing = [&](qsizetype from) -> qsizetype {
        const qsizetype both = std::min(m_shown.size(), m_expected.size() - from);
        for (qsizetype i = 0; i < both; ++i) {
            if (m_expected.at(from + i) != m_shown.at(i))
                return -1;
        }
        return both;
    };
    while (m_matched < m_shown.size() && m_from + m_matched < m_expected.size()
           && m_expected.at(m_from + m_matched) == m_shown.at(m_matched))
        ++m_matched;
    const bool differs = m_matched < m_shown.size() && m_from + m_matched < m_expected.size();
    if (differs && !m_disagrees) {
        m_disagrees = true;
        for (qsizetype from = m_from + 1; from <= m_expected.size(); ++from) {
            const qsizetype agreed = agreeing(from);
            if (agreed >= kept) {
                m_from = from;
                m_matched = agreed;
                m_disagrees = false;
                break;
            }
        }
    }
    if (!m_disagrees && m_matched > kept)
        m_unwritten.remove(0, std::min(m_matched - kept, m_unwritten.size()));
}

} // namespace history
