// The conversation history: what each run of the program showed, kept per conversation.
#include "history/Keeper.h"
#include "history/KeeperThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// In a run's lines, this starts another batch of the same run.
const QString Batch = u"||"_s;
// A run with the history turned off.
const QStringList HistoryOff{u"(off)"_s};

using Runs = QList<QStringList>;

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
        QList<history::Conversation> kept = store.conversations();
        std::reverse(kept.begin(), kept.end());
        Runs texts;
        for (const history::Conversation &conversation : kept) {
            QCOMPARE(conversation.folder, QDir::cleanPath(QDir::current().absoluteFilePath(u"czat"_s)));
            QStringList lines;
            for (const history::Line &line : store.read(conversation.path))
                lines << line.text;
            texts << lines;
        }
        QCOMPARE(texts, expected);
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

QTEST_GUILESS_MAIN(HistoryTest)
#include "tst_history.moc"
