#pragma once

#include "store/FileHandle.h"

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

// On a network share every machine caches the folder's attributes, names and data, and a lock
// does not refresh those caches on every such file system. Whatever decides on the shared files'
// state asks the server through these calls. On a local disk they cost what the plain calls do.
namespace store::fresh {

// lstat() answered by the server rather than the attribute cache: one attribute request on a share.
// A link is never followed: a link in place of a shared file is not that file.
// A name found missing is looked up once more after refreshing the folder, which is what makes a
// share forget that it saw no such name.
bool statPath(const QByteArray &path, struct stat *st);
bool statOpen(int fd, struct stat *st);

// Before reading bytes that another machine may have written: the file's size as the server has
// it, and no cached pages left to be read instead of the file. `st` gets the fresh attributes.
bool prepareRead(int fd, struct stat *st);

// Opens `path` (flags without O_CREAT) as posix::openRegular does, creating it when missing. A share may still hold the name
// of a file that another machine deleted, and a plain O_CREAT open then fails with ENOENT; an
// exclusive create makes it look the name up afresh.
posix::FileHandle openOrCreate(const QByteArray &path, int flags, mode_t mode);

} // namespace store::fresh
