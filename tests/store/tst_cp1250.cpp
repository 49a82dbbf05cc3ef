/*
 * Checks the code page 1250 conversion in both directions: encode turns text into one byte per
 * character and decode turns bytes back into text. One test takes all 256 bytes through both
 * calls, a table pins single characters to their byte values, and a second table covers text with
 * characters the page lacks, which must come out as question marks. The tests share no state and
 * run without an application object.
 */
#include "store/Cp1250.h"

#include <QSet>
#include <QtTest>

using namespace store;

class Cp1250Test : public QObject {
    Q_OBJECT

private slots:
    void everyByteRoundTrips();
    void characters_data();
    void characters();
    void unmappable_data();
    void unmappable();
};

void Cp1250Test::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = cp1250::decode(all);
    QCOMPARE(text.size(), 256);
    // The set drops duplicates, so a size of 256 means that no two bytes decode to the same
    // character.
    QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
    QCOMPARE(cp1250::encode(text), all);
}

void Cp1250Test::characters_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("byte");
    const struct {
        char16_t ch;
        int byte;
    } table[] = {
        {u'ą', 0xB9},
        {u'ć', 0xE6},
        {u'ę', 0xEA},
        {u'ł', 0xB3},
        {u'ń', 0xF1},
        {u'ó', 0xF3},
        {u'ś', 0x9C},
        {u'ź', 0x9F},
        {u'ż', 0xBF},
        {u'Ą', 0xA5},
        {u'Ć', 0xC6},
        {u'Ę', 0xCA},
        {u'Ł', 0xA3},
        {u'Ń', 0xD1},
        {u'Ó', 0xD3},
        {u'Ś', 0x8C},
        {u'Ź', 0x8F},
        {u'Ż', 0xAF},
        {u'€', 0x80},
        {u'„', 0x84},
        {u'”', 0x94},
        {u'–', 0x96},
        {u'\u00A0', 0xA0},
        {u'˙', 0xFF},
        {u'*', 0x2A},
        {u'\u001A', 0x1A},
        // Bytes the code page leaves undefined keep their own number.
        {u'\u0081', 0x81},
        {u'\u0083', 0x83},
        {u'\u0088', 0x88},
        {u'\u0090', 0x90},
        {u'\u0098', 0x98},
    };
    for (const auto &row : table)
        QTest::addRow("0x%02X", row.byte) << QString(QChar(row.ch)) << row.byte;
}

void Cp1250Test::characters()
{
    QFETCH(QString, character);
    QFETCH(int, byte);
    QCOMPARE(cp1250::encode(character), QByteArray(1, char(byte)));
    QCOMPARE(cp1250::decode(QByteArray(1, char(byte))), character);
}

void Cp1250Test::unmappable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("latin-1 only") << QStringLiteral("Å¿æ") << QByteArray("???");
    QTest::newRow("cjk in a line") << QStringLiteral("Ala: 日本") << QByteArray("Ala: ??");
    // The emoji takes two UTF-16 units, yet counts as one character: four units go in and three
    // bytes come out.
    QTest::newRow("astral is one character") << QStringLiteral("a😀b") << QByteArray("a?b");
    QTest::newRow("long ascii runs around others")
        << QStringLiteral("abc😀defgh日ijklmnopą 12345678") << QByteArray("abc?defgh?ijklmnop\xB9 12345678");
    // A surrogate without its partner still costs one question mark and is not dropped.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    QTest::newRow("replacement char") << QStringLiteral("\uFFFD") << QByteArray("?");
    QTest::newRow("polish kept") << QStringLiteral("żółć ✓") << QByteArray("\xBF\xF3\xB3\xE6 ?");
}

void Cp1250Test::unmappable()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray encoded = cp1250::encode(text);
    QCOMPARE(encoded, bytes);
    // Byte 26 (0x1A) is the substitute control character. It may come out for U+001A itself, as
    // the other table shows, but not in place of a character the page lacks.
    QVERIFY(!encoded.contains(char(26)));
}

QTEST_APPLESS_MAIN(Cp1250Test)
#include "tst_cp1250.moc"
