// czatowik-bench: the figures that say whether a chat over a shared folder is fast at any size.
// Usage: czatowik-bench [poll] [join] [idle] [latency] [contention] [--quick] (--help says more)
// With no section named, every section runs. Not part of the test run.
#include "bench/BenchUtil.h"
#include "bench/GuiBench.h"
#include "bench/PollBench.h"
#include "bench/ProcessBench.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--child")
        return bench::runGuiChild(argc, argv); // one measured copy, in a process of its own

    QCoreApplication app(argc, argv);
    const QStringList known = {QStringLiteral("poll"), QStringLiteral("join"), QStringLiteral("idle"),
                               QStringLiteral("latency"), QStringLiteral("contention")};
    QStringList sections = app.arguments().mid(1);
    if (sections.contains(QStringLiteral("--help")) || sections.contains(QStringLiteral("-h"))) {
        std::printf("Usage: czatowik-bench [SECTION]... [--quick]\n"
                    "Measures the chat in a temporary folder and prints a table per section.\n"
                    "With no section named, every section runs.\n\n"
                    "  poll        cost of one poll of a long conversation, ours against a full re-read\n"
                    "  join        real windows joining a long conversation: time and peak memory\n"
                    "  idle        CPU used by a joined copy doing nothing\n"
                    "  latency     from a send in one process to the line printed by another\n"
                    "  contention  many peers sending at once while others read\n"
                    "  --quick     smaller sizes and fewer samples\n"
                    "  --help      show this text and exit\n");
        return 0;
    }
    const bool quick = sections.removeAll(QStringLiteral("--quick")) > 0;
    for (const QString &section : std::as_const(sections)) {
        if (!known.contains(section)) {
            std::fprintf(stderr, "czatowik-bench: unknown section: %s (see --help)\n", qPrintable(section));
            return 64;
        }
    }
    if (sections.isEmpty())
        sections = known;
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString cli = QDir(binDir).filePath(QStringLiteral("czatowik-cli"));

    std::printf("Czatowik %s benchmark on %s, %d cores, %s\n\n", CZATOWIK_VERSION,
                qPrintable(QSysInfo::prettyProductName()), QThread::idealThreadCount(),
                qPrintable(QSysInfo::currentCpuArchitecture()));
    if (sections.contains(QStringLiteral("poll")))
        bench::runPollBench(quick ? QList<int>{10000, 100000} : QList<int>{10000, 100000, 1000000});
    if (sections.contains(QStringLiteral("join")))
        bench::runJoinBench(app.applicationFilePath(), quick ? QList<int>{100000} : QList<int>{100000, 1000000});
    if (sections.contains(QStringLiteral("idle")))
        bench::runIdleBench(app.applicationFilePath(), quick ? 10 : 30);
    if (sections.contains(QStringLiteral("latency")))
        bench::runLatencyBench(cli, quick ? 20 : 100);
    if (sections.contains(QStringLiteral("contention")))
        bench::runContentionBench(cli, 20, quick ? 100 : 500, 5);
    return 0;
}
