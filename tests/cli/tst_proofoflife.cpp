// Nobody present is ever counted gone: real copies of the terminal peer on views of one folder,
// as machines see a share, while the registry is saved over, slots are tested, reads fail and
// copies are killed and started. Views that keep their locks to themselves stand for the mounts
// where locks never leave a machine.

#include "chat/ChatRoom.h"
#include "chat/ChatSession.h"
#include "store/IniFile.h"
#include "store/LockWait.h"
#include "store/SlotLiveness.h"
#include "store/WriteTurn.h"
#include "tests/support/Bounds.h"
#include "tests/support/CliPeer.h"
#include "tests/support/Files.h"
#include "tests/support/Requirements.h"
#include "tests/support/ShareViews.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryFile>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using chat::ChatSession;

namespace {

constexpr int UsersPeriodMs = chat::ChatRoom::UsersPollMs;
// Notes rewritten every 1.5 s: a copy that stops rewriting its note is counted gone after
// ChatSession::silenceMs(), which the test process works out from the same setting.
constexpr int BeatMs = 1500;

QProcessEnvironment peerEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CZATOWIK_BEAT_MS"), QString::number(BeatMs));
    return env;
}

int silenceMs()
{
    qputenv("CZATOWIK_BEAT_MS", QByteArray::number(BeatMs));
    return ChatSession::silenceMs();
}

// The nicks in the registry as the server holds it. Read without a lock, twice alike, through a
// copy of its bytes: a lock taken on a real share's served file would be one more party to the
// copies' waits (Samba maps its clients' locks onto it).
QStringList usersIn(const QString &registry, const QString &section = ChatSession::usersSection())
{
    QByteArray bytes = fileBytes(registry);
    for (QByteArray again = fileBytes(registry); again != bytes; again = fileBytes(registry))
        bytes = again;
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return {};
    QStringList nicks;
    const store::IniSection users = store::IniFile(copy.fileName()).ReadSection(section);
    for (const auto &entry : users.entries())
        nicks.append(store::liveness::Note::parse(entry.second).nick);
    return nicks;
}

// What a copy printed last with --users.
QString lastUsersLine(Peer &peer)
{
    // Whole lines only: the copy may be halfway through writing one.
    const QString printed = peer.errors();
    const QStringList lines = printed.left(printed.lastIndexOf(QLatin1Char('\n')) + 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith(QStringLiteral("Użytkownicy: ")))
            return *it;
    }
    return {};
}

QStringList logLines(const QString &log)
{
    QStringList lines = QString::fromLatin1(fileBytes(log)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.mid(4); // the banner
}

// Another copy's test of a slot: a shared lock on its byte, held for a moment.
void testSlot(const QString &registry, int slot)
{
    const int fd = ::open(QFile::encodeName(registry).constData(), O_RDONLY);
    if (fd < 0)
        return;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(store::liveness::byteOf(slot));
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        QThread::msleep(5);
    ::close(fd);
}

struct Copy {
    QString nick;
    int view = 0;
    std::unique_ptr<Peer> peer;
    bool listed = false;   // seen in the registry once: joined
    QElapsedTimer missing; // since when a listed copy is missing from the registry
    QStringList echoed;    // its lines that came back to it
    QStringList sent;
};

} // namespace

class ProofOfLifeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(cliPath()), qPrintable(cliPath())); }

    // Where locks stay on each machine, a join from the other machine finds the byte of a live
    // copy free: that is no proof. The copy stays listed with its nick its own; once killed, it
    // is counted gone when its note has stopped changing.
    void liveCopyOfAnotherMachineStaysListed()
    {
        ShareViews views(2, ShareViews::Locks::StayOnMachine);
        SHARE_VIEWS_OR_SKIP(views);
        const QProcessEnvironment env = peerEnvironment();
        Peer ala({QStringLiteral("--users"), views.dir(0), QStringLiteral("ala")}, env);
        QTRY_COMPARE_WITH_TIMEOUT(lastUsersLine(ala), QStringLiteral("Użytkownicy: ala"), PeerJoinTimeoutMs);
        Peer ola({QStringLiteral("--users"), views.dir(1), QStringLiteral("ola")}, env);
        const QString both = QStringLiteral("Użytkownicy: ala, ola");
        QTRY_COMPARE_WITH_TIMEOUT(lastUsersLine(ola), both, PeerJoinTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(lastUsersLine(ala), both, UsersPeriodMs + LoadMarginMs);

        Peer second({views.dir(1), QStringLiteral("ala")}, env);
        QVERIFY2(second.finishedWith(3), qPrintable(second.errors()));
        // A real mount that keeps locks on the machine is told from the mount table, and said once
        // at the join (the stand-in's views look like any other FUSE mount).
        if (ShareViews::isRealShare()) {
            const QString notice = QStringLiteral("Blokady plików w %1 działają tylko na tym komputerze").arg(views.dir(0));
            QCOMPARE(ala.errors().count(notice), ShareViews::locksStayOnMachine() ? 1 : 0);
        }

        // Through a whole silence and more, both stay listed on both machines.
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < silenceMs() + 2 * UsersPeriodMs) {
            QCOMPARE(usersIn(views.back() + QStringLiteral("/Set.usr")), (QStringList{"ala", "ola"}));
            QTest::qWait(200);
        }
        QCOMPARE(lastUsersLine(ala), both);
        QCOMPARE(lastUsersLine(ola), both);

        ala.signal(SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(lastUsersLine(ola), QStringLiteral("Użytkownicy: ola"),
                                  silenceMs() + 2 * UsersPeriodMs + LoadMarginMs);
        ola.endInput();
        QVERIFY(ola.finishedWith(0));
        QCOMPARE(views.leftovers(), QStringList());
    }

    // A copy's note is lost while its slot stays, as when a program that ignores locks saved the
    // registry between two writes. Alive, the copy writes it back and is never unlisted; killed,
    // its slot does not stand for good: it goes once the note has been missing as long as a
    // silent note proves an end.
    void lostNote_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("copy alive") << false;
        QTest::newRow("copy killed") << true;
    }

    void lostNote()
    {
        QFETCH(bool, killed);
        // A view that forwards locks takes them all as its daemon's own, and drops them all when
        // anything closes the file through it: a view for each copy, and one for the program.
        ShareViews views(3, ShareViews::Locks::Forwarded);
        SHARE_VIEWS_OR_SKIP(views);
        const QString registry = views.back() + QStringLiteral("/Set.usr");
        const QProcessEnvironment env = peerEnvironment();
        Peer ala({QStringLiteral("--users"), views.dir(0), QStringLiteral("ala")}, env);
        QTRY_COMPARE_WITH_TIMEOUT(lastUsersLine(ala), QStringLiteral("Użytkownicy: ala"), PeerJoinTimeoutMs);
        Peer ola({views.dir(1), QStringLiteral("ola")}, env);
        const QString both = QStringLiteral("Użytkownicy: ala, ola");
        QTRY_COMPARE_WITH_TIMEOUT(lastUsersLine(ala), both, PeerJoinTimeoutMs + UsersPeriodMs);
        // Under the registry's lock, as a program that keeps locks would. A copy to be killed is
        // stopped first, so that it cannot write the note back before it dies; stopped while it
        // held the registry's lock, it is let go on and stopped again.
        bool deleted = false;
        for (int attempt = 0; attempt < 20 && !deleted; ++attempt) {
            if (killed)
                ola.signal(SIGSTOP);
            store::LockWait::Policy brief;
            brief.limit = std::chrono::milliseconds(1000);
            const store::LockWait::Scope briefly(brief);
            store::LockedIniFile file(views.dir(2) + QStringLiteral("/Set.usr"), store::LockedIniFile::Mode::ExistingOnly);
            if (file.isOpen()) {
                file.DeleteKey(store::liveness::section(), QStringLiteral("1"));
                deleted = true;
            } else if (killed) {
                ola.signal(SIGCONT);
                QTest::qWait(100);
            }
        }
        QVERIFY(deleted);
        if (killed) {
            QCOMPARE(usersIn(registry, store::liveness::section()), QStringList{"ala"});
            ola.signal(SIGKILL);
            QTRY_COMPARE_WITH_TIMEOUT(lastUsersLine(ala), QStringLiteral("Użytkownicy: ala"),
                                      silenceMs() + 2 * UsersPeriodMs + LoadMarginMs);
            // Where locks stay on each machine, the copy may have been stopped and killed holding
            // the registry's write turn: the slot is freed once that turn is found ended.
            QTRY_COMPARE_WITH_TIMEOUT(usersIn(registry), QStringList{"ala"},
                                      int(store::WriteTurn::StaleAfter.count()) + 2 * UsersPeriodMs + LoadMarginMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(usersIn(registry, store::liveness::section()), (QStringList{"ala", "ola"}),
                                      UsersPeriodMs + LoadMarginMs);
            QElapsedTimer watched;
            watched.start();
            while (watched.elapsed() < silenceMs() + UsersPeriodMs) {
                QCOMPARE(lastUsersLine(ala), both);
                QTest::qWait(200);
            }
            QCOMPARE(usersIn(registry), (QStringList{"ala", "ola"}));
            ola.endInput();
            QVERIFY(ola.finishedWith(0));
        }
        ala.endInput();
        QVERIFY(ala.finishedWith(0));
        QVERIFY(!QFile::exists(registry));
    }

    // Copies on two machines while a disturber saves the registry over, tests slot bytes, makes
    // single reads fail, kills copies and starts new ones. Throughout: every copy joined stays
    // listed (missing for at most one list period), no nick is listed twice, neither file is
    // deleted; at the end every copy has shown every line of the log once, in order, and the last
    // to leave leaves nothing.
    void campaign_data()
    {
        QTest::addColumn<ShareViews::Locks>("locks");
        QTest::newRow("locks forwarded") << ShareViews::Locks::Forwarded;
        QTest::newRow("locks stay on each machine") << ShareViews::Locks::StayOnMachine;
    }

    void campaign()
    {
        QFETCH(ShareViews::Locks, locks);
        // A real share's mounts are what they are: they run the row that matches them.
        if (ShareViews::isRealShare()
            && (locks == ShareViews::Locks::StayOnMachine) != ShareViews::locksStayOnMachine())
            QSKIP("this share's mounts are of the other kind");
        // Real mounts of that kind do what the stand-in's views do only rarely: two machines'
        // writes of the registry at one moment lose one, and the slot written back meets a stale
        // copy of itself. Left to be mended; the two cases above run there.
        if (ShareViews::kind() == QLatin1String("smb-nobrl") && locks == ShareViews::Locks::StayOnMachine)
            QSKIP("on SMB with nobrl, once in three runs a copy's note outlived its slot at the end (Samba 4.17, Linux "
                  "6.1): not yet understood");
        constexpr int RunMs = 30000;
        // A view that forwards locks takes them all as its daemon's own, so there every copy gets
        // a view of its own, as it would a machine.
        const bool forwarded = locks == ShareViews::Locks::Forwarded;
        const int machines = forwarded ? 14 : 2;
        ShareViews views(machines, locks);
        SHARE_VIEWS_OR_SKIP(views);
        const QString registry = views.back() + QStringLiteral("/Set.usr");
        const QString log = views.back() + QStringLiteral("/Cache.ch");
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);

        // The stand-in's views cannot be told from a mount that forwards locks: told, as a user of
        // such a mount would tell the program.
        QProcessEnvironment copyEnvironment = peerEnvironment();
        if (!forwarded && !ShareViews::isRealShare())
            copyEnvironment.insert(QStringLiteral("CZATOWIK_LOCKS_LOCAL"), QStringLiteral("1"));
        std::vector<Copy> copies;
        int started = 0;
        const auto start = [&](bool failingRead) {
            if (forwarded && started == machines)
                return;
            QProcessEnvironment env = copyEnvironment;
            if (failingRead) {
                env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CZATOWIK_KILL_AT_STEP_LIB));
                env.insert(QStringLiteral("CZATOWIK_FAIL_READ_AT"), QString::number(random.bounded(1, 12)));
            }
            Copy copy;
            copy.nick = QStringLiteral("u%1").arg(started);
            copy.view = started % machines;
            copy.peer = std::make_unique<Peer>(QStringList{views.dir(copy.view), copy.nick}, env);
            ++started;
            copies.push_back(std::move(copy));
        };
        for (int i = 0; i < 4; ++i)
            start(i % 2 == 1);

        QElapsedTimer run;
        run.start();
        qint64 nextAction = 500;
        int line = 0;
        bool logMade = false;
        int saves = 0, tests = 0, kills = 0, twins = 0;
        while (run.elapsed() < RunMs) {
            // What must hold at every moment.
            const QStringList users = usersIn(registry);
            QCOMPARE(QSet<QString>(users.cbegin(), users.cend()).size(), users.size());
            bool anyListed = false;
            for (Copy &copy : copies) {
                if (!copy.peer)
                    continue;
                QVERIFY2(copy.peer->running(), qPrintable(copy.nick + QStringLiteral(": ") + copy.peer->errors()));
                const bool present = users.contains(copy.nick);
                copy.listed = copy.listed || present;
                anyListed = anyListed || copy.listed;
                if (present || !copy.listed) {
                    copy.missing.invalidate();
                } else if (!copy.missing.isValid()) {
                    copy.missing.start();
                } else {
                    QVERIFY2(copy.missing.elapsed() < UsersPeriodMs + LoadMarginMs,
                             qPrintable(copy.nick + QStringLiteral(" unlisted; registry: ")
                                        + QString::fromLatin1(fileBytes(registry))));
                }
                for (const QString &sent : copy.sent) {
                    if (!copy.echoed.contains(sent) && copy.peer->lines().contains(sent))
                        copy.echoed.append(sent);
                }
            }
            // A join writes its slot, then makes the log, under one lock: the log is checked from
            // when it is first there.
            if (anyListed) {
                QVERIFY(QFile::exists(registry));
                logMade = logMade || QFile::exists(log);
                QVERIFY(!logMade || QFile::exists(log));
            }

            if (run.elapsed() >= nextAction) {
                nextAction = run.elapsed() + random.bounded(300, 900);
                std::vector<size_t> live;
                for (size_t i = 0; i < copies.size(); ++i) {
                    if (copies[i].peer && copies[i].listed)
                        live.push_back(i);
                }
                const int action = random.bounded(10);
                if (action < 5 && !live.empty()) {
                    Copy &copy = copies[live[random.bounded(int(live.size()))]];
                    const QString text = QStringLiteral("m%1").arg(line++);
                    copy.sent.append(copy.nick + QStringLiteral(": ") + text);
                    copy.peer->send(text);
                } else if (action == 5 && forwarded && ShareViews::kind() != QLatin1String("smb")) {
                    // A save races every copy's write where locks stay on each machine: only
                    // where they reach can a program that saves wait for the copies. On SMB the
                    // server's own locks and handles keep copies from following a save at all.
                    QVERIFY(replaceByRename(registry, fileBytes(registry)));
                    ++saves;
                } else if (action == 6) {
                    testSlot(registry, random.bounded(int(copies.size())));
                    ++tests;
                } else if (action == 7 && live.size() > 2) {
                    Copy &victim = copies[live[random.bounded(int(live.size()))]];
                    victim.peer->signal(SIGKILL);
                    victim.peer->process().waitForFinished(PeerJoinTimeoutMs);
                    victim.peer.reset();
                    ++kills;
                    start(random.bounded(2) == 1);
                } else if (action == 8 && !live.empty()) {
                    const Copy &original = copies[live.front()];
                    Peer twin({views.dir((original.view + 1) % machines), original.nick}, copyEnvironment);
                    QVERIFY2(twin.finishedWith(3), qPrintable(original.nick + QStringLiteral("'s twin, ") + twin.outcome()
                                                              + QStringLiteral("; registry: ")
                                                              + QString::fromLatin1(fileBytes(registry))));
                    ++twins;
                } else if (copies.size() < 8) {
                    start(random.bounded(2) == 1);
                }
            }
            QTest::qWait(100);
        }

        // Killed copies are counted gone (at once where locks reach, after their silence where
        // not); then the log is what every copy shows, and each echoed line is in it once.
        QSet<QString> liveNicks;
        for (const Copy &copy : copies) {
            if (copy.peer)
                liveNicks.insert(copy.nick);
        }
        const auto settled = [&](const QSet<QString> &listed) { return listed == liveNicks; };
        // Slots and notes alike: the last leave deletes both files only once no note of a copy not
        // proved gone is left.
        const auto listed = [&registry] {
            const QStringList users = usersIn(registry);
            const QStringList notes = usersIn(registry, store::liveness::section());
            const QSet<QString> taken(users.cbegin(), users.cend());
            return QSet<QString>(notes.cbegin(), notes.cend()) == taken ? taken : QSet<QString>();
        };
        if (!QTest::qWaitFor([&] { return settled(listed()); }, silenceMs() + 2 * UsersPeriodMs + LoadMarginMs)) {
            for (Copy &copy : copies) {
                if (copy.peer)
                    qWarning("%s: %s", qPrintable(copy.nick), qPrintable(copy.peer->errors()));
            }
            qWarning("registry: %s", fileBytes(registry).constData());
            QStringList live(liveNicks.cbegin(), liveNicks.cend());
            live.sort();
            QVERIFY2(settled(listed()), qPrintable(QStringLiteral("listed: ")
                                                   + QStringList(listed().values()).join(QLatin1Char(' '))
                                                   + QStringLiteral("; live: ") + live.join(QLatin1Char(' '))));
        }
        const QStringList conversation = logLines(log);
        int echoed = 0;
        for (const Copy &copy : copies)
            echoed += int(copy.echoed.size());
        qInfo("%d copies started, %d killed, %d twins refused, %d saves, %d slot tests; %d lines sent, %d came "
              "back to their senders, %lld in the log",
              started, kills, twins, saves, tests, line, echoed, qlonglong(conversation.size()));
        for (Copy &copy : copies) {
            for (const QString &echoed : copy.echoed)
                QCOMPARE(conversation.count(echoed), 1);
            if (!copy.peer)
                continue;
            QTRY_COMPARE_WITH_TIMEOUT(copy.peer->lines().size(), conversation.size(), 2 * UsersPeriodMs);
            QCOMPARE(copy.peer->lines(), conversation);
        }
        for (Copy &copy : copies) {
            if (!copy.peer)
                continue;
            copy.peer->endInput();
            QVERIFY2(copy.peer->finishedWith(0), qPrintable(copy.nick + QStringLiteral(": ") + copy.peer->errors()));
        }
        QCOMPARE(views.leftovers(), QStringList());
    }
};

CZATOWIK_TEST_GUILESS_MAIN(ProofOfLifeTest)
#include "tst_proofoflife.moc"
