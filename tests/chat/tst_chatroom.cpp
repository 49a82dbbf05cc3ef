/*
 * Drives a ChatRoom against a chat folder that is reset before each test, and judges it by its
 * signals, its state and the bytes left in the log and registry. Background joins and sends are
 * answered later through the event loop, so the spies are connected before the call they watch.
 * Reading is a separate step: after a successful join the test calls start(), and lines then come
 * through linesArrived, or through earlierLinesArrived for the older part of a log read from its
 * end.
 */
#include "chat/ChatRoom.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "store/IniFile.h"
#include "tests/support/ChatFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Locks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>

using chat::ChatRoom;
using namespace Qt::StringLiterals;

// Lets a Refusal travel in a QVariant, as the data table's column and the value read back from the
// joinFinished spy both need.
Q_DECLARE_METATYPE(ChatRoom::Refusal)

namespace {

} // namespace

// The chat object without any window: joins and sends on its own threads, answered by signals.
class ChatRoomTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before each data row too, so the registry written for one row is not
    // carried into the next.
    void init() { QVERIFY(m_folder.reset()); }

    void joinInBackground_data()
    {
        QTest::addColumn<QString>("dir"); // "%d" stands for the chat folder
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QByteArray>("registry");
        QTest::addColumn<ChatRoom::Refusal>("refusal");
        QTest::addColumn<bool>("checksPassed");
        QTest::newRow("joins") << "%d"
                               << "Ala" << QByteArray() << ChatRoom::Refusal::None << true;
        QTest::newRow("no such folder") << "%d/nic"
                                        << "Ala" << QByteArray() << ChatRoom::Refusal::Directory << false;
        // The folder is good but the registry already lists Ala under number 4, so the join gets
        // past the directory and stops at the nick.
        QTest::newRow("nick taken") << "%d"
                                    << "Ala" << QByteArray("[Users]\r\n4=Ala\r\n") << ChatRoom::Refusal::NickTaken
                                    << false;
    }
    void joinInBackground()
    {
        QFETCH(QString, dir);
        QFETCH(QString, nick);
        QFETCH(QByteArray, registry);
        QFETCH(ChatRoom::Refusal, refusal);
        QFETCH(bool, checksPassed);
        if (!registry.isEmpty())
            QVERIFY(writeFileBytes(m_folder.registryPath(), registry));

        ChatRoom room;
        QSignalSpy passed(&room, &ChatRoom::joinChecksPassed);
        QSignalSpy finished(&room, &ChatRoom::joinFinished);
        room.joinInBackground(dir.replace(u"%d"_s, m_folder.chatDir()), nick, 0);
        // Holds as soon as the call returns, before the event loop has run, so a caller can rely
        // on joining() straight away.
        QVERIFY(room.joining());
        QVERIFY(finished.wait(30000));
        QVERIFY(!room.joining());
        QCOMPARE(finished.at(0).at(0).value<ChatRoom::Refusal>(), refusal);
        QCOMPARE(finished.at(0).at(1).toString(), QString());
        QCOMPARE(passed.count(), checksPassed ? 1 : 0);
        const bool joined = refusal == ChatRoom::Refusal::None;
        QCOMPARE(room.joined(), joined);
        QCOMPARE(room.nick(), joined ? nick : QString());
        // A folder once accepted is kept even when the nick is refused; only the missing folder
        // leaves serverDir() empty.
        QCOMPARE(room.serverDir(), refusal == ChatRoom::Refusal::Directory ? QString() : m_folder.chatDir());
        QVERIFY(!room.polling()); // the caller starts the polls
        if (joined) {
            room.start();
            QVERIFY(room.polling());
            room.leave();
            QVERIFY(!room.polling());
        }
    }

    // Sends are written in the order asked, one answer each; one asked for while the join runs
    // waits for it and carries the nick it registered.
    void sendsInOrderAfterTheJoin()
    {
        ChatRoom room;
        QSignalSpy sent(&room, &ChatRoom::sendFinished);
        room.joinInBackground(m_folder.chatDir(), u"Ala"_s, 0);
        // These two are asked for before the join has answered, the third only after both answers
        // are in, so the queue is tried both while waiting and when idle.
        room.sendInBackground(u"raz"_s);
        room.sendInBackground(u"dwa"_s);
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, 30000);
        room.sendInBackground(u"trzy"_s);
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 3, 30000);
        // An empty string means the line was written; a failed send carries the error text
        // instead, as failedSendIsAnswered() shows.
        for (const QList<QVariant> &answer : std::as_const(sent))
            QCOMPARE(answer.at(0).toString(), QString());
        QCOMPARE(fileBytes(m_folder.logPath()),
                 store::ChatLog::banner() + QByteArray("Ala: raz\r\nAla: dwa\r\nAla: trzy\r\n"));
        room.leave();
    }

    void endFirst_data()
    {
        QTest::addColumn<bool>("endFirst");
        QTest::addColumn<qint64>("logBytes");
        QTest::addColumn<bool>("earlierLines");
        // Sizes are counted in the reader's largest chunk. Three chunks leave older lines to
        // deliver after the first batch, while half a chunk fits in one, so that row expects no
        // earlier lines although it also reads from the end.
        QTest::newRow("long log, end first") << true << 3 * store::LogReader::MaxChunkBytes << true;
        QTest::newRow("log of one stretch, end first") << true << store::LogReader::MaxChunkBytes / 2 << false;
        QTest::newRow("long log, in order") << false << 3 * store::LogReader::MaxChunkBytes << false;
    }
    // A long conversation from its end: the last lines come first, then all before them in order,
    // and a line sent meanwhile still comes last. Nothing is missing or doubled.
    void endFirst()
    {
        QFETCH(bool, endFirst);
        QFETCH(qint64, logBytes);
        QFETCH(bool, earlierLines);
        QStringList all;
        QByteArray bytes = store::ChatLog::banner();
        for (int i = 0; bytes.size() < logBytes; ++i) {
            // The tail grows from 0 to 89 letters and starts over, so line lengths vary and chunk
            // borders fall at different places within lines. The letter is one byte in code page
            // 1250, unlike in UTF-8.
            all << u"Ola: linia %1 %2"_s.arg(i).arg(QString(i % 90, u'ż'));
            bytes += store::cp1250::encode(all.last()) + "\r\n";
        }
        QVERIFY(writeFileBytes(m_folder.logPath(), bytes));

        ChatRoom room;
        room.setEndFirst(endFirst);
        QVERIFY(room.join(m_folder.chatDir(), u"Ala"_s) == ChatRoom::Refusal::None);
        QStringList later;
        QStringList earlier;
        QStringList firstBatch;
        int completions = 0;
        connect(&room, &ChatRoom::linesArrived, this, [&](const chat::ChatLines &lines) {
            // Sends once only, from inside the first delivery, so the new line reaches the log
            // while older ones may still be outstanding.
            if (firstBatch.isEmpty()) {
                firstBatch = chat::rawTexts(lines);
                room.send(u"w trakcie"_s);
            }
            later += chat::rawTexts(lines);
        });
        connect(&room, &ChatRoom::earlierLinesArrived, this, [&](const chat::ChatLines &lines) {
            // Completion has to follow the last earlier batch; one that came after it would fail
            // here.
            QVERIFY(completions == 0);
            earlier += chat::rawTexts(lines);
        });
        connect(&room, &ChatRoom::earlierLinesComplete, this, [&] { ++completions; });
        room.start();
        QCOMPARE(room.fillingEarlier(), endFirst);
        QTRY_VERIFY_WITH_TIMEOUT(later.contains(u"Ala: w trakcie"_s) && !room.busy(), 30000);
        // Reading from the end reports completion exactly once, even for the short log that had
        // nothing earlier to deliver.
        QCOMPARE(completions, endFirst ? 1 : 0);
        QCOMPARE(!earlier.isEmpty(), earlierLines);
        if (endFirst)
            QVERIFY(firstBatch.endsWith(all.last()));
        if (earlierLines)
            QVERIFY(firstBatch.size() < 2000); // a screenful and more, not the conversation
        // Batches are joined in order of arrival, so the earlier ones must come oldest first. The
        // banner that opens the file is not in the expected list: it is not delivered as a line.
        QCOMPARE(earlier + later, all + QStringList{u"Ala: w trakcie"_s});
        room.leave();
    }

    // While people talk the log is polled briskly, on a folder whose changes no server pushes;
    // a while after the last line, once a second again.
    void pollsBrisklyWhilePeopleTalk()
    {
        ChatRoom room;
        QVERIFY(room.join(m_folder.chatDir(), u"Ala"_s) == ChatRoom::Refusal::None);
        // Found by its object name, so renaming the timer in ChatRoom breaks this test.
        auto *ticks = room.findChild<QTimer *>(u"logPollTimer"_s);
        QVERIFY(ticks);
        QSignalSpy arrived(&room, &ChatRoom::linesArrived);
        room.start();
        QTRY_VERIFY(!room.busy());
        QCOMPARE(ticks->interval(), ChatRoom::LogPollMs); // an empty conversation: nobody talks

        // Written straight to the file, past the room, so the room can learn of it only by reading
        // the log.
        QVERIFY(appendFileBytes(m_folder.logPath(), "Ola: jest tu kto?\r\n"));
        QVERIFY(arrived.wait(ChatRoom::LogPollMs + 4000));
        QCOMPARE(ticks->interval(), ChatRoom::BriskLogPollMs);
        QElapsedTimer quiet;
        quiet.start();
        QTRY_COMPARE_WITH_TIMEOUT(ticks->interval(), ChatRoom::LogPollMs, ChatRoom::BriskForMs + 4000);
        // The clock starts only after the line has arrived, when the room's own brisk period may
        // already be running; the lower bound gives one brisk interval away for that.
        QVERIFY(quiet.elapsed() >= ChatRoom::BriskForMs - ChatRoom::BriskLogPollMs);

        room.send(u"jestem"_s);
        // The room's own send brings the brisk pace back at once, with no need to wait for the
        // line to be read.
        QCOMPARE(ticks->interval(), ChatRoom::BriskLogPollMs);
        room.leave();
    }

    void failedSendIsAnswered()
    {
        ChatRoom room;
        QVERIFY(room.join(m_folder.chatDir(), u"Ala"_s) == ChatRoom::Refusal::None);
        // The log goes after the join, so the send has no file to add to. It must answer with the
        // error and not create a new log.
        QVERIFY(QFile::remove(m_folder.logPath()));
        QSignalSpy sent(&room, &ChatRoom::sendFinished);
        room.sendInBackground(u"halo"_s);
        QVERIFY(sent.wait(30000));
        QCOMPARE(sent.at(0).at(0).toString(), u"File not found"_s);
        QVERIFY(!QFile::exists(m_folder.logPath()));
        room.leave();
    }

    // A registry that another program keeps locked holds the join up, not the caller's thread:
    // its timers go on firing until the lock goes, and then the join completes.
    void lockedRegistryHoldsUpOnlyTheJoin()
    {
        QVERIFY(writeFileBytes(m_folder.registryPath(), "[Users]\r\n"));
        ChatRoom room;
        QSignalSpy finished(&room, &ChatRoom::joinFinished);
        {
            // Held until the closing brace below; the join can complete only after that.
            const LockHolder held(m_folder.registryPath(), F_WRLCK, store::ProfileLockEnd);
            QVERIFY(held.holds());
            room.joinInBackground(m_folder.chatDir(), u"Ala"_s, 0);
            // Waits until something is really queued for the lock. Without this the ticks below
            // might be counted before the join had reached the registry.
            QTRY_VERIFY(lockWaiterOn(inodeOf(m_folder.registryPath())));
            int ticks = 0;
            QTimer ticker;
            connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
            ticker.start(10);
            // Three ticks of a 10 ms timer show that this thread's event loop keeps running while
            // the join is blocked.
            QTRY_VERIFY(ticks >= 3);
            QVERIFY(room.joining());
            QCOMPARE(finished.count(), 0);
        }
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).value<ChatRoom::Refusal>(), ChatRoom::Refusal::None);
        QVERIFY(room.joined());
        room.leave();
        // Ala was the only user in the registry, so leaving removes the file.
        QVERIFY(!QFile::exists(m_folder.registryPath()));
    }

private:
    ChatFolder m_folder;
};

// No window is needed, but the timers and the signals from background work still need the event
// loop of the core application this creates.
QTEST_GUILESS_MAIN(ChatRoomTest)
#include "tst_chatroom.moc"
