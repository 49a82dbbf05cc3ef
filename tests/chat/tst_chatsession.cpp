/*
 * Drives ChatSession against a real chat folder on disk and checks both what it returns and the
 * bytes it leaves in the registry and the log. Most tests go through the same order of calls:
 * accept a directory, check that the nick is free, register it, and then send, poll, list users or
 * leave. Several sessions in one process play the part of separate copies of the program; they
 * share nothing but the files and the locks on them. A session destroyed without leaving plays a
 * copy that died, and direct edits of the files play other programs. Expected contents are spelled
 * out byte for byte, so a change to the file format shows up here first.
 */
#include "chat/ChatSession.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "store/Error.h"
#include "store/IniFile.h"
#include "store/LockWait.h"
#include "tests/support/BytesRead.h"
#include "tests/support/ChatFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Locks.h"
#include "tests/support/Notes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

using chat::ChatSession;

namespace {

QByteArray cp(const QString &text) { return store::cp1250::encode(text); }

// Builds the text of a registry by hand instead of through store::IniFile, so a test can hold keys
// and values just as given: odd keys such as "007", empty values, any order. The entry {"0",
// "ala"} becomes the line "0=ala" with a CRLF after it.
QByteArray registry(const QList<std::pair<QString, QString>> &entries)
{
    QByteArray out = "[Users]\r\n";
    for (const auto &[key, value] : entries)
        out += cp(key) + '=' + cp(value) + "\r\n";
    return out;
}

// Fills each slot from 0 to SlotCount - 1 with the nicks "u0", "u1" and so on. These entries have
// no note in "Live" and no living session behind them, yet they count as taken: a slot is given up
// only on proof that its owner ended, not for want of a note.
QByteArray fullRegistry()
{
    QList<std::pair<QString, QString>> entries;
    for (int k = 0; k < ChatSession::SlotCount; ++k)
        entries.append({QString::number(k), QStringLiteral("u%1").arg(k)});
    return registry(entries);
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the function of the same name
// ending in "_data", where there is one. Functions under the plain private section are helpers and
// are not run by themselves.
class ChatSessionTest : public QObject {
    Q_OBJECT

private:
    // The one folder all tests work in. It outlives each test, so what a test leaves behind is
    // cleared by the next init() and not by the test itself.
    ChatFolder m_folder;

    // What another copy in the same directory sees.
    bool nickFreeForOthers(const QString &nick) const
    {
        // A new session for each question has no earlier reading of the registry to fall back on.
        // It never registers, so asking takes no slot. A refused directory also gives false, the
        // same answer as a taken nick.
        ChatSession other;
        return other.acceptDirectory(m_folder.chatDir()) && other.nickFree(nick);
    }

    // Takes a session through the whole way in and demands a slot: a full registry fails here,
    // since RegistryFull is not Registered. A failed check returns from this helper only, and the
    // calling test runs on, already marked as failed. The join() without arguments further down is
    // a test and not this helper.
    void join(ChatSession &session, const QString &nick)
    {
        QVERIFY(session.acceptDirectory(m_folder.chatDir()));
        QVERIFY(session.nickFree(nick));
        QCOMPARE(session.registerNick(nick), ChatSession::Registration::Registered);
    }

private slots:
    // Runs before each test function and again before each data row, so rows of one test do not
    // see each other's files.
    void init()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(m_folder.reset());
        // On a POSIX file system a backslash is an ordinary character in a name, so this makes a
        // real directory called "chat\". The row "ends in backslash" is thus refused for how its
        // path ends and not because nothing is there.
        QVERIFY(QDir(m_folder.root()).mkpath(QStringLiteral("chat\\")));
        QVERIFY(writeFileBytes(m_folder.rootPath(QStringLiteral("afile")), "x"));
    }

    // A session gone without leaving stands for a copy that died: its lock goes with it.
    void endedCopiesFreeTheirSlots()
    {
        const QString registry = m_folder.registryPath();
        ChatSession ala;
        ChatSession cyd;
        join(ala, QStringLiteral("ala"));
        {
            // The block ends bob without a call to leave(), so his entry stays in the file while
            // the lock on his byte is gone.
            ChatSession bob;
            join(bob, QStringLiteral("bob"));
            QCOMPARE(bob.slot(), std::optional<int>(1));
        }
        // Taken after bob's end and before anybody looks, to prove that neither listing users nor
        // checking a nick writes to the registry, even when they come across an ended copy.
        const QByteArray withEnded = fileBytes(registry);
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ala")});
        QVERIFY(nickFreeForOthers(QStringLiteral("bob")));
        QCOMPARE(fileBytes(registry), withEnded); // lists and checks only leave it out

        // Ala's slot removed by other means: her byte stays hers while she lives, so nobody is
        // given it, and her note goes when she leaves.
        store::IniFile(registry).DeleteKey(ChatSession::usersSection(), QStringLiteral("0"));
        // Slot 0 has no entry but ala still holds its byte, so it is passed over. Slot 1 has bob's
        // entry but nobody holds its byte, so registration frees it and gives it to cyd.
        join(cyd, QStringLiteral("cyd"));
        QCOMPARE(cyd.slot(), std::optional<int>(1));
        // Notes are compared after withPlainNotes, which leaves the nick in each of them. Ala's
        // note "0=ala" is still in "Live" although her entry in "Users" was deleted, and bob's
        // traces are gone from both sections.
        QCOMPARE(withPlainNotes(fileBytes(registry)), QByteArray("[Live]\r\n0=ala\r\n1=cyd\r\n[Users]\r\n1=cyd\r\n"));
        ala.leave();
        QCOMPARE(withPlainNotes(fileBytes(registry)), QByteArray("[Live]\r\n1=cyd\r\n[Users]\r\n1=cyd\r\n"));
        cyd.leave();
        // Cyd was the last one in, so her leaving removes the file itself and not only her
        // entries.
        QVERIFY(!QFile::exists(registry));
    }

    // Each row gives a directory, a registry as found, a nick and the one word the attempt must
    // end with. A number as outcome is also the key under which the nick must then be found.
    void join_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QByteArray>("registryBefore"); // empty: no registry file
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("outcome"); // "directory", "taken", "full" or the slot written

        // join() puts the folder's root in place of "%1", because the path is known only at run
        // time.
        const QString chat = QStringLiteral("%1/chat");
        const QString nobody;
        QTest::newRow("empty directory") << QString() << QByteArray() << "ala"
                                         << "directory";
        QTest::newRow("a file") << "%1/afile" << QByteArray() << "ala"
                                << "directory";
        QTest::newRow("nothing there") << "%1/missing" << QByteArray() << "ala"
                                       << "directory";
        QTest::newRow("ends in backslash") << "%1/chat\\" << QByteArray() << "ala"
                                           << "directory";
        QTest::newRow("ends in slash") << "%1/chat/" << QByteArray() << "ala"
                                       << "directory";

        QTest::newRow("first user") << chat << QByteArray() << "ala"
                                    << "0";
        QTest::newRow("empty nick") << chat << QByteArray() << ""
                                    << "taken";
        QTest::newRow("nick taken") << chat << registry({{"0", "ala"}}) << "ala"
                                    << "taken";
        // Nicks are compared with letter case, so "ALA" is a different user and gets the next
        // slot.
        QTest::newRow("letter case differs") << chat << registry({{"0", "ala"}}) << "ALA"
                                             << "1";
        // The leading blank is part of the nick: " ala" and "ala" can both be in.
        QTest::newRow("blanks count") << chat << registry({{"0", "ala"}}) << " ala"
                                      << "1";
        // The character outside the code page is encoded as "?", so "ala中" would be stored as
        // "ala?", which somebody already has. Comparing before encoding would let two equal nicks
        // into the file.
        QTest::newRow("compared in the code page")
            << chat << registry({{"0", "ala?"}}) << QStringLiteral("ala中") << "taken";
        // While a slot is free this text is refused as a nick although no entry holds it. Once all
        // slots are taken, as in the next row, it passes the nick check and registration answers
        // that the list is full.
        QTest::newRow("free-slot text while a slot is free")
            << chat << registry({{"0", "ola"}}) << QStringLiteral("<<Błąd>>") << "taken";
        QTest::newRow("free-slot text when all are taken")
            << chat << fullRegistry() << QStringLiteral("<<Błąd>>") << "full";
        // Slots 0 and 2 are in use, so the gap at 1 is filled before 3 is considered.
        QTest::newRow("lowest free slot") << chat << registry({{"0", "a"}, {"2", "b"}}) << "c"
                                          << "1";
        // The key "0" exists with nothing after the equals sign. It is the key that makes a slot
        // taken, so the newcomer gets 1 and not 0.
        QTest::newRow("empty value is a taken slot") << chat << registry({{"0", ""}}) << "c"
                                                     << "1";
        // Neither "007" nor "255" is the number of a slot: the first is not written as plain 7 and
        // the second lies past the last slot, 254. Their values do not make the nick taken, and
        // slot 0 is still free.
        QTest::newRow("keys outside the slot range") << chat << registry({{"007", "ala"}, {"255", "ala"}}) << "ala"
                                                     << "0";
        QTest::newRow("all slots taken") << chat << fullRegistry() << "zed"
                                         << "full";
    }

