#include "bench/PollBench.h"

#include "bench/BenchUtil.h"
#include "store/ChatLog.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

// The design that re-reads the whole log each poll and compares each line with the line shown
// at the same index, written as well as it can be: one reused read buffer, the shown lines in one
// buffer with offsets, compared in place. No allocation per line.
class FullReread {
public:
    FullReread(QByteArray path, bool statFirst) : m_path(std::move(path)), m_statFirst(statFirst) {}

    int poll()
    {
        if (m_statFirst) {
            // A log whose size, change time and inode stand still has nothing new.
            struct stat st {};
            if (::stat(m_path.constData(), &st) != 0)
                return -1;
            const Seen seen{st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
            if (seen == m_seen)
                return 0;
            m_seen = seen;
        }
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat st {};
        ::fstat(fd, &st);
        if (m_buffer.size() < st.st_size)
            m_buffer.resize(st.st_size * 2);
        qint64 size = 0;
        for (ssize_t n; (n = ::read(fd, m_buffer.data() + size, size_t(m_buffer.size() - size))) > 0;)
            size += n;
        ::close(fd);

        int added = 0;
        qsizetype index = 0;
        const char *p = m_buffer.constData();
        const char *const end = p + size;
        while (p < end) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *lineEnd = lf ? lf : end;
            const qsizetype length = (lineEnd > p && lineEnd[-1] == '\r') ? lineEnd - p - 1 : lineEnd - p;
            if (!shownEquals(index, p, length)) {
                m_shownStarts.append(m_shown.size());
                m_shown.append(p, length);
                ++added;
            }
            ++index;
            p = lf ? lf + 1 : end;
        }
        return added;
    }

private:
    struct Seen {
        ino_t ino = 0;
        off_t size = -1;
        time_t sec = 0;
        long nsec = 0;
        bool operator==(const Seen &) const = default;
    };

    bool shownEquals(qsizetype index, const char *line, qsizetype length) const
    {
        if (index >= m_shownStarts.size())
            return length == 0;
        const qsizetype start = m_shownStarts.at(index);
        const qsizetype stop = index + 1 < m_shownStarts.size() ? m_shownStarts.at(index + 1) : m_shown.size();
        return stop - start == length && std::memcmp(m_shown.constData() + start, line, size_t(length)) == 0;
    }

    QByteArray m_path;
    bool m_statFirst;
    Seen m_seen;
    QByteArray m_buffer;
    QByteArray m_shown;
    QList<qsizetype> m_shownStarts;
};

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
    return quantile(times, 0.5);
}

} // namespace

void runPollBench(const QList<int> &sizes)
{
    Table table;
    table.title = QStringLiteral("Cost of one log poll (median)");
    table.header = {QStringLiteral("log lines"),
                    QStringLiteral("log size"),
                    QStringLiteral("idle: ours"),
                    QStringLiteral("idle: full re-read"),
                    QStringLiteral("idle: stat, then re-read"),
                    QStringLiteral("1 new line: ours"),
                    QStringLiteral("1 new line: full re-read"),
                    QStringLiteral("1 new line: stat, then re-read")};
    table.notes << QStringLiteral(
        "\"Full re-read\" reads the whole log at every poll and compares each line with the line "
        "shown at the same index, with one reused buffer and no allocation per line; "
        "\"stat, then re-read\" does so only when the log's size or time changed.");
    LineMaker appended(99);
    for (const int n : sizes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Cache.ch"));
        const qint64 size = writeLog(path, n).bytes;

        store::LogReader ours(path);
        while (ours.poll().more) {
        } // the join's reading, not measured here
        FullReread plain(path.toLocal8Bit(), false);
        FullReread statted(path.toLocal8Bit(), true);
        plain.poll();
        statted.poll();

        const int rereads = n >= 1000000 ? 5 : (n >= 100000 ? 15 : 50);
        const auto nothing = [] {};
        const auto append = [&] { store::ChatLog(path).append(appended.next()); };
        const double oursIdle = timeEach(20000, nothing, [&] { ours.poll(); });
        const double plainIdle = timeEach(rereads, nothing, [&] { plain.poll(); });
        const double stattedIdle = timeEach(20000, nothing, [&] { statted.poll(); });
        // One new line before each poll; each poller catches up first, so all see the same log.
        const double oursNew = timeEach(2000, append, [&] { ours.poll(); });
        plain.poll();
        const double plainNew = timeEach(rereads, append, [&] { plain.poll(); });
        statted.poll();
        const double stattedNew = timeEach(rereads, append, [&] { statted.poll(); });

        table.rows << QStringList{formatCount(n),
                                  formatMB(double(size)),
                                  formatDuration(oursIdle),
                                  formatDuration(plainIdle),
                                  formatDuration(stattedIdle),
                                  formatDuration(oursNew),
                                  formatDuration(plainNew),
                                  formatDuration(stattedNew)};
        std::fprintf(stderr, "poll: %d lines done\n", n);
    }
    table.print();
}

} // namespace bench
