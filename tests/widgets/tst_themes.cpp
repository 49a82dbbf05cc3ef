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
    void animationMovesAtEveryPass();
    void everyThemeKeepsConversationTextVisible();
};

// An animation, not a still: each pass changes some colour of the window.
void ThemesTest::animationMovesAtEveryPass()
{
    for (int pass = 1; pass < Themes::AnimationPasses; ++pass)
        QVERIFY2(Themes::animationPass(pass) != Themes::animationPass(pass - 1), qPrintable(QString::number(pass)));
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
