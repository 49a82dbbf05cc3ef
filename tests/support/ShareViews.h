#pragma once

#include "tests/support/Requirements.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <vector>

// Machines sharing one folder, stood in for by FUSE views (bindfs) of one back folder, one per
// machine (two unless told). Each view caches attributes, names and contents for 30 s, as a
// network share does, forwards locks to the back folder, and hears nothing of changes made through
// another view. Every view is unmounted when the object goes, whatever the test did to its daemon.
//
// Unlike a real share, a view does not keep apart the locks of two opens on that same view (its
// daemon takes every lock as its own): copies that must exclude each other go on views of their own.
// Views made with Locks::StayOnMachine forward no lock: each keeps its locks to itself, as NFS with
// nolock, SMB with nobrl, sshfs and desktops' FUSE mounts do on each machine.
//
// Real shares instead, where the environment names them (the real-share tier does): the mounts of
// one folder, one per machine, in CZATOWIK_SHARE_MOUNTS (separated by ':'), and the folder as the
// server holds it in CZATOWIK_SHARE_SERVER, emptied for each test. Views past the last mount
// wrap around, so that several copies run on each machine, as they may on a real share.
//
//     ShareViews views;
//     SHARE_VIEWS_OR_SKIP(views);
//     ... views.dir(0) and views.dir(1) are the same folder, seen from two "machines" ...
class ShareViews {
public:
    static constexpr int CacheSeconds = 30;
    enum class Locks { Forwarded, StayOnMachine };

