#include "store/IniFile.h"

#include "store/Cp1250.h"
#include "store/Error.h"
#include "store/FileHandle.h"
#include "store/Fresh.h"
#include "store/LockWait.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

constexpr qsizetype kMaxValueLength = 2047;
constexpr qsizetype kMaxFileBytes = 1 << 20;

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QStringView trimmedBlanks(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

bool sameName(QStringView a, QStringView b)
{
    return trimmedBlanks(a).compare(trimmedBlanks(b), Qt::CaseInsensitive) == 0;
}

// A value as the profile functions hand it out: blanks around it and one pair of matching quotes
// removed, cut to what their buffer holds.
QString readableValue(QStringView raw)
{
    QStringView value = trimmedBlanks(raw);
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value.left(kMaxValueLength).toString();
}

// A value as written so that every reader, ours or one with those functions' trimming and quote
// stripping, reads it back unchanged. Line breaks would split the line, so they become blanks.
QString writableValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool blankAtEdge = !text.isEmpty() && (isBlank(text.front()) || isBlank(text.back()));
    const bool quotedAlready = text.size() >= 2 && isQuote(text.front()) && text.back() == text.front();
    if (blankAtEdge || quotedAlready)
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

// The lines of a profile file, with what each one means. Lines are kept as read so that a write
// changes only the line it is about.
class IniText {
public:
    static IniText parse(QByteArrayView bytes)
    {
        IniText ini;
        const QString text = cp1250::decode(bytes);
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            const qsizetype next = end < 0 ? text.size() : end + 1;
            if (end < 0)
                end = text.size();
            if (end > start && text[end - 1] == QLatin1Char('\r'))
                --end;
            ini.m_lines.append(text.mid(start, end - start));
            start = next;
        }
        return ini;
    }

    QByteArray serialize() const
    {
        QByteArray out;
        for (const QString &line : m_lines)
            out += cp1250::encode(line) + "\r\n";
        return out;
    }

    IniSection section(const QString &name) const
    {
        QList<std::pair<QString, QString>> entries;
        const std::optional<Range> range = find(name);
        if (!range)
            return IniSection();
        for (qsizetype i = range->header + 1; i < range->end; ++i) {
            if (const std::optional<Entry> entry = entryAt(i))
                entries.append({entry->key.toString(), readableValue(entry->rawValue)});
        }
        return IniSection(std::move(entries));
    }

    void setValue(const QString &sectionName, const QString &key, const QString &value)
    {
        std::optional<Range> range = find(sectionName);
        if (!range) {
            m_lines.append(QLatin1Char('[') + trimmedBlanks(sectionName).toString() + QLatin1Char(']'));
            range = Range{m_lines.size() - 1, m_lines.size()};
        }
        qsizetype insertAt = range->header + 1;
        for (qsizetype i = range->header + 1; i < range->end; ++i) {
            const std::optional<Entry> entry = entryAt(i);
            if (!entry)
                continue;
            if (sameName(entry->key, key)) {
                m_lines[i] = keyLine(entry->key, value);
                return;
            }
            insertAt = i + 1;
        }
        m_lines.insert(insertAt, keyLine(trimmedBlanks(key), value));
    }

    // Removes every line of the key in the section, so that it no longer exists afterwards.
    void removeKey(const QString &sectionName, const QString &key)
    {
        const std::optional<Range> range = find(sectionName);
        if (!range)
            return;
        for (qsizetype i = range->end - 1; i > range->header; --i) {
            const std::optional<Entry> entry = entryAt(i);
            if (entry && sameName(entry->key, key))
                m_lines.removeAt(i);
        }
    }

private:
    struct Range {
        qsizetype header; // the "[name]" line
        qsizetype end;    // the next section's header, or the line count
    };
    struct Entry {
        QStringView key;
        QStringView rawValue;
    };

    // "key=value" with nothing around the "=", as every line this program writes.
    static QString keyLine(QStringView key, const QString &value)
    {
        return key.toString() + QLatin1Char('=') + writableValue(value);
    }

    static std::optional<QStringView> headerName(QStringView line)
    {
        const QStringView text = trimmedBlanks(line);
        if (!text.startsWith(QLatin1Char('[')))
            return std::nullopt;
        const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        return trimmedBlanks(text.sliced(1, close - 1));
    }

    // A key line inside a section; a line without "=" names a key with an empty value, as for the
    // system's profile functions. Blank lines and ";" comments are no entries.
    std::optional<Entry> entryAt(qsizetype index) const
    {
        const QStringView line = m_lines[index];
        const QStringView text = trimmedBlanks(line);
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || headerName(text))
            return std::nullopt;
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals < 0)
            return Entry{text, QStringView()};
        return Entry{trimmedBlanks(text.first(equals)), text.sliced(equals + 1)};
    }

    // The first section of that name; later ones of the same name are not seen, as for readers
    // that use the system's functions.
    std::optional<Range> find(const QString &name) const
    {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const std::optional<QStringView> header = headerName(m_lines[i]);
            if (!header || !sameName(*header, name))
                continue;
            qsizetype end = i + 1;
            while (end < m_lines.size() && !headerName(m_lines[end]))
                ++end;
            return Range{i, end};
        }
        return std::nullopt;
    }

    QStringList m_lines;
};

