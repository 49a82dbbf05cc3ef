#include "bench/GuiBench.h"

#include "app/Startup.h"
#include "app/kodMainForm.h"
#include "bench/BenchUtil.h"
#include "forms/kodSet.h"
#include "widgets/ConversationView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace bench {
namespace {

// Runs the benchmark binary as a child in `mode` and returns its "key=value" result fields.
QHash<QString, QString> runChild(const QString &benchPath, const QStringList &args)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(benchPath, QStringList{QStringLiteral("--child")} + args);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        qFatal("benchmark child %s failed", qPrintable(args.join(QLatin1Char(' '))));
    QHash<QString, QString> result;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        for (const QByteArray &field : line.mid(7).split(' ')) {
            const qsizetype eq = field.indexOf('=');
            if (eq > 0)
                result.insert(QString::fromUtf8(field.left(eq)), QString::fromUtf8(field.mid(eq + 1)));
        }
    }
    return result;
}

// Joins `dir` with the real windows, then waits until the view holds `expectedLines` lines.
// Returns the seconds from the end of the join to the last line in the view.
double joinAndWaitForView(const QString &dir, int expectedLines)
{
    fmSet->Edit1->setText(dir);
    fmSet->Edit2->setText(QStringLiteral("pomiar"));
    fmSet->Button2Click();
    if (!fmSet->LoggedIn())
        qFatal("the benchmark copy could not join");
    QElapsedTimer t;
    t.start();
    QDeadlineTimer deadline(600000);
    while (MainForm->Dialog->lineCount() < expectedLines && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return double(t.nsecsElapsed()) / 1e9;
}

// Someone else's junk after the registry's own lines, as a stranger in the folder could add.
void inflateRegistry(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return;
    const QByteArray line = "x=" + QByteArray(98, 'y') + "\r\n";
    file.write("[Smieci]\r\n");
    while (file.size() < size)
        file.write(line);
}

} // namespace

int runGuiChild(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true); // keep the user's settings out of it
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    const QString mode = args.value(0);
    const QString dir = args.value(1);
    const int n = args.value(2).toInt();
    Startup startup;
    if (mode == QLatin1String("join")) {
        const double seconds = joinAndWaitForView(dir, n + 4);
        std::printf("RESULT seconds=%f peak_kib=%ld\n", seconds, peakRssKiB());
    } else if (mode == QLatin1String("idle")) {
        joinAndWaitForView(dir, 1000 + 4);
        if (args.value(3) == QLatin1String("big-registry"))
            inflateRegistry(QDir(dir).filePath(QStringLiteral("Set.usr")), 100'000'000);
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(n * 1000, &app, &QCoreApplication::quit);
        app.exec();
        std::printf("RESULT cpu=%f wall=%f\n", cpuSeconds() - cpuBefore, double(wall.nsecsElapsed()) / 1e9);
    } else {
        return 2;
    }
    std::fflush(stdout);
    MainForm->close(); // leaves the chat like a user closing the window
    return 0;
}

void runJoinBench(const QString &benchPath, const QList<int> &sizes)
{
    QTemporaryDir emptyDir(shortTempTemplate());
    writeLog(QDir(emptyDir.path()).filePath(QStringLiteral("Cache.ch")), 0);
    const long emptyKiB = runChild(benchPath, {QStringLiteral("join"), emptyDir.path(), QStringLiteral("0")})
                              .value(QStringLiteral("peak_kib")).toLong();
    Table table;
    table.header = {QStringLiteral("joining a conversation of"), QStringLiteral("log size"),
                    QStringLiteral("joined → last line in view"), QStringLiteral("peak memory"),
                    QStringLiteral("empty footprint + 4 × log")};
    for (const int n : sizes) {
        QTemporaryDir dir(shortTempTemplate());
        const qint64 size = writeLog(QDir(dir.path()).filePath(QStringLiteral("Cache.ch")), n);
        const auto r = runChild(benchPath, {QStringLiteral("join"), dir.path(), QString::number(n)});
        table.rows << QStringList{QStringLiteral("%1 lines").arg(n),
                                  QStringLiteral("%1 MB").arg(double(size) / 1e6, 0, 'f', 1),
                                  formatDuration(r.value(QStringLiteral("seconds")).toDouble()),
                                  QStringLiteral("%1 MB").arg(r.value(QStringLiteral("peak_kib")).toDouble() / 1024, 0, 'f', 0),
                                  QStringLiteral("%1 MB").arg((double(emptyKiB) * 1024 + 4.0 * double(size)) / 1048576, 0, 'f', 0)};
    }
    std::printf("Joining a long conversation (the program's windows, offscreen; empty footprint %.0f MB)\n\n",
                double(emptyKiB) / 1024);
    table.print();
}

void runIdleBench(const QString &benchPath, int seconds)
{
    Table table;
    table.header = {QStringLiteral("joined idle copy"), QStringLiteral("CPU time"), QStringLiteral("share of one core")};
    for (const QString &registry : {QStringLiteral("small-registry"), QStringLiteral("big-registry")}) {
        QTemporaryDir dir(shortTempTemplate());
        writeLog(QDir(dir.path()).filePath(QStringLiteral("Cache.ch")), 1000);
        const auto r = runChild(benchPath, {QStringLiteral("idle"), dir.path(), QString::number(seconds), registry});
        const double cpu = r.value(QStringLiteral("cpu")).toDouble();
        const double wall = r.value(QStringLiteral("wall")).toDouble();
        const QString what = registry == QLatin1String("big-registry") ? QStringLiteral(", 100 MB registry")
                                                                       : QString();
        table.rows << QStringList{QStringLiteral("over %1 s%2").arg(wall, 0, 'f', 0).arg(what), formatDuration(cpu),
                                  QStringLiteral("%1 %").arg(100.0 * cpu / wall, 0, 'f', 3)};
    }
    std::printf("Idle cost\n\n");
    table.print();
}

} // namespace bench
