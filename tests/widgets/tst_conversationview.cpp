/*
 * Drives a shown ConversationView through its calls and through simulated mouse, key and wheel
 * events, then checks its text, line geometry, selection, accessible text and painted pixels. A
 * new view of fixed size and font is made before each test and each data row, so no state passes
 * between them; the accessible interface is installed once, before the first view. The scroll
 * bar's value doubles as the index of the line at the top. After an append, a helper moves the bar
 * to the end if it was there before; after a resize, the view has to stay there unaided. Link
 * finding is tested on plain strings.
 */
#include "widgets/Announcer.h"
#include "widgets/ConversationView.h"
#include "widgets/Links.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

// The conversation view: compact lines, wrapping laid out on screen only, following the end,
// mouse selection and the palette contract the theme code relies on.
class ConversationViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ConversationView> m_view;

    // Valid only between init() and cleanup(), which make and destroy the view.
    ConversationView &view() { return *m_view; }

    // Numbers start at 0, so numbered(3) ends with "Bob: linia 2" and a text's number is its index
    // in the list.
    QStringList numbered(int count) const
    {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("Bob: linia %1").arg(i);
        return lines;
    }

    // What the main window does with a poll's batch.
    void appendFollowingTheEnd(const QStringList &lines)
    {
        // The position must be read before the append: new lines raise the maximum, and a reader
        // who was at the end would then seem scrolled back. A view whose lines all fit has value
        // and maximum equal, so it counts as being at the end.
        QScrollBar *scroll = view().verticalScrollBar();
        const bool followingEnd = scroll->value() == scroll->maximum();
        view().appendLines(lines);
        if (followingEnd)
            scroll->setValue(scroll->maximum());
    }

    // Both points are in viewport coordinates and depend on the scroll position, so take them
    // after scrolling. The two pixels keep them inside the line: startOf() falls in its first row,
    // endOf() in its last row at the right edge, past the text of a short line.
    QPoint startOf(qsizetype line) { return view().lineRect(line).topLeft() + QPoint(0, 2); }
    QPoint endOf(qsizetype line) { return QPoint(view().viewport()->width() - 1, view().lineRect(line).bottom() - 2); }

