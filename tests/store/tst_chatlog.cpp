/*
 * Exercises the chat log on real files: ChatLog creates the log with its banner and appends lines,
 * LogReader polls from a remembered offset and hands back lines as raw bytes, and splitLogLines
 * does the cutting of bytes into lines. Failures arrive as FileError, whose numeric code the tests
 * compare. Every test run starts in a fresh temporary directory with no log in it. For the locking
 * tests the program starts itself again with --hold, so main() has to deal with that mode before
 * Qt Test sees the arguments.
 */
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "store/Error.h"

#include "StoreTestSupport.h"
#include "tests/support/BytesRead.h"
#include "tests/support/Files.h"
#include "tests/support/Locks.h"
#include "tests/support/StrangeFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <optional>

using namespace store;
using storetest::Helper;

namespace {

// Raw Windows-1250 bytes, where \xBF is the letter ż, so the tests compare with what is on the
// disk and not with decoded text.
const QByteArray kBanner = QByteArray(57, '*')
                           + "\r\n> Witaj !\r\n> Dochodzisz jako nowy u\xBF"
                             "ytkownik czatu...\r\n"
                           + QByteArray(57, '*') + "\r\n";

// The same banner as a reader returns it: still undecoded, but with the CR LF ends gone. It has to
// change together with kBanner.
QList<QByteArray> bannerLines()
{
    return {QByteArray(57, '*'), "> Witaj !", "> Dochodzisz jako nowy u\xBFytkownik czatu...", QByteArray(57, '*')};
}

// The code a file operation failed with, or nothing when it succeeded.
template <typename F>
std::optional<int> failureCode(F &&operation)
{
    try {
        operation();
    } catch (const FileError &e) {
        // Only FileError is turned into a code. Any other exception leaves the helper, so it
        // cannot pass for an expected failure.
        return e.code();
    }
    return std::nullopt;
}

} // namespace

// Qt Test pairs the slots by name: a slot ending in _data fills the table for the slot without
// that ending, which then runs once for each row. Renaming one of a pair without the other breaks
// the link, and QFETCH finds no data.
class ChatLogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // a log left by the one before.
    void init();

    void errorTexts_data();
    void errorTexts();
    void errnoCodes_data();
    void errnoCodes();

    void banner();
    void createMakesBannerOnce();
    void createRefusesDirectory();
    void appendAddsBytesAtEnd();
    void appendOntoMissingLog();
    void appendAfterTornLine_data();
    void appendAfterTornLine();

    void splitLines_data();
    void splitLines();

    void readerReturnsOnlyNewLines();
    void idlePollLeavesLogAlone();
    void readerTakesUnfinishedLastLine();
    void readerReadsLongLogInStretches();
    void readerStartsNearEnd_data();
    void readerStartsNearEnd();
    void readerRestarts_data();
    void readerRestarts();
    void readerFollowsALogSavedByRename();
    void readerGoesPastStrayEndOfText();
    void readerCutsOverlongLines();
    void nonRegularFileRefused_data();
    void nonRegularFileRefused();
    void readerOnMissingLog();

    void conflictInOneProcess_data();
    void conflictInOneProcess();
    void conflictBetweenProcesses_data();
    void conflictBetweenProcesses();

private:
    // Held in an optional so that init() can put a new directory in place of the old one.
    std::optional<QTemporaryDir> m_dir;
    QString m_log;
};

void ChatLogTest::init()
{
    // Destroys the former QTemporaryDir first, which removes its directory with everything in it,
    // and then makes the next. m_log below is only a path: a test that needs the log has to create
    // it.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_log = m_dir->filePath(QStringLiteral("Cache.ch"));
}

void ChatLogTest::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2 << "File not found";
    QTest::newRow("3") << 3 << "Invalid filename";
    QTest::newRow("4") << 4 << "Too many open files";
    QTest::newRow("5") << 5 << "File access denied";
    QTest::newRow("100") << 100 << "Read beyond end of file";
    QTest::newRow("101") << 101 << "Disk full";
    QTest::newRow("106") << 106 << "Invalid numeric input";
    // Codes without a text of their own fall back to the number, so 32 gives "I/O error 32".
    QTest::newRow("32") << 32 << "I/O error 32";
    QTest::newRow("64") << 64 << "I/O error 64";
}

void ChatLogTest::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    const FileError error(code);
    QCOMPARE(error.code(), code);
    QCOMPARE(error.text(), text);
    // what() has to carry the same text as text(), in UTF-8, for callers that catch it as a
    // standard exception.
    QCOMPARE(QString::fromUtf8(error.what()), text);
}