// Takes the lock of `type` on the data. Where waiters are not queued (on a network share each one
// polls), readers that come and go can keep the data shared for good, and a join or leave then
// never gets its turn. So a writer first takes the turn byte, and a reader passes through it
// before its own lock: while a writer waits, newcomers wait behind it.
bool lockData(int fd, short type, const QByteArray &path)
{
    if (!LockWait::acquire(fd, type, ProfileTurnByte, 1, path))
        return false;
    if (type == F_RDLCK) {
        posix::lockRange(fd, F_UNLCK, ProfileTurnByte, 1, false);
        return LockWait::acquire(fd, type, 0, ProfileLockEnd, path);
    }
    const bool locked = LockWait::acquire(fd, type, 0, ProfileLockEnd, path);
    const int error = errno;
    posix::lockRange(fd, F_UNLCK, ProfileTurnByte, 1, false);
    errno = error;
    return locked;
}

// Opens the file under a lock of `type` and makes sure that the path still names it once the lock
// is ours: a copy that held the lock before may have deleted the file. An invalid handle (errno
// set) when the file cannot be opened or locked, or is no regular file; errno ECANCELED or
// ETIMEDOUT when the wait for the lock was ended (LockWait).
posix::FileHandle openLocked(const QByteArray &path, int flags, short type)
{
    // A network server answers ESTALE for a file that another machine replaced or deleted between
    // this open and its lock: the name is opened again. Bounded, for a folder replaced without end.
    constexpr int staleTries = 8;
    for (int stale = 0;;) {
        posix::FileHandle file =
            (flags & O_CREAT) ? fresh::openOrCreate(path, flags & ~O_CREAT, 0666) : posix::openRegular(path, flags);
        if (!file.isValid())
            return file;
        if (!lockData(file.fd(), type, path)) {
            if (errno == ESTALE && ++stale < staleTries)
                continue;
            return posix::FileHandle();
        }
        if (posix::stillNamed(file.fd(), path))
            return file;
        if (errno != 0 && !(errno == ESTALE && ++stale < staleTries))
            return posix::FileHandle();
    }
}

// A file's bytes as read, and whether that was all of it.
struct FileBytes {
    QByteArray bytes;
    bool whole = true;
    qint64 size = 0; // the file's size when read
};

// Reads at most kMaxFileBytes: a profile file anyone can write to may be huge, while what the
// program keeps in one is a few kilobytes. Past the bound, reads end at the last whole line.
// Under the caller's lock; another machine's last write is read, not what this one cached. The
// buffer is sized by the file, one byte more to see a file grown meanwhile by a writer that
// ignores locks.
std::optional<FileBytes> readBytes(int fd)
{
    struct stat st {};
    if (!fresh::prepareRead(fd, &st))
        return std::nullopt;
    FileBytes file;
    file.size = qint64(st.st_size);
    if (!posix::readAt(fd, 0, std::min<qint64>(st.st_size, kMaxFileBytes) + 1, &file.bytes))
        return std::nullopt;
    if (file.bytes.size() > kMaxFileBytes) {
        file.whole = false;
        file.size = std::max<qint64>(file.size, file.bytes.size());
        file.bytes.truncate(file.bytes.lastIndexOf('\n', kMaxFileBytes - 1) + 1);
    }
    return file;
}

