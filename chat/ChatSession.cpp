#include "chat/ChatSession.h"

#include "store/Cp1250.h"
#include "store/Error.h"
#include "store/FileHandle.h"
#include "store/IniFile.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace chat {
namespace {

QString slotKey(int slot) { return QString::number(slot); }

// The file names are fixed; the separator is this platform's, so a backslash typed into the
// directory is part of a name here, not a separator.
QString pathIn(const QString &dir, const char *fileName) { return dir + QLatin1Char('/') + QLatin1String(fileName); }

bool nickFreeIn(const store::IniSection &users, const QString &nick)
{
    // Values are compared as the file holds them: in code page 1250, where unmappable characters
    // have already become '?'.
    const QString wanted = store::cp1250::normalized(nick);
    for (int k = 0; k < ChatSession::SlotCount; ++k) {
        const QString key = slotKey(k);
        const QString value = users.exists(key) ? users.value(key, ChatSession::freeSlotValue())
                                                : ChatSession::freeSlotValue();
        if (store::cp1250::normalized(value) == wanted)
            return false;
        if (nick.isEmpty())
            return false;
    }
    return true;
}

// The section "Users" as present copies see it: without the slots of copies that have ended.
store::IniSection presentUsers(const store::LockedIniFile &registry)
{
    const store::IniSection users = registry.ReadSection(ChatSession::usersSection());
    const QList<int> ended = store::liveness::endedSlots(registry, users, ChatSession::SlotCount).dead;
    if (ended.isEmpty())
        return users;
    QList<std::pair<QString, QString>> present;
    for (const auto &entry : users.entries()) {
        if (!std::any_of(ended.cbegin(), ended.cend(), [&](int k) { return entry.first == slotKey(k); }))
            present.append(entry);
    }
    return store::IniSection(std::move(present));
}

// Under the registry's exclusive lock. Each slot goes before its note: a note left without its
// slot is dropped later, while a slot left without its note would stand for good.
void freeEndedSlots(store::LockedIniFile &registry)
{
    const store::IniSection users = registry.ReadSection(ChatSession::usersSection());
    const store::liveness::Ended ended = store::liveness::endedSlots(registry, users, ChatSession::SlotCount);
    for (const int k : ended.dead) {
        registry.DeleteKey(ChatSession::usersSection(), slotKey(k));
        registry.DeleteKey(store::liveness::section(), slotKey(k));
    }
    for (const int k : ended.staleNotes)
        registry.DeleteKey(store::liveness::section(), slotKey(k));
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

// Deletes the log unless some copy has it open: a log held by a reader or writer elsewhere cannot
// be deleted, just as the sharing rule says. The lock is held across the unlink so that no open
// slips in between the test and the deletion.
void deleteLogIfUnused(const QString &path)
{
    namespace posix = store::posix;
    const QByteArray native = posix::nativePath(path);
    const posix::FileHandle log = posix::openFile(native, O_RDWR | O_CLOEXEC);
    if (!log.isValid() || !posix::lockWhole(log.fd(), F_WRLCK, false))
        return;
    if (posix::stillNamed(log.fd(), native))
        ::unlink(native.constData());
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

QString ChatSession::registryPath() const { return pathIn(m_serverDir, "Set.usr"); }
QString ChatSession::logPath() const { return pathIn(m_serverDir, "Cache.ch"); }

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
    return true;
}

bool ChatSession::nickFree(const QString &nick) const
{
    const store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::ReadOnly);
    return nickFreeIn(presentUsers(registry), nick);
}

ChatSession::Registration ChatSession::registerNick(const QString &nick)
{
    // Checked first without the lock as well: a refused nick must not leave behind a registry
    // that the lock below would have created.
    if (!nickFree(nick))
        return Registration::NickTaken;

    store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::CreateIfMissing);
    freeEndedSlots(registry);
    const store::IniSection users = registry.ReadSection(usersSection());
    if (!nickFreeIn(users, nick))
        return Registration::NickTaken;

