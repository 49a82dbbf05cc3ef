#include "store/ChatLog.h"

#include "store/Cp1250.h"
#include "store/Error.h"
#include "store/FileHandle.h"
#include "store/Fresh.h"
#include "store/LockWait.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

// Old tools end a text at byte 26; here it is a stray byte, so that one such byte written by
// someone else cannot hide every later line.
constexpr char kStrayEndOfText = 26;
constexpr qsizetype kTailSize = 64;
constexpr qsizetype kHeadSize = 4096;

qint64 changeTimeNs(const struct stat &st) { return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec; }

[[noreturn]] void throwErrno() { throw FileError::fromErrno(errno); }

// A lock refused because another open holds the log is the sharing conflict; anything else is the
// system's own failure.
[[noreturn]] void throwLockFailure()
{
    if (posix::isLockConflict(errno))
        throw FileError(FileError::SharingViolation);
    throwErrno();
}

// The log opened to be read under the sharing rule (a shared lock on the whole of it), with its
// attributes as the server has them now; the lock goes with the descriptor.
posix::FileHandle openToRead(const QByteArray &path, struct stat *st)
{
    posix::FileHandle file = posix::openRegular(path, O_RDONLY);
    if (!file.isValid())
        throwErrno();
    if (!posix::lockWhole(file.fd(), F_RDLCK, false))
        throwLockFailure();
    if (!fresh::prepareRead(file.fd(), st))
        throwErrno();
    return file;
}

} // namespace

ChatLog::ChatLog(QString path) : m_path(std::move(path)) {}

const QStringList &ChatLog::bannerLines()
{
    static const QStringList lines = {
        QString(57, QLatin1Char('*')),
        QStringLiteral("> Witaj !"),
        QStringLiteral("> Dochodzisz jako nowy użytkownik czatu..."),
        QString(57, QLatin1Char('*')),
    };
    return lines;
}

const QByteArray &ChatLog::banner()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        for (const QString &line : bannerLines())
            out += cp1250::encode(line) + "\r\n";
        return out;
    }();
    return bytes;
}

bool ChatLog::createIfMissing() const
{
    const QByteArray path = posix::nativePath(m_path);
    // O_EXCL: a log that another copy made in the meantime is left as it is, and a dangling link
    // is never followed. O_APPEND: should a line reach the new file before the banner, it is kept
    // rather than overwritten.
    posix::FileHandle file;
    for (int tries = 0; !file.isValid(); ++tries) {
        file = posix::openRegular(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0666);
        if (file.isValid())
            break;
        if (errno != EEXIST)
            throwErrno();
        struct stat st {};
        if (fresh::statPath(path, &st)) {
            if (!S_ISREG(st.st_mode))
                throw FileError(FileError::AccessDenied);
            return false;
        }
        // The name was only this machine's cached one for a log deleted on the server (an SMB
        // client refuses the create without asking); the look above made the client drop it.
        if (errno != ENOENT || tries == 2)
            return false;
    }
    if (!LockWait::acquire(file.fd(), F_WRLCK, 0, 0, path))
        throwErrno();
    const QByteArray &bytes = banner();
    if (!posix::writeAll(file.fd(), bytes.constData(), bytes.size())) {
        const int error = errno;
        // Half a banner would make every reader show the rest as messages: take the file back.
        if (posix::stillNamed(file.fd(), path))
            ::unlink(path.constData());
        throw FileError::fromErrno(error);
    }
    if (!file.close())
        throwErrno();
    return true;
}

void ChatLog::append(QByteArrayView bytes) const
{
    const QByteArray path = posix::nativePath(m_path);
    // Read as well, for the last byte below.
    posix::FileHandle file = posix::openRegular(path, O_RDWR | O_APPEND);
    if (!file.isValid())
        throwErrno();
    if (!posix::lockWhole(file.fd(), F_WRLCK, false))
        throwLockFailure();
    // A leaver may have deleted the log between our open and our lock: a line written into the
    // deleted file would be lost while reported as sent.
    struct stat opened {};
    if (!posix::stillNamed(file.fd(), path, &opened)) {
        if (errno != 0)
            throwErrno();
        throw FileError(FileError::FileNotFound);
    }
    if (bytes.isEmpty())
        return;
    // A log whose last line was cut (a crash, a full disk, another program) gets its line end
    // first, so that this line does not become that line's end.
    QByteArray line;
    if (opened.st_size > 0) {
        QByteArray last;
        struct stat st {};
        if (!fresh::prepareRead(file.fd(), &st) || !posix::readAt(file.fd(), opened.st_size - 1, 1, &last))
            throwErrno();
        // Byte 26 is an old tool's end of text after its last line, not a line cut short.
        if (last == "\r")
            line = "\n";
        else if (last != "\n" && last != QByteArrayView(&kStrayEndOfText, 1))
            line = "\r\n";
    }
    line += bytes;
    if (!posix::writeAll(file.fd(), line.constData(), line.size())) {
        const int error = errno;
        // Cut off a partly written line so that the next one does not glue onto it.
        if (::ftruncate(file.fd(), opened.st_size) != 0) {
            // Nothing more can be done; the write's own error is the one to report.
        }
        throw FileError::fromErrno(error);
    }
    if (!file.close())
        throwErrno();
}

