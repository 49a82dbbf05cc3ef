// Copies on two machines sharing one folder, each machine with its own caches of the folder's
// attributes, names and data: terminal peers on two views of one folder, or on real NFS and SMB
// mounts where the environment names them (see ShareViews).
#include "chat/ChatRoom.h"
#include "chat/ChatSession.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "store/IniFile.h"
#include "store/SlotLiveness.h"
#include "tests/support/Bounds.h"
#include "tests/support/ChatFolder.h"
#include "tests/support/CliPeer.h"
#include "tests/support/Files.h"
#include "tests/support/ShareViews.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QFile>
#include <QSet>
#include <QTemporaryFile>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <vector>

namespace {

// One poll period plus a margin for a loaded machine.
constexpr int DeliveryMs = chat::ChatRoom::LogPollMs + LoadMarginMs;
// One user-list period of the terminal peer plus a margin.
constexpr int UsersListMs = chat::ChatRoom::UsersPollMs + LoadMarginMs;
// Joins at once queue for the registry's lock; on an emulated machine's share each takes seconds.
constexpr int JoinStormMs = 90000;

} // namespace

class TwoMachinesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ShareViews> m_views;
    mutable QElapsedTimer m_usersAsked;

    // The registry as the server holds it: the back folder is not cached by either view.
    QStringList users() const
    {
        if (m_views->isReal())
            return usersUnlocked();
        chat::ChatSession server;
        try {
            return server.acceptDirectory(m_views->back()) ? server.users() : QStringList();
        } catch (const std::exception &e) {
            // A registry locked past the bound is a finding to report, not a crash of the whole run.
            qWarning("the registry could not be read: %s", e.what());
            return QStringList();
        }
    }

    // On a real share the server maps its clients' locks onto this very file: a lock taken here
    // would be one more party to every wait of the copies, and none of theirs. So the file is read
    // as it stands (twice alike), and a slot's byte is only asked about, never taken. As a copy
    // lists them: a slot whose note matches it and whose byte nobody holds has ended.
    QStringList usersUnlocked() const
    {
        if (const qint64 since = m_usersAsked.isValid() ? m_usersAsked.elapsed() : 250; since < 250)
            QThread::msleep(250 - since);
        m_usersAsked.start();
        const QString path = m_views->back() + QStringLiteral("/Set.usr");
        QByteArray bytes = fileBytes(path);
        for (QByteArray again = fileBytes(path); again != bytes; again = fileBytes(path))
            bytes = again;
        // Read by the program's own reader, from a copy on this machine, where its lock meets none.
        QTemporaryFile copy;
        if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
            return {};
        const store::IniFile local(copy.fileName());
        const store::IniSection notes = local.ReadSection(store::liveness::section());
        const store::IniSection section = local.ReadSection(chat::ChatSession::usersSection());
        QMap<int, QString> users;
        for (const auto &[key, nick] : section.entries()) {
            bool ok = false;
            const int slot = key.toInt(&ok);
            if (ok && !users.contains(slot))
                users.insert(slot, nick);
        }
        // Samba keeps its clients' locks in a table of its own, which is what they meet; the file's
        // own locks were seen missing there while clients held theirs.
        const bool smb = ShareViews::kind() == QLatin1String("smb");
        const QSet<qint64> smbHeld = smb ? smbLockedBytes() : QSet<qint64>();
        QFile file(path);
        const bool open = smb || file.open(QIODevice::ReadOnly);
        QStringList present;
        for (auto it = users.cbegin(); it != users.cend(); ++it) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = store::liveness::byteOf(it.key());
            lock.l_len = 1;
            const bool held = smb ? smbHeld.contains(lock.l_start)
                                  : !open || ::fcntl(file.handle(), F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
            if (held
                || store::liveness::Note::parse(notes.value(QString::number(it.key()), QString())).nick != it.value())
                present.append(it.value());
        }
        return present;
    }

    // The registry's single bytes that Samba's clients hold locked, as smbstatus lists them.
    static QSet<qint64> smbLockedBytes()
    {
        QProcess status;
        status.start(QStringLiteral("smbstatus"), {QStringLiteral("-B")});
        status.waitForFinished(10000);
        QSet<qint64> held;
        for (const QByteArray &line : status.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // PID DEV:INODE R/W START SIZE SHAREPATH NAME
            if (fields.size() >= 7 && fields.last() == "Set.usr" && fields.at(4) == "1")
                held.insert(fields.at(3).toLongLong());
        }
        return held;
    }

    std::unique_ptr<Peer> joined(int view, const QString &nick, const QStringList &options = {})
    {
        auto peer =
            startListed(QStringList{m_views->dir(view), nick} + options, [&] { return users().contains(nick); });
        if (!users().contains(nick)) {
            QStringList held;
            if (ShareViews::kind() == QLatin1String("smb"))
                for (const qint64 byte : smbLockedBytes())
                    held.append(QString::number(byte));
            qWarning("%s did not join: %s; the server's registry: %s; slot bytes locked: %s", qPrintable(nick),
                     qPrintable(peer->errors()), fileBytes(m_views->back() + QStringLiteral("/Set.usr")).constData(),
                     qPrintable(held.join(QLatin1Char(' '))));
        }
        return peer;
    }

    // Median and worst of the delivery times measured, for the log of a run on a real share.
    static void reportTimes(const char *what, QList<qint64> times)
    {
        if (times.isEmpty())
            return;
        std::sort(times.begin(), times.end());
        qInfo("%s: median %lld ms, worst %lld ms over %lld lines (%s)", what, times.at(times.size() / 2), times.last(),
              qlonglong(times.size()),
              qPrintable(ShareViews::kind().isEmpty() ? QStringLiteral("stand-in") : ShareViews::kind()));
    }

    // Waits for `line` from the peer; the time it took, or -1.
    static qint64 arrival(Peer &peer, const QString &line, int timeoutMs = DeliveryMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!peer.lines().contains(line)) {
            if (timer.elapsed() > timeoutMs)
                return -1;
            QTest::qWait(10);
        }
        return timer.elapsed();
    }

    // Copies that must keep out of each other's way each need a machine of their own: copies on
    // one view of the stand-in are not kept apart by its locks.
    void useMachines(int count)
    {
        m_views.reset();
        m_views = std::make_unique<ShareViews>(count);
    }

    QStringList logLines() const { return loggedLines(m_views->back() + QStringLiteral("/Cache.ch")); }

