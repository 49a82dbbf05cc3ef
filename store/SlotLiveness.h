#pragma once

#include "store/FileHandle.h"
#include "store/IniFile.h"

#include <QString>

// Proof, from the registry file alone, that the copy behind a slot has ended. While joined, a
// copy holds an exclusive lock of its own on one byte of the registry for its slot, past the
// bytes that reads and writes lock, and notes the slot with its nick in the section "Live". The
// system drops the lock however the copy ends; a network share drops it when the dead machine's
// lease or session goes. A slot is dead only when its note matches its nick and nobody holds its
// byte: a slot written by another program has no note and is never taken for dead.
namespace store::liveness {

const QString &section(); // "Live"
qint64 byteOf(int slot);

// A joined copy's hold on its slot, through an open of the registry of its own.
class SlotLock {
public:
    enum class State { Held, Busy, Unsupported };

    SlotLock() = default;
    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    void release() { m_file.close(); m_state = State::Unsupported; }

    // Takes `slot`'s byte of the file that `registry` holds locked. Busy: a live copy holds it.
    // Unsupported: the file cannot be opened again or takes no such lock, so nothing can prove
    // this copy alive.
    static SlotLock take(const LockedIniFile &registry, int slot);

private:
    posix::FileHandle m_file;
    State m_state = State::Unsupported;
};

// True when some copy holds `slot`'s byte; also when the test itself fails, since only a lock
// that could be taken proves the copy gone. The registry must be locked, shared or exclusive, so
// that no join or leave runs meanwhile.
bool slotHeld(const LockedIniFile &registry, int slot);

// The slots of `users` whose copies have ended, in ascending order, and the notes that no longer
// match a taken slot and are not held (left by a copy that died between note and slot).
struct Ended {
    QList<int> dead;
    QList<int> staleNotes;
};
Ended endedSlots(const LockedIniFile &registry, const IniSection &users, int slotCount);

} // namespace store::liveness
