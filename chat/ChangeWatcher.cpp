#include "chat/ChangeWatcher.h"

#include "store/FolderFiles.h"

#include <QDir>
#include <QFileInfo>

namespace chat {

ChangeWatcher::Throttle::Throttle(int gapMs, std::function<void()> pass) : m_gapMs(gapMs), m_pass(std::move(pass))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (!std::exchange(m_pending, false))
            return; // a gap without notices: quiet again
        m_pass();
        m_timer.start(m_gapMs);
    });
}

void ChangeWatcher::Throttle::notice()
{
    m_pending = true;
    // After a quiet spell, passed on from the event loop once the burst's other notices are in.
    if (!m_timer.isActive())
        m_timer.start(0);
}

ChangeWatcher::ChangeWatcher(QObject *parent)
    : QObject(parent), m_logPending(GapMs, [this] { emit logChanged(); }),
      m_registryPending(GapMs, [this] { emit registryChanged(); })
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ChangeWatcher::onDirectoryChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ChangeWatcher::onFileChanged);
    // The server says that something in the folder changed, not what. Only the log is polled at
    // once: that is what brings other machines' lines, and a poll of an unchanged log costs one
    // attribute request. Reading the user list at every line would cost every copy a registry
    // read per line; joins and leaves show at its next tick, as without the notices.
    connect(&m_share, &ShareNotifier::changed, this, [this] { m_logPending.notice(); });
}

void ChangeWatcher::watch(const QString &dir)
{
    if (qEnvironmentVariableIntValue("CZATOWIK_NO_WATCH") != 0)
        return;
    bool gapSet = false;
    const int gapMs = qEnvironmentVariableIntValue("CZATOWIK_NOTICE_GAP_MS", &gapSet);
    if (gapSet && gapMs >= 0) {
        m_logPending.setGap(gapMs);
        m_registryPending.setGap(gapMs);
    }
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    m_logPath = store::logPath(dir);
    m_registryPath = store::registryPath(dir);
    m_watcher.addPath(dir);
    rewatchFiles();
    m_share.watch(dir);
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
    m_logPending.notice();
    m_registryPending.notice();
}

void ChangeWatcher::onFileChanged(const QString &path)
{
    if (path == m_logPath)
        m_logPending.notice();
    else if (path == m_registryPath)
        m_registryPending.notice();
    rewatchFiles();
}

} // namespace chat
