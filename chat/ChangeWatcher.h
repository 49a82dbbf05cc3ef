#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace chat {

// Brings polls forward when the file system reports a change to the chat directory's files.
// Only a hint: network file systems often report nothing, so the timers stay as the fallback,
// and a notice never replaces the locks or the checks of a poll.
class ChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ChangeWatcher(QObject *parent = nullptr);

    // Watches the log and the registry in `dir` (and the folder, to see them deleted and created).
    // CZATOWIK_NO_WATCH=1 in the environment leaves the polls to the timers alone, to compare.
    void watch(const QString &dir);

signals:
    void logChanged();
    void registryChanged();

private:
    void onDirectoryChanged();
    void onFileChanged(const QString &path);
    void rewatchFiles();

    QFileSystemWatcher m_watcher;
    QString m_logPath;
    QString m_registryPath;
    // Notices come in bursts (one per write); one poll per burst is enough.
    QTimer m_logPending;
    QTimer m_registryPending;
};

} // namespace chat
