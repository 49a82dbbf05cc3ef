#include "store/LockWait.h"

#include "store/FileHandle.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace store {
namespace {

thread_local const LockWait::Policy *t_policy = nullptr;

const LockWait::Policy &policy()
{
    static const LockWait::Policy defaults;
    return t_policy ? *t_policy : defaults;
}

constexpr int WakeMs = 50;

// A signal of the program's own whose handler does nothing, installed without SA_RESTART, so that
// it ends a blocking lock call with EINTR.
int wakeSignal()
{
    static const int signalNumber = [] {
        const int number = SIGRTMIN + 3;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(number, &action, nullptr);
        return number;
    }();
    return signalNumber;
}

// Interrupts the calling thread's blocking calls every WakeMs while it lives. Only this thread
// gets the signal, and none is left pending once it is gone.
class WakeTimer {
public:
    WakeTimer()
    {
        const int number = wakeSignal();
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, number);
        pthread_sigmask(SIG_UNBLOCK, &set, &m_mask);
        struct sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = number;
        event._sigev_un._tid = ::gettid(); // no name for it in this C library
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0)
            return;
        const struct timespec period {
            0, WakeMs * 1000000L
        };
        const struct itimerspec every {
            period, period
        };
        m_armed = ::timer_settime(m_timer, 0, &every, nullptr) == 0;
        if (!m_armed)
            ::timer_delete(m_timer);
    }
    ~WakeTimer()
    {
        const int error = errno;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, wakeSignal());
        sigset_t unblocked;
        pthread_sigmask(SIG_BLOCK, &set, &unblocked);
        if (m_armed)
            ::timer_delete(m_timer);
        const struct timespec none {
            0, 0
        };
        while (::sigtimedwait(&set, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        errno = error;
    }
    WakeTimer(const WakeTimer &) = delete;
    WakeTimer &operator=(const WakeTimer &) = delete;
    bool armed() const { return m_armed; }

private:
    timer_t m_timer{};
    sigset_t m_mask{};
    bool m_armed = false;
};

} // namespace

LockWait::Scope::Scope(Policy policy) : m_policy(std::move(policy)), m_previous(t_policy) { t_policy = &m_policy; }

LockWait::Scope::~Scope() { t_policy = m_previous; }

std::chrono::milliseconds LockWait::limit() { return policy().limit; }

namespace {

// The policy's checks between tries of one wait.
class Waiting {
public:
    explicit Waiting(const QByteArray &path)
        : m_wait(policy()), m_deadline(m_wait.limit), m_notice(m_wait.noticeAfter), m_path(path)
    {
    }

    // False with errno ECANCELED or ETIMEDOUT when the wait is over.
    bool goOn()
    {
        if (m_wait.cancelled && m_wait.cancelled()) {
            errno = ECANCELED;
            return false;
        }
        if (m_deadline.hasExpired()) {
            errno = ETIMEDOUT;
            return false;
        }
        if (!m_noticed && m_notice.hasExpired()) {
            m_noticed = true;
            if (m_wait.longWait)
                m_wait.longWait(QFile::decodeName(m_path));
        }
        return true;
    }

    // A pause that grows up to WakeMs, uneven so that waiters do not meet in step.
    void pause()
    {
        QThread::usleep(QRandomGenerator::global()->bounded(m_pauseUs / 2, m_pauseUs + 1));
        m_pauseUs = std::min(m_pauseUs * 2, WakeMs * 1000);
    }

private:
    const LockWait::Policy &m_wait;
    const QDeadlineTimer m_deadline;
    const QDeadlineTimer m_notice;
    const QByteArray &m_path;
    bool m_noticed = false;
    int m_pauseUs = 1000;
};

} // namespace

bool LockWait::acquire(int fd, short type, qint64 start, qint64 length, const QByteArray &path)
{
    if (posix::lockRange(fd, type, start, length, false))
        return true;
    if (!posix::isLockConflict(errno))
        return false;
    const auto tryLock = [&] {
        if (posix::lockRange(fd, type, start, length, false))
            return Try::Done;
        return posix::isLockConflict(errno) ? Try::Again : Try::Failed;
    };
    // On a network share the server may never wake a blocked request (an SMB server starves it
    // behind other copies' short locks) or wake it late (NFS clients retry blocked locks every few
    // seconds), and a FUSE daemon's wait hears no timer: there the lock is tried again after
    // pauses. Also where no timer is to be had.
    if (!posix::blockingLockWaitSafe(fd))
        return pollUntil(tryLock, path);
    const WakeTimer wake;
    if (!wake.armed())
        return pollUntil(tryLock, path);
    // The system's blocking call queues this copy behind the holder and wakes it the moment the
    // lock is free; a timer interrupts it now and then to ask whether to go on waiting.
    Waiting waiting(path);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(start);
    lock.l_len = off_t(length);
    while (waiting.goOn()) {
        lock.l_pid = 0;
        if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
    return false;
}

bool LockWait::pollUntil(const std::function<Try()> &attempt, const QByteArray &path)
{
    Waiting waiting(path);
    for (;;) {
        switch (attempt()) {
        case Try::Done:
            return true;
        case Try::Failed:
            return false;
        case Try::Again:
            break;
        }
        if (!waiting.goOn())
            return false;
        waiting.pause();
    }
}

} // namespace store
