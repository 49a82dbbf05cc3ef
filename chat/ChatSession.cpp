#include "chat/ChatSession.h"

#include "store/Cp1250.h"
#include "store/Error.h"
#include "store/FolderFiles.h"
#include "store/IniFile.h"
#include "store/LockWait.h"
#include "store/WriteTurn.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace chat {
namespace {

QString slotKey(int slot) { return QString::number(slot); }

// The server refused reads or writes through the registry's open file after granting its lock:
// seen on NFSv4.2 under a storm of joins (EIO, EBADF), for that one open, while a new open of
// the file works.
class OpenLost : public store::Error {
public:
    using store::Error::Error;
    // ESTALE: another machine replaced the file between this open and its use (NFS).
    static bool isLoss(int errnoValue) { return errnoValue == EIO || errnoValue == EBADF || errnoValue == ESTALE; }
};

// A registry that could not be read whole holds every nick and every slot as far as anybody
// knows: nothing is decided from what was read.
void throwIfUnread(const store::LockedIniFile &registry)
{
    const int error = registry.ioError();
    if (error == 0)
        return;
    if (OpenLost::isLoss(error))
        throw OpenLost(store::FileError::fromErrno(error).text());
    throw store::FileError::fromErrno(error);
}

// Runs `step` again on a new open, after a short uneven pause, when the server lost the open it
// used; such a step changed nothing, or put back what it wrote.
template <typename Step>
auto madeAgainOnLoss(Step step)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return step();
        } catch (const OpenLost &) {
            if (attempt == ChatSession::JoinAttempts)
                throw;
        }
        QThread::msleep(QRandomGenerator::global()->bounded(20, 101));
    }
}

bool nickFreeIn(const store::IniSection &users, const QString &nick)
{
    // Values are compared as the file holds them: in code page 1250, where unmappable characters
    // have already become '?'.
    const QString wanted = store::cp1250::normalized(nick);
    for (int k = 0; k < ChatSession::SlotCount; ++k) {
        const QString key = slotKey(k);
        const QString value =
            users.exists(key) ? users.value(key, ChatSession::freeSlotValue()) : ChatSession::freeSlotValue();
        if (store::cp1250::normalized(value) == wanted)
            return false;
        if (nick.isEmpty())
            return false;
    }
    return true;
}

// `users` as present copies see it: without the slots of copies that have ended. `notes` is the
// liveness section of the same state of the registry, tested through `fd` (see slotHeld).
// `tested` as for endedSlots; `ended` gets the slots found ended, `testFailed` whether a test failed.
store::IniSection presentUsers(int fd, const store::IniSection &users, const store::IniSection &notes,
                               const store::liveness::SlotLock &own, const store::liveness::Proofs &proofs,
                               const std::function<bool(int)> &tested = {}, store::liveness::Ended *foundOut = nullptr)
{
    const store::liveness::Ended found =
        store::liveness::endedSlots(fd, users, notes, ChatSession::SlotCount, own, proofs, tested);
    const QList<int> &ended = found.dead;
    if (foundOut)
        *foundOut = found;
    if (ended.isEmpty())
        return users;
    QList<std::pair<QString, QString>> present;
    for (const auto &entry : users.entries()) {
        if (!std::any_of(ended.cbegin(), ended.cend(), [&](int k) { return entry.first == slotKey(k); }))
            present.append(entry);
    }
    return store::IniSection(std::move(present));
}

// Under the registry's exclusive lock. Each slot goes with its note, all in one rewrite (a slot
// left without its note would stand for good; a full room may have many to free). `untilLive` as
// for endedSlots: the ended slots after the first live one are left to the copies still in.
void freeEndedSlots(store::LockedIniFile &registry, const store::liveness::SlotLock &own,
                    const store::liveness::Proofs &proofs,
                    const std::function<store::IniSection(const store::IniSection &)> &remembered = {},
                    bool untilLive = false)
{
    const QList<store::IniSection> read =
        registry.ReadSections({ChatSession::usersSection(), store::liveness::section()});
    throwIfUnread(registry);
    const store::IniSection &users = read[0];
    const store::IniSection notes = remembered ? remembered(read[1]) : read[1];
    const store::liveness::Ended ended =
        store::liveness::endedSlots(registry.fd(), users, notes, ChatSession::SlotCount, own, proofs, {}, untilLive);
    QList<std::pair<QString, QString>> freed;
    for (const int k : ended.dead)
        freed << std::pair(ChatSession::usersSection(), slotKey(k)) << std::pair(store::liveness::section(), slotKey(k));
    for (const int k : ended.staleNotes)
        freed << std::pair(store::liveness::section(), slotKey(k));
    registry.DeleteKeys(freed);
}

