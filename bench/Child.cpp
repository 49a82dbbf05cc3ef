/*
 * Runs programs over pipes with fork and execve, and times the moment a wanted line appears in
 * their output. The parent keeps the write end of the input and, unless output goes to a file, the
 * read end of the output, which waitForLines drains. m_partial carries an unfinished line from one
 * read, or one call, to the next. The exit is collected once and then answered from m_status.
 */
#include "bench/Child.h"

#include "bench/BenchUtil.h"
#include "store/FileHandle.h"

#include <QByteArrayList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

Child::Child(const QString &program, const QStringList &args, const QStringList &extraEnv, const QString &outputFile)
{
    // O_CLOEXEC keeps these ends out of children started later; one holding a copy of the input's
    // write end would stop closeInput from giving end of file. The dup2 copies lose the flag and
    // survive execve.
    int in[2], out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || (outputFile.isEmpty() && ::pipe2(out, O_CLOEXEC) != 0))
        qFatal("pipe failed");
    int fileFd = -1;
    if (!outputFile.isEmpty()) {
        fileFd = ::open(outputFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fileFd < 0)
            qFatal("cannot create %s", qPrintable(outputFile));
    }
    // Everything the child needs is built before the fork.
    QByteArrayList argStore{program.toLocal8Bit()};
    for (const QString &a : args)
        argStore << a.toLocal8Bit();
    QByteArrayList envStore;
    for (char **e = environ; *e; ++e)
        envStore << QByteArray(*e);
    for (const QString &e : extraEnv)
        envStore << e.toLocal8Bit();
    // The pointers lead into the byte arrays, so both stores must stay alive and unchanged until
    // execve. The closing null ends the list, as execve requires.
    const auto pointersTo = [](QByteArrayList &strings) {
        std::vector<char *> pointers;
        for (QByteArray &s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers;
    };
    std::vector<char *> argv = pointersTo(argStore);
    std::vector<char *> envp = pointersTo(envStore);

    // The child only rewires its descriptors and calls execve, which searches no PATH: program
    // must be a path. Exit code 127 means it could not be run.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(fileFd >= 0 ? fileFd : out[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    m_in = in[1];
    if (fileFd >= 0) {
        ::close(fileFd);
    } else {
        ::close(out[1]);
        m_out = out[0];
    }
}

Child::~Child()
{
    closeInput();
    // Nothing reads the output here, so a child blocked on a full pipe is killed after 10 s.
    waitForExit(10000);
    if (m_out >= 0)
        ::close(m_out);
}

void Child::write(const QByteArray &bytes)
{
    if (!store::posix::writeAll(m_in, bytes.constData(), bytes.size()))
        qFatal("the child's input is closed");
}

void Child::closeInput()
{
    if (m_in >= 0)
        ::close(m_in);
    // Makes a second call harmless: the number may by then belong to another descriptor.
    m_in = -1;
}

int Child::waitForExit(int timeoutMs)
{
    // A process can be reaped only once, so later calls use the stored status. Death by a signal
    // also gives -1.
    if (m_exited)
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    const double deadline = now() + timeoutMs / 1000.0;
    while (now() < deadline) {
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_exited = true;
            return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
        }
        ::usleep(2000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &m_status, 0);
    m_exited = true;
    return -1;
}

QList<double> Child::waitForLines(const QList<Child *> &children, const QList<QByteArray> &wanted, int timeoutMs)
{
    QList<double> seen(children.size(), -1.0);
    const double deadline = now() + timeoutMs / 1000.0;
    auto missing = [&] { return std::count(seen.begin(), seen.end(), -1.0); };
    while (missing() > 0 && now() < deadline) {
        std::vector<pollfd> fds;
        // Maps poll slots back to children: with child 0 already seen, slots 0 and 1 stand for
        // children 1 and 2.
        QList<int> which;
        for (int i = 0; i < children.size(); ++i) {
            if (seen[i] < 0) {
                fds.push_back({children[i]->m_out, POLLIN, 0});
                which << i;
            }
        }
        // Rounded up, so 0.4 ms left waits 1 ms instead of spinning with a zero timeout.
        const int left = int((deadline - now()) * 1000) + 1;
        if (::poll(fds.data(), fds.size(), left) <= 0)
            continue;
        // Taken before reading, so parsing does not count; outputs ready in the same round share
        // this time.
        const double at = now();
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP)))
                continue;
            Child &c = *children[which[int(k)]];
            char buffer[65536];
            const ssize_t n = ::read(c.m_out, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            c.m_partial.append(buffer, n);
            qsizetype lf;
            // One read may hold several lines or part of one: "ab\r\ncd" yields "ab" and keeps
            // "cd". Complete lines are used up even when they do not match, so a later call cannot
            // find them.
            while ((lf = c.m_partial.indexOf('\n')) >= 0) {
                QByteArray line = c.m_partial.left(lf);
                c.m_partial.remove(0, lf + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line == wanted[which[int(k)]] && seen[which[int(k)]] < 0)
                    seen[which[int(k)]] = at;
            }
        }
    }
    return seen;
}

} // namespace bench
