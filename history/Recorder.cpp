#include "history/Recorder.h"

namespace history {

Recorder::Recorder(const HistoryStore &store, const QString &folder) : m_store(store), m_folder(folder)
{
    if (const auto latest = store.latestIn(folder)) {
        m_resumable = latest->path;
        store.forEachLine(latest->path, [&](const QDateTime &, const QString &text) { m_expected << qHash(text); });
        if (m_expected.isEmpty())
            m_resumable.clear();
    }
}

void Recorder::startNew(const QDateTime &arrived)
{
    m_path = m_store.create(m_folder, arrived);
    m_ok = m_ok && !m_path.isEmpty();
}

void Recorder::record(const QStringList &lines, const QDateTime &arrived)
{
    QList<Line> fresh;
    fresh.reserve(lines.size());
    for (const QString &text : lines) {
        if (!m_resumable.isEmpty()) {
            if (m_repeated.size() < m_expected.size() && m_expected.at(m_repeated.size()) == qHash(text)) {
                m_repeated.append(arrived);
                if (m_repeated.size() == m_expected.size()) {
                    // All of it again: the same conversation goes on in its file.
                    m_path = m_resumable;
                    m_resumable.clear();
                    m_expected.clear();
                    m_repeated.clear();
                }
                continue;
            }
            // Another conversation that began like the last one: it keeps its start, which is the
            // earlier one's start.
            m_store.forEachLine(m_resumable, [&](const QDateTime &, const QString &earlier) {
                if (fresh.size() < m_repeated.size())
                    fresh.append({m_repeated.at(fresh.size()), earlier});
            });
            m_resumable.clear();
            m_expected.clear();
            m_repeated.clear();
        }
        fresh.append({arrived, text});
    }
    if (fresh.isEmpty())
        return;
    if (m_path.isEmpty())
        startNew(fresh.constFirst().arrived);
    if (!m_path.isEmpty() && !m_store.append(m_path, fresh))
        m_ok = false;
}

} // namespace history
