#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace bench {

// Chat lines as people write them: many nicks, Polish letters, 10 to 200 characters of text, in
// code page 1250 with CR LF (about 114 bytes a line). The same seed gives the same lines.
class LineMaker {
public:
    explicit LineMaker(quint32 seed = 1) : m_random(seed) {}
    QByteArray next(); // one log line, CR LF included

private:
    QRandomGenerator m_random;
};

struct LogFacts {
    qint64 bytes = 0;     // size of the log, banner included
    qint64 utf8Bytes = 0; // what a terminal peer prints for its message lines ('\n' after each)
};
// Writes a log of the banner plus `lines` realistic message lines.
LogFacts writeLog(const QString &path, int lines);

// Peak resident memory of this process (VmHWM), in KiB.
long peakRssKiB();
// CPU time (user + system) of this process, in seconds.
double cpuSeconds();
// CPU time of another process, in seconds, from /proc.
double cpuSecondsOf(qint64 pid);
// Seconds on a steady clock.
double now();

QString formatDuration(double seconds);
QString formatCount(qint64 n); // 1,000,000
QString formatMB(double bytes);

// Element at fraction q (0..1) of sorted values.
double quantile(QList<double> values, double q);

// A folder template short enough for the settings window's 17-character field.
QString shortTempTemplate();

struct Table {
    QString title;
    QStringList header;
    QList<QStringList> rows;
    QStringList notes; // printed under the table
    void print(FILE *out = stdout) const;
};

} // namespace bench