void ChatLogTest::errnoCodes_data()
{
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<int>("code");
    // Several errno values share one code, so the code alone does not tell which call failed or
    // why. A missing file and a missing folder on the way to it both give ENOENT and thus 2;
    // ENOTDIR, where a part of the path is no folder, gives 3.
    QTest::newRow("ENOENT") << ENOENT << 2;
    QTest::newRow("ENOTDIR") << ENOTDIR << 3;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3;
    QTest::newRow("ELOOP") << ELOOP << 3;
    QTest::newRow("EMFILE") << EMFILE << 4;
    QTest::newRow("ENFILE") << ENFILE << 4;
    QTest::newRow("EACCES") << EACCES << 5;
    QTest::newRow("EPERM") << EPERM << 5;
    QTest::newRow("EROFS") << EROFS << 5;
    QTest::newRow("EISDIR") << EISDIR << 5;
    QTest::newRow("ENOSPC") << ENOSPC << 101;
    QTest::newRow("EDQUOT") << EDQUOT << 101;
    QTest::newRow("EAGAIN") << EAGAIN << 32;
    QTest::newRow("EBUSY") << EBUSY << 32;
    QTest::newRow("ETXTBSY") << ETXTBSY << 32;
    QTest::newRow("ESTALE") << ESTALE << 64;
    QTest::newRow("ENETUNREACH") << ENETUNREACH << 64;
    QTest::newRow("EIO") << EIO << 30;
    QTest::newRow("EPROTO") << EPROTO << 31;
}

void ChatLogTest::errnoCodes()
{
    QFETCH(int, errnoValue);
    QFETCH(int, code);
    // The bare mapping and the error built from it must not drift apart, so each row goes through
    // both.
    QCOMPARE(FileError::codeForErrno(errnoValue), code);
    QCOMPARE(FileError::fromErrno(errnoValue).code(), code);
}

