#pragma once

// Helpers shared by the store tests: another open of a file that holds a lock the way another
// copy of the program would, and this test program started again as a helper process.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storetest {

// An open of `path` holding a whole-file open-file-description lock (F_RDLCK or F_WRLCK).
class LockHolder {
public:
    LockHolder(const QString &path, short type)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), type == F_RDLCK ? O_RDONLY : O_WRONLY);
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

// Prints the line a Helper waits for, then waits until the parent closes our standard input.
inline void reportAndWaitForParent(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

// This test program run again with `arguments`, standing for another copy of the program.
class Helper {
public:
    ~Helper() { finish(); }

    // Starts it and returns the first line it prints (empty if it printed none).
    QByteArray start(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
        if (!m_process.waitForStarted(30000))
            return {};
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return m_process.readAll().trimmed();
        }
        return m_process.readLine().trimmed();
    }

    // Lets it go on: it sees the end of its input.
    void release() { m_process.closeWriteChannel(); }

    // Lets it go on and waits for its end; its exit code.
    int finish()
    {
        if (m_process.state() != QProcess::NotRunning) {
            release();
            if (!m_process.waitForFinished(60000))
                m_process.kill();
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
};

} // namespace storetest
