#pragma once

// Locks held the way another copy of the program (or another program) would hold them.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// An open of `path` holding an open-file-description lock (F_RDLCK or F_WRLCK) on its first
// `length` bytes, the whole file when 0. Such a lock conflicts with every other open, this
// process's own included. A registry is held over its data alone (store::ProfileLockEnd), as the
// program's reads and writes hold it, past which joined copies hold bytes of their own. With
// `waitMs`, a lock that a running copy holds for a moment is waited for, up to that long.
class LockHolder {
public:
    LockHolder(const QString &path, short type, off_t length = 0, int waitMs = 0)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), (type == F_RDLCK ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (m_fd < 0)
            return;
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_len = length;
        const QDeadlineTimer deadline(waitMs);
        int rc;
        while ((rc = ::fcntl(m_fd, F_OFD_SETLK, &lock)) != 0 && (errno == EAGAIN || errno == EACCES)
               && !deadline.hasExpired())
            QThread::msleep(5);
        if (rc != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;
    bool holds() const { return m_fd >= 0; }
    // Lets go now, as the other copy would when done; from another thread too.
    void release()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd = -1;
};

// True when the kernel lists some open waiting for a lock on the file with inode `inode`: lines
// of /proc/locks read "id: -> OFDLCK ADVISORY WRITE -1 major:minor:inode start end" for waiters.
inline bool lockWaiterOn(ino_t inode)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = ':' + QByteArray::number(qulonglong(inode)) + ' ';
    for (const QByteArray &line : locks.readAll().split('\n')) {
        if (line.contains("->") && line.contains(needle))
            return true;
    }
    return false;
}

inline ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
