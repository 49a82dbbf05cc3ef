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

} // namespace

const QString &section()
{
    static const QString name = QStringLiteral("Live");
    return name;
}

qint64 byteOf(int slot) { return ProfileLockEnd + slot; }

SlotLock SlotLock::take(LockedIniFile &registry, int slot)
{
    SlotLock lock;
    if (!registry.isOpen())
        return lock;
    if (!posix::lockRange(registry.fd(), F_WRLCK, byteOf(slot), 1, false)) {
        if (posix::isLockConflict(errno))
            lock.m_state = State::Busy;
        return lock;
    }
    lock.m_file = registry.handOver();
    if (!lock.m_file.isValid()) {
        posix::lockRange(registry.fd(), F_UNLCK, byteOf(slot), 1, false);
        return lock;
    }
    lock.m_state = State::Held;
    lock.m_slot = slot;
    return lock;
}

bool slotHeld(int fd, int slot, bool *failed)
{
    if (fd < 0)
        return true;
    // Taking a shared lock tests it where a lock test of its own is missing or unreliable (some
    // network file systems); it never meets a joining copy's exclusive one, since joins need
    // the registry's exclusive lock.
    if (!posix::lockRange(fd, F_RDLCK, byteOf(slot), 1, false)) {
        if (failed && !posix::isLockConflict(errno))
            *failed = true;
        return true;
    }
    posix::lockRange(fd, F_UNLCK, byteOf(slot), 1, false);
    return false;
}

bool anyHeld(int fd, int slotCount, int own)
{
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slot == own)
            continue;
        if (!posix::lockRange(fd, F_RDLCK, byteOf(slot), 1, false))
            return true;
        posix::lockRange(fd, F_UNLCK, byteOf(slot), 1, false);
    }
    return false;
}

Ended endedSlots(int fd, const IniSection &users, const IniSection &notes, int slotCount,
                 const SlotLock &own, const std::function<bool(int slot)> &tested)
{
    Ended ended;
    for (const auto &[key, nick] : notes.entries()) {
        const int slot = slotOf(key, slotCount);
        if (slot < 0 || ended.dead.contains(slot) || ended.staleNotes.contains(slot))
            continue;
        const bool matches = users.exists(key) && users.value(key, QString()) == nick;
        if (slot == own.slot() || (tested && !tested(slot)) || slotHeld(fd, slot, &ended.testFailed))
            continue;
        (matches ? ended.dead : ended.staleNotes).append(slot);
    }
    std::sort(ended.dead.begin(), ended.dead.end());
    return ended;
}

} // namespace store::liveness
