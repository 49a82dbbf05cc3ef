/*
 * Measures the CPU time an idle terminal peer spends while this process keeps overwriting the
 * registry in its folder. Each row gets a fresh folder and a fresh peer, one after another,
 * differing only in an environment variable. The peer has to join first, because the bytes written
 * back are those read after its slot appeared. Its CPU time is read just before and just after the
 * rewriting.
 */
#include "bench/ChurnBench.h"

#include "bench/BenchUtil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr int RewritesPerSecond = 185;
constexpr qsizetype RegistryBytes = 1000 * 1000;

// A registry of about 1 MB: a stranger's slot and a long section of its own.
QByteArray bigRegistry()
{
    QByteArray bytes = "[Users]\r\n0=obcy\r\n[Inne]\r\n";
    // Stops at the first line that reaches the limit, so the result exceeds it by less than one
    // line, 69 bytes at the longest.
    for (int k = 0; bytes.size() < RegistryBytes; ++k)
        bytes += "k" + QByteArray::number(k) + "=" + QByteArray(60, 'v') + "\r\n";
    return bytes;
}

} // namespace

void runChurnBench(const QString &cliPath, int seconds)
{
    Table table;
    table.title = QStringLiteral("An idle terminal peer beside another program rewriting a 1 MB registry %1 times a "
                                 "second, in place, for %2 s")
                      .arg(RewritesPerSecond)
                      .arg(seconds);
    table.header = {QStringLiteral("change notices"), QStringLiteral("rewrites"), QStringLiteral("peer's CPU time"),
                    QStringLiteral("share of one core")};
    struct Row {
        QString what;
        QString env;
    };
    const QList<Row> rows = {
        {QStringLiteral("passed on at most every 100 ms"), QString()},
        {QStringLiteral("passed on at once (as before)"), QStringLiteral("CZATOWIK_NOTICE_GAP_MS=0")},
        {QStringLiteral("ignored: timers alone"), QStringLiteral("CZATOWIK_NO_WATCH=1")},
    };
    for (const Row &row : rows) {
        // Declared before the peer, so the peer is destroyed first and the folder is removed after
        // it.
        QTemporaryDir dir(shortTempTemplate());
        const QString registry = QDir(dir.path()).filePath(QStringLiteral("Set.usr"));
        {
            // The block closes the file, which puts the whole registry on disk before the peer
            // starts.
            QFile file(registry);
            if (!file.open(QIODevice::WriteOnly) || file.write(bigRegistry()) != bigRegistry().size())
                qFatal("cannot write %s", qPrintable(registry));
        }
        QProcess peer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first '=': "CZATOWIK_NO_WATCH=1" sets that name to "1". An empty entry
        // leaves the inherited environment as it is.
        if (!row.env.isEmpty())
            env.insert(row.env.section(QLatin1Char('='), 0, 0), row.env.section(QLatin1Char('='), 1));
        peer.setProcessEnvironment(env);
        peer.start(cliPath, {dir.path(), QStringLiteral("ala")});
        if (!peer.waitForStarted(5000))
            qFatal("cannot start %s", qPrintable(cliPath));
        // Joined once its slot is in; then the file as the stranger keeps writing it back.
        QByteArray content;
        const QDeadlineTimer joining(15000);
        // The line ends on both sides make the match cover a whole line, so "11=ala" or "1=alan"
        // would not pass.
        while (!content.contains("\r\n1=ala\r\n") && !joining.hasExpired()) {
            QThread::msleep(50);
            QFile file(registry);
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        // Leaves the peer time to settle, so that the work of joining stays out of the
        // measurement.
        QThread::msleep(1000);

        // Opened without O_TRUNC: each write covers the old bytes in the same file, which keeps
        // its length throughout.
        const int fd = ::open(QFile::encodeName(registry).constData(), O_WRONLY | O_CLOEXEC);
        const double cpuBefore = cpuSecondsOf(peer.processId());
        const double start = now();
        int rewrites = 0;
        // The registry was written with 60 v's and CR LF at its end, so eight from the end falls
        // inside that value. Swapping v and w makes each rewrite differ from the last without
        // changing the length.
        const qsizetype flip = content.size() - 8; // a byte of the stranger's own section
        while (now() - start < seconds) {
            content[flip] = content[flip] == 'v' ? 'w' : 'v';
            if (::pwrite(fd, content.constData(), size_t(content.size()), 0) != content.size())
                qFatal("cannot rewrite %s", qPrintable(registry));
            ++rewrites;
            // Reckoned from the start, not from the last write, so a late rewrite is caught up:
            // number 37 is due at 37 / 185 = 0.2 s. When behind, the loop does not sleep.
            const double due = start + double(rewrites) / RewritesPerSecond;
            if (due > now())
                QThread::usleep(ulong((due - now()) * 1e6));
        }
        // The last round can run past the asked seconds, so the share uses the real time: 0.3 s of
        // CPU in 10 s is 3.0 %.
        const double wall = now() - start;
        // Read while the peer still runs, since its /proc entry goes once it has ended and been
        // reaped.
        const double cpu = cpuSecondsOf(peer.processId()) - cpuBefore;
        ::close(fd);
        // End of input is the cue to leave; a peer still there after 10 s is killed.
        peer.closeWriteChannel();
        if (!peer.waitForFinished(10000))
            peer.kill();
        table.rows << QStringList{row.what, formatCount(rewrites), formatDuration(cpu),
                                  QStringLiteral("%1 %").arg(100.0 * cpu / wall, 0, 'f', 1)};
    }
    table.notes << QStringLiteral("The peer lists the users at least every 3 s whatever it hears; a notice brings "
                                  "that list forward.");
    table.print();
}

} // namespace bench
