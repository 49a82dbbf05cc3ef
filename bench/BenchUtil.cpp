/*
 * Produces repeatable code page 1250 chat logs, takes process costs from the kernel and prints
 * results as Markdown tables. writeLog draws its lines from a LineMaker with the default seed, so
 * equal line counts give the same message lines from run to run. Where a /proc file cannot be
 * opened, or quantile gets no values, the answer is -1, which formatDuration shows as a dash
 * instead of a time.
 */
#include "bench/BenchUtil.h"

#include "store/ChatLog.h"
#include "store/Cp1250.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {
namespace {

// Kept as UTF-8 and encoded later, so each letter here and in Words has to exist in code page
// 1250. Adding or moving an entry changes the lines a given seed yields, and with them the log
// sizes.
const std::array<const char *, 18> Nicks = {
    "Łukasz",        "Gosia",  "Krzyś", "Zośka",  "Michał_87", "Ania", "Paweł",  "Jędrek",   "Kasia",
    "ŚwiętyMikołaj", "Bożena", "Tomek", "Żaneta", "Grześ",     "Ola",  "Wojtek", "Małgośka", "Ćma",
};

const std::array<const char *, 40> Words = {
    "cześć",     "jak",      "się",    "masz",    "dzisiaj", "jutro",  "idziemy",  "na",   "kawę",    "zadanie",
    "już",       "zrobione", "może",   "później", "źle",     "dobrze", "świetnie", "żółw", "gęś",     "łódź",
    "ćwiczenia", "w",        "szkole", "pracy",   "domu",    "ktoś",   "widział",  "moją", "książkę", "?",
    "!",         "no",       "tak",    "nie",     "wiem",    "serwer", "znowu",    "leży", "haha",    ":)",
};

} // namespace

QByteArray LineMaker::next()
{
    QString text = QString::fromUtf8(Nicks[m_random.bounded(int(Nicks.size()))]) + QStringLiteral(": ");
    // The upper bound is exclusive: 201 gives at most 200 characters.
    const int length = m_random.bounded(10, 201);
    QString body;
    while (body.size() < length) {
        if (!body.isEmpty())
            body += QLatin1Char(' ');
        body += QString::fromUtf8(Words[m_random.bounded(int(Words.size()))]);
    }
    // Whole words overshoot the length, so the cut may split a word or leave a blank at the end:
    // for 10, "cześć jak się" becomes "cześć jak ".
    body.truncate(length);
    return store::cp1250::encode(text + body) + "\r\n";
}

LogFacts writeLog(const QString &path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    LogFacts facts;
    LineMaker maker;
    QByteArray chunk = store::ChatLog::banner();
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = maker.next();
        chunk += line;
        // Drops CR LF and counts one '\n' in its place: "żółw" takes 6 bytes in the log with its
        // line end, but 7 + 1 = 8 here. The banner is left out.
        facts.utf8Bytes += store::cp1250::decode(QByteArrayView(line).chopped(2)).toUtf8().size() + 1;
        // Flushing past 4 MiB keeps memory flat however long the log; the rest goes out after the
        // loop.
        if (chunk.size() > (1 << 22)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    facts.bytes = f.size();
    return facts;
}

long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value is a high-water mark that does not fall when memory is freed, so a later
        // reading includes earlier peaks.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold blanks, closed by the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // Counting starts at the state letter, field 3 of the line, so indexes 11 and 12 are fields 14
    // and 15: user and system time in clock ticks.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

double now()
{
    timespec ts{};
    // The zero point is arbitrary; only differences between two readings mean anything.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString shortTempTemplate()
{
    const QString preferred = QDir::tempPath() + QStringLiteral("/cz-XXXXXX");
    // "/tmp" gives 14 characters; a temporary path longer than 7 falls back to /tmp.
    return preferred.size() <= 17 ? preferred : QStringLiteral("/tmp/cz-XXXXXX");
}

QString formatDuration(double seconds)
{
    if (seconds < 0)
        return QStringLiteral("–");
    if (seconds < 1e-3)
        return QStringLiteral("%1 µs").arg(seconds * 1e6, 0, 'f', 1);
    if (seconds < 1.0)
        return QStringLiteral("%1 ms").arg(seconds * 1e3, 0, 'f', 2);
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 2);
}

QString formatCount(qint64 n)
{
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

QString formatMB(double bytes) { return QStringLiteral("%1 MB").arg(bytes / 1e6, 0, 'f', bytes < 1e7 ? 1 : 0); }

double quantile(QList<double> values, double q)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    // The index is cut down, not interpolated: ten values at 0.5 give the sixth, and 1.0 would
    // give index 10, held to 9.
    const qsizetype at = std::min(values.size() - 1, qsizetype(q * double(values.size())));
    return values.at(at);
}

void Table::print(FILE *out) const
{
    // Markdown, so that a run can go into the README as it stands.
    std::fprintf(out, "**%s**\n\n", qPrintable(title));
    auto line = [&](const QStringList &cells) {
        std::fprintf(out, "| %s |\n", qPrintable(cells.join(QStringLiteral(" | "))));
    };
    line(header);
    line(QStringList(header.size(), QStringLiteral("---")));
    for (const QStringList &row : rows)
        line(row);
    std::fprintf(out, "\n");
    for (const QString &note : notes)
        std::fprintf(out, "%s\n", qPrintable(note));
    if (!notes.isEmpty())
        std::fprintf(out, "\n");
    // A finished table is out even if a later step aborts through qFatal.
    std::fflush(out);
}

} // namespace bench
