#include "chat/ChangeWatcher.h"
#include "tests/support/Files.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using chat::ChangeWatcher;

class ChangeWatcherTest : public QObject {
    Q_OBJECT

private slots:
    // Another program rewrites the registry without pause: its notices bring a read forward at
    // most once per gap, and the last rewrite of the burst still brings one.
    void rewritesWithoutPauseAreThrottled()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString registry = dir.filePath(QStringLiteral("Set.usr"));
        QVERIFY(writeFileBytes(registry, "[Users]\r\n0=obcy\r\n"));
        ChangeWatcher watcher;
        QSignalSpy changed(&watcher, &ChangeWatcher::registryChanged);
        watcher.watch(dir.path());

        constexpr int BurstMs = 1500;
        QElapsedTimer burst;
        burst.start();
        qint64 lastNotice = -1;
        connect(&watcher, &ChangeWatcher::registryChanged, [&] { lastNotice = burst.elapsed(); });
        QTimer rewrite;
        int rewrites = 0;
        qint64 lastRewrite = 0;
        connect(&rewrite, &QTimer::timeout, [&] {
            if (burst.elapsed() >= BurstMs)
                return rewrite.stop();
            writeFileBytes(registry, "[Users]\r\n0=obcy\r\n" + QByteArray::number(++rewrites) + "=x\r\n");
            lastRewrite = burst.elapsed();
        });
        rewrite.start(2);
        QTRY_VERIFY_WITH_TIMEOUT(!rewrite.isActive(), BurstMs * 4);
        QTRY_VERIFY_WITH_TIMEOUT(lastNotice >= lastRewrite, 2000); // the burst's last rewrite
        QVERIFY2(rewrites > 100, qPrintable(QString::number(rewrites)));
        const int bound = int(burst.elapsed() / ChangeWatcher::GapMs) + 2;
        QVERIFY2(changed.size() <= bound, qPrintable(QStringLiteral("%1 > %2").arg(changed.size()).arg(bound)));
    }
};

QTEST_GUILESS_MAIN(ChangeWatcherTest)
#include "tst_changewatcher.moc"
