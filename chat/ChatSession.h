#pragma once

#include "store/ChatLog.h"
#include "store/FileHandle.h"
#include "store/SlotLiveness.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace store {
class LockedIniFile;
class WriteTurn;
} // namespace store

namespace chat {

// One copy's part in a chat directory: joining, sending, receiving, listing and leaving, on top
// of the two shared files. Both front ends drive it; it knows nothing of windows.
class ChatSession {
public:
    static constexpr int SlotCount = 255;
    static const QString &usersSection();  // "Users"
    static const QString &freeSlotValue(); // "<<Błąd>>", what a read of a free slot gives

    ChatSession();
    ~ChatSession();

    // The chat state. ServerDir is set once a directory passes its checks, Nick and joined once
    // the nick is registered; none is ever reset.
    const QString &serverDir() const { return m_serverDir; }
    const QString &nick() const { return m_nick; }
    bool joined() const { return m_joined; }
    std::optional<int> slot() const { return m_slot; } // the slot this copy wrote, if any
    QString registryPath() const;                      // ServerDir + separator + "Set.usr"
    QString logPath() const;                           // ServerDir + separator + "Cache.ch"

    // The directory checks in their order (empty, not an existing directory, ends in "\", ends
    // in "/"); on success ServerDir becomes the text exactly as typed.
    static bool directoryAcceptable(const QString &dir);
    bool acceptDirectory(const QString &dir);

    // The nick check against one snapshot of the registry: an empty nick is taken, a nick equal
    // to a taken slot's value (bytes as the file holds them) is taken, and "<<Błąd>>" is taken
    // while any slot is free. A slot whose copy is proved to have ended counts as free.
    bool nickFree(const QString &nick) const;

    // Registration and log creation under one exclusive lock on the registry: the slots of ended
    // copies are freed, the nick is checked once more, the lowest free slot is written (none when
    // all are taken) and held for as long as this copy is joined, and the log is created when
    // missing. On Registered or RegistryFull the copy has joined. A failed write leaves the
    // registry byte for byte as it was; so does a leave after a join whose log could not be made,
    // as long as nobody changed the registry since. Waits for the registry's lock as the calling
    // thread's store::LockWait says; throws store::WaitEnded when that wait ends without the lock
    // (from nickFree() as well).
    enum class Registration { Registered, RegistryFull, NickTaken };
    Registration registerNick(const QString &nick);
    static constexpr int JoinAttempts = 3;
    // How long a join waits for the registry's lock before it gives up. Longer than the other
    // waits: a file server may keep the locks of a copy killed amid a request to it until that
    // copy's handle is closed at last (on SMB, seen for some 40 s), and meanwhile every join waits.
    static constexpr std::chrono::seconds JoinLockWait{90};
    // JoinLockWait, or CZATOWIK_JOIN_WAIT_MS where a test must see a join give up within its run.
    static std::chrono::milliseconds joinLockWait();
    // How long the registry writes that a user list makes again (freeing ended copies, putting
    // back this copy's own entries) wait for another machine's write to end.
    static constexpr std::chrono::milliseconds BriefTurnWait{300};

    // Appends "Nick: text" as one line. Line breaks, NUL and byte 26 become blanks; characters
    // outside code page 1250 become '?'. A line over MaxLineBytes is refused. Before joining (empty
    // nick) the log is opened and closed and nothing written. A sharing conflict is retried for up
    // to SendLockWaitMs. Throws store::Error.
    void send(const QString &text) const;
    // As long as any other lock wait: after a restart an NFS server holds every lock for its grace
    // period, and the chat stalls for some 15 s.
    static constexpr int SendLockWaitMs = 30000;
    static QByteArray messageLine(const QString &nick, const QString &text);
    // The longest line a send writes, well below what a reader shows whole.
    static constexpr qsizetype MaxLineBytes = 64 << 10;

    // Lines appended to the log since the last poll, after its banner, decoded. A sharing
    // conflict gives no lines and no error (the next poll tries again). Throws store::FileError.
    QStringList poll();
    // True when the last poll left lines behind: it met a writer and read nothing, or it read one
    // bounded stretch of a long log. Polling again shortly gets them.
    bool pollDeferred() const { return m_pollDeferred; }

    // The last screenful first: before the first poll, moves it to the last lines of a long log
    // (more than one stretch), so that they come at once. True when it did; the lines passed over
    // then come from pollEarlier(), in their order, each call one stretch.
    bool startNearEnd();
    static constexpr qint64 NearEndBytes = 64 << 10;
    // Lines passed over by startNearEnd, after the banner. `done` is set once there are no more:
    // all were read, or the log was replaced (its own poll then reads the new one from its start).
    // A sharing conflict gives no lines and leaves `done` false. Throws store::FileError.
    QStringList pollEarlier(bool *done);

    // Values of the taken slots 0..254 in slot order, from one state of the registry, without
    // those whose copies have ended. An unchanged registry is not read again, whatever its size;
    // whether the copies behind it live is asked anew on every call. A registry that another
    // program replaced (a save by rename) or deleted is taken back first: this copy holds its
    // slot on the new file and writes its slot and note back where they are missing, under its
    // nick unless somebody else now holds that nick (then takeNotice() says so, once). Throws
    // store::WaitEnded when the registry's lock did not come.
    QStringList users();

