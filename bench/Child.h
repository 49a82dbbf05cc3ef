#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace bench {

// A program run by the benchmark with its input on a pipe and its output on a pipe (or in a
// file), read with poll(2) so that several outputs are watched at once, to the microsecond.
class Child {
public:
    // `outputFile` empty: output to a pipe; otherwise written to that file.
    Child(const QString &program, const QStringList &args, const QStringList &extraEnv = {},
          const QString &outputFile = {});
    ~Child(); // ends the input, then waits for the exit (killing it after a while)
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    void write(const QByteArray &bytes);
    void closeInput();
    int waitForExit(int timeoutMs); // exit code, -1 when it had to be killed

    // Waits until each child shows its wanted line (trailing CR ignored); returns the time
    // (bench::now()) at which each was seen, -1 for those not seen before the timeout.
    static QList<double> waitForLines(const QList<Child *> &children, const QList<QByteArray> &wanted, int timeoutMs);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    QByteArray m_partial;
    bool m_exited = false;
    int m_status = 0;
};

} // namespace bench
