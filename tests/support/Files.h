#pragma once

// Whole-file reads and writes for fixtures; a failed read gives no bytes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline bool appendFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Puts new content in place by rename, as an editor's save, sed -i or rsync does.
inline bool replaceByRename(const QString &path, const QByteArray &bytes)
{
    const QString fresh = path + QStringLiteral(".zapis");
    return writeFileBytes(fresh, bytes)
           && std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}