// A lock wait that ended without the lock (the caller gave up, or its bound passed) ends the
// operation; other failures to open read as a missing file, as before.
void throwIfWaitEnded(const store::LockedIniFile &registry)
{
    if (!registry.isOpen() && store::WaitEnded::isWaitEnd(registry.error()))
        throw store::WaitEnded(registry.path(), registry.error(), store::LockWait::limit().count());
}

// The lowest slot holding `nick` (as the file holds it); -1 when none.
int slotOfNick(const store::IniSection &users, const QString &nick)
{
    for (int k = 0; k < ChatSession::SlotCount; ++k) {
        if (users.exists(slotKey(k)) && store::cp1250::normalized(users.value(slotKey(k), QString())) == nick)
            return k;
    }
    return -1;
}

// A note of a copy not proved ended holds its nick even where its slot is missing: after a save by
// rename, until that copy has taken its slot back.
bool noteHoldsNick(const store::IniSection &notes, const store::liveness::Ended &ended, const QString &nick)
{
    const QString wanted = store::cp1250::normalized(nick);
    for (const auto &[key, value] : notes.entries()) {
        bool ok = false;
        const int slot = key.toInt(&ok);
        if (ok && (ended.dead.contains(slot) || ended.staleNotes.contains(slot)))
            continue;
        if (store::cp1250::normalized(store::liveness::Note::parse(value).nick) == wanted)
            return true;
    }
    return false;
}

QString sanitisedText(const QString &text)
{
    // A line break, NUL or Ctrl+Z inside a message would split the log line or end the log for
    // every reader.
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == 0 || u == 26)
            c = QLatin1Char(' ');
    }
    return out;
}

} // namespace

const QString &ChatSession::usersSection()
{
    static const QString section = QStringLiteral("Users");
    return section;
}

const QString &ChatSession::freeSlotValue()
{
    static const QString value = QStringLiteral("<<Błąd>>");
    return value;
}

ChatSession::ChatSession() = default;
ChatSession::~ChatSession() = default;

QString ChatSession::registryPath() const { return store::registryPath(m_serverDir); }
QString ChatSession::logPath() const { return store::logPath(m_serverDir); }

bool ChatSession::directoryAcceptable(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    if (!QFileInfo(dir).isDir())
        return false;
    if (dir.endsWith(QLatin1Char('\\')))
        return false;
    if (dir.endsWith(QLatin1Char('/')))
        return false;
    return true;
}

bool ChatSession::acceptDirectory(const QString &dir)
{
    if (!directoryAcceptable(dir))
        return false;
    m_serverDir = dir;
    m_holder = store::liveness::holderHere(dir);
    m_writeTurns = !store::liveness::locksStayOnMachine(dir).isEmpty();
    return true;
}

bool ChatSession::nickFree(const QString &nick) const
{
    return madeAgainOnLoss([&] { return nickFreeOnce(nick); });
}

bool ChatSession::nickFreeOnce(const QString &nick) const
{
    const std::lock_guard registryWork(m_registryWork);
    const store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::ReadOnly, m_slotLock.fd());
    throwIfWaitEnded(registry);
    const QList<store::IniSection> read = registry.ReadSections({usersSection(), store::liveness::section()});
    throwIfUnread(registry);
    store::liveness::Ended ended;
    const store::IniSection present =
        presentUsers(registry.fd(), read[0], read[1], m_slotLock, proofsFor(registry.fd()), {}, &ended);
    return nickFreeIn(present, nick) && !noteHoldsNick(read[1], ended, nick);
}

ChatSession::Registration ChatSession::registerNick(const QString &nick)
{
    return madeAgainOnLoss([&] { return registerNickOnce(nick); });
}

ChatSession::Registration ChatSession::registerNickOnce(const QString &nick)
{
    // Checked first without the lock as well: a refused nick must not leave behind a registry
    // that the lock below would have created.
    if (!nickFree(nick))
        return Registration::NickTaken;

    const std::lock_guard registryWork(m_registryWork);
    const store::WriteTurn turn = writeTurn();
    if (turn.waitEnded())
        throw store::WaitEnded(store::WriteTurn::pathFor(registryPath()), turn.error(),
                               store::LockWait::limit().count());
    // Declared first so that it goes last: the registry below may use its descriptor.
    store::liveness::SlotLock slotLock;
    store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::CreateIfMissing);
    throwIfWaitEnded(registry);
    try {
        return registerNickLocked(nick, registry, slotLock);
    } catch (const store::Error &e) {
        if (OpenLost::isLoss(registry.ioError()))
            throw OpenLost(e.text());
        throw;
    }
}

