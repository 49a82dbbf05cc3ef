#include "chat/ChatRoom.h"
#include "chat/ChatSession.h"
#include "platform/Settings.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "store/IniFile.h"
#include "tests/support/Bounds.h"
#include "tests/support/ChatFolder.h"
#include "tests/support/CliPeer.h"
#include "tests/support/Files.h"
#include "tests/support/Locks.h"
#include "tests/support/Notes.h"
#include "tests/support/Requirements.h"
#include "tests/support/StrangeFiles.h"
#include "tests/support/TestSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using chat::ChatSession;

namespace {

constexpr int JoinTimeoutMs = PeerJoinTimeoutMs;
constexpr int LinesTimeoutMs = 60000;
constexpr int UsersPeriodMs = chat::ChatRoom::UsersPollMs;

// The section "Users" as a program that knows nothing else of the file reads it.
QList<std::pair<QString, QString>> usersSection(const QString &registryPath)
{
    return store::IniFile(registryPath).ReadSection(ChatSession::usersSection()).entries();
}

using Slots = QList<std::pair<QString, QString>>;

// The peak resident memory of a running process (VmHWM), in KiB; -1 when unknown.
qint64 peakMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class CliTest : public QObject {
    Q_OBJECT

private:
    ChatFolder m_folder;
    TestSettings m_settings; // read here only by the last test, after the peer wrote it

    QSet<QString> userSet() const
    {
        const QStringList list = m_folder.usersSeenByOthers();
        return QSet<QString>(list.cbegin(), list.cend());
    }

    // Starts a peer and waits until its nick is in the registry.
    std::unique_ptr<Peer> joined(const QString &nick, const QStringList &options = {})
    {
        return joinedPeer(m_folder.chatDir(), nick, options);
    }

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(cliPath()), qPrintable(cliPath())); }

    void init()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(m_folder.reset());
        QFile file(m_folder.rootPath(QStringLiteral("afile")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void calls_data()
    {
        QTest::addColumn<QStringList>("arguments"); // %1 is the temporary folder
        QTest::addColumn<QStringList>("present");   // nicks registered beforehand
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // the start of what is printed
        QTest::addColumn<QString>("err");

        const QString badDir = QStringLiteral("Nieprawidłowa nazwa serwera...\n");
        const QString taken = QStringLiteral("Ten nick jest już zajęty przez inną osobę.\n");
        const QStringList none;
        QTest::newRow("no such directory") << QStringList{"%1/missing", "ala"} << none << 2 << "" << badDir;
        QTest::newRow("a file") << QStringList{"%1/afile", "ala"} << none << 2 << "" << badDir;
        QTest::newRow("ends in slash") << QStringList{"%1/chat/", "ala"} << none << 2 << "" << badDir;
        QTest::newRow("directory checked first") << QStringList{"%1/missing", ""} << none << 2 << "" << badDir;
        QTest::newRow("empty nick") << QStringList{"%1/chat", ""} << none << 3 << "" << taken;
        QTest::newRow("nick taken") << QStringList{"%1/chat", "ala"} << QStringList{"ala"} << 3 << "" << taken;
        QTest::newRow("nick longer than the field") << QStringList{"%1/chat", "abcdefghijklmn"} << none << 64 << ""
                                                    << "czatowik-cli: NICK";
        // Letters, not bytes, count towards the field's 13.
        QTest::newRow("nick that fills the field") << QStringList{"%1/chat", "żółćżółćżółćż"} << none << 0 << ""
                                                   << "";
        QTest::newRow("tab in the nick") << QStringList{"%1/chat", "ala\tola"} << none << 64 << ""
                                         << "czatowik-cli: NICK";
        QTest::newRow("line break in the nick") << QStringList{"%1/chat", "ala\n1=ola"} << none << 64 << ""
                                                << "czatowik-cli: NICK";
        QTest::newRow("nick after --, starting with a dash") << QStringList{"--", "%1/chat", "-ala"} << none << 0 << ""
                                                             << "";
        QTest::newRow("three arguments") << QStringList{"%1/chat", "ala", "ola"} << none << 64 << ""
                                         << "czatowik-cli: ";
        QTest::newRow("password with arguments") << QStringList{"--set-retorts-password", "%1/chat"} << none << 64 << ""
                                                 << "czatowik-cli: --set-retorts-password";
        QTest::newRow("unknown option") << QStringList{"--bogus", "%1/chat", "ala"} << none << 64 << ""
                                        << "czatowik-cli: nieznana opcja: --bogus\nUżycie:";
        QTest::newRow("one argument") << QStringList{"%1/chat"} << none << 64 << ""
                                      << "czatowik-cli: ";
        QTest::newRow("help") << QStringList{"--help"} << none << 0 << "Użycie: czatowik-cli"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << none << 0
                                 << QStringLiteral("czatowik-cli " CZATOWIK_VERSION "\n") << "";
    }

    void calls()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, present);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        for (QString &a : arguments)
            a.replace(QLatin1String("%1"), m_folder.root());
        std::vector<std::unique_ptr<ChatSession>> sessions;
        for (const QString &nick : present) {
            sessions.push_back(std::make_unique<ChatSession>());
            QVERIFY(sessions.back()->acceptDirectory(m_folder.chatDir()));
            QCOMPARE(sessions.back()->registerNick(nick), ChatSession::Registration::Registered);
        }
        const QByteArray registryBefore = fileBytes(m_folder.registryPath());

        QProcess process;
        process.start(cliPath(), arguments);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(JoinTimeoutMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QString printed = QString::fromUtf8(process.readAllStandardOutput());
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
        QVERIFY2(err.isEmpty() ? errors.isEmpty() : errors.startsWith(err), qPrintable(errors));
        // A refused copy leaves the shared files as they were.
        QCOMPARE(fileBytes(m_folder.registryPath()), registryBefore);
        QCOMPARE(QFile::exists(m_folder.logPath()), !present.isEmpty());
    }

    void twoPeersTalk()
    {
        auto ala = joined(QStringLiteral("ala"));
        auto ola = joined(QStringLiteral("ola"), {QStringLiteral("--users")});
        ala->send(QStringLiteral("cześć, ola"));
        QTRY_COMPARE_WITH_TIMEOUT(ola->lines(), QStringList{QStringLiteral("ala: cześć, ola")}, LinesTimeoutMs);
        ola->send(QStringLiteral("hej: ala"));
        const QStringList conversation{QStringLiteral("ala: cześć, ola"), QStringLiteral("ola: hej: ala")};
        QTRY_COMPARE_WITH_TIMEOUT(ala->lines(), conversation, LinesTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(ola->lines(), conversation, LinesTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().contains(QStringLiteral("Użytkownicy: ala, ola\n")), LinesTimeoutMs);
        QCOMPARE(ala->errors(), QString());

        ala->endInput();
        QVERIFY(ala->finishedWith(0));
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ola")});
        ola->endInput();
        QVERIFY(ola->finishedWith(0));
        QVERIFY(!QFile::exists(m_folder.registryPath()));
        QVERIFY(!QFile::exists(m_folder.logPath()));
    }

    // Joins and leaves at the same moment: no slot or nick given twice, no files left behind.
    void crowdJoinsAndLeavesAtOnce()
    {
        std::vector<std::unique_ptr<Peer>> peers;
        QSet<QString> expected;
        for (int i = 0; i < 8; ++i) {
            const QString nick = QStringLiteral("p%1").arg(i);
            peers.push_back(std::make_unique<Peer>(QStringList{m_folder.chatDir(), nick}));
            expected.insert(nick);
        }
        std::vector<std::unique_ptr<Peer>> sameNick;
        for (int i = 0; i < 4; ++i)
            sameNick.push_back(std::make_unique<Peer>(QStringList{m_folder.chatDir(), QStringLiteral("same")}));
        expected.insert(QStringLiteral("same"));

        QTRY_COMPARE_WITH_TIMEOUT(userSet(), expected, JoinTimeoutMs);
        QCOMPARE(m_folder.usersSeenByOthers().size(), expected.size());
        // "same" is registered, so the one copy that got it stays and the others are refused.
        const auto refused = [&] {
            return std::count_if(sameNick.cbegin(), sameNick.cend(), [](const auto &p) { return !p->running(); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(refused(), 3, JoinTimeoutMs);
        for (auto &peer : sameNick) {
            if (peer->running()) {
                peers.push_back(std::move(peer));
                continue;
            }
            QCOMPARE(peer->process().exitCode(), 3);
            QCOMPARE(peer->errors(), QStringLiteral("Ten nick jest już zajęty przez inną osobę.\n"));
        }

        for (auto &peer : peers)
            peer->endInput();
        for (auto &peer : peers) {
            QVERIFY(peer->finishedWith(0));
            QCOMPARE(peer->errors(), QString());
        }
        QVERIFY(!QFile::exists(m_folder.registryPath()));
        QVERIFY(!QFile::exists(m_folder.logPath()));
    }

    void everyReaderGetsEveryLineOnce()
    {
        constexpr int Senders = 4;
        constexpr int Readers = 2;
        constexpr int Messages = 40;
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < Senders + Readers; ++i)
            peers.push_back(joined(QStringLiteral("%1%2").arg(i < Senders ? "s" : "r").arg(i)));

        // Long lines with letters of the code page: a torn or mis-decoded line would show.
        const QString padding = QStringLiteral(" zażółć gęślą jaźń").repeated(12);
        for (int i = 0; i < Senders; ++i) {
            QByteArray input;
            for (int m = 0; m < Messages; ++m)
                input += QStringLiteral("m%1%2\n").arg(m).arg(padding).toUtf8();
            peers[i]->process().write(input);
        }

        const int total = Senders * Messages;
        const QRegularExpression pattern(QStringLiteral("^s(\\d): m(\\d+)") + QRegularExpression::escape(padding)
                                         + '$');
        for (auto &peer : peers) {
            QTRY_VERIFY_WITH_TIMEOUT(peer->lines().size() >= total, LinesTimeoutMs);
            const QStringList lines = peer->lines();
            QCOMPARE(lines.size(), total);
            QCOMPARE(QSet<QString>(lines.cbegin(), lines.cend()).size(), total);
            QList<int> next(Senders, 0);
            for (const QString &line : lines) {
                const QRegularExpressionMatch m = pattern.match(line);
                QVERIFY2(m.hasMatch(), qPrintable(line));
                const int sender = m.captured(1).toInt();
                QCOMPARE(m.captured(2).toInt(), next[sender]++); // each sender's lines in its order
            }
            QCOMPARE(peer->errors(), QString()); // no send failed, no poll failed
        }
        for (auto &peer : peers)
            peer->endInput();
        for (auto &peer : peers)
            QVERIFY(peer->finishedWith(0));
    }

    void killedPeerLeavesAReadableLog()
    {
        auto ala = joined(QStringLiteral("ala"));
        auto ola = joined(QStringLiteral("ola"));
        QByteArray input;
        for (int m = 0; m < 200; ++m)
            input += QByteArray("wiersz ") + QByteArray::number(m) + '\n';
        ala->process().write(input);
        QTRY_VERIFY_WITH_TIMEOUT(!ola->lines().isEmpty(), LinesTimeoutMs);
        ala->process().kill(); // SIGKILL, somewhere in the middle of its sends
        QVERIFY(ala->process().waitForFinished(JoinTimeoutMs));

        ola->send(QStringLiteral("jestem"));
        QTRY_VERIFY_WITH_TIMEOUT(ola->lines().contains(QStringLiteral("ola: jestem")), LinesTimeoutMs);
        auto ela = joined(QStringLiteral("ela"));
        QTRY_VERIFY_WITH_TIMEOUT(ela->lines().contains(QStringLiteral("ola: jestem")), LinesTimeoutMs);
        // Each shows the log's conversation, whole, and nothing else.
        const QStringList logged = loggedLines(m_folder.logPath());
        QTRY_COMPARE_WITH_TIMEOUT(ola->lines(), logged, LinesTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(ela->lines(), logged, LinesTimeoutMs);
        const QRegularExpression whole(QStringLiteral("^(ala: wiersz \\d+|ola: jestem)$"));
        for (const QString &line : ela->lines())
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(ola->errors(), QString());
        QCOMPARE(ela->errors(), QString());
        // The killed copy is nobody's user any more.
        QCOMPARE(m_folder.usersSeenByOthers(), (QStringList{QStringLiteral("ela"), QStringLiteral("ola")}));
    }

    void killedCopyLeavesNoGhost_data()
    {
        QTest::addColumn<int>("quietMs"); // between the last registry change and the kill
        QTest::newRow("just joined") << 0;
        // Long enough for lists to trust the registry's unchanged stamp and stop reading it: a
        // copy's end changes no byte of the file.
        QTest::newRow("registry long unchanged") << 4000 + UsersPeriodMs;
    }

    // A copy killed without leaving: its owner rejoins at once into its slot, lists drop it, and
    // the last live copy still removes both files however many such copies lie behind it.
    void killedCopyLeavesNoGhost()
    {
        QFETCH(int, quietMs);
        auto ola = joined(QStringLiteral("ola"), {QStringLiteral("--users")});
        auto duch = joined(QStringLiteral("duch"));
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().endsWith(QStringLiteral("Użytkownicy: ola, duch\n")), LinesTimeoutMs);
        // Whatever else the file holds, a reader of the users alone reads just them.
        QCOMPARE(usersSection(m_folder.registryPath()), (Slots{{"0", "ola"}, {"1", "duch"}}));
        QTest::qWait(quietMs);

        duch->process().kill();
        QVERIFY(duch->process().waitForFinished(JoinTimeoutMs));
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ola")});
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().endsWith(QStringLiteral("Użytkownicy: ola\n")),
                                 UsersPeriodMs + LoadMarginMs);

        auto again = joined(QStringLiteral("duch"));
        QVERIFY2(again->running(), qPrintable(again->errors()));
        QCOMPARE(usersSection(m_folder.registryPath()), (Slots{{"0", "ola"}, {"1", "duch"}}));
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().endsWith(QStringLiteral("Użytkownicy: ola, duch\n")), LinesTimeoutMs);

        auto ela = joined(QStringLiteral("ela"));
        for (Peer *peer : {again.get(), ela.get()}) {
            peer->process().kill();
            QVERIFY(peer->process().waitForFinished(JoinTimeoutMs));
        }
        QCOMPARE(usersSection(m_folder.registryPath()).size(), 3);
        ola->endInput();
        QVERIFY(ola->finishedWith(0));
        QVERIFY(!QFile::exists(m_folder.registryPath()));
        QVERIFY(!QFile::exists(m_folder.logPath()));
    }

    // Each copy under a nick of its own, so that a full registry, not a taken nick, would show.
    void killsAndRejoinsDoNotFillTheRegistry()
    {
        constexpr int Cycles = 300;
        auto ola = joined(QStringLiteral("ola"));
        for (int i = 0; i < Cycles; ++i) {
            auto peer = joined(QStringLiteral("d%1").arg(i));
            QVERIFY2(peer->running(), qPrintable(peer->errors()));
            peer->process().kill();
            QVERIFY(peer->process().waitForFinished(JoinTimeoutMs));
        }
        QCOMPARE(usersSection(m_folder.registryPath()),
                 (Slots{{"0", "ola"}, {"1", QStringLiteral("d%1").arg(Cycles - 1)}}));
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ola")});
        // Two slots and their notes, nothing left of the killed ones; a note's length varies with
        // the file and machine it was made on, so the notes are compared by their nicks.
        QCOMPARE(withPlainNotes(fileBytes(m_folder.registryPath())),
                 QByteArray("[Live]\r\n0=ola\r\n1=d299\r\n[Users]\r\n0=ola\r\n1=d299\r\n"));
    }

    // Slots another program wrote, knowing only the users, are never taken from it, nor notes
    // that do not prove a copy of ours behind the slot.
    void strangersSlotsStay_data()
    {
        QTest::addColumn<QByteArray>("registry");
        QTest::addColumn<QByteArray>("after"); // once our copies are gone, one of them killed
        QTest::newRow("no note") << QByteArray("[Users]\r\n0=obcy\r\n")
                                 << QByteArray("[Users]\r\n0=obcy\r\n[Live]\r\n");
        QTest::newRow("note of another nick")
            << QByteArray("[Users]\r\n0=obcy\r\n[Live]\r\n0=inny\r\n") << QByteArray("[Users]\r\n0=obcy\r\n[Live]\r\n");
        QTest::newRow("note under another key") << QByteArray("[Users]\r\n0=obcy\r\n[Live]\r\n00=obcy\r\n")
                                                << QByteArray("[Users]\r\n0=obcy\r\n[Live]\r\n00=obcy\r\n");
    }

    void strangersSlotsStay()
    {
        QFETCH(QByteArray, registry);
        QFETCH(QByteArray, after);
        QFile file(m_folder.registryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(registry);
        file.close();

        auto ala = joined(QStringLiteral("ala"));
        ala->process().kill();
        QVERIFY(ala->process().waitForFinished(JoinTimeoutMs));
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("obcy")});
        auto ola = joined(QStringLiteral("ola"));
        QCOMPARE(m_folder.usersSeenByOthers(), (QStringList{QStringLiteral("obcy"), QStringLiteral("ola")}));
        Peer refused({m_folder.chatDir(), QStringLiteral("obcy")});
        QVERIFY(refused.finishedWith(3));
        ola->endInput();
        QVERIFY(ola->finishedWith(0));
        QCOMPARE(fileBytes(m_folder.registryPath()), after);
        QVERIFY(QFile::exists(m_folder.logPath()));
    }

    // Into a registry whose every slot another program took, a copy still joins and talks, left
    // off the list, and says so once.
    void fullRegistryJoinedWithoutASlot()
    {
        QByteArray registry = "[Users]\r\n";
        for (int k = 0; k < 255; ++k)
            registry += QByteArray::number(k) + "=obcy" + QByteArray::number(k) + "\r\n";
        QVERIFY(writeFileBytes(m_folder.registryPath(), registry));

        Peer ala({m_folder.chatDir(), QStringLiteral("ala")});
        const QString notice = QStringLiteral("Lista użytkowników w %1 jest pełna (255 miejsc): piszesz i czytasz "
                                              "jak inni, ale nie ma cię na liście.\n")
                                   .arg(m_folder.chatDir());
        QTRY_COMPARE_WITH_TIMEOUT(ala.errors(), notice, JoinTimeoutMs);
        ala.send(QStringLiteral("jestem"));
        QTRY_VERIFY_WITH_TIMEOUT(ala.lines().contains(QStringLiteral("ala: jestem")), JoinTimeoutMs);
        ala.endInput();
        QVERIFY(ala.finishedWith(0));
        QCOMPARE(ala.errors(), notice);
        QCOMPARE(fileBytes(m_folder.registryPath()), registry);
    }

    // A poll failure that lasts is reported once, and again only after a poll has succeeded.
    void lastingPollFailureReportedOnce()
    {
        auto me = joined(QStringLiteral("me"));
        const QString missing = QStringLiteral("File not found\n");
        QVERIFY(QFile::remove(m_folder.logPath()));
        QTRY_COMPARE_WITH_TIMEOUT(me->errors(), missing, LinesTimeoutMs);
        QTest::qWait(2500); // two more ticks fail the same way
        QCOMPARE(me->errors(), missing);

        QVERIFY(store::ChatLog(m_folder.logPath()).createIfMissing());
        QFile log(m_folder.logPath());
        QVERIFY(log.open(QIODevice::Append));
        log.write("ola: znowu\r\n");
        log.close();
        QTRY_COMPARE_WITH_TIMEOUT(me->lines(), QStringList{QStringLiteral("ola: znowu")}, LinesTimeoutMs);
        QVERIFY(QFile::remove(m_folder.logPath()));
        QTRY_COMPARE_WITH_TIMEOUT(me->errors(), missing + missing, LinesTimeoutMs);
    }

    // Another program holds the registry locked for good, so the peer's user-list read waits on
    // it: told to stop, the peer still ends within a few seconds, leaving its slot behind as
    // after a crash.
    void stalledShareDoesNotHoldUpTheEnd()
    {
        auto me = joined(QStringLiteral("me"));
        // The peer's own polls hold the lock for moments: waited for, not tried once.
        const LockHolder held(m_folder.registryPath(), F_WRLCK, store::ProfileLockEnd, JoinTimeoutMs);
        QVERIFY(held.holds());
        QTRY_VERIFY_WITH_TIMEOUT(lockWaiterOn(inodeOf(m_folder.registryPath())), LinesTimeoutMs);
        QElapsedTimer ending;
        ending.start();
        me->signal(SIGTERM);
        QVERIFY(me->finishedWith(0));
        QVERIFY2(ending.elapsed() < chat::ChatRoom::LeaveDeadlineMs + LoadMarginMs,
                 qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(me->errors(), QString());
    }

    // The last copy leaves while another joins: the joiner waits for the registry's lock while
    // the leave, holding it, deletes both files. The join is made on new files, not on the
    // deleted one, and the conversation goes on.
    void joinRacingTheLastLeave()
    {
        QVERIFY(writeFileBytes(m_folder.registryPath(), "[Users]\r\n0=ala\r\n"));
        QVERIFY(store::ChatLog(m_folder.logPath()).createIfMissing());
        std::unique_ptr<Peer> ola;
        {
            const LockHolder leaving(m_folder.registryPath(), F_WRLCK, store::ProfileLockEnd);
            QVERIFY(leaving.holds());
            ola = std::make_unique<Peer>(QStringList{m_folder.chatDir(), QStringLiteral("ola")});
            QTRY_VERIFY_WITH_TIMEOUT(lockWaiterOn(inodeOf(m_folder.registryPath())), JoinTimeoutMs);
            QVERIFY(QFile::remove(m_folder.logPath()));
            QVERIFY(QFile::remove(m_folder.registryPath()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ola")}, JoinTimeoutMs);
        ola->send(QStringLiteral("jestem"));
        QTRY_VERIFY_WITH_TIMEOUT(ola->lines().contains(QStringLiteral("ola: jestem")), LinesTimeoutMs);
        QCOMPARE(ola->errors(), QString());
        ola->endInput();
        QVERIFY(ola->finishedWith(0));
        QVERIFY(!QFile::exists(m_folder.registryPath()));
        QVERIFY(!QFile::exists(m_folder.logPath()));
    }

    void lastToLeaveRemovesTheFiles_data()
    {
        QTest::addColumn<int>("signalNumber"); // 0: end of input
        QTest::newRow("end of input") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void lastToLeaveRemovesTheFiles()
    {
        QFETCH(int, signalNumber);
        const auto stop = [signalNumber](Peer &peer) {
            if (signalNumber)
                peer.signal(signalNumber);
            else
                peer.endInput();
        };
        auto ala = joined(QStringLiteral("ala"));
        auto ola = joined(QStringLiteral("ola"));
        ala->send(QStringLiteral("stare"));
        QTRY_COMPARE_WITH_TIMEOUT(ola->lines(), QStringList{QStringLiteral("ala: stare")}, LinesTimeoutMs);

        stop(*ala);
        QVERIFY(ala->finishedWith(0));
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ola")});
        QVERIFY(QFile::exists(m_folder.logPath()));
        stop(*ola);
        QVERIFY(ola->finishedWith(0));
        QVERIFY(!QFile::exists(m_folder.registryPath()));
        QVERIFY(!QFile::exists(m_folder.logPath()));

        auto ela = joined(QStringLiteral("ela"));
        QCOMPARE(m_folder.usersSeenByOthers(), QStringList{QStringLiteral("ela")});
        QCOMPARE(fileBytes(m_folder.logPath()), store::ChatLog::banner());
    }

    // Text from the log reaches a terminal without its control characters; a pipe gets it as it is.
    void controlCharactersOnATerminal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("pipe") << false << QByteArray("ala: \x1b[2J\x07!\t.\n");
        QTest::newRow("terminal") << true << QStringLiteral("ala: \uFFFD[2J\uFFFD!\t.\r\n").toUtf8();
    }

    void controlCharactersOnATerminal()
    {
        QFETCH(bool, terminal);
        QFETCH(QByteArray, shown);
        QFile log(m_folder.logPath());
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(store::ChatLog::banner() + "ala: \x1b[2J\x07!\t.\r\n");
        log.close();

        int master = -1;
        int slave = -1;
        if (terminal) {
            master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(master >= 0);
            QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
            slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(slave >= 0);
            ::fcntl(master, F_SETFL, O_NONBLOCK);
        }
        QProcess process;
        if (terminal)
            process.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
        process.start(cliPath(), {m_folder.chatDir(), QStringLiteral("me")});

        QByteArray printed;
        const auto read = [&] {
            if (!terminal)
                return printed += process.readAllStandardOutput();
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            return n > 0 ? printed += QByteArray(buffer, n) : printed;
        };
        QTRY_VERIFY_WITH_TIMEOUT(read().contains('\n'), LinesTimeoutMs);
        QCOMPARE(printed, shown);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(JoinTimeoutMs));
        if (terminal) {
            ::close(slave);
            ::close(master);
        }
    }

    // Whatever another user of the folder puts under a file's name, joining is refused at once,
    // nothing is written through it and no slot stays behind.
    void strangeFileRefusedAtJoin_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kind");
        for (const QString fileName : {"Set.usr", "Cache.ch"}) {
            for (const QString &kind : strangefiles::kinds())
                QTest::addRow("%s, %s", qPrintable(fileName), qPrintable(kind)) << fileName << kind;
        }
    }

    void strangeFileRefusedAtJoin()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, kind);
        const QString outside = m_folder.rootPath(QStringLiteral("other"));
        const QByteArray secret = "[Users]\r\n0=ala\r\n";
        QVERIFY(strangefiles::plantOutside(outside, secret));
        const QString planted = m_folder.chatDir() + QLatin1Char('/') + fileName;
        QVERIFY(strangefiles::plant(kind, planted, outside));

        Peer ola({m_folder.chatDir(), QStringLiteral("ola")});
        ola.endInput();
        QVERIFY(ola.finishedWith(1));
        const QString expected =
            fileName == QLatin1String("Set.usr")
                ? QStringLiteral("Unable to write to ") + m_folder.registryPath() + QLatin1Char('\n')
                : QStringLiteral("File access denied\n");
        QCOMPARE(ola.errors(), expected);

        QCOMPARE(fileBytes(outside + QStringLiteral("/private.txt")), secret);
        QCOMPARE(strangefiles::outsideEntries(outside), QStringList{"private.txt"});
        QCOMPARE(QDir(m_folder.chatDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
                 QStringList{fileName});
    }

    // A log swapped for a link while copies are in: no line goes through it, the sender is told,
    // and leaving deletes neither the link's target nor anything through it.
    void linkSwappedInWhileJoined()
    {
        const QString outside = m_folder.rootPath(QStringLiteral("other"));
        const QByteArray secret = "tajne\n";
        QVERIFY(strangefiles::plantOutside(outside, secret));
        auto ola = joined(QStringLiteral("ola"));
        QVERIFY(QFile::remove(m_folder.logPath()));
        QVERIFY(strangefiles::plant(QStringLiteral("link to a file"), m_folder.logPath(), outside));

        ola->send(QStringLiteral("hej"));
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().contains(QStringLiteral("File access denied")), LinesTimeoutMs);
        ola->endInput();
        QVERIFY(ola->finishedWith(0));
        QCOMPARE(fileBytes(outside + QStringLiteral("/private.txt")), secret);
        QVERIFY(QFileInfo(m_folder.logPath()).isSymLink());
        QVERIFY(!QFile::exists(m_folder.registryPath()));
    }

    // On a full disk a join fails with the registry exactly as it was, and leaves no slot, no
    // registry it made and no log; once there is room the same nick joins.
    void fullDiskJoinChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("registry"); // empty: none
        QTest::addColumn<QString>("error");       // %1: the registry's path
        QTest::addColumn<QStringList>("users");   // once there is room
        // Just below one page, so that one more slot needs a page the full disk cannot give.
        QByteArray nearlyAPage = "[Users]\r\n0=ala\r\n[Inne]\r\n";
        nearlyAPage += "p=" + QByteArray(4096 - 3 - nearlyAPage.size() - 4, 'x') + "\r\n";
        const QString unableToWrite = QStringLiteral("Unable to write to %1\n");
        QTest::newRow("registry present") << nearlyAPage << unableToWrite << QStringList{"ala", "ola"};
        QTest::newRow("no registry") << QByteArray() << unableToWrite << QStringList{"ola"};
        // The slot fits in the registry's page; the log finds no room, and the slot and its note
        // go again, down to the section they opened.
        QTest::newRow("room for the slot, not the log")
            << QByteArray("[Users]\r\n0=ala\r\n1=ela\r\n") << QStringLiteral("Disk full\n")
            << QStringList{"ala", "ela", "ola"};
    }

    void fullDiskJoinChangesNothing()
    {
        QFETCH(QByteArray, registry);
        QFETCH(QString, error);
        QFETCH(QStringList, users);
        const bool registryBefore = !registry.isEmpty();
        const QString disk = m_folder.rootPath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(disk));
        // Only root mounts; a test run as root that cannot has lost a need.
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk}) != 0) {
            const char *why = "cannot mount a small tmpfs here (needs root in a mount namespace that allows it): "
                              "full-disk joins untested";
            REQUIRE_OR_SKIP(::geteuid() != 0, why);
            SKIP_MISSING(why);
        }
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {disk}); });
        const QString dir = disk + QStringLiteral("/chat");
        QVERIFY(QDir().mkpath(dir));
        const QString registryPath = dir + QStringLiteral("/Set.usr");

        if (registryBefore) {
            QFile file(registryPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(registry), registry.size());
        }
        const QByteArray fillerPath = QFile::encodeName(disk + QStringLiteral("/filler"));
        const int filler = ::open(fillerPath.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(filler >= 0);
        const QByteArray block(4096, 'f');
        while (::write(filler, block.constData(), size_t(block.size())) > 0) {
        }
        ::close(filler);

        {
            Peer ola({dir, QStringLiteral("ola")});
            ola.endInput();
            QVERIFY(ola.finishedWith(1));
            QCOMPARE(ola.errors(), error.arg(registryPath));
        }
        QCOMPARE(fileBytes(registryPath), registry);
        QCOMPARE(QFile::exists(registryPath), registryBefore);
        QVERIFY(!QFile::exists(dir + QStringLiteral("/Cache.ch")));

        QVERIFY(QFile::remove(QFile::decodeName(fillerPath)));
        Peer ola({dir, QStringLiteral("ola")});
        ChatSession other;
        QVERIFY(other.acceptDirectory(dir));
        QTRY_COMPARE_WITH_TIMEOUT(other.users(), users, JoinTimeoutMs);
        ola.endInput();
        QVERIFY(ola.finishedWith(0));
    }

    // A log of 1 GiB of NUL bytes is one "line": it is shown cut and marked, the copy's memory
    // stays small, lines after it and lines sent meanwhile arrive, and the log is not touched.
    void hugeLineReadInBoundedMemory()
    {
        const QString path = m_folder.logPath();
        QVERIFY(store::ChatLog(path).createIfMissing());
        {
            QFile log(path);
            QVERIFY(log.open(QIODevice::ReadWrite));
            QVERIFY(log.resize(log.size() + (qint64(1) << 30))); // holes: no disk space taken
        }
        store::ChatLog(path).append("\r\nala: po\r\n"); // ends the huge line, then one more
        const qint64 sizeBefore = QFileInfo(path).size();

        auto ola = joined(QStringLiteral("ola"));
        ola->send(QStringLiteral("jestem"));
        QTRY_VERIFY_WITH_TIMEOUT(ola->lines().contains(QStringLiteral("ola: jestem")), LinesTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(ola->lines().contains(QStringLiteral("ala: po")), LinesTimeoutMs);
        const QString cut = ola->lines().first();
        QVERIFY(cut.endsWith(QStringLiteral(" […]")));
        QCOMPARE(cut.size(), store::LogReader::MaxLineBytes + 4);

        const qint64 peakKiB = peakMemoryKiB(ola->process().processId());
        QVERIFY2(peakKiB > 0 && peakKiB < 100 * 1024, qPrintable(QString::number(peakKiB)));
        QCOMPARE(QFileInfo(path).size(), sizeBefore + qint64(sizeof "ola: jestem\r\n" - 1));
        ola->endInput();
        QVERIFY(ola->finishedWith(0));
    }

    // Stored hashed, where the windows look for it: the new password opens the retorts, the old
    // one no longer does.
    void retortsPasswordIsStoredHashed()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_folder.root());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_settings.path());
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(cliPath(), {QStringLiteral("--set-retorts-password")});
        process.write("Tajne hasło\n");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(JoinTimeoutMs));
        QCOMPARE(process.exitCode(), 0);
        const QString printed = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        const QString settingsFile = printed.section(QLatin1Char(' '), -1);
        QVERIFY2(settingsFile.startsWith(m_settings.path()), qPrintable(printed));
        QVERIFY(!fileBytes(settingsFile).contains("Tajne"));
        QVERIFY(Settings::retortsPasswordMatches(QStringLiteral("Tajne hasło")));
        QVERIFY(!Settings::retortsPasswordMatches(QStringLiteral("Uzo")));
    }
};

CZATOWIK_TEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
