/*
 * Measures the terminal program from outside, as separate processes that share a chat folder. One
 * benchmark times a join against iconv decoding the same log, one times single lines from a writer
 * to a reader, and one lets many writers and readers work at once and accounts for each line. The
 * first two use Child with its own clock and waiting functions; the last uses QProcess, whose
 * pipes move only while events are processed. The writers' nicks and texts are part of the
 * measurement, because the readers' output is matched against them.
 */
#include "bench/ProcessBench.h"

#include "bench/BenchUtil.h"
#include "bench/Child.h"
#include "bench/LogFiles.h"
#include "tests/support/ShareViews.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

// Starts a peer whose output stays in a pipe for the caller to read. The variable is added only to
// turn notices off; otherwise the peer inherits the environment unchanged. Waits up to 5 s for the
// process to start, which does not yet mean that it has joined.
std::unique_ptr<QProcess> startPeer(const QString &cliPath, const QString &dir, const QString &nick, bool changeNotices)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!changeNotices)
        env.insert(QStringLiteral("CZATOWIK_NO_WATCH"), QStringLiteral("1"));
    p->setProcessEnvironment(env);
    p->start(cliPath, {dir, nick});
    if (!p->waitForStarted(5000))
        qFatal("cannot start %s", qPrintable(cliPath));
    return p;
}

// Allows 10 s for an orderly exit before killing the process, then waits up to 2 s more so that
// the killed process is collected.
void stopPeer(QProcess &p)
{
    p.closeWriteChannel(); // end of input: the peer leaves and exits
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

} // namespace

void runPeerJoinBench(const QString &cliPath, LogFiles &logs, const QList<int> &sizes)
{
    Table table;
    table.title = QStringLiteral("Joining a conversation in the terminal peer (from its start until the last line "
                                 "is in the output file; iconv decodes the same log to a file)");
    table.header = {QStringLiteral("lines"),
                    QStringLiteral("log size"),
                    QStringLiteral("czatowik-cli"),
                    QStringLiteral("its CPU"),
                    QStringLiteral("iconv -f cp1250 -t utf-8"),
                    QStringLiteral("ratio")};
    QTemporaryDir outDir;
    const QString outPath = outDir.filePath(QStringLiteral("out.txt"));
    for (const int n : sizes) {
        const LogFiles::Log &log = logs.log(n);
        // Large logs run once to limit the total time; smaller ones run three times, and the
        // median drops one odd result.
        const int repeats = n >= 1000000 ? 1 : 3;
        QList<double> peer, peerCpu, iconv;
        for (int r = 0; r < repeats; ++r) {
            // A new folder for each round, since the last peer to leave deletes the log in it.
            const auto dir = logs.chatFolderWith(n);
            // Taken before the process is created, so program start is part of the join time.
            const double start = now();
            Child cli(cliPath, {dir->path(), QStringLiteral("lektor")}, {}, outPath);
            QByteArray path = outPath.toLocal8Bit();
            // The output has to reach the log's size in UTF-8, not in cp1250, where letters such
            // as "ś" take one byte instead of two. stat fails until the file exists, which counts
            // as not ready yet. Looking every 500 µs limits the resolution to about half a
            // millisecond.
            for (struct stat st{}; ::stat(path.constData(), &st) != 0 || st.st_size < log.facts.utf8Bytes;) {
                if (now() - start > 1800)
                    qFatal("the terminal peer never printed the whole log");
                ::usleep(500);
            }
            peer << now() - start;
            // Read while the peer is still joined, as soon as the output is complete, so its later
            // idling is not included.
            peerCpu << cpuSecondsOf(cli.pid());

            const double iconvStart = now();
            // Decodes the stored log itself, not the link in the peer's folder, and writes to a
            // file of its own beside the peer's output.
            Child decoder(QStringLiteral("/usr/bin/iconv"),
                          {QStringLiteral("-f"), QStringLiteral("cp1250"), QStringLiteral("-t"),
                           QStringLiteral("utf-8"), log.path},
                          {}, outPath + QStringLiteral(".iconv"));
            decoder.closeInput();
            if (decoder.waitForExit(600000) != 0)
                qFatal("iconv failed");
            // Runs until iconv has exited, while the peer's time ends when its output is complete.
            iconv << now() - iconvStart;
        }
        const double peerTime = quantile(peer, 0.5), iconvTime = quantile(iconv, 0.5);
        // The ratio compares the two medians: 0.9 s against 0.3 s prints as 3.00×.
        table.rows << QStringList{formatCount(n),
                                  formatMB(double(log.facts.bytes)),
                                  formatDuration(peerTime),
                                  formatDuration(quantile(peerCpu, 0.5)),
                                  formatDuration(iconvTime),
                                  QStringLiteral("%1×").arg(peerTime / iconvTime, 0, 'f', 2)};
        std::fprintf(stderr, "peer join: %d lines done\n", n);
    }
    table.print();
}

