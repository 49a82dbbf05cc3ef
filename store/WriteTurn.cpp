#include "store/WriteTurn.h"

#include "store/Fresh.h"
#include "store/LockWait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

// What a turn's file says: "<holder> <pid> <nonce>\n", short enough to be read in one go.
constexpr qint64 MaxTurnBytes = 256;
constexpr qint64 LookEveryMs = 200;

struct Found {
    enum class State { Gone, Alive, Ended, Unknown };
    State state = State::Unknown;
    QByteArray seen; // the file's identity and words: the same turn while these stay the same
};

QByteArray holderOf(const QByteArray &words) { return words.left(words.indexOf(' ')); }

// Who holds the turn at `path`, as far as can be told from this machine.
Found examine(const QByteArray &path, const QByteArray &holder)
{
    struct stat st {};
    if (!fresh::statPath(path, &st))
        return {errno == ENOENT ? Found::State::Gone : Found::State::Unknown, {}};
    const QByteArray identity = QByteArray::number(quint64(st.st_ino)) + ':';
    posix::FileHandle file = posix::openRegular(path, O_RDONLY);
    if (!file.isValid()) {
        if (errno == ENOENT)
            return {Found::State::Gone, {}};
        // A stranger's link, pipe or folder under the name, or a file this user may not read:
        // nothing but time tells whether it is a turn that someone still holds.
        return {Found::State::Unknown, identity + QByteArray::number(st.st_mode)};
    }
    QByteArray words;
    if (!fresh::prepareRead(file.fd(), &st) || !posix::readAt(file.fd(), 0, MaxTurnBytes, &words))
        return {Found::State::Unknown, identity};
    const QByteArray seen = identity + words;
    if (!posix::lockWhole(file.fd(), F_RDLCK, false))
        return {posix::isLockConflict(errno) ? Found::State::Alive : Found::State::Unknown, seen};
    posix::lockWhole(file.fd(), F_UNLCK, false);
    // The taker locks its file before it writes its words: whole words of this machine and mount,
    // unlocked, are those of a copy that has ended. Elsewhere a free lock proves nothing.
    const bool whole = words.endsWith('\n');
    return {whole && holderOf(words) == holder ? Found::State::Ended : Found::State::Unknown, seen};
}

// What each turn's name was last seen to hold, and since when, across waits: writes that wait
// only briefly still see a turn left behind grow old. Names whose turn could not be taken over
// keep what they held then: met again unchanged, they are gone without at once.
struct Sighting {
    QByteArray seen;
    QElapsedTimer since;
    bool givenUp = false;
};
QMutex sightingsMutex;
QHash<QByteArray, Sighting> sightings;

// How long `path` has held `seen`, counting from now when it held something else before.
qint64 sameFor(const QByteArray &path, const QByteArray &seen)
{
    const QMutexLocker locker(&sightingsMutex);
    Sighting &sighting = sightings[path];
    if (!sighting.since.isValid() || sighting.seen != seen) {
        sighting = Sighting{seen, {}, false};
        sighting.since.start();
    }
    return sighting.since.elapsed();
}

// Forgets what `path` held: the turn was seen alive, or taken.
void forget(const QByteArray &path)
{
    const QMutexLocker locker(&sightingsMutex);
    sightings.remove(path);
}

bool isGivenUp(const QByteArray &path, const QByteArray &seen)
{
    const QMutexLocker locker(&sightingsMutex);
    const auto it = sightings.constFind(path);
    return it != sightings.cend() && it->givenUp && it->seen == seen;
}

void giveUp(const QByteArray &path, const QByteArray &seen)
{
    const QMutexLocker locker(&sightingsMutex);
    Sighting &sighting = sightings[path];
    sighting.seen = seen;
    sighting.givenUp = true;
}

