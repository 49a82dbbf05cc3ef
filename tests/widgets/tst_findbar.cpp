// Finding text in the conversation: what matches, moving between finds, and a view left as it was.
#include "widgets/ConversationView.h"
#include "widgets/FindBar.h"
#include "widgets/TextMatch.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::StringLiterals;

using Finds = QList<QPair<qsizetype, int>>; // line, start

class FindBarTest : public QObject {
    Q_OBJECT
private slots:
    void finds_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<Finds>("expected");

        QTest::newRow("any case") << QStringList{u"Ala: Cześć"_s} << u"CZEŚĆ"_s << false << Finds{{0, 5}};
        QTest::newRow("ą finds Ą") << QStringList{u"Ola: ŻÓŁW i ĄĘ"_s} << u"ąę"_s << false << Finds{{0, 12}};
        QTest::newRow("typed without Polish letters")
            << QStringList{u"Ola: Żółw"_s} << u"zolw"_s << false << Finds{{0, 5}};
        QTest::newRow("ł typed as l") << QStringList{u"Łódź"_s} << u"lodz"_s << false << Finds{{0, 0}};
        QTest::newRow("typed with them, they count")
            << QStringList{u"zolw żółw ŻÓŁW"_s} << u"żółw"_s << false << Finds{{0, 5}, {0, 10}};
        QTest::newRow("case asked for") << QStringList{u"Ala ala ĄLA ąla"_s} << u"ąla"_s << true << Finds{{0, 12}};
        QTest::newRow("several lines, several finds")
            << QStringList{u"aa aaa"_s, u"x"_s, u"AA"_s} << u"aa"_s << false << Finds{{0, 0}, {0, 3}, {2, 0}};
        QTest::newRow("nothing") << QStringList{u"abc"_s} << u"xyz"_s << false << Finds{};
    }

    void finds()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, typed);
        QFETCH(bool, matchCase);
        QFETCH(Finds, expected);

        ConversationView view;
        view.resize(500, 300);
        view.setLines(lines);
        FindBar bar(&view);
        bar.open();
        auto *caseBox = bar.findChild<QAbstractButton *>(u"FindCase"_s);
        QVERIFY(caseBox && !caseBox->isChecked()); // any case unless asked
        caseBox->setChecked(matchCase);
        bar.setText(typed);

        Finds found;
        for (const auto &find : bar.finds()) {
            found.append({find.line, find.start});
            QCOMPARE(find.length, typed.size());
        }
        QCOMPARE(found, expected);
        QCOMPARE(view.lines(), lines); // marks, never edits
    }

    void movesBetweenFindsAndLeavesTheView()
    {
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << (i == 20 || i == 250 ? u"Ula: szukam ŻÓŁWIA"_s : u"Ala: wiersz %1"_s.arg(i));
        ConversationView view;
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setLines(lines);
        view.verticalScrollBar()->setValue(0);

        FindBar bar(&view);
        bar.open();
        QVERIFY(bar.isVisible());
        bar.setText(u"żółwia"_s);
        QCOMPARE(bar.finds().size(), size_t(2));
        QCOMPARE(bar.current(), 0);
        QVERIFY(view.isLineFullyVisible(20));

        bar.findNext();
        QCOMPARE(bar.current(), 1);
        QVERIFY(view.isLineFullyVisible(250));
        bar.findNext(); // round to the first
        QCOMPARE(bar.current(), 0);
        QVERIFY(view.isLineFullyVisible(20));
        bar.findPrevious();
        QCOMPARE(bar.current(), 1);

        // Lines arriving while the bar is open are searched too, the reader is not moved.
        const int at = view.verticalScrollBar()->value();
        view.appendLines({u"Ola: i ja szukam żółwia"_s});
        bar.linesAdded();
        QCOMPARE(bar.finds().size(), size_t(3));
        QCOMPARE(bar.current(), 1);
        QCOMPARE(view.verticalScrollBar()->value(), at);

        // So are earlier lines of a conversation shown from its end: the finds after them move
        // down with their lines, and the reader stays at the same find.
        const qsizetype earlierAt = view.earlierLinesEnd();
        view.insertEarlierLines({u"Ela: żółwia wcześniej"_s, u"Ela: nic"_s});
        bar.linesInserted(earlierAt, 2);
        Finds found;
        for (const auto &find : bar.finds())
            found.append({find.line, find.start});
        QCOMPARE(found, (Finds{{20, 12}, {250, 12}, {300, 5}, {302, 17}}));
        QCOMPARE(bar.current(), 1);
        QCOMPARE(view.verticalScrollBar()->value(), at);
        lines += QStringList{u"Ela: żółwia wcześniej"_s, u"Ela: nic"_s};

        // Escape closes the bar and takes the marks away; the lines are as they were.
        QTest::keyClick(bar.findChild<QWidget *>(u"FindText"_s), Qt::Key_Escape);
        QVERIFY(bar.isHidden());
        QVERIFY(bar.finds().empty());
        QCOMPARE(view.lines(), lines + QStringList{u"Ola: i ja szukam żółwia"_s});
    }
};

QTEST_MAIN(FindBarTest)
#include "tst_findbar.moc"