void runLatencyBench(const QString &cliPath, int samples)
{
    Table table;
    table.title = QStringLiteral("Delivery: a line typed into one czatowik-cli until another prints it "
                                 "(%1 lines at random points of the one-second polling period)")
                      .arg(samples);
    table.header = {QStringLiteral("reader"), QStringLiteral("median"), QStringLiteral("p99"), QStringLiteral("worst")};
    enum class Where { Notices, PollingAlone, ShareViews };
    for (const Where where : {Where::Notices, Where::PollingAlone, Where::ShareViews}) {
        // The share case keeps notices on, so it differs from the first case in the folder views
        // alone.
        const bool notices = where != Where::PollingAlone;
        const QString label = where == Where::Notices ? QStringLiteral("czatowik-cli, with change notices")
                              : where == Where::PollingAlone
                                  ? QStringLiteral("czatowik-cli, polling alone (`CZATOWIK_NO_WATCH=1`)")
                                  : QStringLiteral("czatowik-cli on another machine (a second view of a share)");
        QTemporaryDir dir;
        // Another machine on a share, stood in for by a view with caches of its own for each copy.
        std::unique_ptr<::ShareViews> views;
        // Both peers use the same folder unless the share case below gives each its own view.
        QString writerDir = dir.path(), readerDir = dir.path();
        if (where == Where::ShareViews) {
            views = std::make_unique<::ShareViews>();
            if (!views->isMounted()) {
                // Without the mount the benchmark still finishes: the row carries the reason, and
                // two empty cells keep it at four columns.
                table.rows << QStringList{label, QStringLiteral("not measured: ") + views->problem(), QString(),
                                          QString()};
                continue;
            }
            writerDir = views->dir(0);
            readerDir = views->dir(1);
        }
        const QStringList env = notices ? QStringList() : QStringList{QStringLiteral("CZATOWIK_NO_WATCH=1")};
        // The peers are declared after the folder and the views, so they are destroyed before
        // them.
        Child reader(cliPath, {readerDir, QStringLiteral("czytelnik")}, env);
        Child writer(cliPath, {writerDir, QStringLiteral("pisarz")}, env, QStringLiteral("/dev/null"));
        // This line shows that both peers have joined and that delivery works, so no joining time
        // enters the samples. A negative time means that it did not appear within 10 s.
        writer.write("start\n");
        if (Child::waitForLines({&reader}, {"pisarz: start"}, 10000).first() < 0)
            qFatal("the reader never showed the first line");
        // tail follows the same file and sees the same writes.
        std::unique_ptr<Child> tail;
        // "-n 0" skips what the log already holds, so tail prints only lines written after it
        // starts.
        if (where == Where::Notices)
            tail = std::make_unique<Child>(QStringLiteral("/usr/bin/tail"),
                                           QStringList{QStringLiteral("-F"), QStringLiteral("-n"), QStringLiteral("0"),
                                                       QDir(dir.path()).filePath(QStringLiteral("Cache.ch"))});
        QThread::msleep(300); // tail settles on the file

        QList<double> ours, tails;
        for (int i = 0; i < samples; ++i) {
            // The pause is 20 to 1019 ms, a span of 1000 ms, so the writes fall evenly over the
            // one-second polling period instead of in step with it.
            QThread::msleep(QRandomGenerator::global()->bounded(20, 1020));
            // Plain ASCII, so tail's raw cp1250 bytes and the reader's UTF-8 output can be
            // compared with the same text.
            const QByteArray text = "ping " + QByteArray::number(i);
            const QByteArray shown = "pisarz: " + text;
            const double start = now();
            writer.write(text + '\n');
            // The order matters: the results come back in the same order, so the reader is index 0
            // and tail, when present, index 1.
            QList<Child *> watched{&reader};
            if (tail)
                watched << tail.get();
            const QList<double> seen = Child::waitForLines(watched, QList<QByteArray>(watched.size(), shown), 10000);
            // A lost line ends the benchmark, since a -1 among the samples would distort the
            // quantiles.
            if (seen.contains(-1.0))
                qFatal("line %d never shown", i);
            ours << seen[0] - start;
            if (tail)
                tails << seen[1] - start;
        }
        // The quantile at 1.0 is the largest sample, the worst delivery.
        const auto row = [&](const QString &name, const QList<double> &times) {
            table.rows << QStringList{name, formatDuration(quantile(times, 0.5)), formatDuration(quantile(times, 0.99)),
                                      formatDuration(quantile(times, 1.0))};
        };
        row(label, ours);
        if (tail)
            row(QStringLiteral("`tail -F` on the same log, same writes"), tails);
        std::fprintf(stderr, "latency: %s done\n", qPrintable(label));
    }
    table.print();
}

