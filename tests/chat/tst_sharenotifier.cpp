// The file server's notices on a folder. Where the folder has none (a local disk here) the
// notifier says so and starts nothing. On the real-share tier (CZATOWIK_SHARE_KIND=smb and
// CZATOWIK_SHARE_MOUNTS=A:B, two machines' mounts of one share) a change made from the other
// machine arrives as a notice, and a stop never waits for the server.
#include "chat/ChangeWatcher.h"
#include "chat/ShareNotifier.h"
#include "tests/support/Bounds.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using chat::ShareNotifier;

namespace {

// The processes this one started and that still exist, from every thread's list of children.
QStringList childProcesses()
{
    QStringList found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        found += QString::fromLatin1(fileBytes(tasks.filePath(task + QStringLiteral("/children"))))
                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return found;
}

QStringList shareMounts()
{
    return qEnvironmentVariable("CZATOWIK_SHARE_MOUNTS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

bool onSmb()
{
    return qEnvironmentVariable("CZATOWIK_SHARE_KIND") == QLatin1String("smb") && shareMounts().size() >= 2;
}

} // namespace

class ShareNotifierTest : public QObject {
    Q_OBJECT

private slots:
    // A watch stopped by an earlier case is reaped off the test's thread once the kernel lets it
    // go: after the server's restart, its last request may wait for the client's reconnection.
    void init() { QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 30000); }

    void folderWithoutNotices_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("local folder") << true;
        QTest::newRow("missing folder") << false;
    }

    // Nothing started, nothing emitted; the local watcher's own notices go on as before.
    void folderWithoutNotices()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = exists ? dir.path() : dir.filePath(QStringLiteral("nie-ma"));
        ShareNotifier notifier;
        QSignalSpy changed(&notifier, &ShareNotifier::changed);
        QSignalSpy refused(&notifier, &ShareNotifier::refused);
        QVERIFY(!notifier.watch(path));
        QVERIFY(!notifier.active());
        QVERIFY(!notifier.problem().isEmpty());
        QCOMPARE(childProcesses(), QStringList());
        if (exists)
            QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("Cache.ch")), "linia\r\n"));
        QTest::qWait(200);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(refused.size(), 0);
        notifier.stop();
        QCOMPARE(childProcesses(), QStringList());
    }

    void localNoticesUnchanged()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("Cache.ch"));
        QVERIFY(writeFileBytes(log, "linia\r\n"));
        chat::ChangeWatcher watcher;
        QSignalSpy changed(&watcher, &chat::ChangeWatcher::logChanged);
        watcher.watch(dir.path());
        QVERIFY(!watcher.pushed());
        QVERIFY(appendFileBytes(log, "druga\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() > 0, 5000);
    }

    // The tier's SMB share: a line appended from the other machine is noticed without a poll.
    void otherMachinesWriteNoticed_data()
    {
        QTest::addColumn<QByteArray>("change");
        QTest::newRow("append to the log") << QByteArray("append");
        QTest::newRow("new file") << QByteArray("create");
        QTest::newRow("file deleted") << QByteArray("delete");
    }

    void otherMachinesWriteNoticed()
    {
        if (!onSmb())
            QSKIP("needs two SMB mounts of one share (CZATOWIK_SHARE_KIND=smb, CZATOWIK_SHARE_MOUNTS=A:B)");
        QFETCH(QByteArray, change);
        const QString here = shareMounts().at(0), there = shareMounts().at(1);
        const QString name = QStringLiteral("notice-") + QString::fromLatin1(change);
        QVERIFY(writeFileBytes(QDir(there).filePath(name), "linia\r\n"));
        ShareNotifier notifier;
        QSignalSpy changed(&notifier, &ShareNotifier::changed);
        QSignalSpy refused(&notifier, &ShareNotifier::refused);
        QVERIFY2(notifier.watch(here), qPrintable(notifier.problem()));
        QTest::qWait(500); // the request reaches the server
        QCOMPARE(changed.size(), 0);
        const QString target = QDir(there).filePath(name + (change == "create" ? QStringLiteral("-2") : QString()));
        if (change == "append")
            QVERIFY(appendFileBytes(target, "druga\r\n"));
        else if (change == "create")
            QVERIFY(writeFileBytes(target, "nowy\r\n"));
        else
            QVERIFY(QFile::remove(target));
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() > 0 || refused.size() > 0, 10000);
        QVERIFY2(refused.isEmpty(), qPrintable(notifier.problem()));
        QFile::remove(QDir(there).filePath(name));
        QFile::remove(QDir(there).filePath(name + QStringLiteral("-2")));
    }

    // A restart of the server ends every watch: it is asked again, and the notices come back.
    void noticesComeBackAfterServerRestart()
    {
        const QString restart = qEnvironmentVariable("CZATOWIK_SHARE_RESTART");
        if (!onSmb() || restart.isEmpty())
            QSKIP("needs two SMB mounts of one share and CZATOWIK_SHARE_RESTART, the command that restarts its server");
        const QString here = shareMounts().at(0);
        const QString target = QDir(shareMounts().at(1)).filePath(QStringLiteral("notice-restart"));
        QVERIFY(writeFileBytes(target, "linia\r\n"));
        ShareNotifier notifier;
        QSignalSpy changed(&notifier, &ShareNotifier::changed);
        QSignalSpy refused(&notifier, &ShareNotifier::refused);
        QVERIFY2(notifier.watch(here), qPrintable(notifier.problem()));
        QTest::qWait(500);
        QElapsedTimer sinceRestart;
        sinceRestart.start();
        QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), restart}), 0);
        // Twice, so that a last answer of the ended watch does not count.
        for (int round = 0; round < 2; ++round) {
            changed.clear();
            QElapsedTimer waited;
            waited.start();
            while (changed.isEmpty() && waited.elapsed() < 60000) {
                appendFileBytes(target, "dalej\r\n"); // may fail while the server comes back
                QTest::qWait(1000);
            }
            QVERIFY2(!changed.isEmpty(), qPrintable(notifier.problem()));
        }
        qInfo("notices came back %lld ms after the restart began (the watch ended %lld times: %s)",
              sinceRestart.elapsed(), qlonglong(refused.size()),
              qPrintable(refused.isEmpty() ? QString() : refused.first().first().toString()));
        QFile::remove(target);
    }

    // The watch waits in the server; a stop ends it at once, and no process is left behind.
    void stopDoesNotWaitForTheServer()
    {
        if (!onSmb())
            QSKIP("needs two SMB mounts of one share (CZATOWIK_SHARE_KIND=smb, CZATOWIK_SHARE_MOUNTS=A:B)");
        for (int round = 0; round < 3; ++round) {        // as a leave and a rejoin do
            const QStringList before = childProcesses(); // the last round's watch may be in its end
            ShareNotifier notifier;
            QVERIFY2(notifier.watch(shareMounts().at(0)), qPrintable(notifier.problem()));
            QStringList started = childProcesses();
            for (const QString &pid : before)
                started.removeAll(pid);
            QCOMPARE(started.size(), 1);
            QTest::qWait(300);
            QElapsedTimer stopping;
            stopping.start();
            notifier.stop();
            QVERIFY2(stopping.elapsed() < LoadMarginMs, qPrintable(QString::number(stopping.elapsed())));
            QVERIFY(!notifier.active());
        }
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), QStringList(), 5000);
    }
};

QTEST_GUILESS_MAIN(ShareNotifierTest)
#include "tst_sharenotifier.moc"
