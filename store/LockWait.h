#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace store {

// Waits for a lock with an end: a plain blocking lock call hears no signal and never gives up, and
// anyone who can read a shared file can hold a lock on it for good. The wait is the system's own
// (queued, woken when the lock is free), interrupted every few tens of milliseconds to ask the
// thread's policy whether to go on. How long a thread waits, and who may end its waits early, is
// set for that thread by a LockWait::Scope; without one a wait ends after DefaultLimit.
class LockWait {
public:
    static constexpr std::chrono::milliseconds DefaultLimit{30000};
    static constexpr std::chrono::milliseconds DefaultNotice{3000};

    struct Policy {
        std::chrono::milliseconds limit = DefaultLimit;
        std::chrono::milliseconds noticeAfter = DefaultNotice;
        // Asked between tries: true ends the wait at once.
        std::function<bool()> cancelled;
        // Called once per wait that lasts noticeAfter, with the path of the file waited for.
        std::function<void(const QString &path)> longWait;
    };

    // The policy of the calling thread for as long as it lives; the one before comes back after.
    class Scope {
    public:
        explicit Scope(Policy policy);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Policy m_policy;
        const Policy *m_previous;
    };

    // Takes the lock on [start, start + length) through the open file description (`type` F_RDLCK
    // or F_WRLCK). False with errno ECANCELED when the policy ended the wait, ETIMEDOUT after its
    // limit, or the lock call's own error. `path` only names the file to the policy's hook.
    static bool acquire(int fd, short type, qint64 start, qint64 length, const QByteArray &path);

    // The same wait for something that no lock call can wait for: `attempt` is made again after
    // pauses that grow up to a few tens of milliseconds, until it says Done or Failed (errno set).
    // False with errno ECANCELED or ETIMEDOUT as above, or the attempt's own.
    enum class Try { Done, Again, Failed };
    static bool pollUntil(const std::function<Try()> &attempt, const QByteArray &path);

    // The policy's limit on this thread.
    static std::chrono::milliseconds limit();
};

} // namespace store