QByteArray uniqueName(const QByteArray &path, const char *what)
{
    return path + '.' + what + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// Moves an ended turn out of the way, when the name still holds what was judged: another copy
// may have done so already and taken a turn of its own. False (errno set) when it cannot be.
bool takeOver(const QByteArray &path, const QByteArray &holder, const QByteArray &seen)
{
    if (examine(path, holder).seen != seen)
        return true;
    // By rename, which moves whatever the name holds without following it, and which only one
    // copy can do to one file.
    const QByteArray away = uniqueName(path, "ended");
    if (::rename(path.constData(), away.constData()) != 0)
        return errno == ENOENT;
    if (::unlink(away.constData()) != 0)
        ::rmdir(away.constData()); // a stranger's empty folder; anything else of theirs stays under the new name
    return true;
}

} // namespace

QString WriteTurn::pathFor(const QString &registryPath)
{
    const QFileInfo registry(registryPath);
    return registry.path() + QStringLiteral("/.") + registry.fileName() + QStringLiteral(".turn");
}

WriteTurn WriteTurn::take(const QString &path, const QString &holder, std::chrono::milliseconds staleAfter)
{
    WriteTurn turn;
    turn.m_path = posix::nativePath(path);
    const QByteArray holderWords = holder.toLatin1();
    const QByteArray words = holderWords + ' ' + QByteArray::number(::getpid()) + ' '
                             + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + '\n';
    // A turn is held for one write: who holds it is looked into only once a wait has lasted, and
    // then now and then, since each look is several requests to the server.
    QElapsedTimer sinceLook;
    const auto attempt = [&]() -> LockWait::Try {
        posix::FileHandle made = posix::openFile(turn.m_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (made.isValid()) {
            // Locked before its words are written (see examine). Where the folder takes no locks,
            // only time ends a turn left behind.
            posix::lockWhole(made.fd(), F_WRLCK, false);
            if (!posix::writeAll(made.fd(), words.constData(), words.size(), 0)) {
                const int error = errno;
                ::unlink(turn.m_path.constData());
                errno = error;
                return LockWait::Try::Failed;
            }
            turn.m_file = std::move(made);
            forget(turn.m_path);
            return LockWait::Try::Done;
        }
        if (errno != EEXIST)
            return LockWait::Try::Failed;
        if (!sinceLook.isValid())
            sinceLook.start();
        if (sinceLook.elapsed() < LookEveryMs)
            return LockWait::Try::Again;
        sinceLook.start();
        const Found found = examine(turn.m_path, holderWords);
        switch (found.state) {
        case Found::State::Gone:
            return LockWait::Try::Again;
        case Found::State::Alive:
            forget(turn.m_path);
            return LockWait::Try::Again;
        case Found::State::Ended:
            break;
        case Found::State::Unknown:
            if (isGivenUp(turn.m_path, found.seen)) {
                errno = EPERM;
                return LockWait::Try::Failed;
            }
            if (sameFor(turn.m_path, found.seen) < staleAfter.count())
                return LockWait::Try::Again;
            break;
        }
        if (takeOver(turn.m_path, holderWords, found.seen))
            return LockWait::Try::Again;
        giveUp(turn.m_path, found.seen);
        return LockWait::Try::Failed;
    };
    if (!LockWait::pollUntil(attempt, turn.m_path))
        turn.m_error = errno;
    return turn;
}

WriteTurn::~WriteTurn() { giveBack(); }

WriteTurn &WriteTurn::operator=(WriteTurn &&other) noexcept
{
    if (this != &other) {
        giveBack();
        m_path = std::move(other.m_path);
        m_file = std::move(other.m_file);
        m_error = other.m_error;
    }
    return *this;
}

bool WriteTurn::waitEnded() const { return !held() && (m_error == ECANCELED || m_error == ETIMEDOUT); }

void WriteTurn::giveBack()
{
    if (!held())
        return;
    const int error = errno;
    // Deleted only while the name is still this turn's: one taken over as ended (after a stall
    // longer than staleAfter) may be another copy's by now. Closed first, since a share deletes a
    // file that this machine still has open by renaming it to a hidden name instead.
    struct stat opened {};
    const bool ours = posix::stillNamed(m_file.fd(), m_path, &opened);
    m_file.close();
    struct stat now {};
    if (ours && ::lstat(m_path.constData(), &now) == 0 && now.st_ino == opened.st_ino && now.st_dev == opened.st_dev)
        ::unlink(m_path.constData());
    errno = error;
}

} // namespace store
