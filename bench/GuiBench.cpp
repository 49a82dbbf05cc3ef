/*
 * Measures the real windows by starting the benchmark binary again as a child process and reading
 * back the figures it prints. The parent's functions prepare a chat folder, pass a mode to
 * runChild and turn the returned fields into a table. In the child, runGuiChild redirects the
 * settings, builds the windows and operates their controls, with joinAndWaitForView as the first
 * step of each mode. The two sides share nothing but the argument list and the "RESULT" line, so
 * argument order and key names must match in both. A new process per run also keeps one run's peak
 * memory out of the next.
 */
#include "bench/GuiBench.h"

#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "app/Startup.h"
#include "bench/BenchUtil.h"
#include "bench/LogFiles.h"
#include "forms/kodSet.h"
#include "store/Cp1250.h"
#include "widgets/ConversationView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace bench {
namespace {

// Runs the benchmark binary as a child with `args` and returns its "key=value" result fields.
QHash<QString, QString> runChild(const QString &benchPath, const QStringList &args)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the windows exist and paint without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Standard error passes straight through to the terminal, while standard output stays captured
    // for the result line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(benchPath, QStringList{QStringLiteral("--child")} + args);
    // -1 waits without a time limit. An unknown mode makes the child return 2, which ends the
    // benchmark here instead of filling a table with zeros.
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        qFatal("benchmark child %s failed", qPrintable(args.join(QLatin1Char(' '))));
    QHash<QString, QString> result;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        // mid(7) drops "RESULT " with its space. "cpu=0.5" then has its '=' at index 3 and is
        // stored as cpu and 0.5; a field with no key before the '=' is skipped.
        for (const QByteArray &field : line.mid(7).split(' ')) {
            const qsizetype eq = field.indexOf('=');
            if (eq > 0)
                result.insert(QString::fromUtf8(field.left(eq)), QString::fromUtf8(field.mid(eq + 1)));
        }
    }
    return result;
}

// Times in seconds. `screenful` does not exceed `seconds`, and `cpu` less `windowCpu` is about
// what the other threads used.
struct JoinCost {
    double seconds = 0;   // from the OK click to the last line in the view
    double screenful = 0; // from the OK click to the log's last line at the view's end
    double cpu = 0;
    double windowCpu = 0; // of the window's thread alone
};

// A control of a window, found by its object name.
template <typename T>
T *control(const QObject *window, const char *name)
{
    // Both the type and the object name must match, at any depth below the window. A renamed
    // control stops the run, so callers need no null check.
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("the window has no control %s", name);
    return found;
}

// Covers the calling thread alone, so the two readings of a difference must be taken on the same
// thread. 2 s and 500,000,000 ns give 2.5.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The log's last line as the view shows it.
QString lastLogLine(const QString &logPath)
{
    // At most 4096 bytes are read from the end, so the cost does not grow with the log. The last
    // line has to fit in them.
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(std::max<qint64>(0, log.size() - 4096)))
        return {};
    QByteArray end = log.readAll();
    while (end.endsWith('\n') || end.endsWith('\r'))
        end.chop(1);
    // With no line break left in the tail, lastIndexOf gives -1 and the text is taken from 0.
    // Decoding makes it comparable with the text in the view.
    return store::cp1250::decode(end.mid(end.lastIndexOf('\n') + 1));
}

// Clicks OK in the settings window, as a user does, then waits until the view holds
// `expectedLines` lines. The 500 ms pause and the registry work are part of what is timed.
JoinCost joinAndWaitForView(MainWindow *window, TfmSet *settings, const QString &dir, int expectedLines)
{
    control<QLineEdit>(settings, "folderField")->setText(dir);
    control<QLineEdit>(settings, "nickField")->setText(QStringLiteral("pomiar"));
    // The counters are read after the fields are filled in, so that only the click and what
    // follows it are measured.
    const double cpuBefore = cpuSeconds();
    const double windowCpuBefore = threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    control<QPushButton>(settings, "joinButton")->click();
    // The join runs on the chat object's thread; the window goes on meanwhile.
    while (settings->joining())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!settings->loggedIn())
        qFatal("the benchmark copy could not join");
    // Looked up after the join has succeeded; a failed join ends the child above, since its times
    // would mean nothing.
    const ConversationView *view = control<ConversationView>(window, "conversationView");
    const QString last = lastLogLine(QDir(dir).filePath(QStringLiteral("Cache.ch")));
    double screenful = -1;
    QDeadlineTimer deadline(1800000);
    while (view->lineCount() < expectedLines && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The log's last line can stand at the end of the view while earlier lines are still
        // missing. The first such moment is kept, and the loop goes on until the line count is
        // reached.
        if (screenful < 0 && view->line(view->lineCount() - 1) == last)
            screenful = double(t.nsecsElapsed()) / 1e9;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // If the last line was not noticed before the loop ended, the screenful counts as having come
    // with the whole conversation.
    return {seconds, screenful < 0 ? seconds : screenful, cpuSeconds() - cpuBefore,
            threadCpuSeconds() - windowCpuBefore};
}