// A missing or unreadable file reads as no section at all.
IniSection readSection(int fd, const QString &section)
{
    if (fd < 0)
        return IniSection();
    const std::optional<FileBytes> file = readBytes(fd);
    return file ? IniText::parse(file->bytes).section(section) : IniSection();
}

// A line that every reader passes over, `size` (at least kSkippedLineMin) bytes long: ";" (a
// comment), blanks, CR LF. Every tail of it is a blank line or nothing, which readers skip too.
constexpr qsizetype kSkippedLineMin = 3;
QByteArray skippedLine(qsizetype size)
{
    QByteArray line(size, ' ');
    line[0] = ';';
    line[size - 2] = '\r';
    line[size - 1] = '\n';
    return line;
}

// Makes room for the file to grow from `old` to `newSize` bytes before any byte of it changes, so
// that a full disk or quota fails here and not half-way through the new content. The file's size
// and content stay as they were where the system can reserve space; elsewhere a line that readers
// skip takes it, so that the file still reads as `old`. Back to `old` on failure.
bool reserveSpace(int fd, const QByteArray &old, qint64 newSize)
{
    int rc;
    do {
        rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(old.size()), off_t(newSize - old.size()));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        const QByteArray lineEnd = old.isEmpty() || old.endsWith('\n') ? QByteArray() : QByteArrayLiteral("\r\n");
        const qsizetype gap = std::max<qsizetype>(newSize - old.size() - lineEnd.size(), kSkippedLineMin);
        const QByteArray pad = lineEnd + skippedLine(gap);
        if (posix::writeAll(fd, pad.constData(), pad.size(), old.size()))
            return true;
    }
    const int error = errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size != old.size() && ::ftruncate(fd, old.size()) != 0) {
        // The reservation's own failure is the one to report.
    }
    errno = error;
    return false;
}

// Replaces the file's content in place: no other file may be made in the chat directory, and
// other copies hold locks on this very file. Whatever step a writer is killed at, the file reads
// as the old content or as the new, never as a mix: space is reserved first; new content shorter
// than the old is written padded with a skipped line over the old bytes' whole length, and only
// then cut to its size. A failure leaves the old content: should a write fail after the
// reservation, the old bytes are put back.
bool rewriteInPlace(int fd, const QByteArray &old, const QByteArray &now)
{
    QByteArray written = now;
    if (now.size() < old.size())
        written += skippedLine(std::max(old.size() - now.size(), kSkippedLineMin));
    if (written.size() > old.size() && !reserveSpace(fd, old, written.size()))
        return false;
    if (posix::writeAll(fd, written.constData(), written.size(), 0)) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size == now.size())
            return true;
        if (::ftruncate(fd, now.size()) == 0)
            return true;
    }
    const int error = errno;
    // Cut back to the old length even when the old bytes could not be written again: zeros that
    // stood in for a reservation must not stay behind as part of the registry.
    const bool restored = posix::writeAll(fd, old.constData(), old.size(), 0);
    if (::ftruncate(fd, old.size()) != 0 || !restored) {
        // Nothing more can be done; the write's own error is the one to report.
    }
    errno = error;
    return false;
}

enum class Outcome { Written, Failed, TooLarge, WouldBeTooLarge };
struct ChangeResult {
    Outcome outcome = Outcome::Failed;
    qint64 size = 0; // the file's size (TooLarge) or the size it would have had (WouldBeTooLarge)
};

template <typename Change>
ChangeResult changeLocked(int fd, Change &&change)
{
    const std::optional<FileBytes> file = readBytes(fd);
    if (!file)
        return {};
    // A file past the bound is never rewritten: its end would be lost.
    if (!file->whole)
        return {Outcome::TooLarge, file->size};
    IniText text = IniText::parse(file->bytes);
    const QByteArray before = text.serialize();
    change(text);
    const QByteArray after = text.serialize();
    if (after == before)
        return {Outcome::Written, file->size};
    // Nor is one written past it, or so near it that a skipped line would take it past.
    if (after.size() > kMaxFileBytes - kSkippedLineMin)
        return {Outcome::WouldBeTooLarge, after.size()};
    return {rewriteInPlace(fd, file->bytes, after) ? Outcome::Written : Outcome::Failed, after.size()};
}

