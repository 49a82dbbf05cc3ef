#pragma once

#include "chat/ChatSession.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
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
    // How it stands, for a failure's message: still running, or how it ended, and what it said.
    QString outcome()
    {
        const QString how = running() ? QStringLiteral("still running")
                            : m_process.exitStatus() == QProcess::NormalExit
                                ? QStringLiteral("exit %1").arg(m_process.exitCode())
                                : QStringLiteral("killed");
        return how + QStringLiteral(": ") + errors();
    }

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

// Starts a peer and waits until `listed` says it joined, at most PeerJoinTimeoutMs, and no longer
// than the peer runs; warns, with what the peer said, where it did not join.
inline std::unique_ptr<Peer> startListed(const QStringList &arguments, const std::function<bool()> &listed,
                                         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    auto peer = std::make_unique<Peer>(arguments, env);
    const QDeadlineTimer deadline(PeerJoinTimeoutMs);
    while (!listed() && !deadline.hasExpired() && peer->running())
        QTest::qWait(20);
    if (!listed())
        qWarning("%s did not join: %s", qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(peer->errors()));
    return peer;
}

// Starts a peer on `dir` as `nick` and waits until another copy looking at `dir` lists the nick.
inline std::unique_ptr<Peer> joinedPeer(const QString &dir, const QString &nick, const QStringList &options = {},
                                        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    const auto listed = [&] {
        chat::ChatSession other;
        return other.acceptDirectory(dir) && other.users().contains(nick);
    };
    return startListed(options + QStringList{dir, nick}, listed, env);
}
