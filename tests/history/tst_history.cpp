// The conversation history: what each run of the program showed, kept per conversation.
#include "history/Keeper.h"
#include "history/KeeperThread.h"
#include "history/Recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>
#include <map>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// In a run's lines, this starts another batch of the same run.
const QString Batch = u"||"_s;
// A run with the history turned off.
const QStringList HistoryOff{u"(off)"_s};

using Runs = QList<QStringList>;

// The lines of each conversation kept, oldest first.
Runs keptLines(const history::HistoryStore &store)
{
    QList<history::Conversation> kept = store.conversations();
    std::reverse(kept.begin(), kept.end());
    Runs texts;
    for (const history::Conversation &conversation : kept) {
        QStringList lines;
        for (const history::Line &line : store.read(conversation.path))
            lines << line.text;
        texts << lines;
    }
    return texts;
}

// Another copy of the program on the same folder: records each line read from its input (lines
// of a batch apart by blanks) and answers whether it writes the history.
int recordFromInput(const QString &dir, const QString &folder)
{
    const history::HistoryStore store(dir);
    history::Recorder recorder(store, folder);
    for (std::string batch; std::getline(std::cin, batch);) {
        recorder.record(QString::fromStdString(batch).split(u' ', Qt::SkipEmptyParts));
        std::cout << (recorder.writes() ? "writes" : "stands by") << std::endl;
    }
    return 0;
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private slots:
    void keptAcrossRuns_data()
    {
        QTest::addColumn<bool>("enabled"); // in the first run; "history off" turns it off after it
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("agedDays"); // how long ago the first run's lines arrived
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<Runs>("expected"); // the conversations kept, oldest first

        const QString a = u"Ala: cześć"_s, b = u"Ola: hej, co słychać?"_s, c = u"Ala: ŻÓŁW ąę"_s;
        const QString x = u"Ula: nowa rozmowa"_s, y = u"Ala: witaj"_s;
        QTest::newRow("restart, the log goes on") << true << 7 << 0 << Runs{{a, b}, {a, b, c}} << Runs{{a, b, c}};
        QTest::newRow("restart, the old lines come in pieces")
            << true << 7 << 0 << Runs{{a, b}, {a, Batch, b, c}} << Runs{{a, b, c}};
        QTest::newRow("restart, nothing new yet") << true << 7 << 0 << Runs{{a, b}, {a}} << Runs{{a, b}};
        QTest::newRow("a log made anew while running")
            << true << 7 << 0 << Runs{{a, b, Batch, x, y}} << Runs{{a, b, x, y}};
        QTest::newRow("restart on a log made anew") << true << 7 << 0 << Runs{{a, b}, {x}} << Runs{{a, b}, {x}};
        QTest::newRow("restart on a new log that begins alike")
            << true << 7 << 0 << Runs{{a, b}, {a, x}} << Runs{{a, b}, {a, x}};
        QTest::newRow("retention: older than the limit goes") << true << 7 << 8 << Runs{{a, b}, {x}} << Runs{{x}};
        QTest::newRow("retention: within the limit stays")
            << true << 7 << 6 << Runs{{a, b}, {a, b, c}} << Runs{{a, b, c}};
        QTest::newRow("retention: 0 keeps for good") << true << 0 << 400 << Runs{{a}, {x}} << Runs{{a}, {x}};
        QTest::newRow("history off") << false << 7 << 0 << Runs{{a, b}, {a, b, c}} << Runs{};
        // Kept, then the history turned off: the limit still holds, by the last line's time.
        QTest::newRow("history off: older than the limit goes") << true << 7 << 8 << Runs{{a, b}, HistoryOff} << Runs{};
        QTest::newRow("history off: within the limit stays")
            << true << 7 << 6 << Runs{{a, b}, HistoryOff} << Runs{{a, b}};
    }

    void keptAcrossRuns()
    {
        QFETCH(bool, enabled);
        QFETCH(int, days);
        QFETCH(int, agedDays);
        QFETCH(Runs, runs);
        QFETCH(Runs, expected);

        QTemporaryDir home;
        const QString dir = home.filePath(u"Czatowik/historia"_s);
        // The files are written now; only the times of their lines say how old they are.
        QDateTime now = QDateTime::currentDateTime().addDays(-agedDays).addSecs(-3600);
        for (qsizetype run = 0; run < runs.size(); ++run) {
            if (run == 1 && agedDays)
                now = QDateTime::currentDateTime().addSecs(-3600);
            const bool off = runs[run] == HistoryOff;
            // As the program keeps it: off its own thread, the end of a run waiting for the writes.
            history::KeeperThread keeper;
            keeper.start(dir, {enabled && !off, days}, u"czat"_s, QDateTime::currentDateTime());
            QStringList batch;
            for (const QString &line : (off ? QStringList() : runs[run]) + QStringList{Batch}) {
                if (line != Batch) {
                    batch << line;
                    continue;
                }
                keeper.shown(batch, now);
                now = now.addSecs(1);
                batch.clear();
            }
        }

        if (!enabled)
            QVERIFY2(!QFileInfo::exists(home.filePath(u"Czatowik"_s)), "the history off wrote a folder");
        const history::HistoryStore store(dir);
        for (const history::Conversation &conversation : store.conversations())
            QCOMPARE(conversation.folder, QDir::cleanPath(QDir::current().absoluteFilePath(u"czat"_s)));
        QCOMPARE(keptLines(store), expected);
    }

    // Copies of one user on one folder and machine, each shown the folder's whole log: every line
    // is kept once. A step is "A+" (copy A begins), "A-" (it ends), "A^" (it looks whether it can
    // write, with no new line), "A x y" (it is shown lines x and y), or "~" (the writer was killed
    // in the middle of a line, which leaves a piece of it).
    void copiesOnOneFolderKeepEachLineOnce_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<Runs>("expected");

        QTest::newRow("both from the start")
            << QStringList{"A+", "B+", "A a b", "B a b", "A c", "B c"} << Runs{{"a", "b", "c"}};
        QTest::newRow("the second shown lines first")
            << QStringList{"A+", "B+", "B a b", "A a b", "B c", "A c"} << Runs{{"a", "b", "c"}};
        QTest::newRow("the second begins later")
            << QStringList{"A+", "A a b c", "B+", "B a b c", "A d", "B d"} << Runs{{"a", "b", "c", "d"}};
        QTest::newRow("the writer ends, the next line takes over")
            << QStringList{"A+", "B+", "A a", "B a b", "A-", "B c"} << Runs{{"a", "b", "c"}};
        QTest::newRow("the writer ends, taken over without a line")
            << QStringList{"A+", "B+", "A a", "B a b", "A-", "B^"} << Runs{{"a", "b"}};
        QTest::newRow("the writer ends, the other stands by no more")
            << QStringList{"A+", "B+", "A a", "B a b", "A-", "B-"} << Runs{{"a", "b"}};
        QTest::newRow("the writer was shown more")
            << QStringList{"A+", "B+", "A a b c", "B a", "A-", "B b c d"} << Runs{{"a", "b", "c", "d"}};
        QTest::newRow("a piece of a line from a killed writer")
            << QStringList{"A+", "B+", "A a", "B a b", "~", "A-", "B c"} << Runs{{"a", "b", "c"}};
        QTest::newRow("three copies, one after another")
            << QStringList{"A+", "B+", "A a", "B a", "A-", "C+", "B b", "C a b", "C c", "B c", "B-", "C d"}
            << Runs{{"a", "b", "c", "d"}};
        QTest::newRow("the second begins after the log was made anew")
            << QStringList{"A+", "A a b x", "B+", "B x", "A y", "B y", "A-", "B z"} << Runs{{"a", "b", "x", "y", "z"}};
        QTest::newRow("the writer's file says something else")
            << QStringList{"A+", "B+", "A a b", "B a b", "A x", "B c", "A-", "B d"}
            << Runs{{"a", "b", "x"}, {"a", "b", "c", "d"}};
    }

    void copiesOnOneFolderKeepEachLineOnce()
    {
        QFETCH(QStringList, steps);
        QFETCH(Runs, expected);

        QTemporaryDir home;
        const history::HistoryStore store(home.filePath(u"historia"_s));
        const QString folder = home.filePath(u"czat"_s);
        std::map<QChar, std::unique_ptr<history::Recorder>> copies;
        QDateTime now = QDateTime::currentDateTime().addSecs(-3600);
        for (const QString &step : steps) {
            now = now.addSecs(1);
            if (step == u"~") {
                QFile file(store.latestIn(folder)->path);
                QVERIFY(file.open(QIODevice::Append));
                QVERIFY(file.write("2026-03-01 09:15:02\tpoł") > 0);
                continue;
            }
            auto &copy = copies[step[0]];
            const QString what = step.mid(1);
            if (what == u"+")
                copy = std::make_unique<history::Recorder>(store, folder);
            else if (what == u"-")
                copy.reset();
            else if (what == u"^")
                QVERIFY(copy->takeOver());
            else
                copy->record(what.split(u' ', Qt::SkipEmptyParts), now);
        }
        QCOMPARE(keptLines(store), expected);
    }

    // The same with the writer a program of its own, which ends or is killed: the kernel lets go
    // of its lock either way.
    void writerProcessEndsOrIsKilled_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("ends") << false;
        QTest::newRow("killed") << true;
    }

    void writerProcessEndsOrIsKilled()
    {
        QFETCH(bool, killed);

        QTemporaryDir home;
        const history::HistoryStore store(home.filePath(u"historia"_s));
        const QString folder = home.filePath(u"czat"_s);
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {u"--record"_s, store.dir(), folder});
        QVERIFY(writer.waitForStarted());
        writer.write("a b\n");
        // Bounds for a machine at its worst, not waits: the answer ends them.
        QVERIFY(writer.waitForReadyRead(30000));
        QCOMPARE(writer.readLine().trimmed(), "writes");

        history::Recorder copy(store, folder);
        copy.record({u"a"_s, u"b"_s, u"c"_s});
        QVERIFY(!copy.writes());
        if (killed) {
            writer.kill();
        } else {
            writer.closeWriteChannel();
        }
        QVERIFY(writer.waitForFinished(30000));
        copy.record({u"d"_s});
        QVERIFY(copy.writes());
        QCOMPARE(keptLines(store), (Runs{{"a", "b", "c", "d"}}));
    }

    // As the program runs it, on a thread of its own: the lines kept while the other copy wrote are
    // written soon after it ends, not at the next line nor at this copy's end.
    void keeperTakesOverWithoutALine()
    {
        QTemporaryDir home;
        const QString dir = home.filePath(u"historia"_s);
        const QString folder = home.filePath(u"czat"_s);
        auto first = std::make_unique<history::KeeperThread>();
        first->start(dir, {}, folder);
        first->shown({u"a"_s});
        QVERIFY(first->flush());
        history::KeeperThread second;
        second.start(dir, {}, folder);
        second.shown({u"a"_s, u"b"_s});
        QVERIFY(second.flush());
        first.reset();
        QTRY_COMPARE_WITH_TIMEOUT(keptLines(history::HistoryStore(dir)), (Runs{{"a", "b"}}), 30000);
    }

    // Another folder's history is written beside this one's.
    void otherFolderIsNotHeldBack()
    {
        QTemporaryDir home;
        const history::HistoryStore store(home.filePath(u"historia"_s));
        history::Recorder here(store, home.filePath(u"czat"_s));
        history::Recorder there(store, home.filePath(u"inny"_s));
        here.record({u"a"_s});
        there.record({u"x"_s});
        QVERIFY(here.writes());
        QVERIFY(there.writes());
        for (const auto &[folder, line] : {std::pair{u"czat"_s, u"a"_s}, std::pair{u"inny"_s, u"x"_s}})
            QCOMPARE(store.read(store.latestIn(home.filePath(folder))->path).constFirst().text, line);
    }

    // Each line keeps the time it arrived; only the user reads the files.
    void filesAreTheUsersAlone()
    {
        QTemporaryDir home;
        const QString dir = home.filePath(u"Czatowik/historia"_s);
        history::Keeper keeper(dir, {});
        keeper.joined(u"czat"_s);
        const QDateTime first(QDate(2026, 3, 1), QTime(9, 15, 2));
        keeper.shown({u"Ala: a"_s, u"Ola: b"_s}, first);
        keeper.shown({u"Ala: c\tz tabulatorem"_s}, first.addSecs(75));

        const QList<history::Line> lines = keeper.store().read(keeper.recorder()->path());
        const QList<history::Line> expected{
            {first, u"Ala: a"_s}, {first, u"Ola: b"_s}, {first.addSecs(75), u"Ala: c\tz tabulatorem"_s}};
        QCOMPARE(lines, expected);
        using P = QFileDevice;
        const QFileDevice::Permissions mode = P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::WriteGroup
                                              | P::ExeGroup | P::ReadOther | P::WriteOther | P::ExeOther;
        const auto ownerOnly = P::ReadOwner | P::WriteOwner;
        QCOMPARE(QFileInfo(keeper.recorder()->path()).permissions() & mode, ownerOnly);
        for (const QString &folder : {dir, home.filePath(u"Czatowik"_s)})
            QCOMPARE(QFileInfo(folder).permissions() & mode, ownerOnly | P::ExeOwner);
        const QList<history::Conversation> all = keeper.store().conversations();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].started, first);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--record") == 0)
        return recordFromInput(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    HistoryTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
