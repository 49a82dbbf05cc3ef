/*
 * Measures the chat between two machines that mount the same share, and prints the findings as
 * tables. It works in two halves: the host side starts a script that boots a QEMU guest and then
 * reads the results file, while the step side runs one measurement per process and reports it on
 * stdout. The halves meet in the text format "RESULT key=value ...", so a key renamed where it is
 * printed must be renamed where the tables look it up. Failures travel the same way, as a "failed"
 * key, and become table rows.
 */
#include "bench/AcrossBench.h"

#include "bench/BenchUtil.h"
#include "bench/Child.h"
#include "chat/ShareNotifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

namespace bench {
namespace {

using Fields = QHash<QString, QString>;

// "RESULT key=value ..." lines of the guest's results file.
QList<Fields> results(const QString &path)
{
    // A file that can't be opened gives an empty list, the same as a file without RESULT lines;
    // the caller that has just run the guest reports both as no results.
    QList<Fields> found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        // "RESULT " is seven characters, hence mid(7). Fields are split at single spaces, so a
        // value can't hold one; writers put hyphens in their place. For "RESULT failed=no-notice
        // lost=5" the hash gets failed → "no-notice" and lost → "5".
        Fields fields;
        for (const QByteArray &field : line.mid(7).split(' ')) {
            // The first "=" divides key from value, so a value may contain further ones. Words
            // without "=" or with nothing before it are dropped, and a repeated key keeps its last
            // value.
            const qsizetype eq = field.indexOf('=');
            if (eq > 0)
                fields.insert(QString::fromUtf8(field.left(eq)), QString::fromUtf8(field.mid(eq + 1)));
        }
        found << fields;
    }
    return found;
}

// Turns the short share names of the results into the names shown in the tables; a name not listed
// here passes through unchanged.
QString fsName(const QString &fs)
{
    if (fs == QLatin1String("nfs4"))
        return QStringLiteral("NFSv4.2");
    if (fs == QLatin1String("nfs3"))
        return QStringLiteral("NFSv3");
    if (fs == QLatin1String("smb"))
        return QStringLiteral("SMB 3.1.1");
    return fs;
}

// An absent key becomes a dash rather than a duration of zero, which would read as a measurement.
QString seconds(const Fields &f, const char *key)
{
    return f.contains(QLatin1String(key)) ? formatDuration(f.value(QLatin1String(key)).toDouble()) : QStringLiteral("—");
}

// One RESULT line of the samples' quantiles for the guest script; a failure when none came.
int printSamples(const QList<double> &times, int lost, const char *noneCame)
{
    // Handled first because no quantile can be taken of an empty list. The lost count is still
    // given, so the table row can show it beside the reason.
    if (times.isEmpty()) {
        std::printf("RESULT failed=%s lost=%d\n", noneCame, lost);
        return 1;
    }
    // Lost samples are not in the quantiles: n counts those that arrived, so n and lost add up to
    // the number asked for. The worst case is the quantile at 1.0. Times are in seconds.
    std::printf("RESULT median=%f p90=%f worst=%f n=%lld lost=%d\n", quantile(times, 0.5), quantile(times, 0.9),
                quantile(times, 1.0), qlonglong(times.size()), lost);
    return 0;
}

// A line written by one terminal peer until another, on the other machine's mount, prints it,
// at random points of the polling period.
int delivery(const QString &writerDir, const QString &readerDir, int samples)
{
    // The terminal client is expected in the same directory as this bench's own executable, which
    // is why an application object must exist by now.
    const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("czatowik-cli"));
    Child reader(cli, {readerDir, QStringLiteral("czytelnik")});
    Child writer(cli, {writerDir, QStringLiteral("pisarz")}, {}, QStringLiteral("/dev/null"));
    QThread::msleep(3000); // both joined, whatever the share's pace
    // One line is sent through before anything is timed, with a generous 30 s, to prove that the
    // path between the mounts works. A negative time from waitForLines means that the line was not
    // seen.
    writer.write("start\n");
    if (Child::waitForLines({&reader}, {"pisarz: start"}, 30000).first() < 0) {
        std::printf("RESULT failed=the-first-line-never-arrived\n");
        return 1;
    }
    QList<double> times;
    int lost = 0;
    for (int i = 0; i < samples; ++i) {
        // The pause is 20 to 1019 ms, as the upper bound is exclusive, and so spans a whole
        // one-second period. A fixed pause could keep hitting the same phase of the poll and give
        // a misleadingly even result.
        QThread::msleep(QRandomGenerator::global()->bounded(20, 1020));
        // The number makes every text distinct, so a line that arrives after its own wait has
        // ended is not credited to a later sample.
        const QByteArray text = "ping " + QByteArray::number(i);
        // Taken before the write, so the writing peer's share of the delay is included.
        const double start = now();
        writer.write(text + '\n');
        const double seen = Child::waitForLines({&reader}, {"pisarz: " + text}, 10000).first();
        if (seen < 0)
            ++lost;
        else
            times << seen - start;
    }
    return printSamples(times, lost, "no-line-arrived");
}