    void join()
    {
        QFETCH(QString, dir);
        QFETCH(QByteArray, registryBefore);
        QFETCH(QString, nick);
        QFETCH(QString, outcome);
        // The row with the empty directory has no placeholder, and QString::arg prints a warning
        // when there is none to replace.
        if (dir.contains(QLatin1String("%1")))
            dir = dir.arg(m_folder.root());
        // An empty value means that no registry file exists, which is a different case from a file
        // of length zero.
        if (!registryBefore.isEmpty())
            QVERIFY(writeFileBytes(m_folder.registryPath(), registryBefore));

        // The settings window's order: directory, nick check, registration.
        ChatSession session;
        bool joined = false;
        QString result;
        if (!session.acceptDirectory(dir)) {
            result = QStringLiteral("directory");
            QVERIFY(session.serverDir().isEmpty());
        } else if (!session.nickFree(nick)) {
            result = QStringLiteral("taken");
        } else {
            const ChatSession::Registration r = session.registerNick(nick);
            // nickFree() has just said yes and no other copy is running, so a refusal at this
            // point would mean that the two checks disagree.
            QVERIFY(r != ChatSession::Registration::NickTaken);
            joined = true;
            result = session.slot() ? QString::number(*session.slot()) : QStringLiteral("full");
            // A session without a slot is still joined. The result RegistryFull and the missing
            // slot must go together, since callers may look at either.
            QCOMPARE(r == ChatSession::Registration::RegistryFull, !session.slot().has_value());
            // Only a copy left off the list is told so.
            QCOMPARE(session.joinNotice(),
                     session.slot() ? QString()
                                    : QStringLiteral("Lista użytkowników w %1 jest pełna (255 miejsc): piszesz i "
                                                     "czytasz jak inni, ale nie ma cię na liście.")
                                          .arg(dir));
        }
        QCOMPARE(result, outcome);
        QCOMPARE(session.joined(), joined);

        // A refused attempt must leave no trace: a missing registry stays missing, an existing one
        // keeps its bytes, and no log is created.
        if (!joined) {
            QCOMPARE(QFile::exists(m_folder.registryPath()), !registryBefore.isEmpty());
            QCOMPARE(fileBytes(m_folder.registryPath()), registryBefore);
            QVERIFY(!QFile::exists(m_folder.logPath()));
            return;
        }
        QCOMPARE(session.serverDir(), dir);
        QCOMPARE(session.nick(), store::cp1250::normalized(nick));
        // No log existed, so joining created it, with the banner and nothing else. That holds for
        // a copy without a slot too.
        QCOMPARE(fileBytes(m_folder.logPath()), store::ChatLog::banner());
        if (session.slot()) {
            const store::IniFile reg(m_folder.registryPath());
            // The default "?" differs from the nicks used here, so a missing key cannot pass for a
            // match.
            QCOMPARE(reg.ReadString(ChatSession::usersSection(), outcome, QStringLiteral("?")), nick);
            QVERIFY(!nickFreeForOthers(nick));
        } else {
            // Finding no free slot must not rewrite the registry, not even with the same entries
            // in another layout.
            QCOMPARE(fileBytes(m_folder.registryPath()), registryBefore);
        }
    }

