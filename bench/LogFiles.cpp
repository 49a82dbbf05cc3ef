/*
 * Writes a log once for each size asked for, then hard-links it into new chat folders instead of
 * copying it.
 */
#include "bench/LogFiles.h"

#include <QDir>

#include <unistd.h>

namespace bench {

const LogFiles::Log &LogFiles::log(int lines)
{
    if (!m_logs.contains(lines)) {
        const QString path = m_store.filePath(QStringLiteral("log-%1.ch").arg(lines));
        m_logs.insert(lines, Log{path, writeLog(path, lines)});
    }
    return m_logs[lines];
}

std::unique_ptr<QTemporaryDir> LogFiles::chatFolderWith(int lines)
{
    const Log &source = log(lines);
    auto dir = std::make_unique<QTemporaryDir>(shortTempTemplate());
    const QString target = QDir(dir->path()).filePath(QStringLiteral("Cache.ch"));
    // A hard link needs both folders on one file system. Deleting the linked name leaves the
    // stored log in place.
    if (::link(source.path.toLocal8Bit().constData(), target.toLocal8Bit().constData()) != 0)
        qFatal("cannot link the log into %s", qPrintable(dir->path()));
    return dir;
}

} // namespace bench