// The server's notice alone: a file appended to from one machine's mount until the notifier on
// the other's says so, without the poll that follows it.
int notices(const QString &writerDir, const QString &watchedDir, int samples)
{
    chat::ShareNotifier notifier;
    if (!notifier.watch(watchedDir)) {
        // The problem text is a sentence, and a space would end the field when the line is read
        // back, so spaces become hyphens.
        std::printf("RESULT failed=%s\n", qPrintable(QString(notifier.problem()).replace(QLatin1Char(' '), QLatin1Char('-'))));
        return 1;
    }
    QFile file(QDir(writerDir).filePath(QStringLiteral("notices.txt")));
    // Unbuffered, so that each write goes to the system at once; otherwise the two bytes would sit
    // in Qt's buffer and no notice would be due when the clock starts.
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered))
        return 1;
    QEventLoop loop;
    // A negative value means that no notice has come since the last reset. The handler stores the
    // time before it quits the loop, so after exec() the sign tells a notice from a timeout.
    double seenAt = -1;
    QObject::connect(&notifier, &chat::ShareNotifier::changed, &loop, [&] {
        seenAt = now();
        loop.quit();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit); // the first request reaches the server
    loop.exec();
    QList<double> times;
    int lost = 0;
    for (int i = 0; i < samples; ++i) {
        // The sleep blocks this thread's event loop, so a notice arriving meanwhile waits in the
        // queue until processEvents() below delivers it.
        QThread::msleep(QRandomGenerator::global()->bounded(20, 520));
        seenAt = -1;
        QCoreApplication::processEvents(); // a late notice of the last one is not this one's
        // Reset again because the events just processed may have run the handler. Its quit() does
        // no harm here: the loop isn't running, and the next exec() starts afresh.
        seenAt = -1;
        const double start = now();
        file.write("x\n");
        // One timer per sample, destroyed at the end of the pass. A shared singleShot of 5 s would
        // outlive a quick sample and cut a later one short.
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(5000);
        // Returns at the first notice or after 5 s, whichever comes first.
        loop.exec();
        if (seenAt < 0)
            ++lost;
        else
            times << seenAt - start;
    }
    return printSamples(times, lost, "no-notice");
}

// Declared ahead because runAcrossBench uses it before its definition; the unnamed namespace
// reopened below is the same one within this source file.
void printAcross(const QList<Fields> &found, const QString &conditions);

} // namespace

// Runs a single measurement and returns its exit status. The application object serves the event
// loop in notices() and the directory lookup in delivery().
int runAcrossStep(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program name and the switch in front of the mode: "czatowik-bench --across
    // delivery A B 30" leaves four arguments, which is why the sizes below count the mode itself.
    // With no mode given, value(0) is an empty string and the usage text follows.
    const QStringList args = app.arguments().mid(2);
    const QString mode = args.value(0);
    if (mode == QLatin1String("delivery") && args.size() == 4)
        return delivery(args.at(1), args.at(2), args.at(3).toInt());
    if (mode == QLatin1String("notices") && args.size() == 4)
        return notices(args.at(1), args.at(2), args.at(3).toInt());
    if (mode == QLatin1String("writelog") && args.size() == 3) {
        const LogFacts facts = writeLog(args.at(1), args.at(2).toInt());
        std::printf("RESULT bytes=%lld\n", facts.bytes);
        return 0;
    }
    std::fprintf(stderr, "czatowik-bench --across: delivery WRITER_DIR READER_DIR LINES | notices WRITER_DIR "
                         "WATCHED_DIR COUNT | writelog PATH LINES\n");
    return 64;
}

