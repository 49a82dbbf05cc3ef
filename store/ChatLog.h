#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace store {

// The conversation log: code page 1250 lines ending in CR LF, opened under the sharing rule
// (readers share, a writer is alone; a conflicting open fails at once with FileError 32, between
// processes and between two opens in one process alike).
class ChatLog {
public:
    explicit ChatLog(QString path);
    const QString &path() const { return m_path; }

    // The four lines that open every new log (173 bytes with their line ends).
    static const QByteArray &banner();
    static const QStringList &bannerLines();

    // Creates the log with the banner unless a file of that name exists; never truncates.
    // True when this call created it. Throws FileError.
    bool createIfMissing() const;

    // Appends the bytes in one write under an exclusive open, after the line end that a log cut
    // in the middle of its last line lacks. Empty bytes open and close the log without writing.
    // The log must exist. Throws FileError (2 when missing, 32 on a conflict).
    void append(QByteArrayView bytes) const;

    // Deletes the log unless some copy has it open (a reader or a writer anywhere): under the
    // sharing rule such a log cannot be deleted. Reports nothing.
    void removeIfUnused() const;

private:
    QString m_path;
};

// Splits log bytes into lines: LF or CR LF end a line; a CR not followed by LF, and byte 26, are
// dropped. Byte 26 ended the text for old tools; here it never hides what follows it, while those
// tools still read everything before it as before. Returns the complete lines; `consumed` is set
// to the number of bytes they took. At end of file (`atEnd`) a last line without a line end
// counts as a line.
QList<QByteArray> splitLogLines(QByteArrayView data, bool atEnd, qsizetype *consumed);

// Follows the log, reading only what was appended since the last poll. An idle poll costs a stat
// and reads nothing; a poll that finds new bytes reads at most one stretch of them under a shared
// lock and releases it before returning. A log deleted and created anew, shortened, or whose bytes before the offset
// changed, is read again from its start (restarted is then true); a log put in place by another
// program's save, holding what was read so far, is followed on from where the poll was.
class LogReader {
public:
    struct Result {
        QList<QByteArray> lines; // raw code page 1250 bytes, without line ends
        bool restarted = false;  // these lines start a new log from its first line
        bool more = false;       // a long stretch was cut short: more lines wait for the next poll
    };

    // One poll reads at most this much, so that joining a long conversation neither freezes the
    // window nor holds it all in memory twice at once, and a writer waits for one stretch at most.
    // A stretch briefly costs several times its size as decoded lines; 1 MiB keeps that small.
    static constexpr qint64 MaxChunkBytes = 1 << 20;
    // A longer line, which none of our copies can send, is shown cut to this many bytes followed
    // by cutMark(); the rest is passed over without being held. Below MaxChunkBytes, so that
    // every stretch ends at least one line.
    static constexpr qsizetype MaxLineBytes = 256 << 10;
    static const QByteArray &cutMark(); // " […]" in code page 1250

    explicit LogReader(QString path);

    // Throws FileError (2 when the log is missing, 32 while a writer holds it, others as mapped).
    Result poll();
    qint64 offset() const { return m_offset; }

    // For a first look at a long conversation: a reader that has not polled yet moves to the
    // first whole line within the last `keepBytes` of the log, so that its next poll reads only
    // the end. False, leaving the reader as it was, when the log is no longer than `skipOver`
    // (its first poll reads it whole anyway) or holds no line end there. Throws as poll() does.
    bool startNearEnd(qint64 keepBytes, qint64 skipOver);
    // After startNearEnd: a reader of what it passed over, from the log's first byte up to where
    // this one went on. Its poll reports `restarted` when the log is no longer the one this
    // reader started on; finished() once it has read all of it.
    LogReader passedOver() const;
    bool finished() const { return m_limit >= 0 && m_offset >= m_limit; }

private:
    QString m_path;
    qint64 m_offset = 0;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    qint64 m_ctimeNs = 0; // a file made anew under a reused inode number still differs here
    bool m_known = false;
    QByteArray m_tail;       // the last bytes before m_offset, to recognise the same log
    QByteArray m_head;       // its first bytes (up to 4 KiB), to recognise it in another file
    bool m_skipping = false; // m_offset is inside a line already shown cut
    bool m_lineOpen = false; // the last line shown had no line end yet
    qint64 m_limit = -1;     // reads nothing past this offset (-1: no bound)
    qint64 m_startedAt = 0;  // where startNearEnd moved this reader
};

} // namespace store