void ChatLogTest::banner()
{
    // With their line ends the four lines take 59 + 11 + 44 + 59 = 173 bytes. The letter ż counts
    // as one byte here; in UTF-8 the banner would be one byte longer.
    QCOMPARE(kBanner.size(), 173);
    QCOMPARE(ChatLog::banner(), kBanner);
    QCOMPARE(ChatLog::bannerLines().size(), 4);
    // join() puts CR LF between the lines but not after the last, so the final one is added by
    // hand. Encoding the result must give the very bytes written to a new log.
    QCOMPARE(cp1250::encode(ChatLog::bannerLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")), kBanner);
}

void ChatLogTest::createMakesBannerOnce()
{
    const ChatLog log(m_log);
    // The result tells whether this call made the log: true here, false below, where the file is
    // already there.
    QVERIFY(log.createIfMissing());
    QCOMPARE(fileBytes(m_log), kBanner);

    // Another copy's log, whatever it holds, is left as it is: never truncated, never added to.
    const QByteArray other = kBanner + "Ala: hej\r\n";
    QVERIFY(writeFileBytes(m_log, other));
    QVERIFY(!log.createIfMissing());
    QCOMPARE(fileBytes(m_log), other);
}

void ChatLogTest::createRefusesDirectory()
{
    // A directory under the log's name blocks the creation, and that counts as access denied, not
    // as a log that already exists.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Cache.ch")));
    QCOMPARE(failureCode([&] { ChatLog(m_log).createIfMissing(); }), FileError::AccessDenied);
    // The folder "gone" is never made: creating a log does not create the folders above it.
    const QString noDir = m_dir->filePath(QStringLiteral("gone/Cache.ch"));
    QCOMPARE(failureCode([&] { ChatLog(noDir).createIfMissing(); }), FileError::FileNotFound);
}

void ChatLogTest::appendAddsBytesAtEnd()
{
    const ChatLog log(m_log);
    QVERIFY(log.createIfMissing());
    log.append("Ala: hej\r\n");
    // Appending nothing leaves no trace, not even an empty line, as the comparison below shows.
    log.append({});
    log.append("Ola: \r\n");
    QCOMPARE(fileBytes(m_log), kBanner + "Ala: hej\r\nOla: \r\n");
}

void ChatLogTest::appendAfterTornLine_data()
{
    QTest::addColumn<QByteArray>("tail"); // what the log ends with after its banner
    QTest::addColumn<QByteArray>("after");
    // The line end is completed, not simply added: "ala: af" gets CR LF, "ala: af\r" gets only the
    // LF it lacks, and a line ending in LF alone counts as whole and gets nothing.
    QTest::newRow("whole line") << QByteArray("ala: af\r\n") << QByteArray("ala: af\r\nola: x1\r\n");
    QTest::newRow("line cut") << QByteArray("ala: af") << QByteArray("ala: af\r\nola: x1\r\n");
    QTest::newRow("cut between CR and LF") << QByteArray("ala: af\r") << QByteArray("ala: af\r\nola: x1\r\n");
    QTest::newRow("LF alone") << QByteArray("ala: af\n") << QByteArray("ala: af\nola: x1\r\n");
}

// A log whose last line was cut keeps that line apart: the next line sent starts on a line of
// its own, and only the missing line end is added.
void ChatLogTest::appendAfterTornLine()
{
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, after);
    const ChatLog log(m_log);
    QVERIFY(log.createIfMissing());
    QFile file(m_log);
    QVERIFY(file.open(QIODevice::Append));
    file.write(tail);
    file.close();
    log.append("ola: x1\r\n");
    QCOMPARE(fileBytes(m_log), kBanner + after);
    LogReader reader(m_log);
    // mid(4) skips the banner. Whatever the line end in the file, every row must read back as the
    // same two lines.
    QCOMPARE(reader.poll().lines.mid(4), (QList<QByteArray>{"ala: af", "ola: x1"}));
}

void ChatLogTest::appendOntoMissingLog()
{
    try {
        // append() must not create the log, because a log made that way would lack its banner.
        ChatLog(m_log).append("Ala: hej\r\n");
        QFAIL("append created or wrote a missing log");
    } catch (const FileError &e) {
        QCOMPARE(e.code(), FileError::FileNotFound);
        QCOMPARE(e.text(), QStringLiteral("File not found"));
    }
    QVERIFY(!QFile::exists(m_log));
    // Even an empty append needs the log to exist. It is no shortcut that returns before the file
    // is opened.
    QCOMPARE(failureCode([&] { ChatLog(m_log).append({}); }), FileError::FileNotFound);
}

void ChatLogTest::splitLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<QList<QByteArray>>("lines");
    // Counts bytes of the input, dropped CR and byte 26 included, because the reader moves its
    // offset in the file by it. For "a\rb\r\n" the line is the two bytes "ab", yet 5 bytes are
    // consumed.
    QTest::addColumn<int>("consumed");
    using L = QList<QByteArray>;
    QTest::newRow("empty") << QByteArray() << true << L{} << 0;
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << true << L{"a", "b"} << 6;
    QTest::newRow("lf only") << QByteArray("a\nb\n") << true << L{"a", "b"} << 4;
    QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\r\n") << true << L{"a", "b", "c"} << 8;
    // A line end with nothing before it makes an empty line, so the four ends here give three
    // empty lines and "x".
    QTest::newRow("empty lines") << QByteArray("\r\n\n\r\nx\r\n") << true << L{"", "", "", "x"} << 8;
    QTest::newRow("stray cr dropped") << QByteArray("a\rb\r\n") << true << L{"ab"} << 5;
    QTest::newRow("cr cr lf") << QByteArray("a\r\r\n") << true << L{"a"} << 4;
    QTest::newRow("last line at end") << QByteArray("a\r\nb") << true << L{"a", "b"} << 4;
    // Without the end of the data in sight, "b" may be only the start of a line. It is left out
    // and consumed stops at 3, so the next read begins at "b" again; with atEnd, as in the row
    // above, it is taken and all 4 bytes count.
    QTest::newRow("last line not at end") << QByteArray("a\r\nb") << false << L{"a"} << 3;
    QTest::newRow("cr at the very end") << QByteArray("a\r\nb\r") << true << L{"a", "b"} << 5;
    // A remainder holding nothing but a CR is consumed without making a line; otherwise an empty
    // line would appear after "a". Byte 26 alone at the end is treated the same way.
    QTest::newRow("lone cr at the end") << QByteArray("a\r\n\r") << true << L{"a"} << 4;
    // Byte 26 ended the text for old tools; here it is dropped like a stray CR, so that lines
    // after it are still read.
    QTest::newRow("eot then lines") << QByteArray("a\r\n\x1A"
                                                  "b\r\n")
                                    << true << L{"a", "b"} << 7;
    // The literal is split because C++ lets a hex escape run on over every hex digit that follows:
    // "\x1A" and "d" written together would be read as one number.
    QTest::newRow("eot inside a line") << QByteArray("a\r\nbc\x1A"
                                                     "d\r\n")
                                       << false << L{"a", "bcd"} << 9;
    QTest::newRow("eot alone at the end") << QByteArray("a\r\n\x1A") << true << L{"a"} << 4;
    QTest::newRow("eot before cr lf") << QByteArray("a\x1A\r\n") << true << L{"a"} << 4;
    QTest::newRow("separators kept") << QByteArray("Ala: a=b: c\r\n") << true << L{"Ala: a=b: c"} << 13;
    // Splitting works on bytes and leaves letters outside ASCII as they are; decoding is for a
    // later step.
    QTest::newRow("high bytes") << QByteArray("\xBF\xF3\xB3\xE6\r\n") << true << L{"\xBF\xF3\xB3\xE6"} << 6;
    const QByteArray longLine(100000, 'x');
    QTest::newRow("long line") << longLine + "\r\n" << true << L{longLine} << 100002;
}