ChatSession::Registration ChatSession::registerNickLocked(const QString &nick, store::LockedIniFile &registry,
                                                          store::liveness::SlotLock &slotLock)
{
    const bool madeForThis = registry.isEmpty();
    // What a failed join puts back, byte for byte.
    const std::optional<QByteArray> before = registry.bytes();
    freeEndedSlots(registry, slotLock, proofsFor(registry.fd()));
    const QList<store::IniSection> read = registry.ReadSections({usersSection(), store::liveness::section()});
    const store::IniSection &users = read[0];
    // Unread is not empty: a slot chosen from it could be anybody's.
    throwIfUnread(registry);
    // The notes left are of copies not proved ended.
    if (!nickFreeIn(users, nick) || noteHoldsNick(read[1], {}, nick))
        return Registration::NickTaken;

    // The lowest free slot whose byte nobody holds: a copy whose slot was removed by other means
    // still holds its byte until it leaves.
    const QString storedNick = store::cp1250::normalized(nick);
    std::optional<int> slot;
    for (int k = 0; k < SlotCount && !slot; ++k) {
        if (users.exists(slotKey(k)))
            continue;
        slotLock = store::liveness::SlotLock::take(registry, k);
        // A lost open is no file without locks: a slot taken through it would go without the
        // note that proves this copy alive, and once this copy died nothing could end it.
        if (OpenLost::isLoss(slotLock.error()))
            throw OpenLost(store::FileError::fromErrno(slotLock.error()).text());
        if (slotLock.state() != store::liveness::SlotLock::State::Busy)
            slot = k;
    }
    if (slot) {
        // Held first, noted next, written last: whoever sees the slot can tell it alive. Where the
        // file takes no lock, the slot goes without a note, as another program's would.
        try {
            if (slotLock.held())
                registry.WriteString(store::liveness::section(), slotKey(*slot),
                                     ownNote(storedNick, registry.fd()).text());
            registry.WriteString(usersSection(), slotKey(*slot), storedNick);
        } catch (const store::Error &) {
            // A failed write changed nothing; what this join wrote before goes again, and a
            // registry made just for it would outlive everyone.
            if (madeForThis)
                registry.remove();
            else if (before)
                registry.restore(*before);
            throw;
        }
    }
    m_nick = storedNick;
    m_slot = slot;
    m_slotLock = std::move(slotLock);
    m_joined = true;
    QStringList notices;
    if (const QString how = store::liveness::locksStayOnMachine(m_serverDir); !how.isEmpty())
        notices << QStringLiteral("Blokady plików w %1 działają tylko na tym komputerze (%2): kopie z innych "
                                  "komputerów, które zakończą się bez wyjścia, znikną z listy dopiero po kilku minutach.")
                       .arg(m_serverDir, how);
    // A full registry still lets a copy talk; only the list cannot show it.
    if (!slot)
        notices << QStringLiteral("Lista użytkowników w %2 jest pełna (%1 miejsc): piszesz i czytasz jak inni, "
                                  "ale nie ma cię na liście.")
                       .arg(SlotCount)
                       .arg(m_serverDir);
    m_joinNotice = notices.join(QLatin1Char(' '));

    // Still under the registry lock, so that a copy leaving at this moment cannot delete the
    // log between its creation and this copy's first poll.
    try {
        store::ChatLog(logPath()).createIfMissing();
    } catch (const store::Error &) {
        const std::optional<QByteArray> after = registry.bytes();
        if (before && after)
            m_joinUndo = JoinUndo{*before, *after, madeForThis};
        throw;
    }
    return slot ? Registration::Registered : Registration::RegistryFull;
}

QByteArray ChatSession::messageLine(const QString &nick, const QString &text)
{
    return store::cp1250::encode(sanitisedText(nick + QStringLiteral(": ") + text)) + QByteArrayLiteral("\r\n");
}

void ChatSession::send(const QString &text) const
{
    const QByteArray line = m_nick.isEmpty() ? QByteArray() : messageLine(m_nick, text);
    if (line.size() > MaxLineBytes)
        throw store::Error(QStringLiteral("Wiadomość jest za długa: najwyżej %1 znaków")
                               .arg(MaxLineBytes - messageLine(m_nick, {}).size()));
    const store::ChatLog log(logPath());
    // Other copies hold the log for one read or one append each, but on a busy network share a
    // dozen of them in turn, each a round trip to the server, can keep it for seconds.
    const QDeadlineTimer deadline(SendLockWaitMs);
    for (;;) {
        try {
            log.append(line);
            return;
        } catch (const store::FileError &e) {
            if (e.code() != store::FileError::SharingViolation || deadline.hasExpired())
                throw;
        }
        // Another copy holds the log only for one read or one append; a short, uneven pause keeps
        // several waiting senders from retrying in step.
        QThread::msleep(QRandomGenerator::global()->bounded(5, 21));
    }
}

