#pragma once

// This test program started again as a helper process, standing for another copy of the program.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace storetest {

// Prints the line a Helper waits for, then waits until the parent closes our standard input.
inline void reportAndWaitForParent(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

// This test program run again with `arguments`, standing for another copy of the program.
class Helper {
public:
    ~Helper() { finish(); }

    // Starts it and returns the first line it prints (empty if it printed none).
    QByteArray start(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
        if (!m_process.waitForStarted(30000))
            return {};
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return m_process.readAll().trimmed();
        }
        return m_process.readLine().trimmed();
    }

    // Lets it go on: it sees the end of its input.
    void release() { m_process.closeWriteChannel(); }

    // Lets it go on and waits for its end; its exit code.
    int finish()
    {
        if (m_process.state() != QProcess::NotRunning) {
            release();
            if (!m_process.waitForFinished(60000))
                m_process.kill();
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
};

} // namespace storetest
