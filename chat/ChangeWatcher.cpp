#include "chat/ChangeWatcher.h"

#include "store/FolderFiles.h"

#include <QDir>
#include <QFileInfo>

namespace chat {

ChangeWatcher::ChangeWatcher(QObject *parent) : QObject(parent)
{
    for (QTimer *t : {&m_logPending, &m_registryPending}) {
        t->setSingleShot(true);
        t->setInterval(0);
    }
    connect(&m_logPending, &QTimer::timeout, this, &ChangeWatcher::logChanged);
    connect(&m_registryPending, &QTimer::timeout, this, &ChangeWatcher::registryChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ChangeWatcher::onDirectoryChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ChangeWatcher::onFileChanged);
}

void ChangeWatcher::watch(const QString &dir)
{
    if (qEnvironmentVariableIntValue("CZATOWIK_NO_WATCH") != 0)
        return;
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    m_logPath = store::logPath(dir);
    m_registryPath = store::registryPath(dir);
    m_watcher.addPath(dir);
    rewatchFiles();
}

void ChangeWatcher::rewatchFiles()
{
    const QStringList watched = m_watcher.files();
    for (const QString &path : {m_logPath, m_registryPath}) {
        if (!watched.contains(path) && QFileInfo::exists(path))
            m_watcher.addPath(path);
    }
}

void ChangeWatcher::onDirectoryChanged()
{
    // A file created or deleted: the watch on a deleted file is gone, a new one needs adding.
    rewatchFiles();
    m_logPending.start();
    m_registryPending.start();
}

void ChangeWatcher::onFileChanged(const QString &path)
{
    if (path == m_logPath)
        m_logPending.start();
    else if (path == m_registryPath)
        m_registryPending.start();
    rewatchFiles();
}

} // namespace chat