QStringList ChatSession::poll()
{
    const QString path = logPath();
    if (!m_reader || m_readerPath != path) {
        m_reader = std::make_unique<store::LogReader>(path);
        m_readerPath = path;
        m_lineIndex = 0;
    }

    store::LogReader::Result result;
    m_pollDeferred = false;
    try {
        result = m_reader->poll();
    } catch (const store::FileError &e) {
        if (e.code() != store::FileError::SharingViolation)
            throw;
        m_pollDeferred = true;
        return {};
    }
    if (result.restarted) {
        m_lineIndex = 0;
        m_earlier.reset(); // the new log is read from its start: nothing of the old one is missing
    }
    m_pollDeferred = result.more;
    return decodedAfterBanner(result.lines, &m_lineIndex);
}

// The view starts with the banner, so the log's own banner adds nothing to it. `index` counts
// the log's lines from its first.
QStringList ChatSession::decodedAfterBanner(const QList<QByteArray> &raw, qint64 *index)
{
    const QStringList &banner = store::ChatLog::bannerLines();
    QStringList lines;
    lines.reserve(raw.size());
    for (const QByteArray &bytes : raw) {
        const QString line = store::cp1250::decode(bytes);
        const qint64 at = (*index)++;
        if (at < banner.size() && line == banner.at(at))
            continue;
        lines.append(line);
    }
    return lines;
}

bool ChatSession::startNearEnd()
{
    const QString path = logPath();
    auto reader = std::make_unique<store::LogReader>(path);
    if (!reader->startNearEnd(NearEndBytes, store::LogReader::MaxChunkBytes))
        return false;
    m_earlier = std::make_unique<store::LogReader>(reader->passedOver());
    m_earlierIndex = 0;
    m_reader = std::move(reader);
    m_readerPath = path;
    m_lineIndex = store::ChatLog::bannerLines().size(); // the banner is long passed
    return true;
}

QStringList ChatSession::pollEarlier(bool *done)
{
    *done = false;
    if (!m_earlier) {
        *done = true;
        return {};
    }
    store::LogReader::Result result;
    try {
        result = m_earlier->poll();
    } catch (const store::FileError &e) {
        if (e.code() != store::FileError::SharingViolation)
            throw;
        return {};
    }
    // A log put in place meanwhile is another one; its own poll reads it from the start.
    if (result.restarted) {
        m_earlier.reset();
        *done = true;
        return {};
    }
    QStringList lines = decodedAfterBanner(result.lines, &m_earlierIndex);
    // Ends where the log ended when this copy looked, or sooner if it has been cut short since.
    if (!result.more || m_earlier->finished()) {
        m_earlier.reset();
        *done = true;
    }
    return lines;
}

QStringList ChatSession::users()
{
    if (std::optional<QStringList> users = readUsers(true))
        return *users;
    takeBack();
    return *readUsers(false);
}

std::optional<QStringList> ChatSession::readUsers(bool noticeReplacement)
{
    // Ended copies are left out of the list at once; a joined copy then frees their slots.
    const std::lock_guard registryWork(m_registryWork);
    std::optional<QStringList> users = usersIfUnchanged();
    if (!users)
        users = usersAsRead(noticeReplacement);
    if (users) {
        freeSlotsFoundEnded();
        keepOwnPlace();
    }
    return users;
}

std::optional<QStringList> ChatSession::usersAsRead(bool noticeReplacement)
{
    const store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::ReadOnly, m_slotLock.fd());
    throwIfWaitEnded(registry);
    // Only a missing registry means nobody is in; a registry that could not be read says nothing.
    if (!registry.isOpen() && registry.error() != ENOENT)
        throw store::FileError::fromErrno(registry.error());
    if (noticeReplacement && registry.replaced() && m_joined && !m_left && !m_nickLost)
        return std::nullopt;

    // A copy that ends changes no byte of the registry, so whether its slot's byte is held is
    // asked on every call. A file written twice within its file system's time granularity keeps
    // its stamp: a stamp is trusted only once the change it shows is older than that.
    constexpr qint64 settleNs = 3'000'000'000;
    const store::posix::FileStamp stamp = !registry.isOpen() ? store::posix::FileStamp{}
                                          : registry.stamp().exists
                                              ? registry.stamp()
                                              : store::posix::stampOf(store::posix::nativePath(registryPath()));
    const bool firstRead = !m_lastUsers;
    if (!m_lastUsers || !m_lastUsers->settled || m_lastUsers->stamp != stamp) {
        const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
        const QList<store::IniSection> read = registry.ReadSections({usersSection(), store::liveness::section()});
        // A failed read is no empty room: the list keeps what it showed, and the next one reads again.
        throwIfUnread(registry);
        m_lastUsers = UsersRead{stamp, read[0], read[1], stamp.mtimeNs < nowNs - settleNs};
    }
    return presentNow(registry.fd(), firstRead);
}

