#include "store/ChatLog.h"

#include "store/Cp1250.h"
#include "store/Error.h"
#include "store/FileHandle.h"
#include "store/Fresh.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

constexpr char kEndOfText = 26;
constexpr qsizetype kTailSize = 64;

qint64 changeTimeNs(const struct stat &st)
{
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

[[noreturn]] void throwErrno()
{
    throw FileError::fromErrno(errno);
}

// A lock refused because another open holds the log is the sharing conflict; anything else is the
// system's own failure.
[[noreturn]] void throwLockFailure()
{
    if (posix::isLockConflict(errno))
        throw FileError(FileError::SharingViolation);
    throwErrno();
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
    // O_EXCL: a log that another copy made in the meantime is left as it is. O_APPEND: should a
    // line reach the new file before the banner, it is kept rather than overwritten.
    posix::FileHandle file = posix::openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0666);
    if (!file.isValid()) {
        if (errno == EEXIST) {
            struct stat st {};
            if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                throw FileError(FileError::AccessDenied);
            return false;
        }
        throwErrno();
    }
    if (!posix::lockWhole(file.fd(), F_WRLCK, true))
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
    posix::FileHandle file = posix::openFile(path, O_WRONLY | O_APPEND);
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
    if (!bytes.isEmpty() && !posix::writeAll(file.fd(), bytes.data(), bytes.size())) {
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

QList<QByteArray> splitLogLines(QByteArrayView data, bool atEnd, qsizetype *consumed, bool *stopped)
{
    QList<QByteArray> lines;
    const char *const begin = data.data();
    const qsizetype size = data.size();
    qsizetype lineStart = 0;
    bool ended = false;

    // The line's text without its end: every CR in it is either the CR of CR LF or a stray one.
    auto take = [&](qsizetype from, qsizetype to) {
        if (to > from && begin[to - 1] == '\r')
            --to;
        if (to == from)
            return QByteArray();
        if (!std::memchr(begin + from, '\r', size_t(to - from)))
            return QByteArray(begin + from, to - from);
        QByteArray line;
        line.reserve(to - from);
        for (qsizetype i = from; i < to; ++i) {
            if (begin[i] != '\r')
                line.append(begin[i]);
        }
        return line;
    };

    qsizetype pos = 0;
    while (pos < size) {
        const char c = begin[pos];
        if (c == '\n') {
            lines.append(take(lineStart, pos));
            lineStart = ++pos;
            continue;
        }
        if (c == kEndOfText) {
            ended = true;
            break;
        }
        // Skip to the next byte of interest quickly: lines may be long.
        const void *nl = std::memchr(begin + pos, '\n', size_t(size - pos));
        const qsizetype next = nl ? static_cast<const char *>(nl) - begin : size;
        const void *eot = std::memchr(begin + pos, kEndOfText, size_t(next - pos));
        pos = eot ? static_cast<const char *>(eot) - begin : next;
    }

    // The text ends at byte 26 or at the end of the file: what is left of the line is its last
    // line, unless it holds nothing but stray CRs.
    if (ended || atEnd) {
        QByteArray last = take(lineStart, pos);
        if (!last.isEmpty())
            lines.append(last);
        lineStart = pos;
    }
    if (consumed)
        *consumed = lineStart;
    if (stopped)
        *stopped = ended;
    return lines;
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
    const bool unchanged = m_known && st.st_dev == m_dev && st.st_ino == m_ino
        && changeTimeNs(st) == m_ctimeNs && st.st_size == m_offset;
    if (unchanged)
        return {};

    QByteArray data;
    qint64 dataStart = 0;
    bool restart = false;
    {
        posix::FileHandle file = posix::openFile(path, O_RDONLY);
        if (!file.isValid())
            throwErrno();
        if (!posix::lockWhole(file.fd(), F_RDLCK, false))
            throwLockFailure();
        if (!fresh::prepareRead(file.fd(), &st))
            throwErrno();
        // A share mounted anew shows the same file on another device: the tail tells whether
        // it is still the log we were reading.
        restart = !m_known || st.st_ino != m_ino || st.st_size < m_offset;
        if (!restart) {
            // Read the remembered tail again with the new bytes, to see that this is still the
            // log we were reading and not one rewritten in place. After byte 26 there is nothing
            // more to read, only the check.
            dataStart = m_offset - m_tail.size();
            const qint64 end = m_stopped ? m_offset : qMin<qint64>(st.st_size, m_offset + MaxChunkBytes);
            if (!posix::readAt(file.fd(), dataStart, end - dataStart, &data))
                throwErrno();
            restart = !data.startsWith(m_tail);
        }
        if (restart) {
            dataStart = 0;
            if (!posix::readAt(file.fd(), 0, qMin<qint64>(st.st_size, MaxChunkBytes), &data))
                throwErrno();
        }
        // A single line longer than a chunk is read whole rather than never.
        if (!m_stopped && dataStart + data.size() < st.st_size
            && !data.sliced(restart ? 0 : m_offset - dataStart).contains('\n')) {
            QByteArray rest;
            if (!posix::readAt(file.fd(), dataStart + data.size(), st.st_size - dataStart - data.size(), &rest))
                throwErrno();
            data += rest;
        }
    } // the lock goes with the descriptor, before any work on the bytes

    if (restart) {
        m_offset = 0;
        m_tail.clear();
        m_stopped = false;
    }
    m_known = true;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_ctimeNs = changeTimeNs(st);

    Result result;
    result.restarted = restart;
    if (m_stopped)
        return result;

    const qsizetype newFrom = qsizetype(m_offset - dataStart);
    qsizetype consumed = 0;
    bool stopped = false;
    const bool atEnd = dataStart + data.size() >= st.st_size;
    result.lines = splitLogLines(QByteArrayView(data).sliced(newFrom), atEnd, &consumed, &stopped);
    result.more = !atEnd && !stopped;
    m_offset += consumed;
    m_stopped = stopped;
    const qsizetype tailEnd = newFrom + consumed;
    const qsizetype tailLength = qMin(kTailSize, tailEnd);
    m_tail = data.mid(tailEnd - tailLength, tailLength);
    return result;
}

} // namespace store