    // What the user should be told about this copy's place in the chat, once; empty if nothing.
    QString takeNotice();
    // Set by a join on a mount that keeps file locks on this machine, or into a registry whose
    // every slot is taken: what that means for the list, for the user to be told once; empty
    // otherwise.
    const QString &joinNotice() const { return m_joinNotice; }

    // Leaves: under one exclusive lock, deletes both files when no slot but this copy's own and
    // those of ended copies is taken; otherwise removes this copy's slot and frees the ended
    // ones. A copy that never joined touches nothing. Reports nothing.
    void leave();

private:
    static QStringList decodedAfterBanner(const QList<QByteArray> &raw, qint64 *index);
    bool nickFreeOnce(const QString &nick) const;
    Registration registerNickOnce(const QString &nick);
    Registration registerNickLocked(const QString &nick, store::LockedIniFile &registry,
                                    store::liveness::SlotLock &slotLock);
    void leaveRegistry();
    void takeBack();
    // None when asked to notice that the registry is no longer the file this copy holds, and it is not.
    std::optional<QStringList> readUsers(bool noticeReplacement);
    std::optional<QStringList> usersAsRead(bool noticeReplacement);
    std::optional<QStringList> usersIfUnchanged();
    QStringList presentNow(int fd, bool firstRead, bool *testFailed = nullptr);
    void freeSlotsFoundEnded();
    void keepOwnPlace();
    void loseNick();
    void observeNotes(const store::IniSection &users, const store::IniSection &notes);
    // `notes` with the notes this copy saw and that went missing while their slots stayed.
    store::IniSection withRemembered(const store::IniSection &notes) const;
    store::liveness::Proofs proofsFor(int fd) const;
    store::liveness::Note ownNote(const QString &nick, int fd) const;
    // Taken before the registry's lock by every write of it, where locks stay on each machine;
    // holds nothing elsewhere. Writes that the next user list makes again wait only
    // briefly (`brief`), so that the polls go on.
    store::WriteTurn writeTurn(bool brief = false) const;

    QString m_serverDir;
    QString m_nick;
    bool m_joined = false;
    std::optional<int> m_slot;
    store::liveness::SlotLock m_slotLock; // proves this copy alive while it holds m_slot
    // Registry work goes through m_slotLock's descriptor once joined, and locks taken through one
    // descriptor do not exclude each other: the threads of this copy take turns here instead.
    mutable std::mutex m_registryWork;
    bool m_left = false;     // the leave procedure runs once
    bool m_nickLost = false; // another holds the nick in a registry that replaced ours
    QString m_notice;
    QString m_joinNotice;
    // After a join that wrote its slot and then failed: the registry as it was before, and as the
    // join left it, for a leave to put back.
    struct JoinUndo {
        QByteArray before;
        QByteArray after;
        bool madeForThis = false;
    };
    std::optional<JoinUndo> m_joinUndo;
    std::unique_ptr<store::LogReader> m_reader;
    QString m_readerPath;   // the log m_reader follows
    qint64 m_lineIndex = 0; // index in the current log of the next line polled
    std::unique_ptr<store::LogReader> m_earlier; // what startNearEnd passed over, still to read
    qint64 m_earlierIndex = 0;
    bool m_pollDeferred = false;
    struct UsersRead {
        store::posix::FileStamp stamp;
        store::IniSection users;
        store::IniSection notes; // the liveness notes of the same read
        bool settled = false;    // the registry's last change was old enough to trust its stamp
    };
    mutable std::optional<UsersRead> m_lastUsers;
    QList<int> m_endedSeen;           // slots whose copies the last read found ended
    int m_livenessTurn = -1;          // the slot tested last in turn
    QString m_holder;                 // this machine and mount, as notes name them
    bool m_writeTurns = false;        // locks stay on each machine: writes take turns by file
    mutable QSet<QString> m_reaching; // holders of other machines whose locks were seen from here
    struct NoteSeen {
        QString value;
        qint64 sinceMs = 0;   // on m_clock, since when the note has read so
        bool missing = false; // gone from the file while its slot stayed: since when it went
    };
    QHash<int, NoteSeen> m_notesSeen;
    QElapsedTimer m_clock;
    qint64 m_lastObservedMs = -1;
    quint32 m_beat = 0;
    QElapsedTimer m_sinceBeat;

public:
    // While copies of other machines are in, each copy rewrites its note this often (at the first
    // user list after it is due), and a note that has read the same for SilenceBeats times as
    // long, and two user-list periods more, proves its copy gone where its lock cannot
    // (CZATOWIK_BEAT_MS shortens it for tests).
    static constexpr int DefaultBeatMs = 60000;
    static constexpr int SilenceBeats = 3;
    static constexpr int SilenceMarginMs = 2 * 3000;
    static int beatMs();
    static int silenceMs() { return SilenceBeats * beatMs() + SilenceMarginMs; }

    // Slots whose liveness a read tests in turn when this copy has not joined, besides those found
    // ended; a joined copy tests the slot it watches and one in turn.
    static constexpr int LivenessTestsPerRead = 3;
};

// A failure that persists is reported once; it is reported again only after a success between.
class FailureLatch {
public:
    bool shouldReport()
    {
        const bool first = !m_failing;
        m_failing = true;
        return first;
    }
    void succeeded() { m_failing = false; }

private:
    bool m_failing = false;
};

} // namespace chat
