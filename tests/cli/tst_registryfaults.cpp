// What real folders do to the registry, with real copies of the terminal peer: files replaced by
// a save, copies killed in the middle of a write, locks that another program never lets go, and
// registries grown past what the program reads.

#include "chat/ChatRoom.h"
#include <cerrno>
#include "chat/ChatSession.h"
#include "store/FileHandle.h"
#include "store/IniFile.h"
#include "store/SlotLiveness.h"
#include "tests/support/Bounds.h"
#include "tests/support/ChatFolder.h"
#include "tests/support/CliPeer.h"
#include "tests/support/Files.h"
#include "tests/support/Locks.h"
#include "tests/support/ShareViews.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>

using chat::ChatSession;
namespace posix = store::posix;
namespace liveness = store::liveness;

namespace {

constexpr int JoinTimeoutMs = PeerJoinTimeoutMs;
constexpr int UsersPeriodMs = chat::ChatRoom::UsersPollMs;
// A copy takes a replaced registry back within one user-list period.
constexpr int TakeBackMs = UsersPeriodMs + LoadMarginMs;
// A registry unchanged for this long is no longer read again while its stamp stays.
constexpr int SettleMs = 3000;
// The registry reads of a copy that joins alone; the list reads come after them.
constexpr int ListReadsFrom = 7;

using Slots = QList<std::pair<QString, QString>>;

Slots sectionIn(const QString &registry, const QString &section)
{
    return store::IniFile(registry).ReadSection(section).entries();
}

Slots usersIn(const QString &registry) { return sectionIn(registry, ChatSession::usersSection()); }

QSet<QString> valuesOf(const Slots &entries)
{
    QSet<QString> values;
    for (const auto &entry : entries)
        values.insert(entry.second);
    return values;
}

QSet<QString> notedNicks(const QString &registry)
{
    QSet<QString> nicks;
    for (const auto &entry : sectionIn(registry, QStringLiteral("Live")))
        nicks.insert(store::liveness::Note::parse(entry.second).nick);
    return nicks;
}

// A copy's registry writes under watch (tests/support/KillAtStep.cpp): each step logged in the
// folder's root, the copy killed right after step `killAt` (none when 0), the refusal
// `refusal`=`at` made where given.
QProcessEnvironment stepsWatched(const ChatFolder &folder, int killAt, const QString &refusal = {}, int at = 0)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CZATOWIK_KILL_AT_STEP_LIB));
    env.insert(QStringLiteral("CZATOWIK_KILL_AT_STEP"), QString::number(killAt));
    if (!refusal.isEmpty())
        env.insert(refusal, QString::number(at));
    const QString stepLog = folder.rootPath(QStringLiteral("steps.log"));
    QFile::remove(stepLog);
    env.insert(QStringLiteral("CZATOWIK_STEP_LOG"), stepLog);
    return env;
}

// The steps logged so far, as "N call size" (see KillAtStep.cpp).
QStringList loggedSteps(const ChatFolder &folder)
{
    return QString::fromLatin1(fileBytes(folder.rootPath(QStringLiteral("steps.log"))))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One life of a copy "zz" beside a live "ala", the registry holding a stranger's slot and the
// liveness notes above the users, so that every write of zz moves bytes of [Users]: zz joins,
// then leaves. `killAt` > 0 kills zz right after that step of its registry writes. Returns the
// [Users] entries left once zz is gone; `steps` gets what the step log says, `killed` whether zz
// died by the kill.
Slots lifeOfZz(const ChatFolder &folder, std::unique_ptr<Peer> &ala, int killAt, QStringList *steps = nullptr,
               bool *killed = nullptr)
{
    writeFileBytes(folder.registryPath(), "[Live]\r\n[Users]\r\n0=obcy\r\n");
    ala = joinedPeer(folder.chatDir(), QStringLiteral("ala"));
    auto zz = joinedPeer(folder.chatDir(), QStringLiteral("zz"), {}, stepsWatched(folder, killAt));
    zz->endInput();
    zz->process().waitForFinished(JoinTimeoutMs);
    if (killed)
        *killed = zz->process().exitStatus() == QProcess::CrashExit;
    if (steps)
        *steps = loggedSteps(folder);
    return usersIn(folder.registryPath());
}

// A copy "ala" joins a registry holding a stranger, which another program then saves without
// her slot; ala puts it back. `killAt` > 0 kills ala right after that step of her registry writes
// (the join's included). Returns the steps the join took; `steps` gets what the step log says
// once the slot is back (before she leaves), `killed` whether she died by the kill.
int slotPutBack(const ChatFolder &folder, int killAt, QStringList *steps = nullptr, bool *killed = nullptr)
{
    const QString registry = folder.registryPath();
    writeFileBytes(registry, "[Live]\r\n[Users]\r\n0=obcy\r\n");
    auto ala = joinedPeer(folder.chatDir(), QStringLiteral("ala"), {}, stepsWatched(folder, killAt));
    const int joinSteps = int(loggedSteps(folder).size());
    replaceByRename(registry, "[Live]\r\n[Users]\r\n0=obcy\r\n");
    const auto back = [&] {
        return usersIn(registry).size() == 2 && valuesOf(sectionIn(registry, QStringLiteral("Live"))).contains("ala");
    };
    QTest::qWaitFor([&] { return !ala->running() || back(); }, TakeBackMs);
    if (steps) {
        QTest::qWait(UsersPeriodMs); // any write of the put-back still to come
        *steps = loggedSteps(folder);
    }
    ala->endInput();
    ala->process().waitForFinished(JoinTimeoutMs);
    if (killed)
        *killed = ala->process().exitStatus() == QProcess::CrashExit;
    return joinSteps;
}

} // namespace

