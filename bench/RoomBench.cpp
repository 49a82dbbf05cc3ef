/*
 * Fills a chat room with terminal peers, one per registry slot and one more, and prints how long
 * it takes to join, deliver a line, idle and leave. The peers are real processes driven through
 * their input, while the bench follows the registry and the log from outside. Each phase needs the
 * state the one before left behind: the line is sent once all slots are taken, and idling is
 * measured once the line's effects have died down. One such run gives one table row.
 */
#include "bench/RoomBench.h"

#include "bench/BenchUtil.h"
#include "bench/Child.h"
#include "chat/ChatRoom.h"
#include "chat/ChatSession.h"
#include "tests/support/ShareViews.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace bench {
namespace {

// Tied to the slot count, so the room is exactly full and the peer started after these finds no
// slot.
constexpr int Copies = chat::ChatSession::SlotCount;

// Pads to three digits, so 7 gives "g007". The sender is number 0, and the line awaited from it
// spells out "g000".
QString nickOf(int i) { return QStringLiteral("g%1").arg(i, 3, 10, QLatin1Char('0')); }

// The nicks listed in the registry, each with its slot; empty while it cannot be read.
QHash<QString, QString> listed(const QString &registry)
{
    QFile file(registry);
    QHash<QString, QString> byNick;
    if (!file.open(QIODevice::ReadOnly))
        return byNick;
    bool inUsers = false;
    for (QByteArray line : file.readAll().split('\n')) {
        line = line.trimmed();
        // A header line opens or closes the user list, so keys of other sections are ignored.
        // Within it "3=g007" is stored as g007 -> 3, cut at the first '='.
        if (line.startsWith('['))
            inUsers = line == "[Users]";
        else if (inUsers && line.contains('='))
            byNick.insert(QString::fromLatin1(line.mid(line.indexOf('=') + 1)), QString::fromLatin1(line.left(line.indexOf('='))));
    }
    return byNick;
}

// Times are in seconds, and -1 marks a phase that was not completed.
struct RoomFigures {
    double join = -1;      // from the first start until every nick is listed in a slot of its own
    double joinCpu = -1;   // CPU of all copies by then
    double firstLine = -1; // a line sent by one until the first other shows it
    double allLines = -1;  // ... until the last shows it
    double idleCore = -1;  // CPU of all together while idle, as a share of one core
    double leave = -1;     // from the end of every input until all exited and both files are gone
    int exitedWell = 0; // of Copies + 1
};

// The copies take their folders from `dirs` in turn, while `folder` is where the bench itself
// looks for the files, so both must lead to the same room.
RoomFigures measureRoom(const QString &cliPath, const QList<QString> &dirs, const QString &folder, int idleSeconds,
                        const QStringList &env = {})
{
    RoomFigures f;
    const QString registry = QDir(folder).filePath(QStringLiteral("Set.usr"));
    const QString log = QDir(folder).filePath(QStringLiteral("Cache.ch"));
    std::vector<std::unique_ptr<Child>> copies;
    // Taken before the first process starts, so the cost of starting them all counts as joining.
    const double start = now();
    for (int i = 0; i < Copies; ++i)
        copies.push_back(std::make_unique<Child>(cliPath, QStringList{dirs[i % dirs.size()], nickOf(i)}, env));
    for (;;) {
        const QHash<QString, QString> byNick = listed(registry);
        int mine = 0;
        for (int i = 0; i < Copies; ++i)
            mine += byNick.contains(nickOf(i));
        // Two nicks in one slot would shrink the set of slots: 255 nicks with one slot shared give
        // 254, and the wait goes on.
        if (mine == Copies && QSet<QString>(byNick.cbegin(), byNick.cend()).size() == byNick.size()) {
            f.join = now() - start;
            f.joinCpu = 0;
            for (const auto &c : copies)
                f.joinCpu += cpuSecondsOf(c->pid());
            break;
        }
        if (now() - start > 600)
            qFatal("after 600 s only %d of %d copies are listed", mine, Copies);
        // The registry is looked at about every 20 ms, which limits how finely the join time is
        // resolved.
        QThread::msleep(20);
    }

    // One more takes part without a slot.
    copies.push_back(
        std::make_unique<Child>(cliPath, QStringList{dirs[Copies % dirs.size()], nickOf(Copies)}, env));
    // Numbers 1 to Copies: everyone but the sender, including the one without a slot, which must
    // see the line too.
    QList<Child *> readers;
    for (int i = 1; i <= Copies; ++i)
        readers << copies[size_t(i)].get();
    // Read before the write, so handing over the line is part of the delivery time.
    const double sent = now();
    copies[0]->write("ahoj wszystkim\n");
    const QList<double> seen = Child::waitForLines(readers, QList<QByteArray>(readers.size(), "g000: ahoj wszystkim"), 60000);
    if (seen.contains(-1.0))
        qFatal("the line did not reach %lld copies", qlonglong(seen.count(-1.0)));
    // Sent at 10.0 and seen between 10.2 and 10.9, the line took 0.2 s to the first and 0.9 s to
    // the last.
    f.firstLine = *std::min_element(seen.begin(), seen.end()) - sent;
    f.allLines = *std::max_element(seen.begin(), seen.end()) - sent;

    // Until the faster polls after a line have ended.
    QThread::msleep(chat::ChatRoom::BriskForMs + 2000);
    // CPU time adds up from the start of a process, so the idle cost is the difference between two
    // sums.
    const auto cpuOfAll = [&] {
        double sum = 0;
        for (const auto &c : copies)
            sum += cpuSecondsOf(c->pid());
        return sum;
    };
    const double cpuBefore = cpuOfAll();
    const double idleStart = now();
    QThread::sleep(idleSeconds);
    // Divided by the time that really passed, as a sleep may overrun: 3 CPU seconds in 15 s give
    // 0.2.
    f.idleCore = (cpuOfAll() - cpuBefore) / (now() - idleStart);

    const double leaving = now();
    // All inputs are closed before any exit is waited for, so the copies leave together rather
    // than one after another.
    for (const auto &c : copies)
        c->closeInput();
    for (const auto &c : copies)
        f.exitedWell += c->waitForExit(120000) == 0;
    while (QFile::exists(registry) || QFile::exists(log)) {
        // Counted from the first closed input, so the waits for the exits use up part of it. Past
        // the limit `leave` stays -1, and the other figures still make a row.
        if (now() - leaving > 120) {
            QFile left(registry);
            std::fprintf(stderr, "room: the files stayed after everybody left; the registry holds:\n%s\n",
                         left.open(QIODevice::ReadOnly) ? left.readAll().constData() : "(nothing)");
            return f;
        }
        QThread::msleep(20);
    }
    f.leave = now() - leaving;
    return f;
}

} // namespace