void ChatLogTest::splitLines()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, atEnd);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, consumed);
    // Starts at a value no row expects, so the "empty" row, which expects 0, fails if the count is
    // never written.
    qsizetype gotConsumed = -1;
    QCOMPARE(splitLogLines(data, atEnd, &gotConsumed), lines);
    QCOMPARE(gotConsumed, qsizetype(consumed));
}

void ChatLogTest::readerReturnsOnlyNewLines()
{
    const ChatLog log(m_log);
    QVERIFY(log.createIfMissing());
    LogReader reader(m_log);

    LogReader::Result first = reader.poll();
    // A first poll reports a restart, as there is no earlier position to go on from. The caller
    // can treat it like a log that was replaced: clear what is shown and take the lines as the
    // whole.
    QVERIFY(first.restarted);
    QCOMPARE(first.lines, bannerLines());

    log.append("Ala: hej\r\nOla: hej\r\n");
    log.append("Ala: hej\r\n"); // equal to an earlier line: still new
    // One poll gathers what several appends have written since the last one.
    const LogReader::Result second = reader.poll();
    QVERIFY(!second.restarted);
    QCOMPARE(second.lines, (QList<QByteArray>{"Ala: hej", "Ola: hej", "Ala: hej"}));
    // The offset is a byte position in the file, and with nothing left to read it equals the
    // file's size.
    QCOMPARE(reader.offset(), qint64(fileBytes(m_log).size()));

    QVERIFY(reader.poll().lines.isEmpty());
}

void ChatLogTest::idlePollLeavesLogAlone()
{
    const ChatLog log(m_log);
    QVERIFY(log.createIfMissing());
    LogReader reader(m_log);
    // This poll has to come before the lock is taken: it opens the log, and a held write lock
    // would make that a sharing violation.
    QCOMPARE(reader.poll().lines.size(), 4);

    // With nothing new the poll does not even open the log, so a writer holding it is no conflict.
    const LockHolder writer(m_log, F_WRLCK);
    QVERIFY(writer.holds());
    const LogReader::Result idle = reader.poll();
    QVERIFY(idle.lines.isEmpty());
    QVERIFY(!idle.restarted);
}

void ChatLogTest::readerTakesUnfinishedLastLine()
{
    // The literal is split before "ca" because c and a are hex digits and would be taken into the
    // \xF1 escape.
    QVERIFY(writeFileBytes(m_log, kBanner
                                      + "Ala: bez ko\xF1"
                                        "ca"));
    LogReader reader(m_log);
    QCOMPARE(reader.poll().lines.last(), QByteArray("Ala: bez ko\xF1"
                                                    "ca"));
    QVERIFY(reader.poll().lines.isEmpty());
    // The line end that comes later closes the line already shown, as a fresh reader reads it.
    QVERIFY(appendFileBytes(m_log, "\r\nOla: dalej\r\n"));
    // The CR LF that now arrives first only ends the line already returned. Taken on its own it
    // would show up as an empty line before "Ola: dalej".
    QCOMPARE(reader.poll().lines, (QList<QByteArray>{"Ola: dalej"}));
    QCOMPARE(LogReader(m_log).poll().lines.mid(4), (QList<QByteArray>{"Ala: bez ko\xF1"
                                                                      "ca",
                                                                      "Ola: dalej"}));
}