void ChatLog::removeIfUnused() const
{
    // Never through a link, and judged by fresh attributes. The lock is held across the unlink so
    // that no open slips in between the test and the deletion.
    const QByteArray native = posix::nativePath(m_path);
    const posix::FileHandle log = posix::openRegular(native, O_RDWR);
    if (!log.isValid() || !posix::lockWhole(log.fd(), F_WRLCK, false))
        return;
    if (posix::stillNamed(log.fd(), native))
        ::unlink(native.constData());
}

QList<QByteArray> splitLogLines(QByteArrayView data, bool atEnd, qsizetype *consumed)
{
    QList<QByteArray> lines;
    const char *const begin = data.data();
    const qsizetype size = data.size();

    // The line's text without its end and without the bytes that never count: CRs (the one of
    // CR LF or stray ones) and byte 26.
    auto take = [&](qsizetype from, qsizetype to) {
        const auto dropped = [](char c) { return c == '\r' || c == kStrayEndOfText; };
        qsizetype i = from;
        while (i < to && !dropped(begin[i]))
            ++i;
        if (i == to)
            return QByteArray(begin + from, to - from);
        QByteArray line(begin + from, i - from);
        for (; i < to; ++i) {
            if (!dropped(begin[i]))
                line.append(begin[i]);
        }
        return line;
    };

    qsizetype lineStart = 0;
    while (lineStart < size) {
        const void *nl = std::memchr(begin + lineStart, '\n', size_t(size - lineStart));
        if (!nl)
            break;
        const qsizetype end = static_cast<const char *>(nl) - begin;
        lines.append(take(lineStart, end));
        lineStart = end + 1;
    }

    // At the end of the file what is left is its last line, unless it holds nothing but bytes
    // that never count.
    if (atEnd && lineStart < size) {
        QByteArray last = take(lineStart, size);
        if (!last.isEmpty())
            lines.append(last);
        lineStart = size;
    }
    if (consumed)
        *consumed = lineStart;
    return lines;
}

const QByteArray &LogReader::cutMark()
{
    // "[…]" marks an omission in Polish text; the ellipsis is byte 133 of code page 1250.
    static const QByteArray mark = QByteArrayLiteral(" [\x85]");
    return mark;
}

LogReader::LogReader(QString path) : m_path(std::move(path)) {}