    // Another copy may register the same nick between the check and the registration.
    void nickCheckedAgainAtRegistration()
    {
        ChatSession first;
        QVERIFY(first.acceptDirectory(m_folder.chatDir()));
        // The nick is free at this moment; the second session takes it before the first one gets
        // to register.
        QVERIFY(first.nickFree(QStringLiteral("ala")));

        ChatSession second;
        join(second, QStringLiteral("ala"));

        QCOMPARE(first.registerNick(QStringLiteral("ala")), ChatSession::Registration::NickTaken);
        QVERIFY(!first.joined());
        // One "ala" in the list shows that the refused registration wrote no second entry.
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ala")});
    }

    void messageLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("plain") << "hej" << QByteArray("ala: hej\r\n");
        QTest::newRow("empty") << "" << QByteArray("ala: \r\n");
        QTest::newRow("blanks kept") << "  x  " << QByteArray("ala:   x  \r\n");
        QTest::newRow("separators kept") << "a: b=c" << QByteArray("ala: a: b=c\r\n");
        // Each line break character turns into one blank, so CR LF gives two: "a\r\nb" becomes "a
        // b". A single break left in the text would split one message into two log lines.
        QTest::newRow("line breaks") << "a\r\nb\nc\rd" << QByteArray("ala: a  b c d\r\n");
        // The length 5 is needed because the text holds a NUL, at which fromUtf16 would otherwise
        // stop after "a". Both control characters come out as blanks.
        QTest::newRow("NUL and Ctrl+Z") << QString::fromUtf16(u"a\u0000b\u001Ac", 5) << QByteArray("ala: a b c\r\n");
        QTest::newRow("code page letters") << QStringLiteral("żółć €") << QByteArray("ala: \xBF\xF3\xB3\xE6 \x80\r\n");
        // What the code page cannot hold is sent as "?" and does not make the message fail.
        QTest::newRow("outside the code page") << QStringLiteral("a中b") << QByteArray("ala: a?b\r\n");
    }

    void messageLine()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QCOMPARE(ChatSession::messageLine(QStringLiteral("ala"), text), line);
    }

    void sendAppendsOneLine()
    {
        ChatSession session;
        join(session, QStringLiteral("ala"));
        session.send(QStringLiteral("raz\ndwa"));
        QCOMPARE(fileBytes(m_folder.logPath()), store::ChatLog::banner() + "ala: raz dwa\r\n");
    }

    void sendBeforeJoining_data()
    {
        QTest::addColumn<bool>("logExists");
        QTest::newRow("log there") << true;
        QTest::newRow("log missing") << false;
    }

    // Sending without having joined must not put a line in the log. With the log there the call
    // returns quietly; with the log missing it throws FileNotFound and does not create the file.
    void sendBeforeJoining()
    {
        QFETCH(bool, logExists);
        const QByteArray before = store::ChatLog::banner() + "ola: x\r\n";
        if (logExists)
            QVERIFY(writeFileBytes(m_folder.logPath(), before));
        ChatSession session;
        QVERIFY(session.acceptDirectory(m_folder.chatDir()));
        // Zero stands for no exception, so one comparison covers both the quiet and the failing
        // rows.
        int code = 0;
        try {
            session.send(QStringLiteral("hej"));
        } catch (const store::FileError &e) {
            code = e.code();
        }
        QCOMPARE(code, logExists ? 0 : store::FileError::FileNotFound);
        QCOMPARE(fileBytes(m_folder.logPath()), logExists ? before : QByteArray());
    }

    void sendWaitsForAHeldLog_data()
    {
        QTest::addColumn<int>("holdMs"); // -1: held until the send gives up
        QTest::addColumn<bool>("sent");
        QTest::newRow("released within a second") << 200 << true;
        QTest::newRow("released after seconds, as a busy share may") << 4000 << true;
        QTest::newRow("held past the bound") << -1 << false;
    }

    // Another party's read lock on the log makes send() wait, not fail at once. It goes through if
    // the lock is released within the wait's bound, and otherwise throws SharingViolation with
    // nothing written.
    void sendWaitsForAHeldLog()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, sent);
        ChatSession session;
        join(session, QStringLiteral("ala"));

        int code = 0;
        {
            LockHolder reader(m_folder.logPath(), F_RDLCK);
            QVERIFY(reader.holds());
            // Declared after the lock holder and so destroyed first: the jthread joins in its
            // destructor, and the references it captured stay valid until it has finished. With
            // holdMs at -1 it ends at once without releasing, and the lock lasts to the end of the
            // block.
            const std::jthread releaser([&] {
                if (holdMs >= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                    reader.release();
                }
            });
            // The exception is caught inside the block so that the lock is still held while send()
            // gives up.
            try {
                session.send(QStringLiteral("hej"));
            } catch (const store::FileError &e) {
                code = e.code();
            }
        }
        QCOMPARE(code, sent ? 0 : store::FileError::SharingViolation);
        QCOMPARE(fileBytes(m_folder.logPath()),
                 store::ChatLog::banner() + (sent ? QByteArray("ala: hej\r\n") : QByteArray()));
    }

    // Each row gives the log before joining, what is appended after the first poll, and the lines
    // the two polls must return. The lines of the banner at the top are not returned, but older
    // conversation is.
    void poll_data()
    {
        QTest::addColumn<QByteArray>("logBefore");
        QTest::addColumn<QByteArray>("appended");
        QTest::addColumn<QStringList>("firstPoll");
        QTest::addColumn<QStringList>("secondPoll");

        const QByteArray banner = store::ChatLog::banner();
        const QString longText = QStringLiteral("ala: ") + QString(5000, QLatin1Char('z'));
        QTest::newRow("conversation in progress")
            << banner + "ala: 1\r\nola: 2\r\n"
            << QByteArray("ala: 3\r\n") << QStringList{"ala: 1", "ola: 2"} << QStringList{"ala: 3"};
        // An empty line in the log comes back as an empty string, so the number of lines is kept.
        QTest::newRow("empty lines") << banner << QByteArray("ala: x\r\n\r\n\r\nola: y\r\n") << QStringList()
                                     << QStringList{"ala: x", "", "", "ola: y"};
        // Equal lines are all returned: new lines are told by their place in the log and not by
        // their text.
        QTest::newRow("equal lines") << banner + "ala: x\r\n"
                                     << QByteArray("ala: x\r\nala: x\r\n") << QStringList{"ala: x"}
                                     << QStringList{"ala: x", "ala: x"};
        QTest::newRow("long line") << banner << cp(longText) + "\r\n" << QStringList() << QStringList{longText};
        // A last line without its line end is returned at once and not held back until the end
        // arrives.
        QTest::newRow("last line without line end")
            << banner << QByteArray("ala: x\r\nola: y") << QStringList() << QStringList{"ala: x", "ola: y"};
        // A bare LF ends a line as well, and a CR in the middle of a line is dropped without
        // splitting it: "ola: \ry" is read as "ola: y".
        QTest::newRow("LF endings and a stray CR") << banner + "ala: x\nola: \ry\r\n"
                                                   << QByteArray() << QStringList{"ala: x", "ola: y"} << QStringList();
        // The same text as a banner line is hidden only in its place within the banner. Written
        // again below, it is conversation and is shown.
        QTest::newRow("banner line after the banner") << banner + "> Witaj !\r\n"
                                                      << QByteArray() << QStringList{"> Witaj !"} << QStringList();
        QByteArray otherBanner = banner;
        otherBanner.replace("> Witaj !", "> Witaj!");
        // With one line of the banner changed, that line alone is shown and the others stay
        // hidden, so the banner is matched line by line and not as one block.
        QTest::newRow("banner line that differs")
            << otherBanner << QByteArray() << QStringList{"> Witaj!"} << QStringList();
        QTest::newRow("empty log") << QByteArray() << QByteArray() << QStringList() << QStringList();
        QTest::newRow("code page text") << banner << cp(QStringLiteral("żaba: ąę\r\n")) << QStringList()
                                        << QStringList{QStringLiteral("żaba: ąę")};
    }

    void poll()
    {
        QFETCH(QByteArray, logBefore);
        QFETCH(QByteArray, appended);
        QFETCH(QStringList, firstPoll);
        QFETCH(QStringList, secondPoll);
        QVERIFY(writeFileBytes(m_folder.logPath(), logBefore));

        ChatSession session;
        join(session, QStringLiteral("me"));
        QCOMPARE(fileBytes(m_folder.logPath()), logBefore); // joining leaves an existing log as it is
        QCOMPARE(session.poll(), firstPoll);
        QVERIFY(appendFileBytes(m_folder.logPath(), appended));
        QCOMPARE(session.poll(), secondPoll);
        // A further poll with nothing appended returns nothing, so a line is handed out once.
        QCOMPARE(session.poll(), QStringList());
    }

    void pollFollowsANewLog()
    {
        ChatSession session;
        join(session, QStringLiteral("me"));
        QVERIFY(appendFileBytes(m_folder.logPath(), "ala: old\r\n"));
        QCOMPARE(session.poll(), QStringList{"ala: old"});

        // The last user left and a new one joined: same length, other text.
        QVERIFY(QFile::remove(m_folder.logPath()));
        // This writes the banner again. With "ola: new" as long as "ala: old", the new log has the
        // old one's exact length, so a reader that goes by size alone would see no change and miss
        // the new line.
        QVERIFY(store::ChatLog(m_folder.logPath()).createIfMissing());
        QVERIFY(appendFileBytes(m_folder.logPath(), "ola: new\r\n"));
        QCOMPARE(session.poll(), QStringList{"ola: new"});
        QCOMPARE(session.poll(), QStringList());
    }

    // A poll that finds the log locked by a writer returns no lines and does not throw.
    // pollDeferred() tells this apart from a log with nothing new. The reading position must not
    // move, so the line comes with the next poll, which also clears the flag.
    void pollWhileAWriterHoldsTheLog()
    {
        ChatSession session;
        join(session, QStringLiteral("me"));
        QVERIFY(appendFileBytes(m_folder.logPath(), "ala: x\r\n"));
        {
            const LockHolder writer(m_folder.logPath(), F_WRLCK);
            QVERIFY(writer.holds());
            QCOMPARE(session.poll(), QStringList());
            QVERIFY(session.pollDeferred());
        }
        QCOMPARE(session.poll(), QStringList{"ala: x"});
        QVERIFY(!session.pollDeferred());
    }

    // Unlike a locked log, a missing one is an error for a joined session: poll() throws and does
    // not take it for an empty conversation.
    void pollOfAMissingLogFails()
    {
        ChatSession session;
        join(session, QStringLiteral("me"));
        QVERIFY(QFile::remove(m_folder.logPath()));
        int code = 0;
        try {
            session.poll();
        } catch (const store::FileError &e) {
            code = e.code();
        }
        QCOMPARE(code, store::FileError::FileNotFound);
    }

    // The list goes by slot number and not by order in the file: 7, 0, 2 is shown as 0, 2, 7. The
    // empty nick in slot 2 keeps its place, while "007", "255" and the key in another section are
    // left out. An accepted directory is enough for listing; the session has not joined.
    void usersInSlotOrder()
    {
        QVERIFY(writeFileBytes(m_folder.registryPath(),
                               "[Users]\r\n7=zed\r\n0=ala\r\n2=\r\n007=x\r\n255=y\r\n[Other]\r\n3=q\r\n"));
        ChatSession session;
        QVERIFY(session.acceptDirectory(m_folder.chatDir()));
        QCOMPARE(session.users(), (QStringList{"ala", "", "zed"}));
    }

    // Only a missing registry is an empty room: one that cannot be read fails the list, which
    // then keeps what it last showed.
    void usersOfARegistryThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("registryIs");
        QTest::addColumn<bool>("fails");
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("a folder") << "folder" << true;
        // Opening a pipe for reading normally blocks until somebody writes to it, so this row also
        // needs the refusal to come without waiting.
        QTest::newRow("a pipe") << "pipe" << true;
    }
    void usersOfARegistryThatCannotBeRead()
    {
        QFETCH(QString, registryIs);
        QFETCH(bool, fails);
        const QByteArray path = QFile::encodeName(m_folder.registryPath());
        if (registryIs == "folder")
            QVERIFY(::mkdir(path.constData(), 0700) == 0);
        else if (registryIs == "pipe")
            QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        ChatSession session;
        QVERIFY(session.acceptDirectory(m_folder.chatDir()));
        bool failed = false;
        try {
            QCOMPARE(session.users(), QStringList());
        } catch (const store::FileError &) {
            failed = true;
        }
        QCOMPARE(failed, fails);
    }

    // An idle copy does not read an unchanged registry again, whatever its size; a change, even
    // one that keeps the size and comes within the file system's time granularity, is seen.
    void unchangedRegistryNotReadAgain()
    {
        // The filler sits in a section of its own, so it makes the file large without adding
        // users. Each filler line is 104 bytes: "x=", a hundred letters and CRLF.
        QByteArray bytes = registry({{"0", "ala"}, {"3", "ola"}}) + "[Inne]\r\n";
        while (bytes.size() < 300000)
            bytes += "x=" + QByteArray(100, 'y') + "\r\n";
        QVERIFY(writeFileBytes(m_folder.registryPath(), bytes));
        QFile file(m_folder.registryPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // An unchanged registry is skipped only if its modification time lies far enough back. A
        // file written just now would be read again each time and the second measurement below
        // would fail.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();

        ChatSession session;
        QVERIFY(session.acceptDirectory(m_folder.chatDir()));
        // Gives the bytes read while the step ran, as the difference of a running count taken
        // before and after.
        const auto readDuring = [](const std::function<void()> &step) {
            const qint64 before = bytesReadSoFar();
            step();
            return bytesReadSoFar() - before;
        };
        // The first list has to read the whole file, hence more than 300000 bytes. The second may
        // spend a little on checking, but its bound of 4096 leaves no room for reading the file
        // again.
        QVERIFY(readDuring([&] { QCOMPARE(session.users(), (QStringList{"ala", "ola"})); }) > 300000);
        QVERIFY(readDuring([&] { QCOMPARE(session.users(), (QStringList{"ala", "ola"})); }) < 4096);

        store::IniFile(m_folder.registryPath()).DeleteKey(ChatSession::usersSection(), QStringLiteral("3"));
        QCOMPARE(session.users(), QStringList{"ala"});
        // Same size, at once: the stamp may not change, so a recent one is not trusted.
        store::IniFile(m_folder.registryPath())
            .WriteString(ChatSession::usersSection(), QStringLiteral("0"), QStringLiteral("ewa"));
        QCOMPARE(session.users(), QStringList{"ewa"});
    }

    // A joined copy that finds the registry unchanged neither waits for its lock nor takes it
    // (on SMB every lock excludes every other, so idle copies' reads would queue behind each
    // other), and still finds a copy that ended meanwhile.
    void idleReadTakesNoRegistryLock()
    {
        ChatSession ala;
        // Held by pointer so that the test can end this copy in the middle without a call to
        // leave().
        auto ola = std::make_unique<ChatSession>();
        join(ala, QStringLiteral("ala"));
        join(*ola, QStringLiteral("ola"));
        QFile file(m_folder.registryPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        const QStringList both{QStringLiteral("ala"), QStringLiteral("ola")};
        // Besides checking the list, this lets ala read the registry once with its old time stamp,
        // so that the reads below find it unchanged.
        QCOMPARE(ala.users(), both);

        const LockHolder writer(m_folder.registryPath(), F_WRLCK, store::ProfileLockEnd);
        QVERIFY(writer.holds());
        store::LockWait::Policy noWait;
        // With no time to wait, an attempt to get the held lock would fail at once, so the test
        // does not depend on measuring delays. The scope keeps this policy in force until the test
        // ends.
        noWait.limit = std::chrono::milliseconds(0);
        const store::LockWait::Scope scope(noWait);
        QCOMPARE(ala.users(), both);
        ola.reset();
        // The registry's lock is still held by the writer here, so ola is found gone by her own
        // slot's lock and not by a rewritten file.
        QCOMPARE(ala.users(), QStringList{QStringLiteral("ala")});
    }

    void endedCopyFoundAmongMany_data()
    {
        QTest::addColumn<int>("others");
        QTest::addColumn<bool>("allRead");
        QTest::newRow("two others, all reading") << 2 << true;
        QTest::newRow("thirteen others, all reading") << 13 << true;
        QTest::newRow("thirteen others, one reading") << 13 << false;
    }

    // A copy that ends without leaving changes no byte of the registry. Each joined copy watches
    // one other slot and tests one more in turn at each read: the ended copy's watcher finds it at
    // its next read and frees its slot, after which every list leaves it out. A lone reader finds
    // it in turn, within as many reads as there are others.
    void endedCopyFoundAmongMany()
    {
        QFETCH(int, others);
        QFETCH(bool, allRead);
        std::vector<std::unique_ptr<ChatSession>> copies;
        // Runs up to and including others, which makes one copy more than that number: with 13
        // others there are 14 copies, "u0" to "u13".
        for (int i = 0; i <= others; ++i) {
            copies.push_back(std::make_unique<ChatSession>());
            join(*copies.back(), QStringLiteral("u%1").arg(i));
        }
        for (const auto &copy : copies)
            QCOMPARE(copy->users().size(), others + 1);

        // Picks a copy from the middle, 1 of 3 or 6 of 14. The reader is the last one, so the two
        // are never the same.
        const int victim = others / 2;
        copies[size_t(victim)].reset(); // its slot's byte goes with its descriptor
        const QString gone = QStringLiteral("u%1").arg(victim);
        ChatSession &reader = *copies.back();
        if (allRead) {
            for (const auto &copy : copies) {
                if (copy)
                    copy->users();
            }
            // The search includes the equals sign and the line end, so "u1" would not be found
            // inside "u13". It covers the entries in "Users" and the notes in "Live" alike. One
            // round of reads must have cleared both.
            QVERIFY(!withPlainNotes(fileBytes(m_folder.registryPath())).contains("=" + gone.toLatin1() + "\r\n"));
            for (const auto &copy : copies) {
                if (copy)
                    QCOMPARE(copy->users().size(), others);
            }
            return;
        }
        int reads = 1;
        // After the loop, reads is the number of the first list without the ended copy. With 13
        // others, a copy still listed at the 13th read takes the count to 14, which fails the
        // check below.
        while (reader.users().contains(gone) && reads <= others)
            ++reads;
        QVERIFY2(reads <= others, qPrintable(QStringLiteral("%1 reads").arg(reads)));
        // The reader freed the slot; the live ones never went missing meanwhile.
        QVERIFY(!withPlainNotes(fileBytes(m_folder.registryPath())).contains("=" + gone.toLatin1() + "\r\n"));
        // Twice as many reads as there are others lets the reader's turn pass over the remaining
        // copies more than once, so a living copy wrongly taken for dead would show up as a
        // shorter list.
        for (int i = 0; i < 2 * others; ++i)
            QCOMPARE(reader.users().size(), others);
    }

    void sendRefusesOverlongLine()
    {
        ChatSession session;
        join(session, QStringLiteral("me"));
        const QByteArray before = fileBytes(m_folder.logPath());
        // The limit covers the whole line: nick, separator, text and line end. For "me" the frame
        // is 6 bytes, the 7 of sizeof less its terminating NUL. A longer nick leaves less room for
        // the text.
        const qsizetype longest = ChatSession::MaxLineBytes - qsizetype(sizeof "me: \r\n" - 1);
        try {
            session.send(QString(longest + 1, QLatin1Char('x')));
            QFAIL("an overlong line was sent");
        } catch (const store::Error &e) {
            QCOMPARE(e.text(), QStringLiteral("Wiadomość jest za długa: najwyżej %1 znaków").arg(longest));
        }
        QCOMPARE(fileBytes(m_folder.logPath()), before);
        // The longest text allowed must still go through, making a line of exactly MaxLineBytes.
        // Together with the refusal of one character more, this fixes the limit as inclusive.
        session.send(QString(longest, QLatin1Char('x')));
        QCOMPARE(fileBytes(m_folder.logPath()).size(), before.size() + ChatSession::MaxLineBytes);
    }

    // Another program saves the registry anew by rename, without anybody's slot: a copy that
    // leaves before the others have taken it back still sees them alive on the file they hold,
    // and deletes nothing; the others write themselves back at their next list.
    void leaveRightAfterTheRegistryWasReplaced()
    {
        ChatSession ala;
        ChatSession ola;
        join(ala, QStringLiteral("ala"));
        join(ola, QStringLiteral("ola"));
        // The new file has no entries, and the sessions' locks stay on the old one, which is now
        // without a name. Going by the new file alone, ola would take herself for the last one and
        // delete the log under ala.
        QVERIFY(replaceByRename(m_folder.registryPath(), "[Users]\r\n"));
        ola.leave();
        QVERIFY(QFile::exists(m_folder.registryPath()));
        QVERIFY(QFile::exists(m_folder.logPath()));
        // This call also does the repair: ala writes herself into the new registry, which is why
        // other copies see her in the next check.
        QCOMPARE(ala.users(), QStringList{QStringLiteral("ala")});
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ala")});
        ala.leave();
        QVERIFY(!QFile::exists(m_folder.registryPath()));
        QVERIFY(!QFile::exists(m_folder.logPath()));
    }

    // A registry saved over by rename while ala and ola are in: whoever notices first takes the
    // file back without freeing the other's slot, whose proof of life is still on the old file,
    // and nobody else is given the other's nick meanwhile.
    void savedOverEvictsNobody()
    {
        ChatSession ala;
        ChatSession ola;
        join(ala, QStringLiteral("ala"));
        join(ola, QStringLiteral("ola"));
        // The bytes are the same as before, so only the identity of the file tells the sessions
        // that their locks are no longer on the registry.
        QVERIFY(replaceByRename(m_folder.registryPath(), fileBytes(m_folder.registryPath())));
        QCOMPARE(ala.users(), (QStringList{"ala", "ola"}));
        // Asked twice on purpose: the first call takes the new file back, and the second, now at
        // home on it, must still not count ola as ended for want of a lock there.
        QCOMPARE(ala.users(), (QStringList{"ala", "ola"}));
        QVERIFY(!nickFreeForOthers(QStringLiteral("ola")));
        QCOMPARE(m_folder.usersSeenByOthers(), (QStringList{"ala", "ola"}));
        QCOMPARE(ola.users(), (QStringList{"ala", "ola"}));
        // Being moved to a new file is no loss of the nick, so there is nothing to tell the user.
        QCOMPARE(ola.takeNotice(), QString());
        // Both hold their slots on the new file again: one that ends is proved gone.
        ola.leave();
        QCOMPARE(ala.users(), QStringList{"ala"});
    }

    // Somebody took this copy for gone while it still holds its slot's byte: it writes its slot
    // and note back at its next list, in another slot if its own went to somebody else, unless
    // its nick now is somebody else's.
    void ownPlacePutBack_data()
    {
        QTest::addColumn<QStringList>("deleted"); // keys of "Users" (u) and "Live" (l) removed
        QTest::addColumn<QString>("slot0");       // what another program then writes in slot 0
        QTest::addColumn<QString>("slot5");       // ... and in slot 5
        QTest::addColumn<QStringList>("listed");  // what the next list shows
        QTest::addColumn<bool>("nickLost");
        QTest::newRow("slot gone") << QStringList{"u"} << QString() << QString() << QStringList{"ala"} << false;
        QTest::newRow("note gone") << QStringList{"l"} << QString() << QString() << QStringList{"ala"} << false;
        QTest::newRow("both gone") << QStringList{"u", "l"} << QString() << QString() << QStringList{"ala"} << false;
        // Slot 0 now belongs to "obcy", so ala must not write over it and takes another slot. Both
        // are then listed.
        QTest::newRow("slot given to another")
            << QStringList{"u", "l"} << "obcy" << QString() << QStringList{"obcy", "ala"} << false;
        // The nick stands in slot 5 as somebody else's. Writing ala back would put the same nick
        // in twice, so she gives way and gets a notice; the one "ala" listed is the other user.
        QTest::newRow("nick given to another")
            << QStringList{"u", "l"} << QString() << "ala" << QStringList{"ala"} << true;
    }

    void ownPlacePutBack()
    {
        QFETCH(QStringList, deleted);
        QFETCH(QString, slot0);
        QFETCH(QString, slot5);
        QFETCH(QStringList, listed);
        QFETCH(bool, nickLost);
        ChatSession ala;
        join(ala, QStringLiteral("ala"));
        QCOMPARE(ala.users(), QStringList{"ala"});
        // Stands for the other program: it changes the file behind the session's back, while the
        // session keeps the lock on its slot's byte.
        store::IniFile registry(m_folder.registryPath());
        if (deleted.contains(QStringLiteral("u")))
            registry.DeleteKey(ChatSession::usersSection(), QStringLiteral("0"));
        if (deleted.contains(QStringLiteral("l")))
            registry.DeleteKey(QStringLiteral("Live"), QStringLiteral("0"));
        if (!slot0.isEmpty())
            registry.WriteString(ChatSession::usersSection(), QStringLiteral("0"), slot0);
        if (!slot5.isEmpty())
            registry.WriteString(ChatSession::usersSection(), QStringLiteral("5"), slot5);

        // The list returned is not looked at here. The call is made for its side effect, which is
        // to find the own entry or note missing and put it back.
        ala.users();
        QCOMPARE(m_folder.usersSeenByOthers(), listed);
        QCOMPARE(!ala.takeNotice().isEmpty(), nickLost);
        if (nickLost)
            return;
        // Read again after the repair, because the slot is no longer 0 when that one went to
        // somebody else.
        const int slot = *ala.slot();
        QCOMPARE(registry.ReadString(ChatSession::usersSection(), QString::number(slot), {}), QStringLiteral("ala"));
        // The equals sign in front gives the value the form it has in the file, which
        // withPlainNotes is fed with elsewhere. The stored note is not compared as it stands.
        QVERIFY(withPlainNotes("=" + registry.ReadString(QStringLiteral("Live"), QString::number(slot), {}).toLatin1())
                == "=ala");
        // Held there: another copy tells it alive, and it is proved gone once it ends.
        QVERIFY(!nickFreeForOthers(QStringLiteral("ala")));
        ala.leave();
        // Leaving must clear the slot now held and not the first one: an entry written by the
        // other program in slot 0 stays.
        QCOMPARE(m_folder.usersSeenByOthers(), slot0.isEmpty() ? QStringList() : QStringList{slot0});
    }

    void leave_data()
    {
        QTest::addColumn<QStringList>("others");    // nicks registered before this copy
        QTest::addColumn<bool>("joins");            // false: this copy's nick is refused
        QTest::addColumn<bool>("logHeldElsewhere"); // a reader has the log open
        QTest::addColumn<bool>("registryDeleted");  // the registry vanished meanwhile
        QTest::addColumn<bool>("registryStays");
        QTest::addColumn<bool>("logStays");
        QTest::addColumn<QStringList>("usersAfter");

        QTest::newRow("last one") << QStringList() << true << false << false << false << false << QStringList();
        QTest::newRow("two present") << QStringList{"ola"} << true << false << false << true << true
                                     << QStringList{"ola"};
        // The nick is already in use, so this copy never joins. Its leave() must not remove the
        // entry of the copy that really has the nick, nor the files.
        QTest::newRow("not joined") << QStringList{"me"} << false << false << false << true << true
                                    << QStringList{"me"};
        // The last copy removes the registry but leaves a log that somebody else is reading. The
        // call must come through without an exception.
        QTest::newRow("last one, log open elsewhere")
            << QStringList() << true << true << false << false << true << QStringList();
        // With the registry gone, leaving must neither fail nor create it again, and it still
        // clears away the log.
        QTest::newRow("registry already gone")
            << QStringList() << true << false << true << false << false << QStringList();
    }

    void leave()
    {
        QFETCH(QStringList, others);
        QFETCH(bool, joins);
        QFETCH(bool, logHeldElsewhere);
        QFETCH(bool, registryDeleted);
        QFETCH(bool, registryStays);
        QFETCH(bool, logStays);
        QFETCH(QStringList, usersAfter);

        // Declared outside the inner block so that these copies live through the final checks. If
        // they ended earlier, their slots would count as free and the lists would be empty.
        std::vector<std::unique_ptr<ChatSession>> present;
        for (const QString &nick : others) {
            present.push_back(std::make_unique<ChatSession>());
            join(*present.back(), nick);
        }
        ChatSession session;
        QVERIFY(session.acceptDirectory(m_folder.chatDir()));
        if (joins)
            QCOMPARE(session.registerNick(QStringLiteral("me")), ChatSession::Registration::Registered);
        else
            QVERIFY(!session.nickFree(QStringLiteral("me")));
        if (registryDeleted)
            QVERIFY(QFile::remove(m_folder.registryPath()));

        {
            // Optional because only one row needs the lock, which must end with the block, after
            // leave() and before the files are checked.
            std::optional<LockHolder> reader;
            if (logHeldElsewhere) {
                reader.emplace(m_folder.logPath(), F_RDLCK);
                QVERIFY(reader->holds());
            }
            session.leave();
        }
        QCOMPARE(QFile::exists(m_folder.registryPath()), registryStays);
        QCOMPARE(QFile::exists(m_folder.logPath()), logStays);
        // A session that has left can still list users, as it keeps its directory.
        QCOMPARE(session.users(), usersAfter);
    }

    void lastTwoLeaveInTurn()
    {
        ChatSession ala, ola;
        join(ala, QStringLiteral("ala"));
        join(ola, QStringLiteral("ola"));
        ala.leave();
        QCOMPARE(ola.users(), QStringList{"ola"});
        QVERIFY(QFile::exists(m_folder.logPath()));
        ola.leave();
        QVERIFY(!QFile::exists(m_folder.registryPath()));
        QVERIFY(!QFile::exists(m_folder.logPath()));
    }

    // INI readers commonly strip outer blanks and one pair of quotes from a value. Each nick here
    // would come back changed if that happened, and its owner would no longer be recognised. In
    // "a=b" only the first equals sign of the line may separate key from value.
    void nickFoundAgain_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::newRow("leading blank") << " Ala";
        QTest::newRow("trailing blank") << "Ala ";
        QTest::newRow("double quotes") << "\"Ala\"";
        QTest::newRow("single quotes") << "'Ala'";
        QTest::newRow("quoted blanks") << "\" Ala \"";
        QTest::newRow("blanks only") << "  ";
        QTest::newRow("equals sign") << "a=b";
    }

    void nickFoundAgain()
    {
        QFETCH(QString, nick);
        ChatSession other;
        join(other, QStringLiteral("ola"));
        ChatSession session;
        join(session, nick);

        // Checked through another copy, so the nick has made the way into the file and back
        // unchanged.
        QCOMPARE(other.users(), (QStringList{"ola", nick}));
        QVERIFY(!nickFreeForOthers(nick));

        session.leave();
        QCOMPARE(other.users(), QStringList{"ola"});
    }

    // A copy that joined without a slot owns none, even when its nick later appears in one.
    void copyWithoutSlotRemovesNoSlot()
    {
        QVERIFY(writeFileBytes(m_folder.registryPath(), fullRegistry()));
        ChatSession session;
        QVERIFY(session.acceptDirectory(m_folder.chatDir()));
        QVERIFY(session.nickFree(QStringLiteral("zed")));
        QCOMPARE(session.registerNick(QStringLiteral("zed")), ChatSession::Registration::RegistryFull);

        // Frees one slot after the session was refused one, so that a later copy can get in under
        // the very same nick.
        store::IniFile(m_folder.registryPath()).DeleteKey(ChatSession::usersSection(), QStringLiteral("5"));
        ChatSession later;
        join(later, QStringLiteral("zed"));
        QCOMPARE(later.slot(), std::optional<int>(5));

        // Must go by the slot the session owns and not by its nick: a search for "zed" would find
        // slot 5 and throw out the other copy.
        session.leave();
        QCOMPARE(
            store::IniFile(m_folder.registryPath()).ReadString(ChatSession::usersSection(), QStringLiteral("5"), {}),
            QStringLiteral("zed"));
    }
};

// Starts the tests with a QCoreApplication, so they run without a display. The moc output has to
// be included below because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(ChatSessionTest)
#include "tst_chatsession.moc"
