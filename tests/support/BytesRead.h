#pragma once

#include <QByteArray>
#include <QFile>

// Bytes this process has read so far through read calls ("rchar" of /proc/self/io), to check
// what an operation read without timing it; -1 when unknown.
inline qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