LogReader::Result LogReader::poll()
{
    const QByteArray path = posix::nativePath(m_path);
    // One attribute request to the server: this machine's cached attributes may be older than the
    // poll period, and no change notice comes from other machines.
    struct stat st {};
    if (!fresh::statPath(path, &st))
        throwErrno();
    const bool unchanged =
        m_known && st.st_dev == m_dev && st.st_ino == m_ino && changeTimeNs(st) == m_ctimeNs && st.st_size == m_offset;
    if (unchanged || finished())
        return {};

    QByteArray data;
    qint64 dataStart = 0;
    bool restart = false;
    {
        const posix::FileHandle file = openToRead(path, &st);
        // A reader of a part reads as if the log ended there; a shorter log is another one.
        const bool shorterThanPart = m_limit >= 0 && st.st_size < m_limit;
        if (m_limit >= 0 && !shorterThanPart)
            st.st_size = m_limit;
        // A share mounted anew shows the same file on another device, and a save by rename
        // (an editor, sed -i) puts another file in place: the bytes tell whether it still holds
        // the log we were reading.
        restart = !m_known || st.st_size < m_offset || shorterThanPart;
        if (!restart) {
            // Read the remembered tail again with the new bytes, to see that this is still the
            // log we were reading and not one rewritten in place.
            dataStart = m_offset - m_tail.size();
            const qint64 end = qMin<qint64>(st.st_size, m_offset + MaxChunkBytes);
            if (!posix::readAt(file.fd(), dataStart, end - dataStart, &data))
                throwErrno();
            restart = !data.startsWith(m_tail);
        }
        if (!restart && st.st_ino != m_ino) {
            // Another file: it goes on from where we are only when its head is ours as well.
            QByteArray head;
            if (!posix::readAt(file.fd(), 0, m_head.size(), &head))
                throwErrno();
            restart = head != m_head;
        }
        if (restart) {
            dataStart = 0;
            if (!posix::readAt(file.fd(), 0, qMin<qint64>(st.st_size, MaxChunkBytes), &data))
                throwErrno();
        }
    } // the lock goes with the descriptor, before any work on the bytes

    if (restart) {
        m_offset = 0;
        m_tail.clear();
        m_head.clear();
        m_skipping = false;
        m_lineOpen = false;
    }
    m_known = true;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_ctimeNs = changeTimeNs(st);

    Result result;
    result.restarted = restart;
    const qsizetype newFrom = qsizetype(m_offset - dataStart);
    const QByteArrayView fresh = QByteArrayView(data).sliced(newFrom);
    const bool atEnd = dataStart + data.size() >= st.st_size;
    qsizetype consumed = 0;
    // The last line read had no line end yet; a sender adds the one it lacks before its own line,
    // and that line end closes a line already shown.
    if (m_lineOpen && !m_skipping)
        consumed = fresh.startsWith("\r\n") ? 2 : fresh.startsWith('\n') ? 1 : 0;
    if (m_skipping) {
        // The rest of a line already shown cut is passed over up to its end, never held whole.
        const qsizetype lineEnd = fresh.indexOf('\n');
        consumed = lineEnd < 0 ? fresh.size() : lineEnd + 1;
        m_skipping = lineEnd < 0 && !atEnd;
    }
    if (!m_skipping) {
        qsizetype used = 0;
        result.lines = splitLogLines(fresh.sliced(consumed), atEnd, &used);
        consumed += used;
        for (QByteArray &line : result.lines) {
            if (line.size() > MaxLineBytes)
                line = line.first(MaxLineBytes) + cutMark();
        }
        // A line still without its end after more than a line's bound: its head is shown now.
        const QByteArrayView unfinished = fresh.sliced(consumed);
        if (!atEnd && unfinished.size() > MaxLineBytes) {
            result.lines.append(splitLogLines(unfinished.first(MaxLineBytes), true, nullptr).value(0) + cutMark());
            consumed = fresh.size();
            m_skipping = true;
        }
    }
    result.more = !atEnd;
    m_offset += consumed;
    const qsizetype tailEnd = newFrom + consumed;
    if (consumed > 0) {
        // Open when the poll ended on a line shown without its end (bytes that never count, such
        // as a lone CR, make no line).
        const QByteArrayView read = QByteArrayView(data).first(tailEnd);
        const QByteArrayView last = read.sliced(read.lastIndexOf('\n') + 1);
        m_lineOpen = !m_skipping
                     && std::any_of(last.begin(), last.end(), [](char c) { return c != '\r' && c != kStrayEndOfText; });
    }
    const qsizetype tailLength = qMin(kTailSize, tailEnd);
    m_tail = data.mid(tailEnd - tailLength, tailLength);
    const qint64 headEnd = qMin<qint64>(m_offset, kHeadSize);
    if (m_head.size() < headEnd && dataStart <= m_head.size())
        m_head += data.mid(m_head.size() - dataStart, headEnd - m_head.size());
    return result;
}

bool LogReader::startNearEnd(qint64 keepBytes, qint64 skipOver)
{
    if (m_known)
        return false;
    const QByteArray path = posix::nativePath(m_path);
    struct stat st {};
    QByteArray end;
    QByteArray head;
    qint64 from = 0;
    {
        const posix::FileHandle file = openToRead(path, &st);
        if (st.st_size <= skipOver || st.st_size <= keepBytes)
            return false;
        // The bytes before the first whole line are read too: the next poll checks them.
        from = st.st_size - keepBytes - kTailSize;
        if (!posix::readAt(file.fd(), from, st.st_size - from, &end)
            || !posix::readAt(file.fd(), 0, qMin<qint64>(kHeadSize, from), &head))
            throwErrno();
    }
    const qsizetype lineEnd = end.indexOf('\n', kTailSize - 1);
    if (lineEnd < 0 || lineEnd + 1 >= end.size())
        return false;
    m_offset = from + lineEnd + 1;
    m_tail = end.mid(lineEnd + 1 - kTailSize, kTailSize);
    m_head = head;
    m_known = true;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_ctimeNs = changeTimeNs(st);
    m_skipping = false;
    m_lineOpen = false;
    m_startedAt = m_offset;
    return true;
}

LogReader LogReader::passedOver() const
{
    LogReader part(m_path);
    // Known from the start, so that a log put in place meanwhile shows as a restart.
    part.m_known = m_startedAt > 0;
    part.m_dev = m_dev;
    part.m_ino = m_ino;
    part.m_head = m_head;
    part.m_limit = m_startedAt;
    return part;
}

} // namespace store
