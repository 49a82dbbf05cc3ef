/*
 * Builds mailto links from an address, a fixed subject and a body, and compares them byte for byte
 * with the expected text. link_data() supplies the rows; link() runs each one through
 * MailtoLink::text() and then MailtoLink::url(), so both forms must agree, and finally takes the
 * URL apart to see that address, subject and body survive the encoding.
 */
#include "platform/MailtoLink.h"

#include <QUrlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

class MailtoLinkTest : public QObject {
    Q_OBJECT

private slots:
    void link_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        const QString author = u"autor@czatowik.example.org"_s;
        const QString head = u"mailto:autor@czatowik.example.org?Subject=Czatowik&Body="_s;
        QTest::newRow("empty") << author << QString() << head;
        QTest::newRow("one word") << author << u"Hej\r\n"_s << head + u"Hej%0D%0A"_s;
        QTest::newRow("wrapped paragraph as lines")
            << author << u"Ala ma kota \r\ni psa.\r\n"_s << head + u"Ala%20ma%20kota%20%0D%0Ai%20psa.%0D%0A"_s;
        // The body is a single query value: a bare & would start another item and a bare # would
        // end the query, so both are encoded. The % itself becomes %25, or decoding would find an
        // escape that was never meant.
        QTest::newRow("delimiters") << author << u"a&b?c#d%e=f+g/h;i\r\n"_s
                                    << head + u"a%26b%3Fc%23d%25e%3Df%2Bg%2Fh%3Bi%0D%0A"_s;
        QTest::newRow("unreserved stay") << author << u"A-z_0.9~"_s << head + u"A-z_0.9~"_s;
        QTest::newRow("polish letters as UTF-8")
            << author << u"zażółć gęślą jaźń"_s
            << head + u"za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85%20ja%C5%BA%C5%84"_s;
        QTest::newRow("address keeps its delimiters")
            << u"jan.kowalski+czat@example.org"_s << u"x"_s
            << u"mailto:jan.kowalski+czat@example.org?Subject=Czatowik&Body=x"_s;
        QTest::newRow("address cannot end the path")
            << u"a?b#c@example.org"_s << u"x"_s << u"mailto:a%3Fb%23c@example.org?Subject=Czatowik&Body=x"_s;
    }
    void link()
    {
        QFETCH(QString, address);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QCOMPARE(MailtoLink::text(address, u"Czatowik"_s, body), expected);

        // What the desktop is handed: the same bytes, and a query that gives the body back whole.
        const QUrl url = MailtoLink::url(address, u"Czatowik"_s, body);
        QVERIFY(url.isValid());
        QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
        QCOMPARE(url.path(QUrl::FullyDecoded), address);
        const QUrlQuery query(url);
        // Exactly two items: an unencoded & in the body, as in the delimiters row, would split off
        // a third.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue(u"Subject"_s), u"Czatowik"_s);
        QCOMPARE(query.queryItemValue(u"Body"_s, QUrl::FullyDecoded), body);
    }
};

QTEST_GUILESS_MAIN(MailtoLinkTest)
#include "tst_mailtolink.moc"
