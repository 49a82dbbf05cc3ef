#include "bench/ProcessBench.h"

#include "bench/BenchUtil.h"
#include "chat/ChatSession.h"
#include "tests/support/ShareViews.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>

namespace bench {
namespace {

std::unique_ptr<QProcess> startPeer(const QString &cliPath, const QString &dir, const QString &nick,
                                    bool changeNotices)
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

// Reads the peer's output until a line equal to `wanted` appears; false on timeout.
bool waitForLine(QProcess &p, const QString &wanted, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (p.canReadLine()) {
            if (QString::fromUtf8(p.readLine()).trimmed() == wanted)
                return true;
        }
        p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

void stopPeer(QProcess &p)
{
    p.closeWriteChannel(); // end of input: the peer leaves and exits
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

} // namespace

void runLatencyBench(const QString &cliPath, int samples)
{
    Table table;
    table.header = {QStringLiteral("send → shown by another process"), QStringLiteral("median"),
                    QStringLiteral("worst"), QStringLiteral("samples")};
    enum class Where { Notices, PollingAlone, ShareViews };
    for (const Where where : {Where::Notices, Where::PollingAlone, Where::ShareViews}) {
        const bool notices = where != Where::PollingAlone;
        const QString label = where == Where::Notices        ? QStringLiteral("with change notices")
                              : where == Where::PollingAlone ? QStringLiteral("polling alone")
                                                             : QStringLiteral("between two views of a share");
        QTemporaryDir dir;
        // Another machine on a share, stood in for by a second view with its own caches.
        std::unique_ptr<::ShareViews> views;
        QString senderDir = dir.path(), readerDir = dir.path();
        if (where == Where::ShareViews) {
            views = std::make_unique<::ShareViews>();
            if (!views->isMounted()) {
                table.rows << QStringList{label, QStringLiteral("not measured: ") + views->problem(),
                                          QString(), QString()};
                continue;
            }
            senderDir = views->dir(0);
            readerDir = views->dir(1);
        }
        chat::ChatSession sender;
        if (!sender.acceptDirectory(senderDir) || sender.registerNick(QStringLiteral("pomiar"))
                                                      == chat::ChatSession::Registration::NickTaken)
            qFatal("cannot join the benchmark folder");
        auto reader = startPeer(cliPath, readerDir, QStringLiteral("czytelnik"), notices);
        sender.send(QStringLiteral("start"));
        if (!waitForLine(*reader, QStringLiteral("pomiar: start"), 10000))
            qFatal("the reader never showed the first line");

        QList<double> latencies;
        for (int i = 0; i < samples; ++i) {
            // Sends land at random points of the reader's one-second polling period.
            QThread::msleep(QRandomGenerator::global()->bounded(20, 1020));
            const QString text = QStringLiteral("ping %1").arg(i);
            QElapsedTimer t;
            t.start();
            sender.send(text);
            if (!waitForLine(*reader, QStringLiteral("pomiar: ") + text, 10000))
                qFatal("line %d never shown", i);
            latencies << double(t.nsecsElapsed()) / 1e9;
        }
        stopPeer(*reader);
        sender.leave();
        std::sort(latencies.begin(), latencies.end());
        table.rows << QStringList{label, formatDuration(latencies[latencies.size() / 2]),
                                  formatDuration(latencies.last()), QString::number(samples)};
    }
    std::printf("Delivery time\n\n");
    table.print();
}

void runContentionBench(const QString &cliPath, int writers, int messagesEach, int readers)
{
    QTemporaryDir dir;
    struct Reader {
        std::unique_ptr<QProcess> proc;
        QHash<QString, int> seen;
        int writerLines = 0;
    };
    std::vector<Reader> readerProcs;
    for (int r = 0; r < readers; ++r)
        readerProcs.push_back({startPeer(cliPath, dir.path(), QStringLiteral("czytelnik%1").arg(r), true), {}, 0});
    QThread::msleep(1500); // let every reader join before the storm

    const int expected = writers * messagesEach;
    const auto drainReaders = [&] {
        for (Reader &r : readerProcs) {
            while (r.proc->canReadLine()) {
                const QString line = QString::fromUtf8(r.proc->readLine()).chopped(1);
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
        p->start(cliPath, {dir.path(), QStringLiteral("pisarz%1").arg(w)});
        QByteArray input;
        for (int i = 0; i < messagesEach; ++i)
            input += QStringLiteral("wiadomość %1 od %2 — koniec\n").arg(i).arg(w).toUtf8();
        p->write(input);
        p->closeWriteChannel();
        writerProcs.push_back(std::move(p));
    }

    double sendSeconds = -1;
    QDeadlineTimer deadline(900000);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        drainReaders();
        const bool writing = std::any_of(writerProcs.begin(), writerProcs.end(),
                                         [](const auto &p) { return p->state() != QProcess::NotRunning; });
        if (!writing && sendSeconds < 0)
            sendSeconds = double(total.nsecsElapsed()) / 1e9;
        const bool shown = std::all_of(readerProcs.begin(), readerProcs.end(),
                                       [&](const Reader &r) { return r.writerLines >= expected; });
        if ((!writing && shown) || deadline.hasExpired())
            break;
    }
    const double totalSeconds = double(total.nsecsElapsed()) / 1e9;

    int failedSends = 0;
    for (auto &p : writerProcs) {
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
                const int n = r.seen.take(QStringLiteral("pisarz%1: wiadomość %2 od %1 — koniec").arg(w).arg(i));
                if (n == 0)
                    ++lost;
                else if (n > 1)
                    duplicated += n - 1;
            }
        }
        torn += int(r.seen.size()); // anything left is no line any writer sent
    }

    Table table;
    table.header = {QStringLiteral("contention run"), QStringLiteral("messages"), QStringLiteral("lost"),
                    QStringLiteral("duplicated"), QStringLiteral("torn"), QStringLiteral("failed sends"),
                    QStringLiteral("all sent after"), QStringLiteral("all shown after")};
    table.rows << QStringList{QStringLiteral("%1 writers × %2, %3 readers").arg(writers).arg(messagesEach).arg(readers),
                              QString::number(expected), QString::number(lost), QString::number(duplicated),
                              QString::number(torn), QString::number(failedSends), formatDuration(sendSeconds),
                              formatDuration(totalSeconds)};
    std::printf("Many copies at once (lost, duplicated and torn counted over all readers)\n\n");
    table.print();
}

} // namespace bench
