#include "history/Keeper.h"

namespace history {

Keeper::Keeper(const QString &dir, const Options &options, const QDateTime &now) : m_store(dir), m_options(options)
{
    // The limit holds for what was kept before the history was turned off, too.
    if (m_options.days > 0)
        m_store.removeOlderThan(m_options.days, now);
}

void Keeper::joined(const QString &folder)
{
    if (m_options.enabled && !m_recorder)
        m_recorder = std::make_unique<Recorder>(m_store, folder);
}

void Keeper::shown(const QStringList &lines, const QDateTime &arrived)
{
    if (m_recorder)
        m_recorder->record(lines, arrived);
}

void Keeper::takeOver()
{
    if (m_recorder)
        m_recorder->takeOver();
}

} // namespace history
