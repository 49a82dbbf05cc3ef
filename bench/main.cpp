// czatowik-bench: the figures that say whether a chat over a shared folder is fast at any size.
// Usage: czatowik-bench [poll] [join] [idle] [latency] [contention] [--quick]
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
    QStringList sections = app.arguments().mid(1);
    const bool quick = sections.removeAll(QStringLiteral("--quick")) > 0;
    if (sections.isEmpty())
        sections = {QStringLiteral("poll"), QStringLiteral("join"), QStringLiteral("idle"),
                    QStringLiteral("latency"), QStringLiteral("contention")};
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
