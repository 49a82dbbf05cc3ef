// czatowik-bench: the figures that say whether a chat over a shared folder is fast at any size,
// each next to a fair baseline.
// Usage: czatowik-bench [poll] [join] [peerjoin] [send] [idle] [latency] [contention] [churn] [room] [across] [--quick] [--huge]
// (--help says more). With no section named, every section runs but across, which boots a virtual machine,
// and room, which starts 256 copies. --quick: smaller sizes and fewer samples; --huge adds
// a conversation of five million lines (about 570 MB). Not part of the test run.
#include "bench/AcrossBench.h"
#include "bench/BenchUtil.h"
#include "bench/ChurnBench.h"
#include "bench/GuiBench.h"
#include "bench/LogFiles.h"
#include "bench/PollBench.h"
#include "bench/ProcessBench.h"
#include "bench/RoomBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <cstdio>

namespace {

// The processor's name for the report's heading. The first match is enough, since the file repeats
// the entry for each logical processor.
QString cpuModel()
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            // Keeps what follows the colon, without the blanks around it.
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    // Reached when the file cannot be opened or has no such line, as on some ARM systems.
    return QSysInfo::currentCpuArchitecture();
}

} // namespace

// Settles the special modes first, then checks the whole command line before anything is measured,
// so a typing error costs no long run.
int main(int argc, char **argv)
{
    // Both modes count only as the first argument and are taken before the application object
    // below exists: Qt allows one per process, and these functions get the raw arguments to set up
    // what they need.
    if (argc >= 2 && QByteArray(argv[1]) == "--child")
        return bench::runGuiChild(argc, argv); // one measured copy, in a process of its own
    if (argc >= 2 && QByteArray(argv[1]) == "--across")
        return bench::runAcrossStep(argc, argv); // a step of the across section, in its virtual machine

    QCoreApplication app(argc, argv);
    // Serves as the list of accepted names and as the source of the default run. A new section
    // needs an entry here, a line in the help and a call below; left out of the default removal,
    // it also runs when no section is named.
    const QStringList known = {QStringLiteral("poll"),       QStringLiteral("join"), QStringLiteral("peerjoin"),
                               QStringLiteral("send"),       QStringLiteral("idle"), QStringLiteral("latency"),
                               QStringLiteral("contention"), QStringLiteral("churn"),  QStringLiteral("room"),
                               QStringLiteral("across")};
    QStringList sections = app.arguments().mid(1);
    // Looked for before the names are checked, so the help appears even beside an unknown section.
    if (sections.contains(QStringLiteral("--help")) || sections.contains(QStringLiteral("-h"))) {
        std::printf("Usage: czatowik-bench [SECTION]... [--quick] [--huge]\n"
                    "Measures the chat in a temporary folder and prints a table per section, each figure\n"
                    "next to a fair baseline. With no section named, every section runs but across and room.\n\n"
                    "  poll        cost of one poll, ours against full re-reads with and without a stat first\n"
                    "  join        real windows joining a long conversation: from the OK click, CPU, peak memory\n"
                    "  peerjoin    the terminal peer printing a long conversation, against iconv\n"
                    "  send        CPU and time of one send in the window, its animation included\n"
                    "  idle        CPU used by a joined copy doing nothing\n"
                    "  latency     a line typed into one terminal peer until another prints it, and tail -F\n"
                    "  contention  many peers sending at once while others read\n"
                    "  churn       an idle peer beside another program rewriting a 1 MB registry\n"
                    "  room        a full room of 255 terminal peers and one more, on a local disk and\n"
                    "              the stand-in share: joining, one line to all, idle cost, leaving;\n"
                    "              CZATOWIK_BENCH_BASELINE_CLI=an earlier czatowik-cli adds its rows;\n"
                    "              about 10 minutes, not run unless named\n"
                    "  across      between machines on real NFS and SMB shares in a virtual machine (the\n"
                    "              real-share tier): delivery with the server's notices and polling alone,\n"
                    "              the file server's operations per copy, a long join over NFS; not run\n"
                    "              unless named\n"
                    "  --quick     smaller sizes and fewer samples\n"
                    "  --huge      adds a conversation of five million lines (about 570 MB)\n"
                    "  --help      show this text and exit\n");
        return 0;
    }
    // Taking the options out leaves nothing but section names in the list. The count also tells
    // whether the option was given, and giving it twice changes nothing.
    const bool quick = sections.removeAll(QStringLiteral("--quick")) > 0;
    const bool huge = sections.removeAll(QStringLiteral("--huge")) > 0;
    // A misspelt option such as "--quik" is still in the list and is refused here as an unknown
    // section.
    for (const QString &section : std::as_const(sections)) {
        if (!known.contains(section)) {
            std::fprintf(stderr, "czatowik-bench: unknown section: %s (see --help)\n", qPrintable(section));
            return 64;
        }
    }
    // Tested after the options are gone, so "--quick" alone still means the default sections.
    if (sections.isEmpty()) {
        sections = known;
        sections.removeAll(QStringLiteral("across"));
        sections.removeAll(QStringLiteral("room"));
    }
    const QString binDir = QCoreApplication::applicationDirPath();
    // The terminal peer is expected in the same directory as this program, not searched for in the
    // path.
    const QString cli = QDir(binDir).filePath(QStringLiteral("czatowik-cli"));

    // Conversation lengths in lines, shared by the sections that grow with the conversation. With
    // both options the list is 10000, 100000 and 5000000.
    QList<int> sizes = quick ? QList<int>{10000, 100000} : QList<int>{10000, 100000, 1000000};
    if (huge)
        sizes << 5000000;

    std::printf("Czatowik %s benchmark on %s, %d cores (%s), %s\n\n", CZATOWIK_VERSION,
                qPrintable(QSysInfo::prettyProductName()), QThread::idealThreadCount(), qPrintable(cpuModel()),
                qPrintable(QSysInfo::currentCpuArchitecture()));
    // Redirected output is buffered, so without this the heading could stay unseen through the
    // first long section.
    std::fflush(stdout);
    // Lives until the end of main, so the window join and the peer join work with the same object.
    bench::LogFiles logs;
    // The order of these tests is the order of the run, whatever the command line says: "send
    // poll" runs poll first, and a section named twice runs once.
    if (sections.contains(QStringLiteral("poll")))
        bench::runPollBench(sizes);
    // The window sections are given this program's own path, the peer sections that of the
    // terminal peer.
    if (sections.contains(QStringLiteral("join")))
        bench::runJoinBench(app.applicationFilePath(), logs, sizes);
    if (sections.contains(QStringLiteral("peerjoin")))
        bench::runPeerJoinBench(cli, logs, sizes);
    if (sections.contains(QStringLiteral("send")))
        bench::runSendBench(app.applicationFilePath(), quick ? 5 : 20);
    if (sections.contains(QStringLiteral("idle")))
        bench::runIdleBench(app.applicationFilePath(), quick ? 10 : 30);
    if (sections.contains(QStringLiteral("latency")))
        bench::runLatencyBench(cli, quick ? 20 : 100);
    // Twenty writers and five readers in both cases: 20 times 500 makes 10000 messages, or 2000
    // with "--quick".
    if (sections.contains(QStringLiteral("contention")))
        bench::runContentionBench(cli, 20, quick ? 100 : 500, 5);
    if (sections.contains(QStringLiteral("churn")))
        bench::runChurnBench(cli, quick ? 5 : 20);
    if (sections.contains(QStringLiteral("room")))
        bench::runRoomBench(cli, quick);
    if (sections.contains(QStringLiteral("across")))
        bench::runAcrossBench(quick);
    // No section's outcome is looked at here, so zero says only that the run reached its end.
    return 0;
}
