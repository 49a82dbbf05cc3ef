#include "chat/ChangeWatcher.h"
#include "tests/support/Bounds.h"
#include "tests/support/Files.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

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

        // A thread of its own rewrites, so that a loaded machine slows the burst but does not thin it.
        constexpr int Rewrites = 300;
        QElapsedTimer burst;
        burst.start();
        qint64 lastNotice = -1;
        connect(&watcher, &ChangeWatcher::registryChanged, [&] { lastNotice = burst.elapsed(); });
        std::atomic<qint64> lastRewrite{0};
        std::atomic<bool> done{false};
        const std::jthread writer([&] {
            for (int n = 1; n <= Rewrites; ++n) {
                writeFileBytes(registry, "[Users]\r\n0=obcy\r\n" + QByteArray::number(n) + "=x\r\n");
                lastRewrite = burst.elapsed();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(lastNotice >= lastRewrite, ChangeWatcher::GapMs + LoadMarginMs); // the last rewrite
        const int bound = int(burst.elapsed() / ChangeWatcher::GapMs) + 2;
        QVERIFY2(changed.size() <= bound, qPrintable(QStringLiteral("%1 > %2").arg(changed.size()).arg(bound)));
        // Unthrottled, the notices would far outnumber the bound.
        QVERIFY2(bound * 4 < Rewrites, qPrintable(QStringLiteral("a burst of %1 ms").arg(burst.elapsed())));
    }
};

QTEST_GUILESS_MAIN(ChangeWatcherTest)
#include "tst_changewatcher.moc"