// An idle copy finds the registry unchanged nearly every time. That is asked of the descriptor
// it keeps, without the registry's lock: one attribute request, and no wait behind other copies'
// reads, nor they behind its (on SMB every lock excludes every other). Nothing when the registry
// has to be read (or locked, to have the server open the kept file again).
std::optional<QStringList> ChatSession::usersIfUnchanged()
{
    if (!m_lastUsers || !m_lastUsers->settled || !m_slotLock.held() || m_left || m_nickLost)
        return std::nullopt;
    store::posix::FileStamp stamp;
    if (!store::posix::keptStillNamed(m_slotLock.fd(), store::posix::nativePath(registryPath()), &stamp)
        || stamp != m_lastUsers->stamp)
        return std::nullopt;
    bool testFailed = false;
    QStringList users = presentNow(m_slotLock.fd(), false, &testFailed);
    if (testFailed)
        return std::nullopt;
    return users;
}

// The users of the last read as they are now, their slots' bytes tested through `fd`.
QStringList ChatSession::presentNow(int fd, bool firstRead, bool *testFailed)
{
    // Each test of another copy's byte is a lock request to the server: testing every slot at every
    // read would make the server's load grow with the square of the copies present. So after its
    // first read a joined copy watches one slot, the next taken one below its own (the highest
    // for the lowest): every taken slot has one watcher, which frees it when its copy has ended,
    // and everybody's next read sees the registry changed. One more slot in turn, and those found
    // ended until they go, cover a watcher that does not read.
    const int own = m_slotLock.slot();
    QList<int> others;
    for (int k = 0; k < SlotCount; ++k) {
        if (k != own && m_lastUsers->notes.exists(slotKey(k)))
            others.append(k);
    }
    QSet<int> tested(m_endedSeen.cbegin(), m_endedSeen.cend());
    if (!others.isEmpty()) {
        if (own >= 0) {
            const auto above = std::lower_bound(others.cbegin(), others.cend(), own);
            tested.insert(above == others.cbegin() ? others.last() : *(above - 1));
        }
        const auto next = std::upper_bound(others.cbegin(), others.cend(), m_livenessTurn);
        const qsizetype start = next - others.cbegin();
        for (qsizetype i = 0; i < qMin<qsizetype>(own >= 0 ? 1 : LivenessTestsPerRead, others.size()); ++i) {
            m_livenessTurn = others.at((start + i) % others.size());
            tested.insert(m_livenessTurn);
        }
    }
    observeNotes(m_lastUsers->users, m_lastUsers->notes);
    store::liveness::Ended found;
    const store::IniSection users = presentUsers(
        fd, m_lastUsers->users, withRemembered(m_lastUsers->notes), m_slotLock, proofsFor(fd),
        firstRead ? std::function<bool(int)>() : [&tested](int slot) { return tested.contains(slot); }, &found);
    // Notes left without their slots go with the ended slots.
    m_endedSeen = found.dead + found.staleNotes;
    if (testFailed)
        *testFailed = found.testFailed;
    QStringList values;
    for (int k = 0; k < SlotCount; ++k) {
        const QString key = slotKey(k);
        if (users.exists(key))
            values.append(users.value(key, freeSlotValue()));
    }
    return values;
}

// A joined copy that found copies ended frees their slots, so that the others' lists drop them at
// their next read without testing every slot themselves. A failure leaves it to the next read.
void ChatSession::freeSlotsFoundEnded()
{
    if (m_endedSeen.isEmpty() || !m_slotLock.held() || m_left || m_nickLost)
        return;
    const store::WriteTurn turn = writeTurn(true);
    if (turn.waitEnded())
        return;
    store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::ExistingOnly, m_slotLock.fd());
    if (!registry.isOpen() || registry.replaced())
        return;
    try {
        freeEndedSlots(registry, m_slotLock, proofsFor(registry.fd()),
                       [this](const store::IniSection &notes) { return withRemembered(notes); });
    } catch (const store::Error &) {
        return;
    }
    m_endedSeen.clear();
}

