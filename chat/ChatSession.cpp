#include "chat/ChatSession.h"

#include "store/Cp1250.h"
#include "store/Error.h"
#include "store/FileHandle.h"
#include "store/IniFile.h"

#include <QDateTime>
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

std::optional<int> lowestFreeSlot(const store::IniSection &users)
{
    for (int k = 0; k < ChatSession::SlotCount; ++k) {
        if (!users.exists(slotKey(k)))
            return k;
    }
    return std::nullopt;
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
    const posix::FileHandle log = posix::openRegular(native, O_RDWR);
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
    return nickFreeIn(store::IniFile(registryPath()).ReadSection(usersSection()), nick);
}

ChatSession::Registration ChatSession::registerNick(const QString &nick)
{
    // Checked first without the lock as well: a refused nick must not leave behind a registry
    // that the lock below would have created.
    if (!nickFree(nick))
        return Registration::NickTaken;

    store::LockedIniFile registry(registryPath(), store::LockedIniFile::Mode::CreateIfMissing);
    const store::IniSection users = registry.ReadSection(usersSection());
    if (!nickFreeIn(users, nick))
        return Registration::NickTaken;

    const QString storedNick = store::cp1250::normalized(nick);
    const std::optional<int> slot = lowestFreeSlot(users);
    if (slot) {
        try {
            registry.WriteString(usersSection(), slotKey(*slot), storedNick);
        } catch (const store::Error &) {
            // The write changed nothing; a registry made just for it would outlive everyone.
            if (registry.isEmpty())
                registry.remove();
            throw;
        }
    }
    m_nick = storedNick;
    m_slot = slot;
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
    if (line.size() > MaxLineBytes)
        throw store::Error(QStringLiteral("Wiadomość jest za długa: najwyżej %1 znaków")
                               .arg(MaxLineBytes - messageLine(m_nick, {}).size()));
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
    // A file written twice within its file system's time granularity keeps its stamp: a stamp is
    // trusted only once the change it shows is older than that.
    constexpr qint64 settleNs = 3'000'000'000;
    const store::posix::FileStamp stamp = store::posix::stampOf(store::posix::nativePath(registryPath()));
    if (m_lastUsers && m_lastUsers->settled && m_lastUsers->stamp == stamp)
        return m_lastUsers->users;

    const store::IniSection users = store::IniFile(registryPath()).ReadSection(usersSection());
    QStringList values;
    for (int k = 0; k < SlotCount; ++k) {
        const QString key = slotKey(k);
        if (users.exists(key))
            values.append(users.value(key, freeSlotValue()));
    }
    const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    m_lastUsers = UsersRead{stamp, values, stamp.mtimeNs < nowNs - settleNs};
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
            deleteLogIfUnused(logPath());
            registry.remove();
            return;
        }
        if (own)
            registry.DeleteKey(usersSection(), slotKey(*own));
    } catch (...) {
        // Leaving reports nothing: the program is about to end.
    }
}

} // namespace chat