// Someone else's junk after the registry's own lines, as a stranger in the folder could add.
void inflateRegistry(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return;
    // 2 + 98 + 2 = 102 bytes a line, so the file ends at most 101 bytes over `size`.
    const QByteArray line = "x=" + QByteArray(98, 'y') + "\r\n";
    file.write("[Smieci]\r\n");
    while (file.size() < size)
        file.write(line);
}

} // namespace

// Expects the program name, "--child", the mode, the folder, a number and an optional fourth word.
// The number is the line count for join, the seconds for idle and the count of sends for send.
// Returns 0 after a measurement and 2 for an unknown mode.
int runGuiChild(int argc, char **argv)
{
    // The user's settings and history stay out of it: both go to a folder of the run's own.
    QStandardPaths::setTestModeEnabled(true);
    // Declared before the application and the windows, so it is destroyed after them and its
    // folder outlasts their use of it.
    const QTemporaryDir home(shortTempTemplate());
    // Has to come before the first QSettings object, which would otherwise take the user's own
    // path.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    // Drops the program name and "--child". Missing arguments read as empty strings below, and as
    // 0 for the number.
    const QStringList args = app.arguments().mid(2);
    const QString mode = args.value(0);
    const QString dir = args.value(1);
    const int n = args.value(2).toInt();
    // History stays on unless it is refused by name: the idle mode passes a registry word here and
    // the send mode passes nothing.
    const bool historyOn = args.value(3) != QLatin1String("history-off");
    // The temporary object writes the value out when it is destroyed at the end of this statement,
    // before Startup is constructed.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Czatowik"), QStringLiteral("czatowik"))
        .setValue(QStringLiteral("History/Enabled"), historyOn);
    Startup startup;
    MainWindow *const window = &startup.mainWindow();
    TfmSet *const settings = &startup.settingsWindow();
    if (mode == QLatin1String("join")) {
        QElapsedTimer sinceOk;
        sinceOk.start();
        // The view is expected to hold 4 lines more than the log: 1000 lines in the file mean
        // waiting for 1004.
        const JoinCost cost = joinAndWaitForView(window, settings, dir, n + 4);
        // The history is written behind the window's back: when it holds the last line, too.
        QDeadlineTimer deadline(1800000);
        while (!startup.waitForHistory() && !deadline.hasExpired())
            QCoreApplication::processEvents(); // lines held for the earlier ones go on
        const double kept = double(sinceOk.nsecsElapsed()) / 1e9;
        std::printf("RESULT seconds=%f screenful=%f cpu=%f window_cpu=%f peak_kib=%ld kept=%f\n", cost.seconds,
                    cost.screenful, cost.cpu, cost.windowCpu, peakRssKiB(), kept);
    } else if (mode == QLatin1String("idle")) {
        // The 1000 must equal the number of lines runIdleBench writes into the log.
        joinAndWaitForView(window, settings, dir, 1000 + 4);
        if (args.value(3) == QLatin1String("big-registry"))
            inflateRegistry(QDir(dir).filePath(QStringLiteral("Set.usr")), 100'000'000);
        // Read after the join and after the registry has been enlarged, so neither of those is
        // charged to the idle time.
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(n * 1000, &app, &QCoreApplication::quit);
        app.exec();
        std::printf("RESULT cpu=%f wall=%f\n", cpuSeconds() - cpuBefore, double(wall.nsecsElapsed()) / 1e9);
    } else if (mode == QLatin1String("send")) {
        joinAndWaitForView(window, settings, dir, 4);
        window->show(); // painted as on a desktop, offscreen
        QCoreApplication::processEvents();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        auto *const field = control<QLineEdit>(window, "messageField");
        auto *const button = control<QPushButton>(window, "sendButton");
        for (int i = 0; i < n; ++i) {
            field->setText(QStringLiteral("wiadomość %1").arg(i));
            button->click();
            // Written on the chat object's thread, then animated on timer ticks: a send ends
            // when the window says so.
            while (window->composer().sending())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Both figures are divided by the number of sends: 20 sends in 30 s of wall time print
        // 1.5.
        std::printf("RESULT cpu=%f wall=%f\n", (cpuSeconds() - cpuBefore) / n, double(wall.nsecsElapsed()) / 1e9 / n);
    } else {
        return 2;
    }
    // Standard output is a pipe here and therefore buffered; flushing puts the result out before
    // the window starts to close.
    std::fflush(stdout);
    window->close(); // leaves the chat like a user closing the window
    return 0;
}

void runJoinBench(const QString &benchPath, LogFiles &logs, const QList<int> &sizes)
{
    QTemporaryDir emptyDir(shortTempTemplate());
    writeLog(QDir(emptyDir.path()).filePath(QStringLiteral("Cache.ch")), 0);
    // An empty log gives the footprint of the program itself, the base of the memory limit in each
    // row.
    const long emptyKiB = runChild(benchPath, {QStringLiteral("join"), emptyDir.path(), QStringLiteral("0")})
                              .value(QStringLiteral("peak_kib"))
                              .toLong();
    const double emptyBytes = double(emptyKiB) * 1024;
    Table table;
    table.title = QStringLiteral("Joining a conversation in the window (real windows, offscreen; "
                                 "from the OK click, 500 ms pause included; empty footprint %1)")
                      .arg(formatMB(emptyBytes));
    table.header = {QStringLiteral("lines"),
                    QStringLiteral("history"),
                    QStringLiteral("log size"),
                    QStringLiteral("OK → last screenful in view"),
                    QStringLiteral("OK → whole conversation in view"),
                    QStringLiteral("CPU"),
                    QStringLiteral("window's thread CPU"),
                    QStringLiteral("per million lines (wall, CPU)"),
                    QStringLiteral("peak memory"),
                    QStringLiteral("limit: footprint + 1.3 × log"),
                    QStringLiteral("OK → history on file")};
    // History on and off side by side, each copy with a history folder of its own.
    for (const int n : sizes) {
        // Asking for the log here also writes it on first use, ahead of the sync and the timed
        // runs.
        const qint64 size = logs.log(n).facts.bytes;
        ::sync(); // the log just written goes to disk now, not during the first copy's join
        for (const bool history : {true, false}) {
            // Kept in a variable so that the folder exists until the child has finished; the next
            // run gets another.
            const auto dir = logs.chatFolderWith(n);
            const auto r =
                runChild(benchPath, {QStringLiteral("join"), dir->path(), QString::number(n),
                                     history ? QStringLiteral("history-on") : QStringLiteral("history-off")});
            const double seconds = r.value(QStringLiteral("seconds")).toDouble();
            const double cpu = r.value(QStringLiteral("cpu")).toDouble();
            // The per-million figures scale linearly: 2 s for 500,000 lines gives 4 s. The limit
            // adds 1.3 times the log to the empty footprint, so 60 MB and a 40 MB log give 112 MB.
            table.rows << QStringList{
                formatCount(n),
                history ? QStringLiteral("on") : QStringLiteral("off"),
                formatMB(double(size)),
                formatDuration(r.value(QStringLiteral("screenful")).toDouble()),
                formatDuration(seconds),
                formatDuration(cpu),
                formatDuration(r.value(QStringLiteral("window_cpu")).toDouble()),
                QStringLiteral("%1, %2").arg(formatDuration(seconds * 1e6 / n), formatDuration(cpu * 1e6 / n)),
                formatMB(r.value(QStringLiteral("peak_kib")).toDouble() * 1024),
                formatMB(emptyBytes + 1.3 * double(size)),
                history ? formatDuration(r.value(QStringLiteral("kept")).toDouble()) : QStringLiteral("—")};
            std::fprintf(stderr, "join: %d lines, history %s, done\n", n, history ? "on" : "off");
        }
    }
    table.print();
}

void runIdleBench(const QString &benchPath, int seconds)
{
    Table table;
    table.title = QStringLiteral("Idle cost of a joined window");
    table.header = {QStringLiteral("joined idle copy"), QStringLiteral("CPU time"),
                    QStringLiteral("share of one core")};
    // The word chosen here travels to the child as its fourth argument, and the child does the
    // enlarging once it has joined.
    for (const QString &registry : {QStringLiteral("small-registry"), QStringLiteral("big-registry")}) {
        QTemporaryDir dir(shortTempTemplate());
        writeLog(QDir(dir.path()).filePath(QStringLiteral("Cache.ch")), 1000);
        const auto r = runChild(benchPath, {QStringLiteral("idle"), dir.path(), QString::number(seconds), registry});
        const double cpu = r.value(QStringLiteral("cpu")).toDouble();
        const double wall = r.value(QStringLiteral("wall")).toDouble();
        const QString what =
            registry == QLatin1String("big-registry") ? QStringLiteral(", 100 MB registry") : QString();
        // The share uses the wall time the child measured, not the seconds asked for: 0.03 s of
        // CPU over 60 s is 0.050 %.
        table.rows << QStringList{QStringLiteral("over %1 s%2").arg(wall, 0, 'f', 0).arg(what), formatDuration(cpu),
                                  QStringLiteral("%1 %").arg(100.0 * cpu / wall, 0, 'f', 3)};
    }
    table.print();
}

void runSendBench(const QString &benchPath, int sends)
{
    QTemporaryDir dir(shortTempTemplate());
    writeLog(QDir(dir.path()).filePath(QStringLiteral("Cache.ch")), 0);
    // The child has already divided by the number of sends, so its values go into the table as
    // they are.
    const auto r = runChild(benchPath, {QStringLiteral("send"), dir.path(), QString::number(sends)});
    Table table;
    table.title = QStringLiteral("One send in the window, its 101-step animation included (mean of %1)").arg(sends);
    table.header = {QStringLiteral("CPU per send"), QStringLiteral("wall per send")};
    table.rows << QStringList{formatDuration(r.value(QStringLiteral("cpu")).toDouble()),
                              formatDuration(r.value(QStringLiteral("wall")).toDouble())};
    table.print();
}

} // namespace bench