void ChatLogTest::readerReadsLongLogInStretches()
{
    // Several chunks' worth of lines and a line end that falls across a chunk boundary somewhere:
    // every line arrives once, whole and in order, and no poll reads more than a chunk.
    QList<QByteArray> expected = bannerLines();
    QByteArray bytes = kBanner;
    // The lengths vary with i % 50, so the line ends do not keep one fixed distance from the chunk
    // boundaries.
    for (int i = 0; bytes.size() < 2 * LogReader::MaxChunkBytes; ++i) {
        expected << "Ala: linia " + QByteArray::number(i) + QByteArray(i % 50, 'x');
        bytes += expected.last() + "\r\n";
    }
    // "Ola: " is 5 bytes, so this line is exactly MaxLineBytes long: the longest that must still
    // come whole, without the cut mark.
    expected << "Ola: " + QByteArray(LogReader::MaxLineBytes - 5, 'y');
    bytes += expected.last() + "\r\n";
    expected << "Ala: koniec";
    bytes += expected.last() + "\r\n";
    QVERIFY(writeFileBytes(m_log, bytes));

    LogReader reader(m_log);
    QList<QByteArray> read;
    int polls = 0;
    // A poll that stops before the end of the log sets more, and the caller polls again at once.
    // The test on polls == 0 lets the first poll happen, and the bound of 100 stops a reader that
    // never gets to the end.
    for (LogReader::Result r; polls == 0 || r.more; ++polls) {
        r = reader.poll();
        read += r.lines;
        QVERIFY(polls < 100);
    }
    // The log is longer than two chunks, so with at most one chunk a poll it takes at least three.
    QVERIFY(polls > 2);
    QCOMPARE(read.size(), expected.size());
    QVERIFY(read == expected);
    QCOMPARE(reader.offset(), qint64(bytes.size()));
}

void ChatLogTest::readerStartsNearEnd_data()
{
    QTest::addColumn<QString>("meanwhile");
    // Whether the reader of the passed-over part must report a restart. A log saved by rename is
    // another file, but it holds the same bytes in that part, so it does not count as another log.
    QTest::addColumn<bool>("passedOverRestarts");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("lines appended") << "append" << false;
    QTest::newRow("saved by rename, same bytes and more") << "save" << false;
    QTest::newRow("replaced by another log") << "replace" << true;
    QTest::newRow("shortened") << "shorten" << true;
}

// A long log read from its end first, then what was passed over: together every line once, in
// order, the last ones at the first poll; a log that is another one by then ends the passed-over part.
void ChatLogTest::readerStartsNearEnd()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, passedOverRestarts);
    QList<QByteArray> expected = bannerLines();
    QByteArray bytes = kBanner;
    for (int i = 0; bytes.size() < 3 * LogReader::MaxChunkBytes; ++i) {
        expected << "Ala: linia " + QByteArray::number(i) + QByteArray(i % 90, 'x');
        // Every seventh line, beginning with the first, ends in LF alone, so finding the start of
        // a line near the end cannot rely on CR LF.
        bytes += expected.last() + (i % 7 ? "\r\n" : "\n");
    }
    QVERIFY(writeFileBytes(m_log, bytes));

    constexpr qint64 keep = 4096;
    LogReader small(m_log);
    QVERIFY(!small.startNearEnd(keep, bytes.size())); // no longer than a first poll reads
    LogReader reader(m_log);
    // The second argument is the length up to which skipping is not worth it. This log is at least
    // three chunks long, so with a limit of one chunk the reader does skip.
    QVERIFY(reader.startNearEnd(keep, LogReader::MaxChunkBytes));
    QVERIFY(reader.offset() >= bytes.size() - keep && reader.offset() < bytes.size());
    // A second reader for the part before the offset. It is taken before the first one polls,
    // while that one still stands where it began.
    LogReader earlier = reader.passedOver();
    const LogReader::Result end = reader.poll();
    // Unlike an ordinary first poll, this one reports no restart: its lines are only the tail of
    // the log, not the whole of it.
    QVERIFY(!end.restarted && !end.more);
    // A line here takes at most 112 bytes with its end, so 4096 bytes hold more than 30 of them.
    QVERIFY(end.lines.size() > 10);
    // Comparing with the tail of the list also shows that the first line is whole: a start in the
    // middle of a line would give a fragment.
    QVERIFY(end.lines == expected.mid(expected.size() - end.lines.size()));

    if (meanwhile == u"append") {
        ChatLog(m_log).append("Ola: po\r\n");
    } else if (meanwhile == u"save") {
        QVERIFY(replaceByRename(m_log, bytes + "Ola: po\r\n"));
    } else if (meanwhile == u"replace") {
        // The new line takes 19 bytes and replaces 24, so the rest of the log moves up by five
        // bytes. Most of the text is the same, yet it must count as another log.
        QVERIFY(replaceByRename(m_log, kBanner + "Ola: inna rozmowa\r\n" + bytes.mid(kBanner.size() + 24)));
    } else if (meanwhile == u"shorten") {
        // Leaves half a chunk out of a log of at least three, so the passed-over part is no longer
        // all there.
        QVERIFY(writeFileBytes(m_log, bytes.first(LogReader::MaxChunkBytes / 2)));
    }

    QList<QByteArray> before;
    bool restarted = false;
    for (int polls = 0; !earlier.finished() && !restarted; ++polls) {
        const LogReader::Result part = earlier.poll();
        // Lines that come with a restart belong to the other log, so they are not joined to the
        // tail already read.
        restarted = part.restarted;
        if (!restarted)
            before += part.lines;
        QVERIFY(polls < 10);
        // Every poll must either promise more, finish the part or report a restart. One that did
        // none of these would leave the caller waiting with lines still missing.
        QVERIFY(part.more || earlier.finished() || restarted);
    }
    QCOMPARE(restarted, passedOverRestarts);
    // The two parts meet with no gap and no line twice. "Ola: po", added in the meantime, must not
    // show up, because the earlier reader ends where the other began.
    if (!restarted)
        QVERIFY(before + end.lines == expected);
}

