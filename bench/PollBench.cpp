#include "bench/PollBench.h"

#include "bench/BenchUtil.h"
#include "store/ChatLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace bench {
namespace {

// The design we replaced: read the whole log every poll and compare each line with the line
// shown at the same index. Lives only here, as the baseline.
class FullRereadPoller {
public:
    explicit FullRereadPoller(QString path) : m_path(std::move(path)) {}
    int poll()
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray all = f.readAll();
        qsizetype consumed = 0;
        const QList<QByteArray> lines = store::splitLogLines(all, true, &consumed);
        int added = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray shown = i < m_shown.size() ? m_shown[i] : QByteArray();
            if (shown != lines[i]) {
                m_shown.append(lines[i]);
                ++added;
            }
        }
        return added;
    }

private:
    QString m_path;
    QList<QByteArray> m_shown;
};

void appendLine(const QString &path, int i)
{
    store::ChatLog(path).append(messageLine(i));
}

// Median seconds per call of `poll` over `repeats` calls, each after `before` (untimed). The
// median, since a shared machine adds the odd long pause that says nothing about the code.
double timeEach(int repeats, const std::function<void()> &before, const std::function<void()> &poll)
{
    QList<double> times;
    times.reserve(repeats);
    for (int r = 0; r < repeats; ++r) {
        before();
        QElapsedTimer t;
        t.start();
        poll();
        times << double(t.nsecsElapsed()) / 1e9;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

void runPollBench(const QList<int> &sizes)
{
    Table table;
    table.header = {QStringLiteral("log lines"), QStringLiteral("log size"),
                    QStringLiteral("idle poll: ours"), QStringLiteral("idle poll: full re-read"),
                    QStringLiteral("ratio"), QStringLiteral("1 new line: ours"),
                    QStringLiteral("1 new line: full re-read"), QStringLiteral("ratio")};
    for (const int n : sizes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Cache.ch"));
        const qint64 size = writeLog(path, n);
        int next = n;

        store::LogReader ours(path);
        ours.poll(); // the join's first read, not measured here
        FullRereadPoller baseline(path);
        baseline.poll();

        const int rereadRepeats = n >= 1000000 ? 3 : (n >= 100000 ? 10 : 50);
        const auto nothing = [] {};
        const double oursIdle = timeEach(20000, nothing, [&] { ours.poll(); });
        const double baseIdle = timeEach(rereadRepeats, nothing, [&] { baseline.poll(); });

        // One new line before each poll; both pollers see the same log.
        const double oursNew = timeEach(2000, [&] { appendLine(path, next++); }, [&] { ours.poll(); });
        baseline.poll();
        const double baseNew = timeEach(rereadRepeats, [&] { appendLine(path, next++); }, [&] { baseline.poll(); });

        table.rows << QStringList{QString::number(n), QStringLiteral("%1 MB").arg(double(size) / 1e6, 0, 'f', 1),
                                  formatDuration(oursIdle), formatDuration(baseIdle),
                                  QStringLiteral("%1×").arg(baseIdle / oursIdle, 0, 'f', 0),
                                  formatDuration(oursNew), formatDuration(baseNew),
                                  QStringLiteral("%1×").arg(baseNew / oursNew, 0, 'f', 0)};
    }
    std::printf("Cost of one log poll\n\n");
    table.print();
}

} // namespace bench