store::liveness::Proofs ChatSession::proofsFor(int fd) const
{
    const auto silent = [this](int slot) {
        const auto seen = m_notesSeen.constFind(slot);
        return seen != m_notesSeen.cend() && m_clock.elapsed() - seen->sinceMs >= silenceMs();
    };
    return store::liveness::Proofs{m_holder, store::liveness::fileOf(fd), &m_reaching, silent};
}

// How long each note has read the same. A rewrite counts the note's beat up, so a note that reads
// the same twice was not rewritten between; after a gap in this copy's reads longer than a whole
// silence, it starts counting again all the same.
void ChatSession::observeNotes(const store::IniSection &users, const store::IniSection &notes)
{
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    if (m_lastObservedMs >= 0 && now - m_lastObservedMs > silenceMs())
        m_notesSeen.clear();
    m_lastObservedMs = now;
    QHash<int, NoteSeen> seen;
    for (const auto &[key, value] : notes.entries()) {
        bool ok = false;
        const int slot = key.toInt(&ok);
        if (!ok)
            continue;
        const auto before = m_notesSeen.constFind(slot);
        const bool same = before != m_notesSeen.cend() && before->value == value && !before->missing;
        seen.insert(slot, same ? *before : NoteSeen{value, now});
    }
    // A note lost while its slot stayed (a save that read the file between two writes, a write of
    // another machine's that crossed it) would leave a slot that nothing could end once its copy
    // died. Its copy, if alive, writes it back at its next list; so a note missing for as long as
    // a silent one proves the end too. Only as long as the slot keeps the note's nick.
    for (auto it = m_notesSeen.cbegin(); it != m_notesSeen.cend(); ++it) {
        const QString key = slotKey(it.key());
        if (seen.contains(it.key()) || !users.exists(key))
            continue;
        const store::liveness::Note note = store::liveness::Note::parse(it->value);
        if (!note.plain() && users.value(key, QString()) == note.nick)
            seen.insert(it.key(), it->missing ? *it : NoteSeen{it->value, now, true});
    }
    m_notesSeen = std::move(seen);
}

store::IniSection ChatSession::withRemembered(const store::IniSection &notes) const
{
    QList<std::pair<QString, QString>> entries = notes.entries();
    for (auto it = m_notesSeen.cbegin(); it != m_notesSeen.cend(); ++it) {
        const QString key = slotKey(it.key());
        if (!it->missing || notes.exists(key))
            continue;
        // Made on no file: only its silence can prove anything.
        store::liveness::Note note = store::liveness::Note::parse(it->value);
        note.file = 0;
        entries.append({key, note.text()});
    }
    return store::IniSection(std::move(entries));
}

store::liveness::Note ChatSession::ownNote(const QString &nick, int fd) const
{
    const QStringList seen(m_reaching.cbegin(), m_reaching.cend());
    return store::liveness::Note{nick, store::liveness::fileOf(fd), m_holder, m_beat, seen};
}

store::WriteTurn ChatSession::writeTurn(bool brief) const
{
    if (!m_writeTurns)
        return {};
    const QString path = store::WriteTurn::pathFor(registryPath());
    if (!brief)
        return store::WriteTurn::take(path, m_holder);
    const store::LockWait::Scope wait({BriefTurnWait, BriefTurnWait, {}, {}});
    return store::WriteTurn::take(path, m_holder);
}

void ChatSession::loseNick()
{
    m_nickLost = true;
    m_notice =
        QStringLiteral("Plik %1 został podmieniony i nick %2 ma w nim teraz ktoś inny.").arg(registryPath(), m_nick);
    m_slotLock.release();
    m_slot.reset();
    m_lastUsers.reset();
}

std::chrono::milliseconds ChatSession::joinLockWait()
{
    static const std::chrono::milliseconds wait = [] {
        bool ok = false;
        const int fromEnvironment = qEnvironmentVariableIntValue("CZATOWIK_JOIN_WAIT_MS", &ok);
        return ok && fromEnvironment > 0 ? std::chrono::milliseconds(fromEnvironment)
                                         : std::chrono::milliseconds(JoinLockWait);
    }();
    return wait;
}

int ChatSession::beatMs()
{
    // Shorter only for tests that must see a silent note within their run.
    static const int ms = [] {
        bool ok = false;
        const int fromEnvironment = qEnvironmentVariableIntValue("CZATOWIK_BEAT_MS", &ok);
        return ok && fromEnvironment > 0 ? fromEnvironment : DefaultBeatMs;
    }();
    return ms;
}