[[noreturn]] void throwUnableToWrite(const QString &path) { throw Error(QStringLiteral("Unable to write to ") + path); }

// A write refused for the file's size says so, in words that tell the user what to do about it.
void throwIfRefused(const QString &path, const ChangeResult &result)
{
    if (result.outcome == Outcome::TooLarge)
        throw Error(QStringLiteral("Plik %1 jest za duży (%2 bajtów, najwyżej %3): nie zapisuję do niego.")
                        .arg(path)
                        .arg(result.size)
                        .arg(kMaxFileBytes));
    if (result.outcome == Outcome::WouldBeTooLarge)
        throw Error(QStringLiteral("Plik %1 urósłby ponad %3 bajtów (do %2): nie zapisuję do niego.")
                        .arg(path)
                        .arg(result.size)
                        .arg(kMaxFileBytes));
    if (result.outcome != Outcome::Written)
        throwUnableToWrite(path);
}

} // namespace

namespace {

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// For plain ASCII names only, where ignoring case is lowering A-Z.
QString asciiName(QStringView name) { return trimmedBlanks(name).toString().toLower(); }

} // namespace

IniSection::IniSection(QList<std::pair<QString, QString>> entries) : m_entries(std::move(entries))
{
    m_firstOfName.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size() && m_asciiNames; ++i) {
        m_asciiNames = isAscii(m_entries[i].first);
        const QString name = asciiName(m_entries[i].first);
        if (!m_firstOfName.contains(name))
            m_firstOfName.insert(name, i);
    }
}

const std::pair<QString, QString> *IniSection::find(const QString &key) const
{
    if (m_asciiNames && isAscii(key)) {
        const auto it = m_firstOfName.constFind(asciiName(key));
        return it == m_firstOfName.cend() ? nullptr : &m_entries[*it];
    }
    for (const auto &entry : m_entries) {
        if (sameName(entry.first, key))
            return &entry;
    }
    return nullptr;
}

bool IniSection::exists(const QString &key) const { return find(key) != nullptr; }

QString IniSection::value(const QString &key, const QString &defaultValue) const
{
    const auto *entry = find(key);
    return entry ? entry->second : defaultValue;
}

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

IniSection IniFile::ReadSection(const QString &section) const
{
    const posix::FileHandle file = openLocked(posix::nativePath(m_path), O_RDONLY, F_RDLCK);
    return readSection(file.fd(), section);
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return ReadSection(section).value(key, defaultValue);
}

bool IniFile::ValueExists(const QString &section, const QString &key) const { return ReadSection(section).exists(key); }

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    posix::FileHandle file = openLocked(posix::nativePath(m_path), O_RDWR | O_CREAT, F_WRLCK);
    if (!file.isValid())
        throwUnableToWrite(m_path);
    throwIfRefused(m_path, changeLocked(file.fd(), [&](IniText &text) { text.setValue(section, key, value); }));
    if (!file.close())
        throwUnableToWrite(m_path);
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    // Never creates the file: removing a key from no file leaves no file.
    posix::FileHandle file = openLocked(posix::nativePath(m_path), O_RDWR, F_WRLCK);
    if (file.isValid())
        changeLocked(file.fd(), [&](IniText &text) { text.removeKey(section, key); });
}

LockedIniFile::LockedIniFile(QString path, Mode mode) : LockedIniFile(std::move(path), mode, -1) {}

LockedIniFile::LockedIniFile(QString path, Mode mode, int held)
    : m_path(std::move(path)), m_readOnly(mode == Mode::ReadOnly)
{
    const QByteArray native = posix::nativePath(m_path);
    if (held >= 0) {
        const short type = m_readOnly ? F_RDLCK : F_WRLCK;
        bool locked = lockData(held, type, native);
        // ESTALE: the server no longer has the held file at all (replaced or deleted by another
        // machine), which no new open of that file can mend.
        const bool stale = !locked && errno == ESTALE;
        bool forgotten = !locked && (errno == EBADF || stale);
        if (forgotten && !stale && posix::reopenOnServer(held)) {
            locked = lockData(held, type, native);
            forgotten = !locked && errno == EBADF;
        }
        if (locked && posix::keptStillNamed(held, native, &m_stamp)) {
            m_borrowed = held;
            return;
        }
        if (!locked && !forgotten) {
            m_error = errno;
            return;
        }
        // Another file has the name now, or the server no longer knows the kept one: either
        // way the hold proves nothing, and the file is opened afresh.
        m_stamp = {};
        if (locked)
            posix::lockRange(held, F_UNLCK, 0, ProfileLockEnd, false);
        m_replaced = true;
    }
    const int flags = mode == Mode::CreateIfMissing ? O_RDWR | O_CREAT : m_readOnly ? O_RDONLY : O_RDWR;
    m_file = openLocked(native, flags, m_readOnly ? F_RDLCK : F_WRLCK);
    if (!m_file.isValid())
        m_error = errno;
}

