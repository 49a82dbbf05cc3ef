/*
 * Checks how typed text becomes a mail body and how the button hands a mailto link to the desktop.
 * The body tests read body() straight from the window, while the button test goes through the
 * stored address and two clicks. Two callbacks installed for the whole run collect shown errors
 * and opened links in lists, and init() empties both before each test function and data row.
 */
#include "forms/kodMessage.h"
#include "platform/Desktop.h"
#include "tests/support/Controls.h"
#include "tests/support/TestSettings.h"
#include "widgets/ErrorDisplay.h"

#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

class MessageWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        ErrorDisplay::setSink([this](const QString &text) { m_shown << text; });
        Desktop::setOpener([this](const QUrl &url) { m_opened << url; });
    }
    void cleanupTestCase()
    {
        ErrorDisplay::setSink({});
        Desktop::setOpener({});
    }
    void init()
    {
        m_shown.clear();
        m_opened.clear();
    }

    void body_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("body");
        // Empty text gives an empty body, without the closing CR LF that the other rows expect.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one word") << u"Cześć"_s << u"Cześć\r\n"_s;
        // The closing break is added just where it is missing: "raz\ndwa\n" ends up with two CR LF
        // pairs, not three, while "Cześć" above gains one.
        QTest::newRow("typed breaks, last one not doubled") << u"raz\ndwa\n"_s << u"raz\r\ndwa\r\n"_s;
        QTest::newRow("empty line inside") << u"raz\n\ndwa"_s << u"raz\r\n\r\ndwa\r\n"_s;
        QTest::newRow("soft break") << u"raz\u2028dwa"_s << u"raz\r\ndwa\r\n"_s;
        QTest::newRow("delimiters as typed") << u"50% & więcej? #1"_s << u"50% & więcej? #1\r\n"_s;
    }
    void body()
    {
        QFETCH(QString, typed);
        QFETCH(QString, body);
        TfmMessage window;
        window.show();
        control<QTextEdit>(window, u"messageText"_s)->setPlainText(typed);
        QCOMPARE(window.body(), body);
    }

    // A wrapped paragraph gives one body line per line on screen, each fitting the field's width.
    void wrappedParagraphGivesItsLines()
    {
        TfmMessage window;
        window.show();
        // Lines are counted as laid out on screen, so the window has to be exposed with its real
        // width first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString paragraph;
        // The running number makes every word different, so a lost, repeated or swapped piece
        // shows in the comparison. The loop stops after "słowo38 " at 302 characters, 301 once
        // trimmed.
        for (int i = 0; paragraph.size() < 300; ++i)
            paragraph += u"słowo%1 "_s.arg(i);
        paragraph = paragraph.trimmed();
        control<QTextEdit>(window, u"messageText"_s)->setPlainText(paragraph);

        QString body = window.body();
        QVERIFY(body.endsWith(u"\r\n"_s));
        // Drops the closing CR LF, which would otherwise give an empty last element in the split.
        body.chop(2);
        const QStringList lines = body.split(u"\r\n"_s);
        QVERIFY2(lines.size() >= 3, qPrintable(body));
        // Joined with nothing between, the lines must restore the paragraph, so the blank at a
        // wrap has to stay in its line.
        QCOMPARE(lines.join(QString()), paragraph);
        const QFontMetrics metrics(control<QTextEdit>(window, u"messageText"_s)->font());
        for (const QString &line : lines) {
            QVERIFY(!line.trimmed().isEmpty());
            // Measured without the blank kept at the wrap, which may hang over the edge of the
            // field.
            QVERIFY(metrics.horizontalAdvance(line.trimmed())
                    <= control<QTextEdit>(window, u"messageText"_s)->viewport()->width());
        }
    }

    void buttonHandsTheLinkOver()
    {
        // The temporary QSettings writes its value out when it is destroyed at the end of this
        // statement, so the address is stored before the window is made.
        QSettings(QSettings::IniFormat, QSettings::UserScope, u"Czatowik"_s, u"czatowik"_s)
            .setValue(u"AuthorAddress"_s, u"autor@czatowik.example.org"_s);
        TfmMessage window;
        window.show();
        control<QTextEdit>(window, u"messageText"_s)->setPlainText(u"Cześć & #1?"_s);

        control<QToolButton>(window, u"sendToAuthorButton"_s)->click();
        // A second click must hand over the same link again, which shows that sending neither
        // clears the text nor locks the button.
        control<QToolButton>(window, u"sendToAuthorButton"_s)->click();

        // The typed & and # must arrive as %26 and %23, since bare ones would start a new mailto
        // field and a fragment. The final %0D%0A is the line end that body() adds.
        const QUrl expected = QUrl::fromEncoded(
            "mailto:autor@czatowik.example.org?Subject=Czatowik&Body=Cze%C5%9B%C4%87%20%26%20%231%3F%0D%0A");
        QCOMPARE(m_opened, (QList<QUrl>{expected, expected}));
        QCOMPARE(m_opened.first().toEncoded(), expected.toEncoded());
        QCOMPARE(control<QTextEdit>(window, u"messageText"_s)->toPlainText(), u"Cześć & #1?"_s);
        QVERIFY(window.isVisible());
        QCOMPARE(m_shown, QStringList());
    }

private:
    TestSettings m_settings;
    QStringList m_shown;
    QList<QUrl> m_opened;
};

QTEST_MAIN(MessageWindowTest)
#include "tst_messagewindow.moc"
