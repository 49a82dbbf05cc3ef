#pragma once

// What another user of the chat folder can put under a shared file's name: links pointing out of
// the folder, and pipes.

#include "tests/support/Files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace strangefiles {

// A stranger's file outside the chat folder, `folder`/private.txt holding `bytes`, which nothing
// may touch.
inline bool plantOutside(const QString &folder, const QByteArray &bytes)
{
    return QDir().mkpath(folder) && writeFileBytes(folder + QStringLiteral("/private.txt"), bytes);
}

// Puts at `path` a link to `outside`/private.txt, to a missing file there or to `outside` itself,
// or a FIFO, as `kind` says.
inline bool plant(const QString &kind, const QString &path, const QString &outside)
{
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(native.constData(), 0666) == 0;
    const QString target = kind == QLatin1String("link to a file")           ? outside + QStringLiteral("/private.txt")
                           : kind == QLatin1String("link to a missing file") ? outside + QStringLiteral("/missing.txt")
                                                                             : outside;
    return ::symlink(QFile::encodeName(target).constData(), native.constData()) == 0;
}

inline const QStringList &kinds()
{
    static const QStringList all = {"link to a file", "link to a missing file", "link to a folder", "fifo"};
    return all;
}

// Only private.txt is in `outside`: nothing was created through a link.
inline QStringList outsideEntries(const QString &outside)
{
    return QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
}

} // namespace strangefiles