void ChatLogTest::readerRestarts_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("deleted and created anew") << "recreate";
    QTest::newRow("shortened") << "shorten";
    QTest::newRow("bytes before the offset changed") << "rewrite";
}

void ChatLogTest::readerRestarts()
{
    QFETCH(QString, change);
    const QByteArray before = kBanner + "Ala: stara rozmowa\r\nOla: tak\r\n";
    QVERIFY(writeFileBytes(m_log, before));
    LogReader reader(m_log);
    // The four banner lines and two of talk; the reader now stands at the end of the file, at byte
    // 203.
    QCOMPARE(reader.poll().lines.size(), 6);

    QByteArray after;
    if (change == QLatin1String("recreate")) {
        // Same length as before, so only the file's identity can tell. The old file stays open
        // here so that the new one cannot reuse its inode number.
        after = kBanner + "Ewa: nowa rozmowa!\r\nJan: nie\r\n";
        // Both logs are 203 bytes: the banner's 173, then lines of 20 and 10 bytes. A change in
        // either text has to keep that balance, or the size would give the replacement away.
        QCOMPARE(after.size(), before.size());
        QFile old(m_log);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(QFile::remove(m_log));
        QVERIFY(writeFileBytes(m_log, after));
    } else if (change == QLatin1String("shorten")) {
        after = kBanner + "Ewa: x\r\n";
        QVERIFY(writeFileBytes(m_log, after)); // truncates the same file
    } else {
        after = kBanner + "Ewa: inna rozmowa, dłuższa\r\nJan: tak\r\n";
        // This log grows from 203 to 213 bytes in the same file, which by size alone looks like an
        // append. Only the changed bytes before the offset show that it is another conversation.
        QVERIFY(after.size() > before.size());
        QVERIFY(writeFileBytes(m_log, after));
    }

    const LogReader::Result result = reader.poll();
    QVERIFY(result.restarted);
    QList<QByteArray> expected = bannerLines();
    // The last argument may be null when the caller does not need the count of bytes consumed.
    expected += splitLogLines(after.sliced(kBanner.size()), true, nullptr);
    QCOMPARE(result.lines, expected);
    QCOMPARE(reader.offset(), qint64(after.size()));
    // A restart settles the new position as well: the next poll is an idle one and does not give
    // the log out again.
    QVERIFY(reader.poll().lines.isEmpty());
}

void ChatLogTest::readerGoesPastStrayEndOfText()
{
    // A tool that ends its text with byte 26 wrote one; lines appended later are read all the
    // same, and the bytes before it, all an old reader sees, stay as they were.
    const QByteArray before = kBanner + "Ala: przed\r\n";
    QVERIFY(writeFileBytes(m_log, before + "\x1A"));
    LogReader reader(m_log);
    QCOMPARE(reader.poll().lines, bannerLines() << "Ala: przed");
    ChatLog(m_log).append("Ewa: jeszcze\r\n");
    // The append follows byte 26, not a line end, and still no empty or joined line may appear
    // beside the new one.
    QCOMPARE(reader.poll().lines, QList<QByteArray>{"Ewa: jeszcze"});
    // Only the beginning is compared, so the test leaves open what append() writes between byte 26
    // and the new line.
    QVERIFY(fileBytes(m_log).startsWith(before + "\x1A"));
}