// A joined copy puts back its slot and its note where they went while it still holds its byte
// (somebody took it for gone: a mount whose locks stay on each machine, a server that lost its
// locks for a moment), and rewrites its note now and then while copies of other machines are in,
// so that they can tell it alive without its locks.
void ChatSession::keepOwnPlace()
{
    if (!m_joined || m_left || m_nickLost || !m_slotLock.held() || !m_lastUsers)
        return;
    const QString key = slotKey(*m_slot);
    const quint64 file = store::liveness::fileOf(m_slotLock.fd());
    const auto inPlace = [&](const store::IniSection &users, const store::IniSection &notes) {
        const store::liveness::Note note = store::liveness::Note::parse(notes.value(key, QString()));
        return users.exists(key) && users.value(key, QString()) == m_nick && note.nick == m_nick
               && note.holder == m_holder && note.file == file;
    };
    bool othersElsewhere = false;
    for (const auto &entry : m_lastUsers->notes.entries()) {
        const store::liveness::Note note = store::liveness::Note::parse(entry.second);
        othersElsewhere = othersElsewhere || (!note.plain() && note.holder != m_holder);
    }
    if (!m_sinceBeat.isValid())
        m_sinceBeat.start();
    const bool beatDue = othersElsewhere && m_sinceBeat.elapsed() >= beatMs();
    if (!beatDue && inPlace(m_lastUsers->users, m_lastUsers->notes))
        return;

    const store::WriteTurn turn = writeTurn(true);
    if (turn.waitEnded())
        return;
    store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::ExistingOnly, m_slotLock.fd());
    if (!registry.isOpen() || registry.replaced())
        return; // the next list takes a replaced or deleted registry back
    const QList<store::IniSection> read = registry.ReadSections({usersSection(), store::liveness::section()});
    throwIfUnread(registry);
    const store::IniSection &users = read[0];
    const store::IniSection &notes = read[1];
    const int named = slotOfNick(users, m_nick);
    if (named >= 0 && named != *m_slot) {
        loseNick();
        return;
    }
    if (users.exists(key) && users.value(key, QString()) != m_nick) {
        // Given to another while this copy was taken for gone: the lowest slot free of both.
        std::optional<int> free;
        for (int k = 0; k < SlotCount && !free; ++k) {
            if (!users.exists(slotKey(k)) && !notes.exists(slotKey(k)) && m_slotLock.moveTo(k))
                free = k;
        }
        if (!free)
            return; // full: the next list tries again
        m_slot = free;
    }
    if (beatDue)
        ++m_beat;
    const QString ownKey = slotKey(*m_slot);
    registry.WriteString(store::liveness::section(), ownKey, ownNote(m_nick, registry.fd()).text());
    if (!users.exists(ownKey))
        registry.WriteString(usersSection(), ownKey, m_nick);
    if (beatDue)
        m_sinceBeat.restart();
    m_lastUsers.reset();
}

QString ChatSession::takeNotice()
{
    const std::lock_guard registryWork(m_registryWork);
    return std::exchange(m_notice, QString());
}

// The registry this copy holds is no longer the one its path names: another program saved a new
// one by rename (an editor, sed -i, rsync) or deleted it. The other copies' proofs of life are
// still on the old file until each of them comes here too, so nobody's slot is freed now.
void ChatSession::takeBack()
{
    const std::lock_guard registryWork(m_registryWork);
    if (!m_joined || m_left || m_nickLost || !m_slotLock.held())
        return;
    const store::WriteTurn turn = writeTurn(true);
    if (turn.waitEnded())
        return;
    // Declared first so that it goes last: the registry below may use its descriptor.
    store::liveness::SlotLock lock;
    store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::CreateIfMissing);
    if (!registry.isOpen())
        return; // the next list tries again
    const QList<store::IniSection> read = registry.ReadSections({usersSection(), store::liveness::section()});
    throwIfUnread(registry);
    const store::IniSection &users = read[0];
    const store::IniSection &notes = read[1];

    // The nick's slot in the new file is this copy's when it is the slot it had, or carries this
    // copy's note, and no live copy holds its byte; otherwise somebody else has the nick now.
    std::optional<int> slot;
    const int named = slotOfNick(users, m_nick);
    if (named >= 0) {
        const bool ours =
            named == *m_slot || store::liveness::Note::parse(notes.value(slotKey(named), QString())).nick == m_nick;
        if (ours)
            lock = store::liveness::SlotLock::take(registry, named);
        // Only a byte somebody holds says the nick is someone else's; a failed take is tried again.
        if (ours && !lock.held() && lock.state() != store::liveness::SlotLock::State::Busy)
            return;
        if (!lock.held()) {
            m_nickLost = true;
            loseNick();
            return;
        }
        slot = named;
    }
    // Missing from the new file: back into the slot it had when that is free, else the lowest.
    for (int k = -1; k < SlotCount && !slot; ++k) {
        const int candidate = k < 0 ? *m_slot : k;
        if (users.exists(slotKey(candidate)))
            continue;
        lock = store::liveness::SlotLock::take(registry, candidate);
        if (lock.held())
            slot = candidate;
        else if (lock.state() != store::liveness::SlotLock::State::Busy)
            return; // the new file takes no lock: keep the old hold and try again later
    }
    if (!slot)
        return; // full: the next list tries again
    try {
        // Held first, noted next, written last, as at a join. The note is made anew: the old one
        // names the old file.
        registry.WriteString(store::liveness::section(), slotKey(*slot), ownNote(m_nick, registry.fd()).text());
        if (!users.exists(slotKey(*slot)))
            registry.WriteString(usersSection(), slotKey(*slot), m_nick);
    } catch (const store::Error &) {
        return; // the next list tries again, still holding the old file
    }
    m_slotLock.release();
    m_slotLock = std::move(lock);
    m_slot = slot;
    m_lastUsers.reset();
    // Deleted with the registry by someone who took this copy for gone: the log comes back too.
    try {
        store::ChatLog(logPath()).createIfMissing();
    } catch (const store::Error &) {
        // The log poll reports a missing log.
    }
}

