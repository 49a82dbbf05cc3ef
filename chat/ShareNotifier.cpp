/*
 * Runs a watch on a folder and turns its bytes into signals. start() opens a pipe, hands the write
 * end to startWatch() and puts a socket notifier on the read end; onReadable() drains it and emits
 * changed() or refused(). A watch that ends goes through end() and retryLater(), whose timer calls
 * start() again. m_dir doubles as the sign that a watch is still wanted.
 */
#include "chat/ShareNotifier.h"

#include "store/ShareNotice.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace chat {

ShareNotifier::ShareNotifier(QObject *parent) : QObject(parent), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (!start())
            retryLater();
    });
}

ShareNotifier::~ShareNotifier() { stop(); }

// A false return here schedules no retry: the timer is armed only after a running watch has ended,
// or after a retry of one has failed.
bool ShareNotifier::watch(const QString &dir)
{
    stop();
    m_dir = dir;
    return start();
}

bool ShareNotifier::start()
{
    end();
    if (qEnvironmentVariableIntValue("CZATOWIK_NO_PUSH") != 0) {
        m_problem = QStringLiteral("turned off (CZATOWIK_NO_PUSH)");
        return false;
    }
    const QByteArray path = QFile::encodeName(m_dir);
    m_problem = store::sharenotice::unavailable(path);
    if (!m_problem.isEmpty())
        return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    m_pid = store::sharenotice::startWatch(path, fds[1]);
    // Kept before close(), which may overwrite errno. This copy of the write end has to go in
    // either case: a pipe reports end of file only once every write end is closed.
    const int failure = errno;
    ::close(fds[1]);
    if (m_pid <= 0) {
        ::close(fds[0]);
        m_pid = -1;
        m_problem = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    m_readFd = fds[0];
    m_readable = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &ShareNotifier::onReadable);
    return true;
}

void ShareNotifier::stop()
{
    m_retry->stop();
    m_retryMs = RetryFirstMs;
    m_dir.clear();
    end();
}

void ShareNotifier::end()
{
    // Each member is put back to its idle value as it is released, so end() can run again at any
    // time. The notifier goes before the descriptor, which must not be closed while Qt still polls
    // it.
    store::sharenotice::stopWatch(std::exchange(m_pid, -1));
    delete std::exchange(m_readable, nullptr);
    if (m_readFd >= 0)
        ::close(std::exchange(m_readFd, -1));
}

// A restart of the server ends every watch; a server that never sends notices costs one request
// every few minutes this way.
void ShareNotifier::retryLater()
{
    // stop() clears m_dir, so a slot of refused() that stops the notifier leaves no timer running.
    if (m_dir.isEmpty())
        return;
    m_retry->start(m_retryMs);
    // The waits run 5, 10, 20, 40, 80, 160 s and then stay at 300 s, as 320 is cut to the maximum.
    m_retryMs = std::min(m_retryMs * 2, RetryMaxMs);
}

void ShareNotifier::onReadable()
{
    char buffer[64];
    bool notice = false;
    QString refusal;
    for (;;) {
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break; // drained
        if (n == 0) {
            refusal = QStringLiteral("the watch ended");
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == store::sharenotice::Notice)
                notice = true;
            else if (buffer[i] == store::sharenotice::Refused)
                refusal = i + 1 < n ? QString::fromLocal8Bit(std::strerror(buffer[i + 1])) : QStringLiteral("refused");
        }
    }
    // However many notices one drain finds, changed() goes out once, and before a refusal from the
    // same drain is handled. Only a notice brings the wait back to its first value; a watch that
    // merely starts does not.
    if (notice) {
        m_retryMs = RetryFirstMs;
        emit changed();
    }
    if (!refusal.isEmpty()) {
        end();
        m_problem = refusal;
        emit refused(refusal);
        retryLater();
    }
}

} // namespace chat
