#pragma once

#include "chat/ShareNotifier.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace chat {

// Brings polls forward when the file system reports a change to the chat directory's files.
// Only a hint: network file systems often report nothing, so the timers stay as the fallback,
// and a notice never replaces the locks or the checks of a poll.
class ChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ChangeWatcher(QObject *parent = nullptr);

    // Watches the log and the registry in `dir` (and the folder, to see them deleted and created).
    // On an SMB share the server's own notices on the folder count too (see ShareNotifier).
    // CZATOWIK_NO_WATCH=1 in the environment leaves the polls to the timers alone, and
    // CZATOWIK_NOTICE_GAP_MS another gap between notices (0: none), to compare.
    void watch(const QString &dir);

    // Whether the file server's notices are being waited for.
    bool pushed() const { return m_share.active(); }

signals:
    void logChanged();
    void registryChanged();

private:
    void onDirectoryChanged();
    void onFileChanged(const QString &path);
    void rewatchFiles();

    QFileSystemWatcher m_watcher;
    ShareNotifier m_share;
    QString m_logPath;
    QString m_registryPath;
    // Notices come in bursts (one per write), and a file that another program rewrites without
    // pause sends them for as long as it does: the first notice is passed on at once, later ones
    // at most once per gap, the last of a burst always.
    class Throttle {
    public:
        Throttle(int gapMs, std::function<void()> pass);
        void notice();
        void setGap(int gapMs) { m_gapMs = gapMs; }

    private:
        QTimer m_timer;
        int m_gapMs;
        bool m_pending = false;
        std::function<void()> m_pass;
    };
    Throttle m_logPending;
    Throttle m_registryPending;

public:
    // The shortest time between two notices passed on for one file.
    static constexpr int GapMs = 100;
};

} // namespace chat
