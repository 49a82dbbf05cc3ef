#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// The few POSIX calls the shared files are read and written with, retried on EINTR. Functions
// return false (or -1) and leave the reason in errno.
namespace store::posix {

// An owned file descriptor; closing it also drops any open-file-description lock taken on it.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle();
    FileHandle(FileHandle &&other) noexcept : m_fd(other.release()) {}
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    int release();
    // Closes now; false when the close reported an error (for a writer, data may be lost).
    bool close();

private:
    int m_fd = -1;
};

QByteArray nativePath(const QString &path);

FileHandle openFile(const QByteArray &path, int flags, mode_t mode = 0);

// Opens a shared file only when it is a regular file and not through a symbolic link: anyone
// who can write in the folder can put a link, a pipe or a device under its name. Never blocks
// (a pipe would) and never creates through a dangling link. Anything but a regular file fails
// with errno EACCES; the descriptor is returned in blocking mode.
FileHandle openRegular(const QByteArray &path, int flags, mode_t mode = 0);

// Locks the whole file through the descriptor's open file description (F_OFD_SETLK), so two
// opens conflict even within one process. `type` is F_RDLCK or F_WRLCK. Without `wait`, a conflict
// fails at once with errno EAGAIN or EACCES (see isLockConflict); with it, the wait is LockWait's.
bool lockWhole(int fd, short type, bool wait);
// The same on the bytes [start, start + length) only; `type` F_UNLCK releases them.
bool lockRange(int fd, short type, qint64 start, qint64 length, bool wait);
bool isLockConflict(int errnoValue);
// True for a file on a local disk's file system, where a blocked lock request waits in this
// kernel and a signal ends the wait. Elsewhere (NFS, SMB, FUSE: a share's server or a daemon
// holds the request, and FUSE waits killable-only once signalled) lock waits poll instead.
bool blockingLockWaitSafe(int fd);
// True on an SMB mount, where lockRange takes every shared lock as an exclusive one (through an
// open that may write: openRegular opens readers for writing there when it can). The Linux SMB
// client gives a new open of a file the server handle of another open of it (another process's
// too) when their flags match, while the server's locks belong to handles: a shared lock asked
// through a handle that another process holds exclusively is granted by the server, refused by
// this machine, and stays on the handle, where it makes that holder's own writes fail. No lock
// asked for while another holds one exclusively can be granted that way.
bool sharedLocksMisbehave(int fd);

// True when `path` still names the file open on `fd`: not deleted or replaced since it was opened,
// nor by a link to it. False with errno 0 when it names another file or none. Asks the server,
// not the caches; `opened` gets the open file's fresh attributes.
bool stillNamed(int fd, const QByteArray &path, struct stat *opened = nullptr);

// What tells that a file changed without reading it: its identity, size and times, of the name
// itself (a link is not followed), as the server has them. Decisions to skip reading an unchanged
// file all go through stampOf.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileStamp &) const = default;
};

// stillNamed() for a descriptor this program has kept open, whose identity it therefore knows
// without asking the server: one attribute request, of the name, whose stamp goes to `stamp`.
bool keptStillNamed(int fd, const QByteArray &path, FileStamp *stamp);
FileStamp stampOf(const QByteArray &path);

// After an SMB server restarted, the Linux client opens a kept file on the server again, and puts
// back the byte-range locks taken through it, only when the descriptor is next read or written;
// until then every lock request through it fails with EBADF. One byte read makes it do so now.
// False when the descriptor is no longer usable at all.
bool reopenOnServer(int fd);

// Reads from `offset` until `length` bytes or end of file (length < 0: to end of file).
bool readAt(int fd, qint64 offset, qint64 length, QByteArray *out);
// Writes all bytes, looping over short writes; at `offset`, or at the file's end with O_APPEND
// when offset < 0.
bool writeAll(int fd, const char *data, qint64 size, qint64 offset = -1);

} // namespace store::posix
