#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <signal.h>

// How long a peer may take to start and join, even on a loaded machine.
constexpr int PeerJoinTimeoutMs = 15000;

inline QString cliPath()
{
    return qEnvironmentVariable("CZATOWIK_BIN_DIR", QStringLiteral(CZATOWIK_BIN_DIR)) + QStringLiteral("/czatowik-cli");
}

// One running czatowik-cli (DIR NICK and options), with what it printed so far.
class Peer {
public:
    explicit Peer(const QStringList &arguments,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { collect(); });
        m_process.start(cliPath(), arguments);
    }
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_process; }
    const QStringList &lines()
    {
        collect();
        return m_lines;
    }
    QString errors()
    {
        m_errors += m_process.readAllStandardError();
        return QString::fromUtf8(m_errors);
    }
    void send(const QString &text) { m_process.write(text.toUtf8() + '\n'); }
    void endInput() { m_process.closeWriteChannel(); }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // Waits for the end; true when the program ended by itself with `code`.
    bool finishedWith(int code)
    {
        if (!m_process.waitForFinished(PeerJoinTimeoutMs))
            return false;
        collect();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == code;
    }

private:
    void collect()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype start = 0;
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
            m_lines.append(QString::fromUtf8(m_pending.mid(start, end - start)));
            start = end + 1;
        }
        m_pending.remove(0, start);
    }

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    QByteArray m_errors;
};