void runRoomBench(const QString &cliPath, bool quick)
{
    const int idleSeconds = quick ? 5 : 15;
    Table table;
    table.title = QStringLiteral("A full room: %1 terminal peers started at once in one folder, then one more "
                                 "without a slot")
                      .arg(Copies);
    table.header = {QStringLiteral("folder"),        QStringLiteral("all joined"), QStringLiteral("their CPU by then"),   QStringLiteral("a line reaches the first"),
                    QStringLiteral("... and all"),   QStringLiteral("idle, all together"), QStringLiteral("all left, files gone"),
                    QStringLiteral("clean exits")};
    const auto row = [&](const QString &what, const RoomFigures &f) {
        table.rows << QStringList{what,
                                  formatDuration(f.join),
                                  formatDuration(f.joinCpu),
                                  formatDuration(f.firstLine),
                                  formatDuration(f.allLines),
                                  QStringLiteral("%1 % of a core").arg(100.0 * f.idleCore, 0, 'f', 1),
                                  formatDuration(f.leave),
                                  QStringLiteral("%1 of %2").arg(f.exitedWell).arg(Copies + 1)};
        std::fprintf(stderr, "room: %s done\n", qPrintable(what));
    };
    // CZATOWIK_BENCH_BASELINE_CLI names an earlier build of the terminal peer, measured beside
    // this one in the same run.
    QList<std::pair<QString, QString>> builds{{QString(), cliPath}};
    // Put in front, so the earlier build's row stands above the current one in each group.
    if (const QString earlier = qEnvironmentVariable("CZATOWIK_BENCH_BASELINE_CLI"); !earlier.isEmpty())
        builds.prepend({QStringLiteral("earlier build: "), earlier});
    for (const auto &[label, cli] : builds) {
        // A fresh folder for each build, removed at the end of the round, so no registry or log
        // carries over.
        QTemporaryDir dir(shortTempTemplate());
        row(label + QStringLiteral("local disk"), measureRoom(cli, {dir.path()}, dir.path(), idleSeconds));
    }
    {
        // What the change notices cost: the same room with the timers alone.
        QTemporaryDir dir(shortTempTemplate());
        row(QStringLiteral("local disk, timers alone (`CZATOWIK_NO_WATCH=1`)"),
            measureRoom(cliPath, {dir.path()}, dir.path(), idleSeconds, {QStringLiteral("CZATOWIK_NO_WATCH=1")}));
    }
    for (const auto &[label, cli] : builds) {
        ShareViews views(Copies + 1);
        // Without the mount only the share's rows are dropped: a note says why, and the table is
        // still printed.
        if (!views.isMounted()) {
            table.notes << QStringLiteral("Stand-in share not measured: %1").arg(views.problem());
            break;
        }
        QList<QString> dirs;
        // One view more than there are slots, as the peer without a slot gets its own too.
        for (int i = 0; i <= Copies; ++i)
            dirs << views.dir(i);
        row(label + QStringLiteral("stand-in share, a view (machine) each"),
            measureRoom(cli, dirs, views.back(), idleSeconds));
    }
    table.notes << QStringLiteral("Idle is measured for %1 s, once the faster polls after the line have ended.")
                       .arg(idleSeconds);
    table.print();
}

} // namespace bench