class RegistryFaultsTest : public QObject {
    Q_OBJECT

private:
    ChatFolder m_folder;

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(cliPath()), qPrintable(cliPath())); }

    void init()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(m_folder.reset());
    }

    // The registry put in place anew by another program while ala and ola are in: both take it
    // back, the nick is not given twice, and the first to leave deletes nothing under the other.
    void replacedRegistryTakenBack_data()
    {
        QTest::addColumn<QByteArray>("replacement"); // "sed": the same content, by sed -i
        QTest::addColumn<bool>("deleted");           // deleted rather than replaced
        QTest::newRow("sed -i") << QByteArray("sed") << false;
        QTest::newRow("saved without our slots") << QByteArray("[Users]\r\n0=obcy\r\n") << false;
        QTest::newRow("saved empty") << QByteArray() << false;
        QTest::newRow("deleted") << QByteArray() << true;
    }

    void replacedRegistryTakenBack()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(bool, deleted);
        const QString registry = m_folder.registryPath();
        auto ala = joinedPeer(m_folder.chatDir(), QStringLiteral("ala"));
        auto ola = joinedPeer(m_folder.chatDir(), QStringLiteral("ola"));
        const QSet<QString> stranger = replacement.contains("obcy") ? QSet<QString>{"obcy"} : QSet<QString>{};
        const ino_t before = inodeOf(registry);

        if (deleted)
            QVERIFY(QFile::remove(registry));
        else if (replacement == "sed")
            QCOMPARE(QProcess::execute(QStringLiteral("sed"), {"-i", "s/^x//", registry}), 0);
        else
            QVERIFY(replaceByRename(registry, replacement));
        QVERIFY(inodeOf(registry) != before);

        // Alive again on the new file (a copy's proof of life is its lock there), slots and notes
        // back, each nick once.
        const QSet<QString> all = stranger + QSet<QString>{"ala", "ola"};
        const auto seen = [this] {
            const QStringList users = m_folder.usersSeenByOthers();
            return QSet<QString>(users.cbegin(), users.cend());
        };
        QTRY_COMPARE_WITH_TIMEOUT(seen(), all, TakeBackMs);
        QCOMPARE(valuesOf(usersIn(registry)), all);
        QCOMPARE(usersIn(registry).size(), all.size());
        QCOMPARE(notedNicks(registry), (QSet<QString>{"ala", "ola"}));

        Peer second({m_folder.chatDir(), QStringLiteral("ala")});
        QVERIFY(second.finishedWith(3));

        ola->endInput();
        QVERIFY(ola->finishedWith(0));
        QVERIFY(QFile::exists(registry));
        QVERIFY(QFile::exists(m_folder.logPath()));
        QCOMPARE(valuesOf(usersIn(registry)), stranger + QSet<QString>{"ala"});
        ala->send(QStringLiteral("jestem"));
        QTRY_VERIFY_WITH_TIMEOUT(ala->lines().contains(QStringLiteral("ala: jestem")), JoinTimeoutMs);
        QCOMPARE(ala->errors(), QString());
        ala->endInput();
        QVERIFY(ala->finishedWith(0));
        QCOMPARE(QFile::exists(registry), !stranger.isEmpty());
    }

    // The replacement gives ala's nick to somebody else: ala says so once and stays in the
    // conversation without a slot; nobody is listed twice.
    void replacedRegistryGivesTheNickAway()
    {
        const QString registry = m_folder.registryPath();
        auto ala = joinedPeer(m_folder.chatDir(), QStringLiteral("ala"));
        QVERIFY(replaceByRename(registry, "[Users]\r\n0=ola\r\n5=ala\r\n"));
        const QString notice =
            QStringLiteral("Plik %1 został podmieniony i nick ala ma w nim teraz ktoś inny.\n").arg(registry);
        QTRY_COMPARE_WITH_TIMEOUT(ala->errors(), notice, TakeBackMs);
        QTest::qWait(UsersPeriodMs + 500); // another list: said once
        QCOMPARE(ala->errors(), notice);
        QCOMPARE(usersIn(registry), (Slots{{"0", "ola"}, {"5", "ala"}}));
        ala->endInput();
        QVERIFY(ala->finishedWith(0));
        QCOMPARE(usersIn(registry), (Slots{{"0", "ola"}, {"5", "ala"}}));
    }

    // The same across two machines: the registry replaced on ala's machine is taken back there,
    // and a second ala on the other machine is refused. (The stand-in share reports a file's
    // attributes by its name, so a copy cannot tell from it that another machine replaced the
    // file; a real share tells it by the file's identity.)
    void replacedRegistryTakenBackAcrossMachines()
    {
        ShareViews views;
        SHARE_VIEWS_OR_SKIP(views);
        auto ala = joinedPeer(views.dir(0), QStringLiteral("ala"));
        const QString registry = views.dir(0) + QStringLiteral("/Set.usr");
        const ino_t before = inodeOf(registry);
        QCOMPARE(QProcess::execute(QStringLiteral("sed"), {"-i", "s/^x//", registry}), 0);
        QVERIFY(inodeOf(registry) != before);
        ChatSession server;
        QVERIFY(server.acceptDirectory(views.back()));
        QTRY_COMPARE_WITH_TIMEOUT(server.users(), QStringList{"ala"}, TakeBackMs);

        Peer second({views.dir(1), QStringLiteral("ala")});
        QVERIFY(second.finishedWith(3));
        auto ola = joinedPeer(views.dir(1), QStringLiteral("ola"));
        ola->endInput();
        QVERIFY(ola->finishedWith(0));
        QCOMPARE(server.users(), QStringList{"ala"});
        ala->endInput();
        QVERIFY(ala->finishedWith(0));
        QCOMPARE(QDir(views.back()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{});
    }

    // A copy killed at each step of each of its registry writes (its join's and its leave's):
    // the users read exactly as before or exactly as after that write, with no phantom slot, and
    // the nick can join again at once.
    void killedAtEachStepOfAWrite_data()
    {
        QTest::addColumn<int>("step");
        ChatFolder dry;
        QVERIFY(dry.isValid() && dry.reset());
        std::unique_ptr<Peer> ala;
        QStringList steps;
        QCOMPARE(lifeOfZz(dry, ala, 0, &steps), (Slots{{"0", "obcy"}, {"1", "ala"}}));
        ala->endInput();
        QVERIFY(ala->finishedWith(0));
        QVERIFY2(steps.size() >= 4, qPrintable(steps.join(QLatin1Char('|'))));
        for (const QString &line : steps)
            QTest::newRow(qPrintable(QStringLiteral("step ") + line)) << line.section(QLatin1Char(' '), 0, 0).toInt();
    }

    void killedAtEachStepOfAWrite()
    {
        QFETCH(int, step);
        std::unique_ptr<Peer> ala;
        bool killed = false;
        const Slots users = lifeOfZz(m_folder, ala, step, nullptr, &killed);
        QVERIFY(killed);
        const Slots without{{"0", "obcy"}, {"1", "ala"}};
        const Slots with{{"0", "obcy"}, {"1", "ala"}, {"2", "zz"}};
        QVERIFY2(users == without || users == with,
                 qPrintable(QString::fromLatin1(fileBytes(m_folder.registryPath()))));

        auto again = joinedPeer(m_folder.chatDir(), QStringLiteral("zz"));
        QVERIFY2(again->running(), qPrintable(again->errors()));
        QCOMPARE(m_folder.usersSeenByOthers(), (QStringList{"obcy", "ala", "zz"}));
        for (Peer *peer : {again.get(), ala.get()}) {
            peer->endInput();
            QVERIFY(peer->finishedWith(0));
        }
        QCOMPARE(usersIn(m_folder.registryPath()), (Slots{{"0", "obcy"}}));
        QCOMPARE(sectionIn(m_folder.registryPath(), QStringLiteral("Live")), Slots{});
    }

    // A copy killed at each step of the write that puts its slot back into a registry saved
    // without it: the users read exactly as before or as after that write, and the nick joins
    // again at once.
    void killedPuttingItsSlotBack_data()
    {
        QTest::addColumn<int>("step");
        ChatFolder dry;
        QVERIFY(dry.isValid() && dry.reset());
        QStringList steps;
        const int joinSteps = slotPutBack(dry, 0, &steps);
        QVERIFY2(steps.size() > joinSteps, qPrintable(steps.join(u'|')));
        for (qsizetype k = joinSteps; k < steps.size(); ++k)
            QTest::newRow(qPrintable(QStringLiteral("step ") + steps[k])) << steps[k].section(u' ', 0, 0).toInt();
    }

    void killedPuttingItsSlotBack()
    {
        QFETCH(int, step);
        bool killed = false;
        slotPutBack(m_folder, step, nullptr, &killed);
        QVERIFY(killed);
        const Slots users = usersIn(m_folder.registryPath());
        const Slots without{{"0", "obcy"}};
        const Slots with{{"0", "obcy"}, {"1", "ala"}};
        QVERIFY2(users == without || users == with,
                 qPrintable(QString::fromLatin1(fileBytes(m_folder.registryPath()))));

        auto again = joinedPeer(m_folder.chatDir(), QStringLiteral("ala"));
        QVERIFY2(again->running(), qPrintable(again->errors()));
        QCOMPARE(m_folder.usersSeenByOthers(), (QStringList{"obcy", "ala"}));
        again->endInput();
        QVERIFY(again->finishedWith(0));
        QCOMPARE(usersIn(m_folder.registryPath()), without);
    }

    // The server refuses reads or writes through the registry's open file although it granted
    // its lock, as an NFSv4.2 server did under a storm of joins, or answers that it no longer has
    // the file, as an NFSv3 server does once another machine replaced it: the join is made again
    // on a new open, and the nick gets one slot, with the note that can prove it ended later.
    void joinMadeAgainWhenTheServerRefusesTheOpen_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("error");
        for (int step = 1; step <= 3; ++step) {
            QTest::addRow("write, step %d", step) << QStringLiteral("CZATOWIK_REFUSE_AT_STEP") << step << EBADF;
            QTest::addRow("write, step %d, file gone from the server", step)
                << QStringLiteral("CZATOWIK_REFUSE_AT_STEP") << step << ESTALE;
        }
        for (int read = 1; read <= 9; read += 2)
            QTest::addRow("reads from read %d", read) << QStringLiteral("CZATOWIK_REFUSE_READS_AT") << read << EIO;
        QTest::addRow("slot's byte, file gone from the server") << QStringLiteral("CZATOWIK_STALE_SLOT_AT") << 1 << ESTALE;
    }

    void joinMadeAgainWhenTheServerRefusesTheOpen()
    {
        QFETCH(QString, refusal);
        QFETCH(int, at);
        QFETCH(int, error);
        writeFileBytes(m_folder.registryPath(), "[Live]\r\n[Users]\r\n0=obcy\r\n");
        auto ala = joinedPeer(m_folder.chatDir(), QStringLiteral("ala"));
        QProcessEnvironment env = stepsWatched(m_folder, 0, refusal, at);
        env.insert(QStringLiteral("CZATOWIK_REFUSE_ERRNO"), QString::number(error));
        auto zz = joinedPeer(m_folder.chatDir(), QStringLiteral("zz"), {}, env);
        QVERIFY2(zz->running(), qPrintable(zz->errors()));
        QCOMPARE(usersIn(m_folder.registryPath()), (Slots{{"0", "obcy"}, {"1", "ala"}, {"2", "zz"}}));
        QCOMPARE(notedNicks(m_folder.registryPath()), (QSet<QString>{"ala", "zz"}));
        // Until the leave, every write is the join's: one after the refusal puts it inside the join.
        const QStringList steps = loggedSteps(m_folder);
        const qsizetype refused = steps.indexOf(QRegularExpression(QStringLiteral("\\d+ refused-.*")));
        QVERIFY2(refused >= 0 && refused + 1 < steps.size(), qPrintable(steps.join(u'|')));
        for (Peer *peer : {zz.get(), ala.get()}) {
            peer->endInput();
            QVERIFY(peer->finishedWith(0));
        }
        QCOMPARE(usersIn(m_folder.registryPath()), (Slots{{"0", "obcy"}}));
    }

    // A read of the registry fails once, anywhere in a join of a nick already in: the nick is
    // checked against what the file holds, never against nothing, and is not given twice.
    void failedReadGivesNoNickTwice_data()
    {
        QTest::addColumn<int>("at");
        for (int read = 1; read <= 8; ++read)
            QTest::addRow("read %d", read) << read;
    }

    void failedReadGivesNoNickTwice()
    {
        QFETCH(int, at);
        auto ala = joinedPeer(m_folder.chatDir(), QStringLiteral("ala"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CZATOWIK_KILL_AT_STEP_LIB));
        env.insert(QStringLiteral("CZATOWIK_FAIL_READ_AT"), QString::number(at));
        Peer second({m_folder.chatDir(), QStringLiteral("ala")}, env);
        QVERIFY2(second.finishedWith(3), qPrintable(second.errors()));
        QCOMPARE(usersIn(m_folder.registryPath()), (Slots{{"0", "ala"}}));
        ala->endInput();
        QVERIFY(ala->finishedWith(0));
    }

    // A list read fails once: the list keeps what it showed (it is never printed empty) and
    // follows the registry again with the next read.
    void failedListReadKeepsTheList_data()
    {
        QTest::addColumn<int>("at");
        for (int read = ListReadsFrom; read < ListReadsFrom + 3; ++read)
            QTest::addRow("read %d", read) << read;
    }

    void failedListReadKeepsTheList()
    {
        QFETCH(int, at);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CZATOWIK_KILL_AT_STEP_LIB));
        env.insert(QStringLiteral("CZATOWIK_FAIL_READ_AT"), QString::number(at));
        const auto lists = [](Peer &peer) {
            QStringList shown = peer.errors().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            shown.removeIf([](const QString &line) { return !line.startsWith(QStringLiteral("Użytkownicy:")); });
            return shown;
        };
        Peer ala({QStringLiteral("--users"), m_folder.chatDir(), QStringLiteral("ala")}, env);
        QTRY_COMPARE_WITH_TIMEOUT(lists(ala), QStringList{"Użytkownicy: ala"}, JoinTimeoutMs);
        // Past the moment the registry's stamp is trusted, and a list read more.
        QTest::qWait(SettleMs + UsersPeriodMs + 500);
        QCOMPARE(lists(ala), QStringList{"Użytkownicy: ala"});
        auto ola = joinedPeer(m_folder.chatDir(), QStringLiteral("ola"));
        QTRY_COMPARE_WITH_TIMEOUT(lists(ala).last(), QStringLiteral("Użytkownicy: ala, ola"), TakeBackMs);
        ola->endInput();
        QVERIFY(ola->finishedWith(0));
        QTRY_COMPARE_WITH_TIMEOUT(
            lists(ala), (QStringList{"Użytkownicy: ala", "Użytkownicy: ala, ola", "Użytkownicy: ala"}), TakeBackMs);
        ala.endInput();
        QVERIFY(ala.finishedWith(0));
    }

    // Another program holds the registry (read access is enough) and never lets go: the joining
    // peer says once what it waits for, ends at once on a signal, or gives up after its bound,
    // and leaves the folder as it was.
    void joinWaitingForALockEnds_data()
    {
        QTest::addColumn<int>("signalNumber"); // 0: none, it gives up
        QTest::addColumn<bool>("onView");      // through a FUSE view of the folder, as on sshfs
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("no signal") << 0 << false;
        QTest::newRow("SIGTERM, FUSE view") << int(SIGTERM) << true;
        QTest::newRow("no signal, FUSE view") << 0 << true;
    }

    void joinWaitingForALockEnds()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, onView);
        std::optional<ShareViews> views;
        if (onView) {
            views.emplace(1);
            SHARE_VIEWS_OR_SKIP(*views);
        }
        const QString served = onView ? views->back() : m_folder.chatDir();
        const QString dir = onView ? views->dir(0) : m_folder.chatDir();
        const QString registry = dir + QStringLiteral("/Set.usr");
        const QByteArray bytes = "[Users]\r\n0=obcy\r\n";
        QVERIFY(writeFileBytes(served + QStringLiteral("/Set.usr"), bytes));
        const LockHolder held(served + QStringLiteral("/Set.usr"), F_RDLCK);
        QVERIFY(held.holds());

        // Given up on sooner than a join's 90 s, to keep the run short.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!signalNumber)
            env.insert(QStringLiteral("CZATOWIK_JOIN_WAIT_MS"), QStringLiteral("8000"));
        Peer ala({dir, QStringLiteral("ala")}, env);
        const QString waiting =
            QStringLiteral("Czekam na plik %1: inny program trzyma go zablokowany.\n").arg(registry);
        QTRY_COMPARE_WITH_TIMEOUT(ala.errors(), waiting, JoinTimeoutMs);
        if (signalNumber) {
            QElapsedTimer ending;
            ending.start();
            ala.signal(signalNumber);
            QVERIFY(ala.finishedWith(0));
            QVERIFY2(ending.elapsed() < chat::ChatRoom::LeaveDeadlineMs + LoadMarginMs,
                     qPrintable(QString::number(ending.elapsed())));
            QCOMPARE(ala.errors(), waiting);
        } else {
            QVERIFY(ala.process().waitForFinished(60000));
            QCOMPARE(ala.process().exitCode(), 1);
            QCOMPARE(ala.errors(),
                     waiting
                         + QStringLiteral("Plik %1 jest zablokowany przez inny program od 8 s: rezygnuję.\n")
                               .arg(registry));
        }
        QCOMPARE(fileBytes(served + QStringLiteral("/Set.usr")), bytes);
        QCOMPARE(QDir(served).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"Set.usr"});
    }

    // A registry at or past the bound that copies read: a join that would take it past is
    // refused before any byte changes, saying why, and so is any join into one already past.
    void registryAtItsBound_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("error"); // %1 the path, %2 the size
        QTest::newRow("the note would take it past")
            << 1048566 << QStringLiteral("Plik %1 urósłby ponad 1048576 bajtów (do %2): nie zapisuję do niego.\n");
        QTest::newRow("already past")
            << 1048600
            << QStringLiteral("Plik %1 jest za duży (1048600 bajtów, najwyżej 1048576): nie zapisuję do niego.\n");
    }

    void registryAtItsBound()
    {
        QFETCH(int, size);
        QFETCH(QString, error);
        QByteArray bytes = "[Users]\r\n0=obcy\r\n[Inne]\r\n";
        bytes += "p=" + QByteArray(size - bytes.size() - 4, 'x') + "\r\n";
        const QString registry = m_folder.registryPath();
        QVERIFY(writeFileBytes(registry, bytes));

        // What the join would add: its note, then its slot.
        const posix::FileHandle file = posix::openFile(posix::nativePath(registry), O_RDONLY);
        const QString note = liveness::Note{QStringLiteral("ala"), liveness::fileOf(file.fd()),
                                            liveness::holderHere(m_folder.chatDir()), 0}
                                 .text();
        const qsizetype grown = size + QByteArray("[Live]\r\n1=\r\n").size() + note.size();
        Peer ala({m_folder.chatDir(), QStringLiteral("ala")});
        ala.endInput();
        QVERIFY(ala.finishedWith(1));
        QCOMPARE(ala.errors(),
                 error.contains(QStringLiteral("%2")) ? error.arg(registry).arg(grown) : error.arg(registry));
        QVERIFY(fileBytes(registry) == bytes);
        QVERIFY(!QFile::exists(m_folder.logPath()));
    }
};

CZATOWIK_TEST_GUILESS_MAIN(RegistryFaultsTest)
#include "tst_registryfaults.moc"