private slots:
    void init()
    {
        m_views = std::make_unique<ShareViews>();
        SHARE_VIEWS_OR_SKIP(*m_views);
        QVERIFY2(QFile::exists(cliPath()), qPrintable(cliPath()));
    }

    void cleanup() { m_views.reset(); }

    void joinsFromTenMachinesAtOnce()
    {
        useMachines(10);
        SHARE_VIEWS_OR_SKIP(*m_views);
        std::vector<std::unique_ptr<Peer>> peers;
        QSet<QString> expected;
        for (int i = 0; i < 10; ++i) {
            const QString nick = QStringLiteral("u%1").arg(i);
            expected.insert(nick);
            peers.push_back(std::make_unique<Peer>(QStringList{m_views->dir(i), nick}));
        }
        const auto registered = [this] {
            const QStringList list = users();
            return QSet<QString>(list.cbegin(), list.cend());
        };
        // A deadline in real time: each look at the registry takes a quarter of a second or more,
        // which QTRY's count of its own waits leaves out.
        if (!QTest::qWaitFor([&] { return registered() == expected; }, JoinStormMs)) {
            for (auto &peer : peers)
                qWarning("%s", qPrintable(peer->errors()));
            qWarning("registry: %s", fileBytes(m_views->back() + QStringLiteral("/Set.usr")).constData());
        }
        QCOMPARE(registered(), expected);
        QCOMPARE(users().size(), 10); // one slot each
        for (auto &peer : peers)
            QVERIFY2(peer->running(), qPrintable(peer->errors()));
    }

    void nickRacedFromFourMachines()
    {
        useMachines(4);
        SHARE_VIEWS_OR_SKIP(*m_views);
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 4; ++i)
            peers.push_back(std::make_unique<Peer>(QStringList{m_views->dir(i), QStringLiteral("ala")}));
        const auto ended = [&] {
            return std::count_if(peers.cbegin(), peers.cend(), [](const auto &peer) { return !peer->running(); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(ended(), 3, JoinStormMs);
        int refused = 0;
        for (auto &peer : peers) {
            if (!peer->running())
                refused += peer->process().exitCode() == 3 ? 1 : 100;
        }
        QCOMPARE(refused, 3);
        // Read past the copies' locks: the winner's join may still be writing its slot.
        QTRY_COMPARE_WITH_TIMEOUT(users(), QStringList{QStringLiteral("ala")}, UsersListMs);
    }

    void deliveryBetweenMachines()
    {
        useMachines(3);
        SHARE_VIEWS_OR_SKIP(*m_views);
        auto ala = joined(0, QStringLiteral("ala"));
        auto ola = joined(1, QStringLiteral("ola"));
        auto ela = joined(2, QStringLiteral("ela"));
        QStringList sent;
        QList<qint64> times; // from the other machine only
        const auto exchange = [&](const QString &tag) {
            for (int i = 0; i < 3; ++i) {
                const QString fromAla = QStringLiteral("%1 ala %2").arg(tag).arg(i);
                ala->send(fromAla);
                sent.append(QStringLiteral("ala: ") + fromAla);
                times.append(arrival(*ola, sent.last()));
                QVERIFY2(times.last() >= 0, qPrintable(sent.last()));
                QVERIFY2(arrival(*ela, sent.last()) >= 0, qPrintable(sent.last()));
                const QString fromOla = QStringLiteral("%1 ola %2").arg(tag).arg(i);
                ola->send(fromOla);
                sent.append(QStringLiteral("ola: ") + fromOla);
                times.append(arrival(*ala, sent.last()));
                QVERIFY2(times.last() >= 0, qPrintable(sent.last()));
            }
        };
        exchange(QStringLiteral("active"));
        if (QTest::currentTestFailed())
            return;
        // Idle for longer than either view keeps what it knows of the folder.
        QTest::qWait((ShareViews::CacheSeconds + 3) * 1000);
        exchange(QStringLiteral("after idling"));
        if (QTest::currentTestFailed())
            return;
        reportTimes("delivery between machines", times);
        QTest::qWait(1500);
        QCOMPARE(logLines(), sent);
        QCOMPARE(ala->lines(), sent);
        QCOMPARE(ola->lines(), sent);
        QCOMPARE(ela->lines(), sent);
        QCOMPARE(ala->errors() + ola->errors() + ela->errors(), QString());
    }

    // A window on the other machine joins a long conversation from its end: the lines before
    // the end fill in through that machine's cache, and every line, those said meanwhile on
    // the first machine too, arrives once and in order.
    void longConversationFromItsEnd()
    {
        useMachines(2);
        SHARE_VIEWS_OR_SKIP(*m_views);
        QStringList all;
        QByteArray bytes = store::ChatLog::banner();
        for (int i = 0; bytes.size() < 3 * store::LogReader::MaxChunkBytes; ++i) {
            all << QStringLiteral("ela: wiersz %1 %2").arg(i).arg(QString(i % 90, QChar(0x17C)));
            bytes += store::cp1250::encode(all.last()) + "\r\n";
        }
        QVERIFY(writeFileBytes(m_views->dir(0) + QStringLiteral("/Cache.ch"), bytes));
        auto ala = joined(0, QStringLiteral("ala"));

        chat::ChatRoom ola;
        ola.setEndFirst(true);
        QCOMPARE(ola.join(m_views->dir(1), QStringLiteral("ola")), chat::ChatRoom::Refusal::None);
        QStringList later;
        QStringList earlier;
        connect(&ola, &chat::ChatRoom::linesArrived, this, [&](const chat::ChatLines &lines) {
            if (later.isEmpty())
                ala->send(QStringLiteral("w trakcie"));
            later += chat::rawTexts(lines);
        });
        connect(&ola, &chat::ChatRoom::earlierLinesArrived, this,
                [&](const chat::ChatLines &lines) { earlier += chat::rawTexts(lines); });
        ola.start();
        all << QStringLiteral("ala: w trakcie");
        QTRY_VERIFY_WITH_TIMEOUT(!ola.fillingEarlier() && later.endsWith(all.last()), DeliveryMs + 30000);
        QVERIFY(!earlier.isEmpty());
        QCOMPARE(earlier + later, all);
        ola.leave();
        QCOMPARE(ala->errors(), QString());
    }

    void lastToLeaveAndStartingAnew_data()
    {
        QTest::addColumn<int>("lastView");
        QTest::addColumn<int>("nextView");
        QTest::newRow("last on the first view, next on the other") << 0 << 1;
        QTest::newRow("last on the second view, next on the other") << 1 << 0;
        QTest::newRow("last and next on one view") << 1 << 1;
    }

    void lastToLeaveAndStartingAnew()
    {
        QFETCH(int, lastView);
        QFETCH(int, nextView);
        {
            auto first = joined(1 - lastView, QStringLiteral("ala"));
            auto last = joined(lastView, QStringLiteral("ola"));
            first->send(QStringLiteral("stara rozmowa"));
            QVERIFY(arrival(*last, QStringLiteral("ala: stara rozmowa")) >= 0);
            first->endInput();
            QVERIFY(first->finishedWith(0));
            QTRY_COMPARE_WITH_TIMEOUT(users(), QStringList{QStringLiteral("ola")}, DeliveryMs);
            last->endInput();
            QVERIFY(last->finishedWith(0));
        }
        // A file deleted while still open lives on under a hidden name until its last close reaches
        // the server, a moment after the copy ended.
        QTRY_COMPARE_WITH_TIMEOUT(m_views->leftovers(), QStringList(), 5000);

        auto next = joined(nextView, QStringLiteral("ela"));
        QVERIFY2(next->running(), qPrintable(next->errors()));
        QCOMPARE(users(), QStringList{QStringLiteral("ela")});
        QCOMPARE(fileBytes(m_views->back() + QStringLiteral("/Cache.ch")), store::ChatLog::banner());
        auto other = joined(1 - nextView, QStringLiteral("iza"));
        next->send(QStringLiteral("nowa rozmowa"));
        QVERIFY(arrival(*other, QStringLiteral("ela: nowa rozmowa")) >= 0);
        // Its own line reaches the sender with its next poll, which may come after the other's.
        QTRY_COMPARE_WITH_TIMEOUT(next->lines(), QStringList{QStringLiteral("ela: nowa rozmowa")}, DeliveryMs);
        QCOMPARE(other->lines(), QStringList{QStringLiteral("ela: nowa rozmowa")});
        QCOMPARE(next->errors() + other->errors(), QString());
    }

    void logMadeAnewFromTheOtherView_data()
    {
        QTest::addColumn<int>("newLines"); // lines in the new log; the old one held three
        QTest::newRow("shorter") << 1;
        QTest::newRow("longer") << 6;
    }

    void logMadeAnewFromTheOtherView()
    {
        QFETCH(int, newLines);
        auto ala = joined(0, QStringLiteral("ala"));
        QStringList old;
        for (int i = 0; i < 3; ++i) {
            old.append(QStringLiteral("ala: stara %1").arg(i));
            ala->send(old.last().mid(5));
        }
        QVERIFY(arrival(*ala, old.last()) >= 0);
        const QString log = m_views->dir(1) + QStringLiteral("/Cache.ch");
        QCOMPARE(fileBytes(log).count('\n'), 4 + 3); // the other view has seen and cached it

        QByteArray fresh = store::ChatLog::banner();
        QStringList expected = old;
        for (int i = 0; i < newLines; ++i) {
            expected.append(QStringLiteral("obcy: nowa linia %1").arg(i));
            fresh += store::cp1250::encode(expected.last()) + "\r\n";
        }
        QVERIFY(QFile::remove(log));
        QVERIFY(writeFileBytes(log, fresh));
        QTRY_COMPARE_WITH_TIMEOUT(ala->lines(), expected, DeliveryMs);
        QTest::qWait(2500);
        QCOMPARE(ala->lines(), expected);
        QCOMPARE(ala->errors(), QString());
    }

    void killedCopyRejoins_data()
    {
        QTest::addColumn<int>("againView"); // the killed copy was on view 1
        QTest::newRow("from another machine") << 2;
        QTest::newRow("from the machine it died on") << 1;
    }

    // A copy killed on one machine: the same nick rejoins at once, there or on another, and lists
    // on a third drop the dead copy within one list period.
    void killedCopyRejoins()
    {
        QFETCH(int, againView);
        useMachines(3);
        SHARE_VIEWS_OR_SKIP(*m_views);
        auto ola = joined(0, QStringLiteral("ola"), {QStringLiteral("--users")});
        auto duch = joined(1, QStringLiteral("duch"));
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().endsWith(QStringLiteral("Użytkownicy: ola, duch\n")), UsersListMs);

        duch->process().kill();
        QVERIFY(duch->process().waitForFinished(PeerJoinTimeoutMs));
        QElapsedTimer sinceKill;
        sinceKill.start();
        QTRY_COMPARE_WITH_TIMEOUT(users(), QStringList{QStringLiteral("ola")}, DeliveryMs);
        qInfo("the killed copy counted as gone after %lld ms", sinceKill.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().endsWith(QStringLiteral("Użytkownicy: ola\n")), UsersListMs);

        auto again = joined(againView, QStringLiteral("duch"));
        QVERIFY2(again->running(), qPrintable(again->errors()));
        QCOMPARE(users(), (QStringList{QStringLiteral("ola"), QStringLiteral("duch")}));
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().endsWith(QStringLiteral("Użytkownicy: ola, duch\n")), UsersListMs);
        again->send(QStringLiteral("wróciłem"));
        QVERIFY(arrival(*ola, QStringLiteral("duch: wróciłem")) >= 0);
    }

    // Live copies on their machines, each reading the list again and again, are never taken for
    // dead by copies joining and leaving on a third machine meanwhile.
    void liveCopiesAreNeverReclaimed()
    {
        useMachines(3);
        SHARE_VIEWS_OR_SKIP(*m_views);
        auto ala = joined(0, QStringLiteral("ala"), {QStringLiteral("--users")});
        auto ola = joined(1, QStringLiteral("ola"), {QStringLiteral("--users")});
        const QStringList both{QStringLiteral("ala"), QStringLiteral("ola")};
        const QString bothListed = QStringLiteral("Użytkownicy: ala, ola");
        for (Peer *peer : {ala.get(), ola.get()})
            QTRY_VERIFY_WITH_TIMEOUT(peer->errors().endsWith(bothListed + QLatin1Char('\n')), UsersListMs);
        const qsizetype alaListed = ala->errors().size();
        const qsizetype olaListed = ola->errors().size();
        QElapsedTimer timer;
        timer.start();
        for (int round = 0; timer.elapsed() < 10000; ++round) {
            auto visitor = joined(2, QStringLiteral("gość%1").arg(round));
            QVERIFY2(visitor->running(), qPrintable(visitor->errors()));
            QCOMPARE(users(), both + QStringList{QStringLiteral("gość%1").arg(round)});
            visitor->endInput();
            QVERIFY(visitor->finishedWith(0));
            QCOMPARE(users(), both);
            QTest::qWait(1500);
        }
        // Nobody took their nicks meanwhile, and their lists never lost either of them.
        Peer impostor({m_views->dir(2), QStringLiteral("ala")});
        QVERIFY(impostor.finishedWith(3));
        for (const auto &[peer, listed] : {std::pair{ala.get(), alaListed}, std::pair{ola.get(), olaListed}}) {
            QVERIFY(peer->running());
            for (const QString &list : peer->errors().mid(listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                QVERIFY2(list.startsWith(bothListed), qPrintable(peer->errors()));
        }
    }

    void lastLiveCopyRemovesBothFilesPastGhosts_data()
    {
        QTest::addColumn<int>("lastView");
        QTest::newRow("last on view 0") << 0;
        QTest::newRow("last on view 1") << 1;
    }

    // Copies killed on the other machines never keep the last live copy from cleaning up.
    void lastLiveCopyRemovesBothFilesPastGhosts()
    {
        QFETCH(int, lastView);
        useMachines(3);
        SHARE_VIEWS_OR_SKIP(*m_views);
        auto last = joined(lastView, QStringLiteral("ola"));
        std::vector<std::unique_ptr<Peer>> ghosts;
        for (const int view : {1 - lastView, 2})
            ghosts.push_back(joined(view, QStringLiteral("duch%1").arg(view)));
        last->send(QStringLiteral("rozmowa"));
        for (auto &ghost : ghosts) {
            QVERIFY(arrival(*ghost, QStringLiteral("ola: rozmowa")) >= 0);
            ghost->process().kill();
            QVERIFY(ghost->process().waitForFinished(PeerJoinTimeoutMs));
        }
        last->endInput();
        QVERIFY(last->finishedWith(0));
        // A file deleted while still open lives on under a hidden name until its last close reaches
        // the server, a moment after the copy ended.
        QTRY_COMPARE_WITH_TIMEOUT(m_views->leftovers(), QStringList(), 5000);
    }

    // A dozen copies on the machines send bursts at once while some of them are killed: every send
    // of a live copy lands exactly once and whole, none fails because another copy held the log
    // at that moment, and a killed copy's lines are whole or absent.
    void burstUnderContention()
    {
        constexpr int Copies = 12;
        constexpr int Rounds = 4;
        constexpr int LinesPerRound = 4;
        const QList<int> killedInRound{1, 6, 11, -1}; // the copy killed after each round
        useMachines(Copies);
        SHARE_VIEWS_OR_SKIP(*m_views);
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < Copies; ++i)
            peers.push_back(std::make_unique<Peer>(QStringList{m_views->dir(i), QStringLiteral("u%1").arg(i)}));
        QTRY_COMPARE_WITH_TIMEOUT(users().size(), Copies, 60000);
        // What the joins said (a join that waits a few seconds for the registry says so) is not
        // what this test is about; the sends below must add nothing to it.
        std::vector<QString> joinNotices;
        for (auto &peer : peers)
            joinNotices.push_back(peer->errors());

        QStringList expected; // from copies that stay
        QSet<QString> mayLand;
        QElapsedTimer timer;
        timer.start();
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < Copies; ++i) {
                if (!peers[i]->running())
                    continue;
                for (int n = 0; n < LinesPerRound; ++n) {
                    const QString text = QStringLiteral("u%1 r%2 n%3").arg(i).arg(round).arg(n);
                    peers[i]->send(text);
                    const QString line = QStringLiteral("u%1: ").arg(i) + text;
                    mayLand.insert(line);
                    if (!killedInRound.contains(i))
                        expected.append(line);
                }
            }
            QTest::qWait(200);
            if (const int victim = killedInRound.at(round); victim >= 0) {
                peers[victim]->process().kill();
                QVERIFY(peers[victim]->process().waitForFinished(PeerJoinTimeoutMs));
            }
        }
        const auto landed = [&] {
            const QStringList log = logLines();
            return std::all_of(expected.cbegin(), expected.cend(), [&](const QString &l) { return log.contains(l); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(landed(), 120000);
        qInfo("burst of %lld lines from %d copies landed in %lld ms", qlonglong(expected.size()), Copies,
              timer.elapsed());
        const QStringList log = logLines();
        QCOMPARE(QSet<QString>(log.cbegin(), log.cend()).size(), log.size()); // none doubled
        for (const QString &line : log)
            QVERIFY2(mayLand.contains(line), qPrintable(line)); // none torn or glued
        for (int i = 0; i < Copies; ++i) {
            if (killedInRound.contains(i))
                continue;
            QVERIFY2(peers[i]->running(), qPrintable(peers[i]->errors()));
            QCOMPARE(peers[i]->errors(), joinNotices[size_t(i)]);
            QTRY_COMPARE_WITH_TIMEOUT(peers[i]->lines().size(), log.size(), DeliveryMs);
            QCOMPARE(peers[i]->lines(), log);
        }
    }

    // A spell of crash and churn: copies killed every couple of seconds and new ones joining
    // throughout, each sending a few lines ahead of what came back. Every
    // line that came back to its sender is in the log exactly once, whole, and in every live copy's
    // output; every live copy is listed; no byte of either file is NUL; nothing is left after the
    // last leave. Copy 0 is never killed, so the log lives throughout.
    void churnAcrossMachines()
    {
        constexpr int Copies = 12;
        constexpr int InFlight = 4;
        const qint64 spellMs = m_views->isReal() ? 60000 : 15000;
        useMachines(Copies);
        SHARE_VIEWS_OR_SKIP(*m_views);
        struct Copy {
            std::unique_ptr<Peer> peer;
            QString nick;
            QStringList sent;
            QElapsedTimer sinceSent;
        };
        std::vector<Copy> live(Copies);
        std::vector<Copy> killed;
        int started = 0;
        const auto start = [&](int view) {
            Copy copy;
            copy.nick = QStringLiteral("p%1").arg(started++);
            copy.peer = std::make_unique<Peer>(QStringList{m_views->dir(view), copy.nick});
            return copy;
        };
        for (int i = 0; i < Copies; ++i)
            live[size_t(i)] = start(i);

        QRandomGenerator random(29);
        QElapsedTimer clock;
        clock.start();
        qint64 nextKill = 2000;
        int sends = 0;
        while (clock.elapsed() < spellMs) {
            for (Copy &copy : live) {
                // A few lines ahead of what came back, so that the log's lock is always sought.
                const bool answered = copy.sent.size() < InFlight
                                      || copy.peer->lines().contains(copy.sent.at(copy.sent.size() - InFlight));
                if (!answered && copy.sinceSent.elapsed() < 3000)
                    continue;
                const QString text = QStringLiteral("m%1-%2").arg(sends++).arg(QString(20, QLatin1Char('x')));
                copy.peer->send(text);
                copy.sent.append(copy.nick + QStringLiteral(": ") + text);
                copy.sinceSent.start();
            }
            QTest::qWait(100);
            if (clock.elapsed() < nextKill)
                continue;
            const int victim = 1 + int(random.bounded(Copies - 1));
            Copy &copy = live[size_t(victim)];
            copy.peer->process().kill();
            QVERIFY(copy.peer->process().waitForFinished(PeerJoinTimeoutMs));
            copy.peer->lines(); // what it printed before it died
            killed.push_back(std::move(copy));
            live[size_t(victim)] = start(victim);
            nextKill = clock.elapsed() + 1500 + random.bounded(1000);
        }

        // A join that waited for the registry past its bound and said so never got in: it shows
        // nothing and is not listed. Seen on SMB under emulation once in about five runs, a single
        // join shut out for 90 s while others joined around it; not yet understood, so such a copy
        // is told apart and named, not taken for a live one.
        const auto gaveUp = [](Copy &copy) {
            return !copy.peer->running() && copy.peer->lines().isEmpty()
                   && copy.peer->errors().contains(QStringLiteral(" jest zablokowany przez inny program od "));
        };
        // The live copies' last lines come back too (or their copies say why not); then every copy
        // shows the whole log.
        const auto settled = [&] {
            const QStringList log = logLines();
            return std::all_of(live.begin(), live.end(), [&](Copy &copy) {
                return gaveUp(copy)
                    || ((copy.sent.isEmpty() || log.contains(copy.sent.last()) || !copy.peer->errors().isEmpty())
                        && copy.peer->lines().size() >= log.size());
            });
        };
        if (!QTest::qWaitFor(settled, 120000)) {
            // Which copies are behind, and how: a send that never came back, or a view short of the log.
            const QStringList log = logLines();
            for (Copy &copy : live) {
                const bool sentIn = copy.sent.isEmpty() || log.contains(copy.sent.last());
                if (!sentIn || copy.peer->lines().size() < log.size())
                    qWarning("%s (%s): last sent %s, %lld of %lld lines shown; said: %s", qPrintable(copy.nick),
                             copy.peer->running() ? "running" : "ended",
                             sentIn ? "is in the log" : qPrintable(copy.sent.last()),
                             qlonglong(copy.peer->lines().size()), qlonglong(log.size()),
                             qPrintable(copy.peer->errors()));
            }
            QVERIFY(settled());
        }
        for (auto copy = live.begin(); copy != live.end();) {
            if (!gaveUp(*copy)) {
                ++copy;
                continue;
            }
            qWarning("%s never got in: %s", qPrintable(copy->nick), qPrintable(copy->peer->errors()));
            killed.push_back(std::move(*copy));
            copy = live.erase(copy);
        }
        // Every line that came back to its sender; and every line sent, to tell a torn one.
        QStringList completed;
        QSet<QString> mayLand;
        for (const std::vector<Copy> *copies : {&killed, &live}) {
            for (const Copy &copy : *copies) {
                const QStringList &seen = copy.peer->lines();
                for (const QString &line : copy.sent) {
                    mayLand.insert(line);
                    if (seen.contains(line))
                        completed.append(line);
                }
            }
        }
        const QStringList log = logLines();
        qInfo("churn: %lld of %d sends came back, %zu copies killed, %lld lines in the log (%s)",
              qlonglong(completed.size()), sends, killed.size(), qlonglong(log.size()),
              qPrintable(ShareViews::kind().isEmpty() ? QStringLiteral("stand-in") : ShareViews::kind()));
        for (const char *name : {"/Cache.ch", "/Set.usr"}) {
            const QByteArray bytes = fileBytes(m_views->back() + QLatin1String(name));
            if (const qsizetype first = bytes.indexOf('\0'); first >= 0) {
                // Where the zeros stand, what surrounds them, and which lines that came back the
                // file lacks: what tells a hole that a write never filled from a write put in the
                // wrong place.
                const qsizetype last = bytes.lastIndexOf('\0');
                qWarning("%s: %lld zero bytes between offsets %lld and %lld of %lld; around them: %s", name,
                         qlonglong(bytes.count('\0')), qlonglong(first), qlonglong(last), qlonglong(bytes.size()),
                         bytes.mid(std::max<qsizetype>(0, first - 200), last - first + 400).toPercentEncoding(" :-\r\n").constData());
                for (const QString &line : completed)
                    if (!log.contains(line))
                        qWarning("came back but is not in the log: %s", qPrintable(line));
            }
            QVERIFY2(!bytes.contains('\0'), name);
        }
        for (const QString &line : log)
            QVERIFY2(mayLand.contains(line), qPrintable(line)); // none torn or glued
        for (const QString &line : completed)
            QVERIFY2(log.count(line) == 1, qPrintable(QStringLiteral("%1 times: %2").arg(log.count(line)).arg(line)));
        QStringList nicks;
        for (Copy &copy : live) {
            QVERIFY2(copy.peer->running(), qPrintable(copy.nick + QStringLiteral(": ") + copy.peer->errors()));
            QCOMPARE(copy.peer->lines(), log);
            if (copy.peer->errors().isEmpty())
                for (const QString &line : copy.sent)
                    QVERIFY2(log.contains(line), qPrintable(QStringLiteral("lost without a word: ") + line));
            nicks.append(copy.nick);
        }
        nicks.sort();
        const auto listed = [&] {
            QStringList present = users();
            present.sort();
            return present;
        };
        // A live copy missing from the registry puts its entry back at its own next list; under churn
        // on an emulated server that list may wait on the registry's lock for a few periods.
        if (!QTest::qWaitFor([&] { return listed() == nicks; }, 3 * UsersListMs)) {
            const QStringList present = listed();
            for (Copy &copy : live)
                if (!present.contains(copy.nick))
                    qWarning("%s is live but not listed; it said: %s", qPrintable(copy.nick),
                             qPrintable(copy.peer->errors()));
            qWarning("the server's registry: %s", fileBytes(m_views->back() + QStringLiteral("/Set.usr")).constData());
        }
        QCOMPARE(listed(), nicks);
        for (Copy &copy : live)
            copy.peer->endInput();
        for (Copy &copy : live)
            QVERIFY2(copy.peer->finishedWith(0), qPrintable(copy.nick + QStringLiteral(": ") + copy.peer->errors()));
        QTRY_COMPARE_WITH_TIMEOUT(m_views->leftovers(), QStringList(), 5000);
    }

    // The server restarted mid-chat (real shares only; the tier names the command): the copies
    // carry on, keep their slots, and no line is lost or doubled.
    void serverRestartedMidChat()
    {
        const QString restart = qEnvironmentVariable("CZATOWIK_SHARE_RESTART");
        if (!m_views->isReal() || restart.isEmpty())
            QSKIP("needs a real share and CZATOWIK_SHARE_RESTART, the command that restarts its server");
        auto ala = joined(0, QStringLiteral("ala"), {QStringLiteral("--users")});
        auto ola = joined(1, QStringLiteral("ola"), {QStringLiteral("--users")});
        auto ela = joined(0, QStringLiteral("ela"));
        ala->send(QStringLiteral("przed"));
        QVERIFY(arrival(*ola, QStringLiteral("ala: przed")) >= 0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), restart}), 0);
        qInfo("server restarted in %lld ms", timer.elapsed());
        ola->send(QStringLiteral("po"));
        ela->send(QStringLiteral("też po"));
        // Sent at once from two machines: either may get the log's lock first once the server is
        // back, but every copy shows the log's order.
        const QStringList after{QStringLiteral("ala: przed"), QStringLiteral("ela: też po"), QStringLiteral("ola: po")};
        const auto sorted = [](QStringList lines) {
            std::sort(lines.begin() + std::min<qsizetype>(1, lines.size()), lines.end());
            return lines;
        };
        QTRY_COMPARE_WITH_TIMEOUT(sorted(ala->lines()), after, 90000);
        qInfo("the chat went on %lld ms after the restart began", timer.elapsed());
        const QStringList log = logLines();
        QCOMPARE(sorted(log), after);
        QCOMPARE(ala->lines(), log);
        QTRY_COMPARE_WITH_TIMEOUT(ola->lines(), log, DeliveryMs);
        // The proof of life came back with the server, reclaimed or taken again by the time the
        // copies next list the users (a list read that was waiting on the server when it went
        // may need one more period): the slots are neither lost nor taken twice.
        QTRY_COMPARE_WITH_TIMEOUT(users(),
                                  (QStringList{QStringLiteral("ala"), QStringLiteral("ola"), QStringLiteral("ela")}),
                                  2 * UsersListMs);
        qInfo("the proofs of life were back %lld ms after the restart began", timer.elapsed());
        Peer impostor({m_views->dir(1), QStringLiteral("ala")});
        QVERIFY(impostor.finishedWith(3));
        for (Peer *peer : {ala.get(), ola.get(), ela.get()})
            QVERIFY(peer->running());
    }

    // Another program on the other machine saves the registry anew by rename, as an editor or
    // sed -i does: the copies on both machines take their slots back, and their nicks stay theirs.
    void registryReplacedFromTheOtherMachine()
    {
        if (!m_views->isReal())
            QSKIP("real shares only: a view of the stand-in knows a file by its name alone, so a file put in "
                  "its place through another view stays the same open file to it");
        if (ShareViews::kind() == QLatin1String("smb"))
            QSKIP("an SMB server refuses to put another file in the place of one that copies hold open, and the "
                  "Linux client then marks the registry for deletion instead (seen with Samba 4.17 and Linux 6.1)");
        auto ala = joined(0, QStringLiteral("ala"));
        auto ola = joined(1, QStringLiteral("ola"));
        const QStringList both{QStringLiteral("ala"), QStringLiteral("ola")};
        QCOMPARE(users(), both);
        const QString registry = m_views->dir(1) + QStringLiteral("/Set.usr");
        QProcess sed;
        sed.start(QStringLiteral("sed"), {QStringLiteral("-i"), QStringLiteral("s/^x//"), registry});
        QVERIFY(sed.waitForFinished(PeerJoinTimeoutMs));
        QCOMPARE(sed.exitCode(), 0);
        QElapsedTimer sinceReplaced;
        sinceReplaced.start();
        // The machine that did not replace it may go on seeing the old file under the name for as
        // long as it keeps what it knows of the folder.
        QTRY_COMPARE_WITH_TIMEOUT(users(), both, ShareViews::CacheSeconds * 1000 + UsersListMs + DeliveryMs);
        qInfo("the replaced registry was taken back after %lld ms", sinceReplaced.elapsed());
        QCOMPARE(ala->errors() + ola->errors(), QString());
        for (const auto &[view, nick] : {std::pair{1, "ala"}, std::pair{0, "ola"}}) {
            Peer impostor({m_views->dir(view), QString::fromLatin1(nick)});
            QVERIFY(impostor.finishedWith(3));
        }
        ala->send(QStringLiteral("po podmianie"));
        QVERIFY(arrival(*ola, QStringLiteral("ala: po podmianie")) >= 0);
        for (Peer *peer : {ola.get(), ala.get()}) {
            peer->endInput();
            QVERIFY(peer->finishedWith(0));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_views->leftovers(), QStringList(), 5000);
    }

    // A machine that vanishes without leaving (cut off from the network): its copy holds its slot
    // until the server gives up on that machine (an NFSv4 lease, an SMB session), and then counts
    // as gone for everyone; its nick is free again and the chat goes on. Real shares only: the
    // tier names a mount made by a machine of its own and the command that cuts it off.
    void vanishedMachineCountsGone()
    {
        const QString isolated = qEnvironmentVariable("CZATOWIK_SHARE_ISOLATED");
        const QString cutOff = qEnvironmentVariable("CZATOWIK_SHARE_CUT_OFF");
        if (ShareViews::kind() == QLatin1String("nfs3"))
            QSKIP("NFSv3 servers keep a vanished client's locks until that client starts again and says so");
        if (!m_views->isReal() || isolated.isEmpty() || cutOff.isEmpty())
            QSKIP("needs a real share, CZATOWIK_SHARE_ISOLATED (a mount made by a machine of its own) and "
                  "CZATOWIK_SHARE_CUT_OFF (the command that cuts that machine off)");
        auto ola = joined(0, QStringLiteral("ola"), {QStringLiteral("--users")});
        auto ala = joined(1, QStringLiteral("ala"));
        auto duch = std::make_unique<Peer>(QStringList{isolated, QStringLiteral("duch")});
        const QStringList all{QStringLiteral("ola"), QStringLiteral("ala"), QStringLiteral("duch")};
        QTRY_COMPARE_WITH_TIMEOUT(users(), all, PeerJoinTimeoutMs);
        duch->send(QStringLiteral("zaraz zniknę"));
        QVERIFY(arrival(*ola, QStringLiteral("duch: zaraz zniknę")) >= 0);

        QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), cutOff}), 0);
        QElapsedTimer sinceCut;
        sinceCut.start();
        const QStringList left{QStringLiteral("ola"), QStringLiteral("ala")};
        QTRY_COMPARE_WITH_TIMEOUT(users(), left, 180000);
        qInfo("the vanished machine's copy counted as gone after %lld ms", sinceCut.elapsed());
        QTRY_VERIFY2_WITH_TIMEOUT(ola->errors().endsWith(QStringLiteral("Użytkownicy: ola, ala\n")),
                                  qPrintable(ola->errors().right(400)), UsersListMs);
        auto again = joined(1, QStringLiteral("duch"));
        QVERIFY2(again->running(), qPrintable(again->errors()));
        again->send(QStringLiteral("wróciłem"));
        QVERIFY(arrival(*ola, QStringLiteral("duch: wróciłem")) >= 0);
        QVERIFY(arrival(*ala, QStringLiteral("duch: wróciłem")) >= 0);
        // The copy on the vanished machine waits for its server until killed.
        duch->process().kill();
        duch->process().waitForFinished(1000);
    }

    void shareGoesAwayAndComesBack()
    {
        if (m_views->isReal())
            QSKIP("the stand-in's daemon only: a real server is restarted in serverRestartedMidChat");
        auto ala = joined(0, QStringLiteral("ala"));
        auto ola = joined(1, QStringLiteral("ola"));
        m_views->kill(1);
        ala->send(QStringLiteral("gdy cię nie było"));
        QTRY_VERIFY_WITH_TIMEOUT(!ola->errors().isEmpty(), DeliveryMs);
        const QString pollFailure = ola->errors();
        ola->send(QStringLiteral("nie doszło"));
        QTRY_VERIFY_WITH_TIMEOUT(ola->errors().size() > pollFailure.size(), DeliveryMs);
        QTest::qWait(3000);
        QCOMPARE(ola->errors().count(QLatin1Char('\n')), 2); // the failure once, the send's once
        QVERIFY(ola->running());

        QVERIFY2(m_views->remount(1), qPrintable(m_views->problem()));
        const QString missed = QStringLiteral("ala: gdy cię nie było");
        QVERIFY(arrival(*ola, missed) >= 0);
        ola->send(QStringLiteral("jestem"));
        QVERIFY(arrival(*ala, QStringLiteral("ola: jestem")) >= 0);
        QCOMPARE(ola->lines(), (QStringList{missed, QStringLiteral("ola: jestem")}));
        QCOMPARE(logLines(), (QStringList{missed, QStringLiteral("ola: jestem")}));
        QCOMPARE(ala->errors(), QString());
    }
};

CZATOWIK_TEST_GUILESS_MAIN(TwoMachinesTest)
#include "tst_twomachines.moc"
