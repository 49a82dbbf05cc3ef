#include "store/Fresh.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>

namespace store::fresh {
namespace {

bool statxInto(int dirFd, const char *path, int flags, struct stat *st)
{
    struct statx sx {};
    int rc;
    do {
        rc = ::statx(dirFd, path, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx);
    } while (rc < 0 && errno == EINTR);
    if (rc != 0)
        return false;
    *st = {};
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    st->st_mode = sx.stx_mode;
    st->st_nlink = sx.stx_nlink;
    st->st_uid = sx.stx_uid;
    st->st_gid = sx.stx_gid;
    st->st_size = off_t(sx.stx_size);
    st->st_blocks = blkcnt_t(sx.stx_blocks);
    st->st_mtim = {time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec)};
    st->st_ctim = {time_t(sx.stx_ctime.tv_sec), long(sx.stx_ctime.tv_nsec)};
    st->st_atim = {time_t(sx.stx_atime.tv_sec), long(sx.stx_atime.tv_nsec)};
    return true;
}

} // namespace

bool statPath(const QByteArray &path, struct stat *st)
{
    if (statxInto(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, st))
        return true;
    if (errno != ENOENT)
        return false;
    struct stat folder {};
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    if (!statxInto(AT_FDCWD, dir.constData(), 0, &folder)) {
        errno = ENOENT;
        return false;
    }
    return statxInto(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, st);
}

bool statOpen(int fd, struct stat *st) { return statxInto(fd, "", AT_EMPTY_PATH, st); }

bool prepareRead(int fd, struct stat *st)
{
    if (!statOpen(fd, st))
        return false;
    // Only clean pages go; this copy never leaves its own writes unflushed under a lock.
    const int rc = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

posix::FileHandle openOrCreate(const QByteArray &path, int flags, mode_t mode)
{
    for (;;) {
        posix::FileHandle file = posix::openRegular(path, flags);
        if (file.isValid() || errno != ENOENT)
            return file;
        file = posix::openRegular(path, flags | O_CREAT | O_EXCL, mode);
        if (file.isValid() || errno != EEXIST)
            return file;
        // Made by another copy in between: open that one. Or a name that this machine still has
        // cached for a file deleted on the server since, which an SMB client answers with EEXIST
        // without asking, for as long as it keeps the name (seen: up to 30 s, every try of the
        // loop): asking the server about the name makes the client drop it.
        struct stat st {};
        statPath(path, &st);
    }
}

} // namespace store::fresh