// Blocks until the guest has finished, then prints Markdown on stdout. Nothing is returned: a run
// that could not be made is reported in the output in place of the tables.
void runAcrossBench(bool quick)
{
    // CZATOWIK_ACROSS_RESULTS names the results of an earlier run to print again, without a boot.
    const QString earlier = qEnvironmentVariable("CZATOWIK_ACROSS_RESULTS");
    if (!earlier.isEmpty()) {
        printAcross(results(earlier), QStringLiteral("Printed again from %1. ").arg(QFileInfo(earlier).fileName()));
        return;
    }
    // Both directories are fixed at compile time, so the bench depends on the source and build
    // trees staying where they were.
    const QString script = QStringLiteral(CZATOWIK_SOURCE_DIR "/tests/realshares/run.sh");
    const QString build = QStringLiteral(CZATOWIK_BUILD_DIR);
    const QString guest = QStringLiteral(CZATOWIK_SOURCE_DIR "/tests/realshares/across.sh");
    QProcess run;
    // Starts from the caller's environment, so settings made there reach the script. The share
    // list and the timeout are filled in only when absent; the guest script is replaced whatever
    // the caller had set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CZATOWIK_REALSHARES_GUEST"), guest);
    if (!env.contains(QStringLiteral("CZATOWIK_REALSHARES")))
        env.insert(QStringLiteral("CZATOWIK_REALSHARES"), QStringLiteral("smb nfs4 nfs3"));
    if (!env.contains(QStringLiteral("CZATOWIK_REALSHARES_TIMEOUT")))
        env.insert(QStringLiteral("CZATOWIK_REALSHARES_TIMEOUT"), QStringLiteral("3600"));
    // The guest sees only its kernel's command line.
    env.insert(QStringLiteral("CZATOWIK_REALSHARES_ARGS"),
               QStringLiteral("czat.lines=%1 czat.seconds=%2 czat.joinlines=%3")
                   .arg(env.value(QStringLiteral("CZATOWIK_ACROSS_LINES"), quick ? QStringLiteral("30") : QStringLiteral("100")),
                        env.value(QStringLiteral("CZATOWIK_ACROSS_SECONDS"), quick ? QStringLiteral("10") : QStringLiteral("20")),
                        env.value(QStringLiteral("CZATOWIK_ACROSS_JOIN_LINES"), quick ? QStringLiteral("100000") : QStringLiteral("1000000"))));
    run.setProcessEnvironment(env);
    // Error messages are merged with ordinary output, so that the text quoted after an
    // unsuccessful run contains the reason too.
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Progress goes to stderr, keeping stdout for the report alone.
    std::fprintf(stderr, "across: booting the real-share tier (%s)\n",
                 qPrintable(env.value(QStringLiteral("CZATOWIK_REALSHARES"))));
    const QString loadBefore = QString::fromLatin1(
        [] { QFile f(QStringLiteral("/proc/loadavg")); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }()
            .trimmed());
    const double started = now();
    run.start(QStringLiteral("bash"), {script, build});
    // The -1 lifts QProcess's default limit of 30 s, which a boot and its measurements would
    // exceed.
    run.waitForFinished(-1);
    const QByteArray output = run.readAll();
    const QString loadAfter = QString::fromLatin1(
        [] { QFile f(QStringLiteral("/proc/loadavg")); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }()
            .trimmed());
    // 77 is the customary exit status of a skipped test. Other non-zero statuses go on to the
    // results file, so measurements finished before a failure can still be shown.
    if (run.exitCode() == 77 || run.exitStatus() != QProcess::NormalExit) {
        std::printf("**Across machines: not measured.** %s\n\n", output.trimmed().constData());
        return;
    }
    const QList<Fields> found = results(build + QStringLiteral("/realshares/out/across.txt"));
    if (found.isEmpty()) {
        std::printf("**Across machines: no results.** The tier said:\n\n```\n%s\n```\n\n", output.trimmed().constData());
        return;
    }
    // The first three words of /proc/loadavg are the averages: "0.52 0.58 0.59 1/467 12345" is cut
    // to "0.52 0.58 0.59". The text ends in a space because the guest's note is appended to it.
    printAcross(found, QStringLiteral("One boot of the tier (QEMU, %1 s wall); host load average before %2, after %3. ")
                           .arg(qRound(now() - started))
                           .arg(loadBefore.section(QLatin1Char(' '), 0, 2), loadAfter.section(QLatin1Char(' '), 0, 2)));
}

