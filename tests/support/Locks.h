#pragma once

// Locks held the way another copy of the program (or another program) would hold them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// An open of `path` holding a whole-file open-file-description lock (F_RDLCK or F_WRLCK). Such a
// lock conflicts with every other open, this process's own included.
class LockHolder {
public:
    LockHolder(const QString &path, short type)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), (type == F_RDLCK ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (m_fd < 0)
            return;
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        if (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~LockHolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;
    bool holds() const { return m_fd >= 0; }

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