private slots:
    // Before any view is made: an interface once made for a view is kept for it.
    void initTestCase() { Announcer::installConversationText(); }

    void init()
    {
        m_view = std::make_unique<ConversationView>();
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels does not vary with the screen's resolution, which matters as the tests
        // count on how many rows fit and where lines wrap.
        font.setPixelSize(13);
        font.setBold(true);
        m_view->setFont(font);
        m_view->resize(320, 200);
        m_view->show();
        // Scroll range and line rectangles are read straight after this, so the window has to be
        // on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanup() { m_view.reset(); }

    void earlierLinesGoAboveWithoutMovingTheReader_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::newRow("reader at the end") << true;
        QTest::newRow("reader scrolled back") << false;
    }
    // A conversation shown from its end: its beginning comes after the view's own first lines and
    // before the rest, in batches, while the line on screen and the selection stay where they were.
    void earlierLinesGoAboveWithoutMovingTheReader()
    {
        QFETCH(bool, atEnd);
        const QStringList banner{QStringLiteral("***"), QStringLiteral("> Witaj !")};
        const QStringList all = numbered(300);
        view().setLines(banner);
        appendFollowingTheEnd(all.mid(200));
        QScrollBar *scroll = view().verticalScrollBar();
        if (!atEnd)
            scroll->setValue(scroll->maximum() - 20);
        // Kept as text as well as a number: the insertion shifts every index after the banner by
        // 200, so only the text can show that the same line is still on top.
        const qsizetype top = scroll->value();
        const QString topLine = view().line(top);
        // A click sets the anchor and a Shift click extends to the second point, which selects two
        // whole lines inside the visible part.
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, startOf(top + 1));
        QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::ShiftModifier, endOf(top + 2));
        const QString selected = view().selectedText();
        QVERIFY(!selected.isEmpty());
        // A screen reader that read the text before the beginning came reads it whole after.
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&view())->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), (banner + all.mid(200)).join(QLatin1Char('\n')));

        // The first batch goes in at index 2, after the banner. The second must land at index 152,
        // behind the first, so the view has to remember where the earlier lines end.
        view().insertEarlierLines(all.mid(0, 150));
        // Checked between the batches too, so a length remembered from the read above would show
        // up here.
        QCOMPARE(text->characterCount(), int((banner + all.mid(0, 150) + all.mid(200)).join(QLatin1Char('\n')).size()));
        view().insertEarlierLines(all.mid(150, 50));
        QCOMPARE(view().lines(), banner + all);
        const QString whole = (banner + all).join(QLatin1Char('\n'));
        QCOMPARE(text->characterCount(), int(whole.size()));
        QCOMPARE(text->text(0, int(whole.size())), whole);
        QCOMPARE(view().selectedText(), selected);
        QCOMPARE(scroll->value() == scroll->maximum(), atEnd);
        QCOMPARE(view().line(scroll->value()), topLine);
        // In a view this low the last line is visible only to the reader at the end, so this
        // confirms on screen what the scroll values say.
        QVERIFY(view().isLineFullyVisible(view().lineCount() - 1) == atEnd);
    }

    void holdsTheLinesItIsGiven()
    {
        const QStringList banner{QString(57, QLatin1Char('*')), QStringLiteral("> Dochodzisz jako nowy użytkownik")};
        view().setLines(banner);
        const QStringList batch{QStringLiteral("Ola: zażółć gęślą jaźń"), QString(), QStringLiteral("Ola: ok")};
        view().appendLines(batch);
        // An empty batch adds nothing, whereas the empty string in the batch before it is a line
        // of its own: 2 + 3 lines make 5.
        view().appendLines({});
        QCOMPARE(view().lineCount(), qsizetype(5));
        QCOMPARE(view().line(2), batch.at(0));
        QCOMPARE(view().line(3), QString());
        QCOMPARE(view().line(5), QString()); // past the end
        QCOMPARE(view().lines(), banner + batch);
        QCOMPARE(view().toPlainText(), (banner + batch).join(QLatin1Char('\n')));

        // A character outside the code page takes fewer bytes than it had units: the lines after
        // it, in its batch and the next ones, must still start where they should.
        view().appendLines({QStringLiteral("Ola: \U0001F600 i €"), QStringLiteral("Ola: dalej")});
        // Each pass adds two lines after the first seven, so pass n puts "Ala" at 7 + 2n and "Bob"
        // at 8 + 2n. Pass 150 gives index 307, and the last pass, 299, gives 606.
        for (int batch = 0; batch < 300; ++batch)
            view().appendLines({QStringLiteral("Ala: %1").arg(batch), QStringLiteral("Bob: ąę %1").arg(batch)});
        // The emoji, two UTF-16 units, comes back as a single question mark; the euro sign is
        // kept.
        QCOMPARE(view().line(5), QStringLiteral("Ola: ? i €"));
        QCOMPARE(view().line(6), QStringLiteral("Ola: dalej"));
        QCOMPARE(view().line(7 + 2 * 150), QStringLiteral("Ala: 150"));
        QCOMPARE(view().line(view().lineCount() - 1), QStringLiteral("Bob: ąę 299"));

        view().setLines({QStringLiteral("od nowa")});
        QCOMPARE(view().toPlainText(), QStringLiteral("od nowa"));
    }

    void longLastLineWrapsAndIsWholeAtTheEnd_data()
    {
        QTest::addColumn<QString>("longLine");
        QTest::newRow("words") << QStringLiteral("Bob: ") + QStringLiteral("długie słowa ").repeated(20);
        // With no space to break at, the wrap has to fall inside the word.
        QTest::newRow("one word") << QString(250, QLatin1Char('x'));
    }
    void longLastLineWrapsAndIsWholeAtTheEnd()
    {
        QFETCH(QString, longLine);
        view().setLines(numbered(100));
        view().verticalScrollBar()->setValue(view().verticalScrollBar()->maximum());
        appendFollowingTheEnd({longLine});
        const qsizetype last = view().lineCount() - 1;
        QCOMPARE(view().line(last), longLine);
        // Proves that the line really wrapped; on a single row the checks below would say little
        // about a tall last line.
        QVERIFY(view().lineRect(last).height() > 3 * view().fontMetrics().lineSpacing());
        QScrollBar *scroll = view().verticalScrollBar();
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(view().isLineFullyVisible(last));
        // Guards against an answer of true for any line: twenty lines and the wrapped one cannot
        // fit in 200 pixels.
        QVERIFY(!view().isLineFullyVisible(last - 20));

        // Narrower, the line takes more rows and the end is still followed.
        const int rows = view().lineRect(last).height();
        view().resize(260, 200);
        // Despite its name, rows holds a height in pixels. No helper moves the bar after this
        // resize, so the view itself must keep to the end.
        QVERIFY(view().lineRect(last).height() > rows);
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(view().isLineFullyVisible(last));

        // The line above the first one shown at the maximum would not fit with it.
        scroll->setValue(scroll->maximum() - 1);
        QVERIFY(!view().isLineFullyVisible(last));
    }

    void lineTallerThanTheViewShowsItsTopThenItsBottom()
    {
        // 120,000 characters, far taller than the view at any likely wrap.
        const QString huge = QStringLiteral("słowo ").repeated(20000);
        view().setLines(numbered(3));
        // The tall line gets index 3 and the short one index 4; the tall line appended later gets
        // index 5.
        appendFollowingTheEnd({huge, QStringLiteral("Ola: po")});
        QScrollBar *scroll = view().verticalScrollBar();
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(view().isLineFullyVisible(4));

        view().appendLines({huge});
        const QRect viewport = view().viewport()->rect();
        // A last line taller than the view takes two scroll positions: the one before the maximum
        // shows its top, the maximum lines its bottom up with the viewport's.
        scroll->setValue(scroll->maximum() - 1); // its top first
        QVERIFY(viewport.contains(view().lineRect(5).topLeft()));
        QVERIFY(view().lineRect(5).bottom() > viewport.bottom());
        scroll->setValue(scroll->maximum());
        QCOMPARE(view().lineRect(5).bottom(), viewport.bottom());
        // Paints with the tall line's top far above the viewport, which geometry calls alone would
        // not exercise.
        QVERIFY(!view().grab().isNull());
        QCOMPARE(view().line(5).size(), huge.size());

        // Earlier in the conversation, the keys and the wheel move within the tall line before
        // the scroll bar moves on, so all of it can be read.
        scroll->setValue(3);
        // While the bar stays at 3, movement inside the line shows only as its top going up, so
        // the checks compare tops.
        const int top = view().lineRect(3).top();
        QTest::keyClick(&view(), Qt::Key_Down);
        QCOMPARE(scroll->value(), 3);
        QVERIFY(view().lineRect(3).top() < top);
        const int afterKey = view().lineRect(3).top();
        const QPoint centre = viewport.center();
        // An angle delta of -120 is one notch of an ordinary wheel, turned down.
        QWheelEvent wheel(centre, view().viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view().viewport(), &wheel);
        QCOMPARE(scroll->value(), 3);
        QVERIFY(view().lineRect(3).top() < afterKey);
        bool bottomSeen = false;
        while (scroll->value() == 3) {
            bottomSeen = bottomSeen || viewport.contains(view().lineRect(3).bottomLeft());
            QTest::keyClick(&view(), Qt::Key_PageDown);
        }
        QVERIFY(bottomSeen);
        QVERIFY(scroll->value() > 3);
    }

    void appendsLeaveAScrolledBackReaderInPeace()
    {
        view().setLines(numbered(4));
        appendFollowingTheEnd(numbered(300));
        QScrollBar *scroll = view().verticalScrollBar();
        // Makes sure that position 10 below is well away from the end.
        QVERIFY(scroll->maximum() > 200);
        QCOMPARE(scroll->value(), scroll->maximum());

        scroll->setValue(10);
        // The helper finds the bar away from the maximum and leaves it alone, so any movement
        // would come from the append itself.
        appendFollowingTheEnd(numbered(50));
        QCOMPARE(scroll->value(), 10);
        QVERIFY(view().isLineFullyVisible(10));

        // Going back to the end is enough for following to start again; there is no separate
        // switch.
        scroll->setValue(scroll->maximum());
        appendFollowingTheEnd({QStringLiteral("Bob: najnowsza")});
        QVERIFY(view().isLineFullyVisible(view().lineCount() - 1));
    }

    void mouseSelectsAcrossLinesAndCopies()
    {
        view().setLines({QStringLiteral("Ala ma kota"), QStringLiteral("Ola ma psa"), QStringLiteral("żółw"),
                         QStringLiteral("koniec")});
        QWidget *viewport = view().viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, startOf(1));
        QTest::mouseMove(viewport, endOf(2));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, endOf(2));
        QCOMPARE(view().selectedText(), QStringLiteral("Ola ma psa\nżółw"));

        view().copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Ola ma psa\nżółw"));

        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, endOf(3));
        QCOMPARE(view().selectedText(), QStringLiteral("Ola ma psa\nżółw\nkoniec"));

        // Two pixels further right lands on the first letter and not on the edge of the line.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, startOf(0) + QPoint(2, 0));
        QCOMPARE(view().selectedText(), QStringLiteral("Ala"));

        QTest::keyClick(&view(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), view().toPlainText());
    }

    void linksInALine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links"); // each as its text in the line, then its address
        // The names and texts are narrow literals holding Polish letters, hence fromUtf8().
        const auto row = [](const char *name, const char *text, QStringList links) {
            QTest::newRow(name) << QString::fromUtf8(text) << links;
        };
        row("none", "ala: bez adresu, 10:30", {});
        // The full stop ends the sentence, so it belongs to neither the link's text nor its
        // address.
        row("web, sentence end left out", "ala: zobacz https://example.org/a?b=1.",
            {QStringLiteral("https://example.org/a?b=1"), QStringLiteral("https://example.org/a?b=1")});
        row("share with Polish letters", "ala: raport na smb://serwer/dział, pilne",
            {QStringLiteral("smb://serwer/dział"), QStringLiteral("smb://serwer/dział")});
        row("local file", "ola: file:///home/ola/plan.pdf",
            {QStringLiteral("file:///home/ola/plan.pdf"), QStringLiteral("file:///home/ola/plan.pdf")});
        row("in brackets", "(http://example.org/x)",
            {QStringLiteral("http://example.org/x"), QStringLiteral("http://example.org/x")});
        // A closing bracket stays when its opening one is inside the link; in the row above, the
        // opening one stands before the link and the closing one is left out.
        row("its own brackets kept", "https://pl.wikipedia.org/wiki/Czat_(informatyka)",
            {QStringLiteral("https://pl.wikipedia.org/wiki/Czat_(informatyka)"),
             QStringLiteral("https://pl.wikipedia.org/wiki/Czat_(informatyka)")});
        // The line's text stays as typed, while the address has its scheme and host in lower case;
        // the path keeps its capital.
        row("capitals", "HTTP://Example.ORG/Raport",
            {QStringLiteral("HTTP://Example.ORG/Raport"), QStringLiteral("http://example.org/Raport")});
        row("two", "a: http://a.pl i https://b.pl",
            {QStringLiteral("http://a.pl"), QStringLiteral("http://a.pl"), QStringLiteral("https://b.pl"),
             QStringLiteral("https://b.pl")});
        row("other schemes are text", "javascript://x ftp://host ssh://host mailto:a@b.pl", {});
        // A web or share address needs a host, unlike the local file above.
        row("no host", "http:// i smb:///x", {});
        // A scheme counts only where a word starts, not straight after a letter or a full stop.
        row("glued to a word", "xhttp://example.org a.file:///etc/passwd", {});
    }
    void linksInALine()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        // Start and length index the original text, so mid() gives back what the reader sees.
        // Comparing the flat list also checks the number and order of links.
        for (const links::Span &span : links::find(text))
            found << text.mid(span.start, span.length) << span.url.toString();
        QCOMPARE(found, links);
    }

    void callsByNameAreMarked_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("marked");
        QTest::newRow("called") << QStringLiteral("Ola: Ja, chodź na obiad") << true;
        // The speaker bears the called name, so neither the nick nor the word after it is marked.
        QTest::newRow("own line") << QStringLiteral("Ja: Ja tu jestem") << false;
        QTest::newRow("inside a word") << QStringLiteral("Ola: Maja") << false;
    }
    void callsByNameAreMarked()
    {
        QFETCH(QString, line);
        QFETCH(bool, marked);
        view().setLines({line});
        // Set after the lines, so the name has to apply to text already in the view.
        view().setCalledName(QStringLiteral("Ja"));
        const QImage image = view().viewport()->grab().toImage();
        const QRect rect = view().lineRect(0);
        bool found = false;
        // Scans one row of pixels at the line's middle height for the exact colour. Widget
        // coordinates are used on the image, which fits a device pixel ratio of 1.
        for (int x = rect.left(); x < rect.right() && !found; ++x)
            found = image.pixelColor(x, rect.center().y()) == ConversationView::calledOutColour();
        QCOMPARE(found, marked);
    }

    // The main window maps the menu's position from the viewport.
    void contextMenuIsRequestedInViewportCoordinates()
    {
        // Under this policy the widget emits the signal in place of opening a menu.
        view().setContextMenuPolicy(Qt::CustomContextMenu);
        QSignalSpy requested(&view(), &QWidget::customContextMenuRequested);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 20),
                                view().viewport()->mapToGlobal(QPoint(10, 20)));
        QCoreApplication::sendEvent(view().viewport(), &event);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toPoint(), QPoint(10, 20));
    }

    void paintsWithTheViewportsBaseAndText_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::newRow("dark on light") << QColor(246, 212, 122) << QColor(0, 0, 2);
        QTest::newRow("light on dark") << QColor(2, 90, 0) << QColor(122, 122, 246);
    }
    void paintsWithTheViewportsBaseAndText()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        view().setLines({QString(8, QChar(0x2588))}); // full blocks: solid text pixels
        // Without this first painting, colours kept from an earlier paint could not be noticed.
        view().grab();                                // painted once with the old colours
        QPalette palette = view().viewport()->palette();
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        // Set on the viewport and not on the view, since that is the palette the painting must
        // follow.
        view().viewport()->setPalette(palette);

        const QImage image = view().viewport()->grab().toImage();
        // Near the bottom right corner, far below the only line, so nothing but background can be
        // there.
        QCOMPARE(image.pixelColor(image.width() - 5, image.height() - 5), base);
        const QRect line = view().lineRect(0);
        bool textPainted = false;
        for (int x = line.left(); x < line.left() + 40 && !textPainted; ++x)
            textPainted = image.pixelColor(x, line.center().y()) == text;
        QVERIFY(textPainted);
    }
};

// The tests need a QApplication for their widgets, which this macro creates. The moc file comes
// after the class because it refers to its full definition.
QTEST_MAIN(ConversationViewTest)
#include "tst_conversationview.moc"