namespace {

// Goes over the results several times, so the guest's description and the local baseline are known
// whatever their place in the file. Table rows keep the file's order.
void printAcross(const QList<Fields> &found, const QString &conditions)
{
    QString guestNote;
    for (const Fields &f : found) {
        if (f.value(QStringLiteral("kind")) == QLatin1String("guest"))
            guestNote = QStringLiteral("Guest: kernel %1, %2 CPUs.").arg(f.value(QStringLiteral("kernel")), f.value(QStringLiteral("cpus")));
    }

    // The headers fix the column order; each row appended further down must have the same number
    // of cells in the same order.
    Table delivery;
    delivery.title = QStringLiteral("Delivery between machines: a line written by a terminal peer on one mount until a "
                                    "peer on the other machine's mount prints it, at random points of the one-second polling period");
    delivery.header = {QStringLiteral("share"), QStringLiteral("how"), QStringLiteral("median"), QStringLiteral("p90"),
                       QStringLiteral("worst"), QStringLiteral("lines"), QStringLiteral("lost"), QStringLiteral("guest load")};
    Table cost;
    cost.title = QStringLiteral("What copies cost the file server: operations a second from the server's own counters "
                                "(nfsd's, Samba's profile), per copy in brackets");
    cost.header = {QStringLiteral("share"), QStringLiteral("copies"), QStringLiteral("chat"), QStringLiteral("requests/s"),
                   QStringLiteral("operations/s"), QStringLiteral("most asked (per second)"), QStringLiteral("guest load")};
    Table join;
    join.title = QStringLiteral("The window's join of a long log, from the OK click until the last line is in view "
                                "(history off), over NFSv4.2 against the guest's local disk");
    join.header = {QStringLiteral("where"), QStringLiteral("lines"), QStringLiteral("log size"),
                   QStringLiteral("OK → last line"), QStringLiteral("CPU"), QStringLiteral("against local"),
                   QStringLiteral("guest load")};
    // Found in a pass of its own because remote joins may precede the local one. Zero stands for
    // no baseline and turns the comparison into a dash; with 2 s locally, a join of 3 s shows as
    // "1.50×".
    double localJoin = 0;
    for (const Fields &f : found) {
        if (f.value(QStringLiteral("kind")) == QLatin1String("join") && f.value(QStringLiteral("where")) == QLatin1String("local"))
            localJoin = f.value(QStringLiteral("seconds")).toDouble();
    }
    for (const Fields &f : found) {
        const QString kind = f.value(QStringLiteral("kind"));
        const QString fs = fsName(f.value(QStringLiteral("fs")));
        if (kind == QLatin1String("delivery")) {
            const QString mode = f.value(QStringLiteral("mode"));
            // Modes other than "push" and "notice" count as polling, worded by share: on SMB the
            // notices were switched off, on NFS there are none to switch off.
            const QString how = mode == QLatin1String("push") ? QStringLiteral("server's notices + polling")
                                : mode == QLatin1String("notice") ? QStringLiteral("the server's notice alone, no poll (`ShareNotifier`)")
                                : f.value(QStringLiteral("fs")) == QLatin1String("smb")
                                    ? QStringLiteral("polling alone (`CZATOWIK_NO_PUSH=1`)")
                                    : QStringLiteral("polling (no notices on NFS)");
            // The reason takes the median's cell and three empty cells follow, so that the lost
            // count and the load stay under their headings.
            if (f.contains(QStringLiteral("failed")))
                delivery.rows << QStringList{fs, how, QStringLiteral("failed: ") + f.value(QStringLiteral("failed")),
                                             QString(), QString(), QString(), f.value(QStringLiteral("lost")),
                                             f.value(QStringLiteral("load"))};
            else
                delivery.rows << QStringList{fs, how, seconds(f, "median"), seconds(f, "p90"), seconds(f, "worst"),
                                             f.value(QStringLiteral("n")), f.value(QStringLiteral("lost")),
                                             f.value(QStringLiteral("load"))};
        } else if (kind == QLatin1String("cost")) {
            // Per copy that the registry listed: on a share where some failed to join, fewer ran.
            const int started = f.value(QStringLiteral("copies")).toInt();
            // Results without a "joined" key are taken to mean that every started copy joined.
            const int copies = f.contains(QStringLiteral("joined")) ? f.value(QStringLiteral("joined")).toInt() : started;
            const double secs = f.value(QStringLiteral("secs")).toDouble();
            // The counters are totals over the measured time. 600 requests in 20 s by 3 copies
            // give "30.0 (10.00)"; with no copies there is nothing to divide by, and the plain
            // rate is shown with two decimals.
            const auto rate = [&](const QString &key) {
                const double perSecond = f.value(key).toDouble() / secs;
                return copies > 0 ? QStringLiteral("%1 (%2)").arg(perSecond, 0, 'f', 1).arg(perSecond / copies, 0, 'f', 2)
                                  : QStringLiteral("%1").arg(perSecond, 0, 'f', 2);
            };
            // The value is a comma-separated list of name:total pairs. Over 20 s, "a:100,b:40"
            // becomes "a 5.0" and "b 2.0".
            QStringList top;
            for (const QString &item : f.value(QStringLiteral("top")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString name = item.section(QLatin1Char(':'), 0, 0);
                top << QStringLiteral("%1 %2").arg(name).arg(item.section(QLatin1Char(':'), 1).toDouble() / secs, 0, 'f', 1);
            }
            const QString mode = f.value(QStringLiteral("mode")) == QLatin1String("poll") && f.value(QStringLiteral("fs")) == QLatin1String("smb")
                                     ? QStringLiteral(", polling alone")
                                     : f.value(QStringLiteral("mode")) == QLatin1String("push") ? QStringLiteral(", with notices") : QString();
            // Copies on one machine share its client's caches; users' copies each have their own.
            const int machines = f.value(QStringLiteral("machines")).toInt();
            // With 4 started and 3 joined this begins "3 (of 4 started)". Machines are compared
            // with the number started, not joined: 4 give ", a machine each", 2 give " on 2
            // machines". A single copy gets no such addition.
            QString count = copies == started ? QString::number(copies) : QStringLiteral("%1 (of %2 started)").arg(copies).arg(started);
            if (started > 1 && machines == started)
                count += QStringLiteral(", a machine each");
            else if (started > 1 && machines > 0)
                count += QStringLiteral(" on %1 machines").arg(machines);
            // A run with no copies started is the server's own background load, against which the
            // other rows can be read.
            cost.rows << QStringList{fs + mode, started == 0 ? QStringLiteral("none (server alone)") : count,
                                     f.value(QStringLiteral("phase")) == QLatin1String("talk") ? QStringLiteral("a line a second")
                                                                                              : QStringLiteral("idle"),
                                     rate(QStringLiteral("requests")), rate(QStringLiteral("ops")), top.join(QStringLiteral(", ")),
                                     f.value(QStringLiteral("load"))};
        } else if (kind == QLatin1String("join")) {
            const double s = f.value(QStringLiteral("seconds")).toDouble();
            join.rows << QStringList{f.value(QStringLiteral("where")) == QLatin1String("local") ? QStringLiteral("local disk (tmpfs)")
                                                                                                : fsName(f.value(QStringLiteral("where"))),
                                     formatCount(f.value(QStringLiteral("lines")).toLongLong()),
                                     formatMB(f.value(QStringLiteral("bytes")).toDouble()), formatDuration(s),
                                     seconds(f, "cpu"),
                                     localJoin > 0 ? QStringLiteral("%1×").arg(s / localJoin, 0, 'f', 2) : QStringLiteral("—"),
                                     f.value(QStringLiteral("load"))};
        }
    }
    // The conditions are repeated under each table so that one can be quoted alone. A table
    // without rows is left out, as when a run covered no joins.
    for (Table *t : {&delivery, &cost, &join}) {
        t->notes << conditions + guestNote;
        if (!t->rows.isEmpty())
            t->print();
    }
    // Checks are not measurements, so they follow the tables as list items.
    for (const Fields &f : found) {
        if (f.value(QStringLiteral("kind")) == QLatin1String("check"))
            std::printf("- %s: %s\n", qPrintable(f.value(QStringLiteral("what"))), qPrintable(f.value(QStringLiteral("result"))));
    }
    // Redirected output is buffered; flushing hands the finished report over now instead of at
    // exit.
    std::fflush(stdout);
}

} // namespace

} // namespace bench
