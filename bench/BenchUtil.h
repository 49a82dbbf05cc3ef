#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace bench {

// Writes a log of the banner plus `lines` message lines; returns its size in bytes.
qint64 writeLog(const QString &path, int lines);
QByteArray messageLine(int i);

// Peak resident memory of this process (VmHWM), in KiB.
long peakRssKiB();
// CPU time (user + system) of this process, in seconds.
double cpuSeconds();
// CPU time of another process, in seconds, from /proc.
double cpuSecondsOf(qint64 pid);

QString formatDuration(double seconds);

// A folder template short enough for the settings window's 17-character field.
QString shortTempTemplate();

struct Table {
    QStringList header;
    QList<QStringList> rows;
    void print(FILE *out = stdout) const;
};

} // namespace bench