LockedIniFile::~LockedIniFile()
{
    if (m_borrowed >= 0)
        posix::lockRange(m_borrowed, F_UNLCK, 0, ProfileLockEnd, false);
}

posix::FileHandle LockedIniFile::handOver()
{
    if (!m_file.isValid())
        return posix::FileHandle();
    m_borrowed = m_file.release();
    return posix::FileHandle(m_borrowed);
}

QString LockedIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return ReadSection(section).value(key, defaultValue);
}

bool LockedIniFile::ValueExists(const QString &section, const QString &key) const
{
    return ReadSection(section).exists(key);
}

IniSection LockedIniFile::ReadSection(const QString &section) const
{
    // Through ReadSections, so that a failed read is recorded: unread is not empty.
    return ReadSections({section}).constFirst();
}

QList<IniSection> LockedIniFile::ReadSections(const QStringList &sections) const
{
    QList<IniSection> read(sections.size());
    if (m_removed || fd() < 0)
        return read;
    const std::optional<FileBytes> file = readBytes(fd());
    if (!file) {
        m_ioError = errno;
        return read;
    }
    const IniText text = IniText::parse(file->bytes);
    for (qsizetype i = 0; i < sections.size(); ++i)
        read[i] = text.section(sections[i]);
    return read;
}

void LockedIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    if (!isOpen() || m_removed || m_readOnly)
        throwUnableToWrite(m_path);
    const ChangeResult result = changeLocked(fd(), [&](IniText &text) { text.setValue(section, key, value); });
    if (result.outcome == Outcome::Failed)
        m_ioError = errno;
    throwIfRefused(m_path, result);
}

std::optional<QByteArray> LockedIniFile::bytes() const
{
    if (!isOpen() || m_removed)
        return std::nullopt;
    const std::optional<FileBytes> file = readBytes(fd());
    if (!file)
        m_ioError = errno;
    if (!file || !file->whole)
        return std::nullopt;
    return file->bytes;
}

bool LockedIniFile::restore(const QByteArray &bytes)
{
    const std::optional<QByteArray> now = this->bytes();
    if (!now || m_readOnly)
        return false;
    return *now == bytes || rewriteInPlace(fd(), *now, bytes);
}

void LockedIniFile::DeleteKey(const QString &section, const QString &key)
{
    if (isOpen() && !m_removed && !m_readOnly
        && changeLocked(fd(), [&](IniText &text) { text.removeKey(section, key); }).outcome == Outcome::Failed)
        m_ioError = errno;
}

void LockedIniFile::DeleteKeys(const QList<std::pair<QString, QString>> &keys)
{
    if (keys.isEmpty() || !isOpen() || m_removed || m_readOnly)
        return;
    const auto removeAll = [&](IniText &text) {
        for (const auto &[section, key] : keys)
            text.removeKey(section, key);
    };
    if (changeLocked(fd(), removeAll).outcome == Outcome::Failed)
        m_ioError = errno;
}

bool LockedIniFile::isEmpty() const
{
    struct stat st {};
    return isOpen() && !m_removed && fresh::statOpen(fd(), &st) && st.st_size == 0;
}

bool LockedIniFile::remove()
{
    if (!isOpen() || m_removed || m_readOnly)
        return false;
    // The descriptor, and with it the lock, stays until this object goes, so that what the
    // caller does next under the lock is still done before any other copy can go on.
    m_removed = ::unlink(posix::nativePath(m_path).constData()) == 0;
    return m_removed;
}

} // namespace store
