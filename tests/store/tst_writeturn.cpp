// Registry writes of two machines whose locks never meet take turns by a file, and a turn left by
// a copy that ended, or a stranger's thing under its name, holds nobody up for long.

#include "store/Error.h"
#include "store/IniFile.h"
#include "store/LockWait.h"
#include "store/SlotLiveness.h"
#include "store/WriteTurn.h"
#include "tests/support/Files.h"
#include "tests/support/ShareViews.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace store;
using namespace std::chrono_literals;

namespace {

QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class WriteTurnTest : public QObject {
    Q_OBJECT

private slots:
    // Two "machines" whose locks stay on each, two writers on each, every writer adding keys of
    // its own: without turns, rewrites of the same moment lose each other's keys.
    void noWriteLostBetweenMachines()
    {
        ShareViews views(2, ShareViews::Locks::StayOnMachine);
        SHARE_VIEWS_OR_SKIP(views);
        constexpr int WritersPerView = 2;
        constexpr int KeysEach = 40;
        std::vector<std::thread> writers;
        std::atomic<int> failures = 0;
        for (int w = 0; w < 2 * WritersPerView; ++w) {
            const QString dir = views.dir(w % 2);
            writers.emplace_back([&failures, dir, w] {
                const QString holder = liveness::holderHere(dir);
                const QString registry = dir + QStringLiteral("/Set.usr");
                for (int k = 0; k < KeysEach; ++k) {
                    const WriteTurn turn = WriteTurn::take(WriteTurn::pathFor(registry), holder);
                    LockedIniFile file(registry, LockedIniFile::Mode::CreateIfMissing);
                    try {
                        if (!turn.held())
                            throw Error(QStringLiteral("no turn"));
                        file.WriteString(QStringLiteral("Users"), QStringLiteral("w%1k%2").arg(w).arg(k),
                                         QStringLiteral("x"));
                    } catch (const Error &) {
                        ++failures;
                    }
                }
            });
        }
        for (std::thread &writer : writers)
            writer.join();
        QCOMPARE(failures.load(), 0);
        const IniSection users =
            IniFile(views.back() + QStringLiteral("/Set.usr")).ReadSection(QStringLiteral("Users"));
        QStringList missing;
        for (int w = 0; w < 2 * WritersPerView; ++w) {
            for (int k = 0; k < KeysEach; ++k) {
                if (!users.exists(QStringLiteral("w%1k%2").arg(w).arg(k)))
                    missing << QStringLiteral("w%1k%2").arg(w).arg(k);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
        QCOMPARE(namesIn(views.back()), QStringList{QStringLiteral("Set.usr")});
    }

    // What stands under the turn's name when a copy wants it, and when the copy may have it.
    void turnLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("kind");  // "file", "link", "pipe", "folder"
        QTest::addColumn<QByteArray>("words"); // a file's words; %h is this machine and mount
        QTest::addColumn<bool>("locked");      // its taker still holds its lock
        QTest::addColumn<QString>("expected"); // "at once", "when stale", "never"
        QTest::newRow("ended here") << QByteArray("file") << QByteArray("%h 12 ab\n") << false
                                    << QStringLiteral("at once");
        QTest::newRow("alive here") << QByteArray("file") << QByteArray("%h 12 ab\n") << true
                                    << QStringLiteral("never");
        QTest::newRow("half written here")
            << QByteArray("file") << QByteArray("%h 1") << false << QStringLiteral("when stale");
        QTest::newRow("another machine's")
            << QByteArray("file") << QByteArray("0123456789ab 12 ab\n") << false << QStringLiteral("when stale");
        QTest::newRow("a stranger's link")
            << QByteArray("link") << QByteArray() << false << QStringLiteral("when stale");
        QTest::newRow("a stranger's pipe")
            << QByteArray("pipe") << QByteArray() << false << QStringLiteral("when stale");
        QTest::newRow("a stranger's folder")
            << QByteArray("folder") << QByteArray() << false << QStringLiteral("when stale");
    }

    void turnLeftBehind()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, words);
        QFETCH(bool, locked);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        QVERIFY(dir.isValid() && elsewhere.isValid());
        const QString holder = liveness::holderHere(dir.path());
        const QString path = WriteTurn::pathFor(dir.filePath(QStringLiteral("Set.usr")));
        const QByteArray native = QFile::encodeName(path);
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        QVERIFY(writeFileBytes(target, "untouched"));
        posix::FileHandle taker;
        if (kind == "file") {
            taker = posix::openFile(native, O_RDWR | O_CREAT | O_EXCL, 0644);
            QVERIFY(taker.isValid());
            if (locked)
                QVERIFY(posix::lockWhole(taker.fd(), F_WRLCK, false));
            words.replace("%h", holder.toLatin1());
            QVERIFY(posix::writeAll(taker.fd(), words.constData(), words.size(), 0));
        } else if (kind == "link") {
            QVERIFY(QFile::link(target, path));
        } else if (kind == "pipe") {
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        } else {
            QVERIFY(QDir().mkdir(path));
        }

        constexpr auto StaleAfter = 400ms;
        const LockWait::Scope wait({3s, 3s, {}, {}});
        QElapsedTimer waited;
        waited.start();
        {
            const WriteTurn turn = WriteTurn::take(path, holder, StaleAfter);
            QCOMPARE(turn.held(), expected != QLatin1String("never"));
            if (expected == QLatin1String("at once"))
                QVERIFY2(waited.elapsed() < StaleAfter.count(), qPrintable(QString::number(waited.elapsed())));
            else if (expected == QLatin1String("when stale"))
                QVERIFY(waited.elapsed() >= StaleAfter.count());
            else
                QVERIFY(turn.waitEnded());
        }
        // A turn given back leaves nothing; one still held is left to its taker.
        QCOMPARE(namesIn(dir.path()),
                 expected == QLatin1String("never") ? QStringList{QFileInfo(path).fileName()} : QStringList());
        QCOMPARE(fileBytes(target), QByteArray("untouched"));
    }

    // A turn taken over from its taker after a stall is no longer the taker's to delete.
    void takenOverTurnIsNotDeletedByItsFormerTaker()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = WriteTurn::pathFor(dir.filePath(QStringLiteral("Set.usr")));
        std::optional<WriteTurn> stalled(WriteTurn::take(path, QStringLiteral("0123456789ab")));
        QVERIFY(stalled->held());
        // Taken over as another copy does once it has stood still for long enough.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".ended")));
        QVERIFY(QFile::remove(path + QStringLiteral(".ended")));
        const WriteTurn next = WriteTurn::take(path, liveness::holderHere(dir.path()));
        QVERIFY(next.held());
        stalled.reset();
        QVERIFY(QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(WriteTurnTest)
#include "tst_writeturn.moc"
