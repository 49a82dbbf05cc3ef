#include "store/SlotLiveness.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace store::liveness {
namespace {

// A slot key exactly as copies write it: decimal, no sign, no leading zero.
int slotOf(const QString &key, int slotCount)
{
    bool ok = false;
    const int slot = key.toInt(&ok);
    return ok && slot >= 0 && slot < slotCount && key == QString::number(slot) ? slot : -1;
}

bool sameFile(int a, int b)
{
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

const QString &section()
{
    static const QString name = QStringLiteral("Live");
    return name;
}

qint64 byteOf(int slot) { return ProfileLockEnd + slot; }

SlotLock SlotLock::take(const LockedIniFile &registry, int slot)
{
    SlotLock lock;
    if (!registry.isOpen())
        return lock;
    // An open of its own: the lock must outlive the registry lock, and closing any other open of
    // the file must not drop it.
    posix::FileHandle file = posix::openFile(posix::nativePath(registry.path()), O_RDWR);
    if (!file.isValid() || !sameFile(file.fd(), registry.fd()))
        return lock;
    if (!posix::lockRange(file.fd(), F_WRLCK, byteOf(slot), 1, false)) {
        if (posix::isLockConflict(errno))
            lock.m_state = State::Busy;
        return lock;
    }
    lock.m_file = std::move(file);
    lock.m_state = State::Held;
    return lock;
}

bool slotHeld(const LockedIniFile &registry, int slot)
{
    if (!registry.isOpen())
        return true;
    // Taking a shared lock tests it where a lock test of its own is missing or unreliable (some
    // network file systems); it never meets a joining copy's exclusive one, since joins need
    // the registry's exclusive lock.
    const int fd = registry.fd();
    if (!posix::lockRange(fd, F_RDLCK, byteOf(slot), 1, false))
        return true;
    posix::lockRange(fd, F_UNLCK, byteOf(slot), 1, false);
    return false;
}

Ended endedSlots(const LockedIniFile &registry, const IniSection &users, int slotCount)
{
    Ended ended;
    const IniSection notes = registry.ReadSection(section());
    for (const auto &[key, nick] : notes.entries()) {
        const int slot = slotOf(key, slotCount);
        if (slot < 0 || ended.dead.contains(slot) || ended.staleNotes.contains(slot))
            continue;
        const bool matches = users.exists(key) && users.value(key, QString()) == nick;
        if (slotHeld(registry, slot))
            continue;
        (matches ? ended.dead : ended.staleNotes).append(slot);
    }
    std::sort(ended.dead.begin(), ended.dead.end());
    return ended;
}

} // namespace store::liveness
