#pragma once

#include "store/FileHandle.h"
#include "store/IniFile.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Proof, from the registry file alone, that the copy behind a slot has ended. While joined, a
// copy holds an exclusive lock of its own on one byte of the registry for its slot, past the
// bytes that reads and writes lock, and notes the slot with its nick in the section "Live". The
// system drops the lock however the copy ends; a network share drops it when the dead machine's
// lease or session goes. A slot is dead only when its note matches its nick and nobody holds its
// byte: a slot written by another program has no note and is never taken for dead.
namespace store::liveness {

const QString &section(); // "Live"
qint64 byteOf(int slot);

// A slot's note: whose it is, and where the proof of its life may be looked for. A byte test is
// proof only for a note made on the file being tested (a save by rename leaves the other copies'
// locks on the old file until each of them comes back), and only where the holder's locks reach
// the tester: on the same machine through the same mount, or from a holder whose lock the tester
// has seen. Elsewhere (a mount that keeps locks on each machine) the holder proves itself by
// rewriting its note now and then, and a note that stays the same for long enough is proof of
// its end. Locks that reach one way reach the other (both go to the share's server): a note also
// names the holders whose locks its copy has seen, so that a copy it saw can tell it gone by its
// byte even if it never saw its lock itself. Written as "@<file>.<holder>.<beat>[.<seen>+...] <nick>";
// a note of the nick alone, as older copies wrote, is tested by its byte alone.
struct Note {
    QString nick;
    quint64 file = 0; // the inode number of the registry it was made on
    QString holder;   // the machine and mount of the copy that made it; empty in an older note
    quint32 beat = 0; // counts the copy's rewrites of the note
    QStringList seen; // holders whose locks the copy has seen
    static constexpr qsizetype MaxSeen = 16;

    bool plain() const { return holder.isEmpty(); }
    QString text() const;
    static Note parse(const QString &value);
};

// This machine and its mount of `folder`, as a short token that no blank or dot is in. Copies
// with the same token see each other's locks whatever the mount does with them.
QString holderHere(const QString &folder);
// How `folder` is mounted when that keeps locks on this machine (an NFS mount without lock
// service, SMB without byte-range locks, sshfs or a desktop's FUSE mount of a remote place), such
// as "nfs4, local_lock=all"; empty otherwise, and for mounts that cannot be told from here,
// unless the environment says so of every mount (CZATOWIK_LOCKS_LOCAL=1).
QString locksStayOnMachine(const QString &folder);
// The same for a canonical `path`, from the lines of /proc/self/mountinfo given.
QString locksStayOnMachine(const QString &path, const QByteArray &mountInfo);
// The inode number of the file open as `fd`; 0 when it cannot be asked.
quint64 fileOf(int fd);

// What a tester knows beyond the file: who it is, which file it reads, whose locks it has seen,
// and which notes have stayed the same for long enough to prove their copies gone.
struct Proofs {
    QString holder;
    quint64 file = 0;
    QSet<QString> *reaching = nullptr;    // grows as held bytes are seen
    std::function<bool(int slot)> silent; // the slot's note has not changed for long enough
};

// A joined copy's hold on its slot. Its descriptor is the copy's one open of the registry for as
// long as it is joined: where a share keeps all of one machine's locks on a file as one owner's
// (as the stand-in share does), closing any other open of the file on that machine would drop
// this lock too, so every registry access of a joined copy goes through this descriptor.
class SlotLock {
public:
    enum class State { Held, Busy, Unsupported };

    SlotLock() = default;
    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    int slot() const { return m_slot; }
    int fd() const { return m_file.fd(); } // -1 unless held
    int error() const { return m_error; }  // errno of a take that failed other than by Busy
    // Gives up the slot's byte and the descriptor. No LockedIniFile may still use the descriptor.
    void release()
    {
        m_file.close();
        m_state = State::Unsupported;
        m_slot = -1;
    }

    // Takes `slot`'s byte through the descriptor of `registry`, which it then keeps (the
    // registry goes on using it until it goes). Busy: a live copy holds it. Unsupported: the file
    // takes no such lock, so nothing can prove this copy alive. Another copy's test of the byte
    // holds it for a moment only: a byte found busy is tried again for a while before it counts.
    static SlotLock take(LockedIniFile &registry, int slot);
    // Holds `slot`'s byte instead of the one held now, through the same descriptor.
    bool moveTo(int slot);

private:
    posix::FileHandle m_file;
    State m_state = State::Unsupported;
    int m_slot = -1;
    int m_error = 0;
};

// True when some copy holds `slot`'s byte, tested through `fd`, an open of the registry; also
// when the test itself fails, since only a lock that could be taken proves the copy gone (then
// `failed`, if given, is set). Under the registry's lock, shared or exclusive, no join or leave
// runs meanwhile; without it, a byte may change hands during the test, which only a copy that
// joins or leaves does, and its change of the registry is read next. Never asked of the slot this
// copy holds through the same descriptor: the test would take the copy's own lock away.
bool slotHeld(int fd, int slot, bool *failed = nullptr);

// True when some copy holds the byte of a slot below `slotCount` other than `own`, tested through
// `fd`, an open of the registry that holds no lock on those bytes itself: the file this copy held
// before another program replaced it, where copies still prove themselves alive.
bool anyHeld(int fd, int slotCount, int own);

// The slots of `users` whose copies have ended, in ascending order, and the notes that no longer
// match a taken slot and are not held (left by a copy that died between note and slot). `notes`
// is the section section() of the same state; `own` is this copy's slot lock, if any.
struct Ended {
    QList<int> dead;
    QList<int> staleNotes;
    bool testFailed = false;    // some test failed otherwise than by meeting a lock; its slot counts as alive
    bool stoppedAtLive = false; // untilLive: a slot found alive ended the tests
};
// Tested through `fd` as slotHeld(). `tested`, when given, picks the slots whose bytes are
// tested; the others count as alive.
// A plain note's byte is proof wherever it is tested; `proofs` says when the others' are.
// `untilLive` stops at the first slot found alive, for a caller that only needs to know whether
// anybody else is in: each test is a request to the server on a share, and a full room has 255.
Ended endedSlots(int fd, const IniSection &users, const IniSection &notes, int slotCount, const SlotLock &own,
                 const Proofs &proofs, const std::function<bool(int slot)> &tested = {}, bool untilLive = false);

} // namespace store::liveness