void runContentionBench(const QString &cliPath, int writers, int messagesEach, int readers)
{
    QTemporaryDir dir;
    // `seen` counts how often each text came, and `writerLines` is the running total of those
    // counts, repeats included, so the waiting loop need not add them up.
    struct Reader {
        std::unique_ptr<QProcess> proc;
        QHash<QString, int> seen;
        int writerLines = 0;
    };
    std::vector<Reader> readerProcs;
    for (int r = 0; r < readers; ++r)
        readerProcs.push_back({startPeer(cliPath, dir.path(), QStringLiteral("czytelnik%1").arg(r), true), {}, 0});
    QThread::msleep(1500); // let every reader join before the storm

    // The number for one reader: 8 writers with 50 messages each make 400 lines, and each reader
    // has to show 400.
    const int expected = writers * messagesEach;
    const auto drainReaders = [&] {
        for (Reader &r : readerProcs) {
            // canReadLine holds back an unfinished line until its end arrives, so a read that
            // stops halfway is not taken for a torn message. chopped(1) removes the line feed.
            while (r.proc->canReadLine()) {
                const QString line = QString::fromUtf8(r.proc->readLine()).chopped(1);
                // Writers' nicks start with this word and readers' nicks do not, so other output
                // is left out of the count.
                if (!line.startsWith(QStringLiteral("pisarz")))
                    continue;
                ++r.writerLines;
                r.seen[line] += 1;
            }
        }
    };

    QElapsedTimer total;
    total.start();
    std::vector<std::unique_ptr<QProcess>> writerProcs;
    for (int w = 0; w < writers; ++w) {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice()); // writers' own echo is not measured
        // The writers are not waited for one by one, so that they start close together and compete
        // for the log.
        p->start(cliPath, {dir.path(), QStringLiteral("pisarz%1").arg(w)});
        QByteArray input;
        // For message 7 of writer 3 this gives "wiadomość 7 od 3 — koniec". The closing word makes
        // a cut-off line differ from a whole one.
        for (int i = 0; i < messagesEach; ++i)
            input += QStringLiteral("wiadomość %1 od %2 — koniec\n").arg(i).arg(w).toUtf8();
        p->write(input);
        // QProcess closes the channel after the queued input has been written; that end of input
        // is what makes the writer leave.
        p->closeWriteChannel();
        writerProcs.push_back(std::move(p));
    }

    double sendSeconds = -1;
    QDeadlineTimer deadline(900000);
    for (;;) {
        // Moves the data through the pipes: without it the writers would get no input and the
        // readers' lines would not arrive. The short sleep after it keeps this loop from taking a
        // whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        drainReaders();
        const bool writing = std::any_of(writerProcs.begin(), writerProcs.end(),
                                         [](const auto &p) { return p->state() != QProcess::NotRunning; });
        // The -1 marks the time as not yet set, so only the first round without a running writer
        // is recorded, to within one pass of the loop.
        if (!writing && sendSeconds < 0)
            sendSeconds = double(total.nsecsElapsed()) / 1e9;
        const bool shown = std::all_of(readerProcs.begin(), readerProcs.end(),
                                       [&](const Reader &r) { return r.writerLines >= expected; });
        // Stops when the writers have exited and each reader has enough lines, or after 15
        // minutes. In the latter case, what is still missing is counted as lost below.
        if ((!writing && shown) || deadline.hasExpired())
            break;
    }
    const double totalSeconds = double(total.nsecsElapsed()) / 1e9;

    int failedSends = 0;
    for (auto &p : writerProcs) {
        // Each line on a writer's standard error counts as one failed send, and a bad or missing
        // exit adds one more.
        failedSends += int(p->readAllStandardError().count('\n'));
        if (p->state() != QProcess::NotRunning || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            ++failedSends;
    }
    // Every reader must print every line exactly once and whole.
    int lost = 0, duplicated = 0, torn = 0;
    for (Reader &r : readerProcs) {
        stopPeer(*r.proc);
        for (int w = 0; w < writers; ++w) {
            for (int i = 0; i < messagesEach; ++i) {
                // The first arg fills both places of %1, so writer 3 and message 7 look up
                // "pisarz3: wiadomość 7 od 3 — koniec". take gives 0 for an absent line and
                // removes a found one, so that only unexpected texts remain afterwards.
                const int n = r.seen.take(QStringLiteral("pisarz%1: wiadomość %2 od %1 — koniec").arg(w).arg(i));
                if (n == 0)
                    ++lost;
                else if (n > 1)
                    duplicated += n - 1;
            }
        }
        // Counts different texts, so the same unexpected line printed twice adds one.
        torn += int(r.seen.size()); // anything left is no line any writer sent
    }

    Table table;
    table.header = {QStringLiteral("contention run"), QStringLiteral("messages"),       QStringLiteral("lost"),
                    QStringLiteral("duplicated"),     QStringLiteral("torn"),           QStringLiteral("failed sends"),
                    QStringLiteral("all sent after"), QStringLiteral("all shown after")};
    // The losses are sums over readers while the message count is not: one message missed by all
    // of 3 readers shows as 3 lost.
    table.rows << QStringList{QStringLiteral("%1 writers × %2, %3 readers").arg(writers).arg(messagesEach).arg(readers),
                              QString::number(expected),
                              QString::number(lost),
                              QString::number(duplicated),
                              QString::number(torn),
                              QString::number(failedSends),
                              formatDuration(sendSeconds),
                              formatDuration(totalSeconds)};
    table.title = QStringLiteral("Many copies at once (lost, duplicated and torn counted over all readers)");
    table.print();
}

} // namespace bench