    explicit ShareViews(int count = 2, Locks locks = Locks::Forwarded)
        : m_forwardLocks(locks == Locks::Forwarded), m_daemons(size_t(count))
    {
        const QString mounts = qEnvironmentVariable("CZATOWIK_SHARE_MOUNTS");
        if (!mounts.isEmpty()) {
            useRealShare(mounts.split(QLatin1Char(':'), Qt::SkipEmptyParts),
                         qEnvironmentVariable("CZATOWIK_SHARE_SERVER"));
            return;
        }
        if (!m_root.isValid()) {
            m_problem = QStringLiteral("no temporary folder");
            return;
        }
        if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
            m_problem = QStringLiteral("/dev/fuse is missing: two views of one folder cannot be mounted here");
            return;
        }
        m_bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (m_bindfs.isEmpty()) {
            m_problem = QStringLiteral("bindfs is not installed (scripts/setup.sh installs it)");
            return;
        }
        QDir root(m_root.path());
        for (int v = 0; v < count; ++v) {
            if (!root.mkpath(QStringLiteral("back")) || !root.mkpath(QStringLiteral("view%1").arg(v))) {
                m_problem = QStringLiteral("cannot make the view folders");
                return;
            }
            if (!mount(v))
                return;
        }
    }

    ~ShareViews()
    {
        if (isReal())
            return;
        for (int v = 0; v < int(m_daemons.size()); ++v)
            unmount(v);
    }

    ShareViews(const ShareViews &) = delete;
    ShareViews &operator=(const ShareViews &) = delete;

    bool isMounted() const { return m_problem.isEmpty(); }
    const QString &problem() const { return m_problem; }

    // On real mounts of a real share, whose server cannot be stopped from here.
    bool isReal() const { return !m_mounts.isEmpty(); }
    // Which file system, on real mounts ("nfs4", "smb"...); empty on the stand-in.
    static QString kind() { return qEnvironmentVariable("CZATOWIK_SHARE_KIND"); }

    // The shared folder as each "machine" sees it, and as the server holds it.
    QString dir(int view) const
    {
        return isReal() ? m_mounts.at(view % m_mounts.size()) : m_root.filePath(QStringLiteral("view%1").arg(view));
    }
    QString back() const { return isReal() ? m_server : m_root.filePath(QStringLiteral("back")); }
    // Every name in the served folder, hidden ones too (a silly-renamed ".nfs..." file).
    QStringList leftovers() const
    {
        return QDir(back()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The daemon behind a view (stand-in only): stopping it stalls every call on that view, killing
    // it makes them fail (ENOTCONN) until the view is mounted again.
    qint64 daemonPid(int view) const { return m_daemons[view] ? m_daemons[view]->processId() : 0; }
    void stall(int view) { signal(view, SIGSTOP); }
    void resume(int view) { signal(view, SIGCONT); }
    void kill(int view)
    {
        signal(view, SIGCONT);
        signal(view, SIGKILL);
        if (m_daemons[view])
            m_daemons[view]->waitForFinished(5000);
    }
    // After kill(): the view works again, with fresh caches.
    bool remount(int view)
    {
        if (isReal())
            return false;
        unmount(view);
        m_problem.clear();
        return mount(view);
    }

private:
    void useRealShare(const QStringList &mounts, const QString &server)
    {
        m_mounts = mounts;
        m_server = server;
        QDir served(server);
        if (server.isEmpty() || !served.exists()) {
            m_problem = QStringLiteral("CZATOWIK_SHARE_SERVER must name the served folder");
            return;
        }
        for (const QString &name : leftovers()) {
            if (!QFile::remove(served.filePath(name)) && !QDir(served.filePath(name)).removeRecursively())
                m_problem = QStringLiteral("cannot empty the served folder: %1").arg(name);
        }
    }

    static bool isFuse(const QString &path)
    {
        struct statfs fs {};
        constexpr decltype(fs.f_type) FuseMagic = 0x65735546;
        return ::statfs(QFile::encodeName(path).constData(), &fs) == 0 && fs.f_type == FuseMagic;
    }

    bool mount(int view)
    {
        auto daemon = std::make_unique<QProcess>();
        daemon->setProgram(m_bindfs);
        QStringList arguments{QStringLiteral("-f"),
                              QStringLiteral("--multithreaded"),
                              QStringLiteral("-o"),
                              QStringLiteral("attr_timeout=%1,entry_timeout=%1,auto_cache").arg(CacheSeconds),
                              back(),
                              dir(view)};
        if (m_forwardLocks)
            arguments.prepend(QStringLiteral("--enable-lock-forwarding"));
        daemon->setArguments(arguments);
        // A test that dies without its destructor still takes its views down with it.
        daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon->setProcessChannelMode(QProcess::MergedChannels);
        daemon->start();
        if (!daemon->waitForStarted(5000)) {
            m_problem = QStringLiteral("bindfs did not start: %1").arg(daemon->errorString());
            return false;
        }
        const QDeadlineTimer deadline(10000);
        while (!isFuse(dir(view))) {
            if (daemon->state() == QProcess::NotRunning || deadline.hasExpired()) {
                daemon->kill();
                daemon->waitForFinished(2000);
                m_problem = QStringLiteral("mounting a bindfs view failed (%1): %2")
                                .arg(daemon->exitCode())
                                .arg(QString::fromLocal8Bit(daemon->readAll()).trimmed());
                return false;
            }
            QThread::msleep(20);
        }
        m_daemons[view] = std::move(daemon);
        return true;
    }

    void unmount(int view)
    {
        if (!m_daemons[view])
            return;
        signal(view, SIGCONT);
        const QString path = dir(view);
        if (isFuse(path) || m_daemons[view]->state() == QProcess::NotRunning) {
            // A view still in use by a straggler goes lazily rather than staying behind.
            if (QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-q"), path})
                != 0)
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
        }
        if (!m_daemons[view]->waitForFinished(5000)) {
            m_daemons[view]->kill();
            m_daemons[view]->waitForFinished(2000);
        }
        m_daemons[view].reset();
    }

    void signal(int view, int sig)
    {
        if (m_daemons[view] && m_daemons[view]->state() != QProcess::NotRunning)
            ::kill(pid_t(m_daemons[view]->processId()), sig);
    }

    QTemporaryDir m_root;
    bool m_forwardLocks = true;
    QStringList m_mounts;
    QString m_server;
    QString m_bindfs;
    QString m_problem;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
};

// In a QtTest test: skips, saying why, where the views cannot be mounted.
#define SHARE_VIEWS_OR_SKIP(views) REQUIRE_OR_SKIP((views).isMounted(), (views).problem().toLocal8Bit())