// An editor's save or sed -i puts the same conversation in place as another file: nothing is
// shown twice, and what is added afterwards comes as usual.
void ChatLogTest::readerFollowsALogSavedByRename()
{
    const QByteArray before = kBanner + "Ala: stara rozmowa\r\nOla: tak\r\n";
    QVERIFY(writeFileBytes(m_log, before));
    LogReader reader(m_log);
    QCOMPARE(reader.poll().lines.size(), 6);
    const QString saved = m_log + QStringLiteral(".new");
    // The new file begins with the same 203 bytes, which lets the reader keep its offset and
    // return only what comes after it.
    QVERIFY(writeFileBytes(saved, before + "Ewa: po zapisie\r\n"));
    QVERIFY(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(m_log).constData()) == 0);
    const LogReader::Result result = reader.poll();
    QVERIFY(!result.restarted);
    QCOMPARE(result.lines, QList<QByteArray>{"Ewa: po zapisie"});
    ChatLog(m_log).append("Jan: dalej\r\n");
    // A further append shows that the reader now follows the new file and not the one that lost
    // its name.
    QCOMPARE(reader.poll().lines, QList<QByteArray>{"Jan: dalej"});
}

void ChatLogTest::readerCutsOverlongLines()
{
    // No line is held longer than the bound, however long it is in the log, and no poll reads
    // more than a stretch: a longer line is shown cut and marked, the rest passed over.
    const QByteArray head = "Ala: " + QByteArray(LogReader::MaxLineBytes, 'x');
    // The mark is added after the bound, so a returned line can be longer than MaxLineBytes by the
    // length of the mark.
    const QByteArray cut = head.first(LogReader::MaxLineBytes) + LogReader::cutMark();
    const QByteArray longerThanChunks = head + QByteArray(2 * LogReader::MaxChunkBytes, 'y');
    QVERIFY(writeFileBytes(m_log, kBanner + head + "\r\nOla: raz\r\n" + longerThanChunks + "\r\nOla: dwa\r\n"
                                      + longerThanChunks));
    const QByteArray before = fileBytes(m_log);

    LogReader reader(m_log);
    QList<QByteArray> read;
    // Goes by the offset, because a poll spent wholly inside an overlong line may return no lines
    // and still move forward.
    for (int polls = 0; polls == 0 || reader.offset() < before.size(); ++polls) {
        QVERIFY(polls < 20);
        const qint64 readBefore = bytesReadSoFar();
        read += reader.poll().lines;
        // The limit is on bytes really read, with 4096 to spare above the chunk for small reads
        // beside it.
        QVERIFY(bytesReadSoFar() - readBefore <= LogReader::MaxChunkBytes + 4096);
    }
    // Each overlong line appears once, however many polls it took. The last one has no line end in
    // the file and is shown all the same.
    QCOMPARE(read, bannerLines() << cut << "Ola: raz" << cut << "Ola: dwa" << cut);
    // Byte \x85 is the ellipsis in Windows-1250, so the mark can be decoded together with the rest
    // of the line.
    QCOMPARE(LogReader::cutMark(), QByteArray(" [\x85]"));
    QCOMPARE(fileBytes(m_log), before);

    ChatLog(m_log).append("Ewa: po\r\n");
    // The append first closes the unfinished long line. That line was already shown cut, so
    // nothing more of it may come out.
    QCOMPARE(reader.poll().lines, QList<QByteArray>{"Ewa: po"});
}

void ChatLogTest::nonRegularFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : strangefiles::kinds())
        QTest::newRow(qPrintable(kind)) << kind;
}

void ChatLogTest::nonRegularFileRefused()
{
    // Whatever a stranger puts under the log's name, every open is refused at once and nothing
    // is written through it.
    QFETCH(QString, kind);
    const QString outside = m_dir->filePath(QStringLiteral("other"));
    const QByteArray secret = "tajne dane\n";
    // The outside folder has to be there first, since plant() is given its path.
    QVERIFY(strangefiles::plantOutside(outside, secret));
    QVERIFY(strangefiles::plant(kind, m_log, outside));

    const ChatLog log(m_log);
    QCOMPARE(failureCode([&] { log.createIfMissing(); }), FileError::AccessDenied);
    QCOMPARE(failureCode([&] { log.append("Ala: hej\r\n"); }), FileError::AccessDenied);
    LogReader reader(m_log);
    // Reading is refused like writing: the reader must not show the contents of something that
    // only bears the log's name.
    QCOMPARE(failureCode([&] { reader.poll(); }), FileError::AccessDenied);

    QCOMPARE(fileBytes(outside + QStringLiteral("/private.txt")), secret);
    QVERIFY(!QFile::exists(outside + QStringLiteral("/missing.txt")));
    // The folder's list is compared as a whole, so a file created there under any other name is
    // noticed too.
    QCOMPARE(strangefiles::outsideEntries(outside), QStringList{"private.txt"});
}