    // The lowest free slot whose byte nobody holds: a copy whose slot was removed by other means
    // still holds its byte until it leaves.
    const QString storedNick = store::cp1250::normalized(nick);
    std::optional<int> slot;
    store::liveness::SlotLock slotLock;
    for (int k = 0; k < SlotCount && !slot; ++k) {
        if (users.exists(slotKey(k)))
            continue;
        slotLock = store::liveness::SlotLock::take(registry, k);
        if (slotLock.state() != store::liveness::SlotLock::State::Busy)
            slot = k;
    }
    if (slot) {
        // Held first, noted next, written last: whoever sees the slot can tell it alive. Where the
        // file takes no lock, the slot goes without a note, as another program's would.
        if (slotLock.held())
            registry.WriteString(store::liveness::section(), slotKey(*slot), storedNick);
        registry.WriteString(usersSection(), slotKey(*slot), storedNick);
    }
    m_nick = storedNick;
    m_slot = slot;
    m_slotLock = std::move(slotLock);
    m_joined = true;

    // Still under the registry lock, so that a copy leaving at this moment cannot delete the
    // log between its creation and this copy's first poll.
    store::ChatLog(logPath()).createIfMissing();
    return slot ? Registration::Registered : Registration::RegistryFull;
}

QByteArray ChatSession::messageLine(const QString &nick, const QString &text)
{
    return store::cp1250::encode(sanitisedText(nick + QStringLiteral(": ") + text)) + QByteArrayLiteral("\r\n");
}

void ChatSession::send(const QString &text) const
{
    const QByteArray line = m_nick.isEmpty() ? QByteArray() : messageLine(m_nick, text);
    const store::ChatLog log(logPath());
    const QDeadlineTimer deadline(1000);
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
    if (result.restarted)
        m_lineIndex = 0;
    m_pollDeferred = result.more;

    const QStringList &banner = store::ChatLog::bannerLines();
    QStringList lines;
    lines.reserve(result.lines.size());
    for (const QByteArray &raw : result.lines) {
        const QString line = store::cp1250::decode(raw);
        const qint64 index = m_lineIndex++;
        // The view starts with the banner, so the log's own banner adds nothing to it.
        if (index < banner.size() && line == banner.at(index))
            continue;
        lines.append(line);
    }
    return lines;
}

QStringList ChatSession::users() const
{
    // Ended copies are only left out here; freeing their slots needs the exclusive lock, and the
    // next join or leave does it.
    const store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::ReadOnly);
    const store::IniSection users = presentUsers(registry);
    QStringList values;
    for (int k = 0; k < SlotCount; ++k) {
        const QString key = slotKey(k);
        if (users.exists(key))
            values.append(users.value(key, freeSlotValue()));
    }
    return values;
}

void ChatSession::leave()
{
    if (!m_joined || m_left)
        return;
    m_left = true;
    try {
        // A missing registry is created for the moment so that the lock orders this leave with a
        // copy joining right now; the file is removed again below when nobody is in it.
        store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::CreateIfMissing);
        if (!registry.isOpen())
            return; // a registry that cannot be read does not say that nobody is left
        freeEndedSlots(registry);
        const store::IniSection users = registry.ReadSection(usersSection());

        // Only the slot this copy wrote is its own; a slot of the same nick elsewhere belongs to
        // a copy that registered after this one's slot had gone.
        std::optional<int> own;
        if (m_slot && users.exists(slotKey(*m_slot)) && users.value(slotKey(*m_slot), freeSlotValue()) == m_nick)
            own = m_slot;

        bool othersPresent = false;
        for (int k = 0; k < SlotCount && !othersPresent; ++k)
            othersPresent = k != own && users.exists(slotKey(k));

        if (!othersPresent) {
            // An open file could not be deleted everywhere (a share renames it aside, or keeps
            // its name until the last handle goes).
            m_slotLock.release();
            deleteLogIfUnused(logPath());
            registry.remove();
            return;
        }
        if (own)
            registry.DeleteKey(usersSection(), slotKey(*own));
        // The note is this copy's while it holds the slot's byte, even when the slot went by
        // other means.
        if (m_slotLock.held())
            registry.DeleteKey(store::liveness::section(), slotKey(*m_slot));
        m_slotLock.release();
    } catch (...) {
        // Leaving reports nothing: the program is about to end.
    }
}

} // namespace chat
