#include "store/FileHandle.h"

#include "store/Fresh.h"
#include "store/LockWait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace store::posix {
namespace {

// Pauses between tries of a call that met another open's lock: short at first, since most locks
// are held for one read or write, then longer, never in step with other waiters.
class BusyPause {
public:
    void wait()
    {
        QThread::usleep(QRandomGenerator::global()->bounded(m_us / 2, m_us + 1));
        m_us = qMin(m_us * 2, MaxUs);
    }
    qint64 elapsedMs() const { return m_timer.elapsed(); }

private:
    static constexpr int MaxUs = 200000;
    int m_us = 1000;
    QElapsedTimer m_timer = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
};

// Where a share's locks are mandatory (SMB), a read or write meets other opens' locks with
// EACCES, even under this copy's own lock while the server or client still settles the locks that
// it replaced. Only this long: past it the lock is taken for a real one and the call fails.
constexpr qint64 BusyIoRetryMs = 10000;

bool retryBusyIo(BusyPause &pause, int error)
{
    if (error != EACCES && error != EAGAIN)
        return false;
    if (pause.elapsedMs() >= BusyIoRetryMs) {
        errno = error;
        return false;
    }
    pause.wait();
    return true;
}

} // namespace

bool blockingLockWaitSafe(int fd)
{
    using Magic = decltype(statfs::f_type);
    static constexpr Magic localDisks[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // XFS
        0x9123683E, // Btrfs
        0x01021994, // tmpfs
        0xF2F52010, // F2FS
        0x2FC12FC1, // ZFS
        0x794C7630, // overlay, over one of these
    };
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0
           && std::find(std::begin(localDisks), std::end(localDisks), fs.f_type) != std::end(localDisks);
}

FileHandle::~FileHandle() { close(); }

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

int FileHandle::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool FileHandle::close()
{
    if (m_fd < 0)
        return true;
    // Never retry close() on EINTR: the descriptor is gone either way on Linux.
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
}

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

FileHandle openFile(const QByteArray &path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return FileHandle(fd);
}

FileHandle openRegular(const QByteArray &path, int flags, mode_t mode)
{
    // Not even opened when already seen to be something else: opening a device can act on it.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EACCES;
        return FileHandle();
    }
    FileHandle file = openFile(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
    if (!file.isValid()) {
        // ELOOP: the name is a link; ENXIO: a pipe nobody reads.
        if (errno == ELOOP || errno == ENXIO)
            errno = EACCES;
        return file;
    }
    if (::fstat(file.fd(), &st) != 0)
        return FileHandle();
    if (!S_ISREG(st.st_mode)) {
        file.close();
        errno = EACCES;
        return file;
    }
    // Where shared locks are taken as exclusive ones, a reader needs an open that may take them.
    if ((flags & O_ACCMODE) == O_RDONLY && sharedLocksMisbehave(file.fd())) {
        FileHandle writable = openFile(path, (flags & ~O_ACCMODE) | O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
        struct stat again {};
        if (writable.isValid() && ::fstat(writable.fd(), &again) == 0 && again.st_dev == st.st_dev
            && again.st_ino == st.st_ino && S_ISREG(again.st_mode))
            file = std::move(writable);
    }
    const int status = ::fcntl(file.fd(), F_GETFL);
    if (status < 0 || ::fcntl(file.fd(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return FileHandle();
    return file;
}

bool lockWhole(int fd, short type, bool wait)
{
    return lockRange(fd, type, 0, 0, wait); // length 0: to the end, however far the file grows
}

bool sharedLocksMisbehave(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    // Asked once per file system: statfs is a round trip to an SMB server.
    static QMutex mutex;
    static QHash<dev_t, bool> known;
    const QMutexLocker locker(&mutex);
    if (const auto it = known.constFind(st.st_dev); it != known.cend())
        return *it;
    constexpr decltype(statfs::f_type) Cifs = 0xFF534D42;
    constexpr decltype(statfs::f_type) Smb2 = 0xFE534D42;
    struct statfs fs {};
    const bool smb = ::fstatfs(fd, &fs) == 0 && (fs.f_type == Cifs || fs.f_type == Smb2);
    known.insert(st.st_dev, smb);
    return smb;
}

bool lockRange(int fd, short type, qint64 start, qint64 length, bool wait)
{
    if (type == F_RDLCK && sharedLocksMisbehave(fd) && (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
        type = F_WRLCK;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(start);
    lock.l_len = off_t(length);
    lock.l_pid = 0; // required for open-file-description locks
    if (wait)
        return LockWait::acquire(fd, type, start, length, QByteArray());
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool isLockConflict(int errnoValue) { return errnoValue == EAGAIN || errnoValue == EACCES; }

bool stillNamed(int fd, const QByteArray &path, struct stat *opened)
{
    struct stat byFd {};
    struct stat byPath {};
    if (!fresh::statOpen(fd, &byFd))
        return false;
    if (opened)
        *opened = byFd;
    if (!fresh::statPath(path, &byPath)) {
        if (errno == ENOENT)
            errno = 0;
        return false;
    }
    errno = 0;
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino && byFd.st_nlink > 0;
}

namespace {

FileStamp stampFrom(const struct stat &st)
{
    const auto ns = [](const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true, st.st_dev, st.st_ino, qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

} // namespace

FileStamp stampOf(const QByteArray &path)
{
    struct stat st {};
    if (!fresh::statPath(path, &st))
        return {};
    return stampFrom(st);
}

bool keptStillNamed(int fd, const QByteArray &path, FileStamp *stamp)
{
    // An open file's device and inode never change: the cached attributes tell them.
    struct stat byFd {};
    struct stat byPath {};
    *stamp = {};
    if (::fstat(fd, &byFd) != 0)
        return false;
    if (!fresh::statPath(path, &byPath)) {
        if (errno == ENOENT)
            errno = 0;
        return false;
    }
    errno = 0;
    *stamp = stampFrom(byPath);
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

bool reopenOnServer(int fd)
{
    char byte = 0;
    ssize_t n = -1;
    do
        n = ::pread(fd, &byte, 1, 0);
    while (n < 0 && errno == EINTR);
    // Refused by another copy's lock (EACCES) still means that the file was opened again first.
    return n >= 0 || errno == EACCES || errno == EAGAIN;
}

bool readAt(int fd, qint64 offset, qint64 length, QByteArray *out)
{
    BusyPause pause;
    out->clear();
    if (length >= 0) {
        out->resize(length);
        qint64 got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, out->data() + got, size_t(length - got), off_t(offset + got));
            if (n < 0) {
                if (errno == EINTR || retryBusyIo(pause, errno))
                    continue;
                return false;
            }
            if (n == 0)
                break;
            got += n;
        }
        out->truncate(got);
        return true;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, off_t(offset + out->size()));
        if (n < 0) {
            if (errno == EINTR || retryBusyIo(pause, errno))
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out->append(buffer, n);
    }
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    BusyPause pause;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = offset < 0 ? ::write(fd, data + done, size_t(size - done))
                                     : ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR || retryBusyIo(pause, errno))
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace store::posix
