#include "widgets/Themes.h"

#include <QTest>

Q_DECLARE_METATYPE(Colour)

char *toString(const Colour &colour)
{
    if (colour.isNamed())
        return qstrdup(QByteArray("named colour ") + QByteArray::number(int(colour.name())));
    return qstrdup(
        QStringLiteral("rgb(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).toLatin1());
}

class ThemesTest : public QObject {
    Q_OBJECT
private slots:
    void animationFirstAndLastPass_data();
    void animationFirstAndLastPass();
    void animationUserListBlueWraps_data();
    void animationUserListBlueWraps();
    void everyThemeKeepsConversationTextVisible();
};

void ThemesTest::animationFirstAndLastPass_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<Colour>("first");
    QTest::addColumn<Colour>("last");
    QTest::newRow("user list background") << 0 << Colour::rgb(0, 0, 218) << Colour::rgb(122, 122, 206);
    QTest::newRow("user list text") << 1 << Colour::rgb(0, 2, 0) << Colour::rgb(122, 246, 244);
    QTest::newRow("conversation background") << 2 << Colour::rgb(2, 90, 0) << Colour::rgb(246, 212, 122);
    QTest::newRow("conversation text") << 3 << Colour::rgb(0, 0, 2) << Colour::rgb(122, 122, 246);
    QTest::newRow("entry background") << 4 << Colour::rgb(2, 45, 0) << Colour::rgb(246, 167, 122);
    QTest::newRow("entry text") << 5 << Colour::rgb(0, 2, 0) << Colour::rgb(122, 246, 244);
    QTest::newRow("bottom panel") << 6 << Colour::rgb(2, 100, 0) << Colour::rgb(246, 222, 122);
    QTest::newRow("window") << 7 << Colour::rgb(80, 2, 0) << Colour::rgb(202, 246, 122);
}

void ThemesTest::animationFirstAndLastPass()
{
    QFETCH(int, target);
    QFETCH(Colour, first);
    QFETCH(Colour, last);
    QCOMPARE(Themes::AnimationPasses, 123);
    QCOMPARE(Themes::animationPass(0)[target], first);
    QCOMPARE(Themes::animationPass(Themes::AnimationPasses - 1)[target], last);
}

void ThemesTest::animationUserListBlueWraps_data()
{
    QTest::addColumn<int>("pass");
    QTest::addColumn<int>("blue");
    QTest::newRow("pass 0") << 0 << 218;
    QTest::newRow("pass 18, last before the wrap") << 18 << 254;
    QTest::newRow("pass 19, wrapped to 0") << 19 << 0;
    QTest::newRow("pass 20") << 20 << 2;
    QTest::newRow("pass 100") << 100 << 162;
}

void ThemesTest::animationUserListBlueWraps()
{
    QFETCH(int, pass);
    QFETCH(int, blue);
    const Colour colour = Themes::animationPass(pass)[0];
    QCOMPARE(colour, Colour::rgb(pass, pass, blue));
}

// Hiding the conversation relies on it: any theme chosen while the text is hidden shows it again.
void ThemesTest::everyThemeKeepsConversationTextVisible()
{
    for (int theme = 0; theme < 10; ++theme) {
        const ThemeColours &colours = Themes::fixed(static_cast<Themes::Fixed>(theme));
        QVERIFY2(colours[2] != colours[3], qPrintable(QStringLiteral("fixed theme %1").arg(theme)));
    }
    for (int pass = 0; pass < Themes::AnimationPasses; ++pass) {
        const ThemeColours colours = Themes::animationPass(pass);
        QVERIFY2(colours[2] != colours[3], qPrintable(QStringLiteral("pass %1").arg(pass)));
    }
}

QTEST_APPLESS_MAIN(ThemesTest)
#include "tst_themes.moc"