void ChatSession::leave()
{
    const std::lock_guard registryWork(m_registryWork);
    if (!m_joined || m_left)
        return;
    m_left = true;
    try {
        madeAgainOnLoss([this] { leaveRegistry(); });
    } catch (...) {
        // Leaving reports nothing: the program is about to end.
    }
    // Only now that no registry object uses its descriptor.
    m_slotLock.release();
}

void ChatSession::leaveRegistry()
{
    // A leave that cannot have its turn in time (a copy of another machine died holding it) still
    // leaves, as it did before turns: a slot left behind would stand for minutes.
    const store::WriteTurn turn = writeTurn();
    // A missing registry is created for the moment so that the lock orders this leave with a
    // copy joining right now; the file is removed again below when nobody is in it.
    store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::CreateIfMissing, m_slotLock.fd());
    if (!registry.isOpen())
        return; // a registry that cannot be read does not say that nobody is left
    if (m_joinUndo) {
        // The join failed: unless somebody changed the registry since, it goes back as it was.
        if (registry.bytes() == m_joinUndo->after) {
            if (m_joinUndo->madeForThis)
                registry.remove();
            else
                registry.restore(m_joinUndo->before);
            return;
        }
    }
    // On a registry replaced since this copy took its hold, the other copies' proofs of life are
    // still on the old file: none of their slots counts as ended. A leave only needs to know
    // whether anybody else is in; whoever is frees the rest at its next list, so that a room
    // leaving at once does not queue behind a test of every slot per copy.
    if (!registry.replaced())
        freeEndedSlots(registry, m_slotLock, proofsFor(registry.fd()), {}, true);
    const QList<store::IniSection> read = registry.ReadSections({usersSection(), store::liveness::section()});
    // Unread is not empty: both files would go under everybody still in.
    throwIfUnread(registry);
    const store::IniSection &users = read[0];

    // Only the slot this copy wrote is its own; a slot of the same nick elsewhere belongs to
    // a copy that registered after this one's slot had gone.
    std::optional<int> own;
    if (m_slot && users.exists(slotKey(*m_slot)) && users.value(slotKey(*m_slot), freeSlotValue()) == m_nick)
        own = m_slot;

    bool othersPresent = false;
    for (int k = 0; k < SlotCount && !othersPresent; ++k)
        othersPresent = k != own && users.exists(slotKey(k));
    // A note left once the ended ones went is a copy not proved ended, whose slot may be on its
    // way back (after a save by rename that dropped it).
    for (const auto &entry : read[1].entries())
        othersPresent = othersPresent || !m_slot || entry.first != slotKey(*m_slot);

    // Copies that have not taken a replaced registry back yet still hold their slots on the file
    // this copy holds too.
    if (!othersPresent && registry.replaced() && m_slotLock.held())
        othersPresent = store::liveness::anyHeld(m_slotLock.fd(), SlotCount, m_slotLock.slot());

    if (!othersPresent) {
        store::ChatLog(logPath()).removeIfUnused();
        registry.remove();
        return;
    }
    // The note is this copy's while it holds the slot's byte, even when the slot went by
    // other means. Both go in one rewrite.
    QList<std::pair<QString, QString>> mine;
    if (own)
        mine << std::pair(usersSection(), slotKey(*own));
    if (m_slotLock.held())
        mine << std::pair(store::liveness::section(), slotKey(*m_slot));
    registry.DeleteKeys(mine);
}

} // namespace chat