void ChatLogTest::readerOnMissingLog()
{
    LogReader reader(m_log);
    // A failed poll records no position, so the first one that succeeds reports a restart.
    QCOMPARE(failureCode([&] { reader.poll(); }), FileError::FileNotFound);
    // Once the log is there, it is read from its start.
    QVERIFY(ChatLog(m_log).createIfMissing());
    const LogReader::Result result = reader.poll();
    QVERIFY(result.restarted);
    QCOMPARE(result.lines, bannerLines());
    QVERIFY(QFile::remove(m_log));
    // A log that vanishes after it was read is an error, not an idle poll, although there is
    // nothing new to read.
    QCOMPARE(failureCode([&] { reader.poll(); }), FileError::FileNotFound);
}

void ChatLogTest::conflictInOneProcess_data()
{
    QTest::addColumn<int>("heldLock");
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("conflicts");
    // The rule of the table: readers may share the log, while a writer wants it alone. So only the
    // last row, a poll beside a reader, goes through.
    QTest::newRow("reader holds, append") << int(F_RDLCK) << true << true;
    QTest::newRow("writer holds, append") << int(F_WRLCK) << true << true;
    QTest::newRow("writer holds, poll") << int(F_WRLCK) << false << true;
    QTest::newRow("reader holds, poll") << int(F_RDLCK) << false << false;
}

// Two opens in one process follow the same sharing rule as two copies.
void ChatLogTest::conflictInOneProcess()
{
    QFETCH(int, heldLock);
    QFETCH(bool, append);
    QFETCH(bool, conflicts);
    QVERIFY(ChatLog(m_log).createIfMissing());
    // Ordinary POSIX record locks belong to the process and do not collide within it, so these
    // rows hold only when a lock is tied to the single open. The cast is there because the table
    // keeps the lock type as an int.
    const LockHolder holder(m_log, short(heldLock));
    QVERIFY(holder.holds());

    LogReader reader(m_log);
    const std::optional<int> code = failureCode([&] {
        if (append)
            ChatLog(m_log).append("Ala: hej\r\n");
        else
            reader.poll();
    });
    // An empty optional stands for success here, so the row without a conflict also fails if the
    // operation throws any code at all.
    QCOMPARE(code, conflicts ? std::optional<int>(FileError::SharingViolation) : std::nullopt);
    QCOMPARE(fileBytes(m_log), kBanner); // nothing written while another open held the log
}

void ChatLogTest::conflictBetweenProcesses_data()
{
    QTest::addColumn<QString>("heldLock");
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("conflicts");
    QTest::newRow("reader holds, append") << "read" << true << true;
    QTest::newRow("writer holds, poll") << "write" << false << true;
    QTest::newRow("reader holds, poll") << "read" << false << false;
}

void ChatLogTest::conflictBetweenProcesses()
{
    QFETCH(QString, heldLock);
    QFETCH(bool, append);
    QFETCH(bool, conflicts);
    QVERIFY(ChatLog(m_log).createIfMissing());
    Helper other;
    // The helper prints "held" only once it has the lock, so waiting for that line removes the
    // race between the two processes. If it prints "not held" instead, the test stops here.
    QCOMPARE(other.start({QStringLiteral("--hold"), heldLock, m_log}), QByteArray("held"));

    // Returns at once, while the other process still holds the log.
    LogReader reader(m_log);
    const std::optional<int> code = failureCode([&] {
        if (append)
            ChatLog(m_log).append("Ala: hej\r\n");
        else
            reader.poll();
    });
    QCOMPARE(code, conflicts ? std::optional<int>(FileError::SharingViolation) : std::nullopt);
    // finish() closes the helper's input, which ends its wait, and then waits for its exit. The
    // lock is gone by the time this returns, so the retry below cannot run into it.
    QCOMPARE(other.finish(), 0);

    // Released: the same operation now goes through.
    if (append)
        ChatLog(m_log).append("Ala: hej\r\n");
    else
        reader.poll();
}

// Written out instead of using a QTEST_MAIN macro, because the helper mode has to be recognised
// before qExec() reads the arguments and rejects --hold.
int main(int argc, char **argv)
{
    // Helper mode: hold the log the way another copy reading or appending would.
    if (argc == 4 && qstrcmp(argv[1], "--hold") == 0) {
        // Any word but "read" takes the write lock. The holder has to stay in scope until the
        // parent closes the pipe, as the lock is wanted for just that time.
        const LockHolder holder(QString::fromLocal8Bit(argv[3]), qstrcmp(argv[2], "read") == 0 ? F_RDLCK : F_WRLCK);
        storetest::reportAndWaitForParent(holder.holds() ? "held" : "not held");
        return 0;
    }
    // Needed before the tests run: Helper asks QCoreApplication for the path of this program to
    // start it again.
    QCoreApplication app(argc, argv);
    ChatLogTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatlog.moc"
