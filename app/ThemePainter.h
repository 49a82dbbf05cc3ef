#pragma once

#include "widgets/Colour.h"
#include "widgets/Themes.h"

#include <QList>
#include <QObject>

class QAbstractScrollArea;
class QWidget;

// The main window's colours: eight themeable surfaces, kept as stored values (a named colour
// follows the desktop's palette), the fixed themes, the animated one, and hiding the conversation
// by painting its background in its text's colour.
class ThemePainter : public QObject {
    Q_OBJECT
public:
    enum class Target {
        UsersBackground,
        UsersText,
        ConversationBackground,
        ConversationText,
        MessageBackground,
        MessageText,
        ComposePanel,
        Window
    };
    static constexpr int TargetCount = 8;

    // What each target paints. The desktop's faces keep the button face whatever the theme.
    struct Surfaces {
        QWidget *window;
        QWidget *users;
        QAbstractScrollArea *conversation;
        QWidget *messageField;
        QList<QWidget *> composePanel; // the panel and what shows its face
        QList<QWidget *> desktopFaces;
    };

    ThemePainter(const Surfaces &surfaces, QObject *parent);

    Colour colour(Target target) const { return m_colours[static_cast<int>(target)]; }
    void setColour(Target target, const Colour &value);
    void applyTheme(const ThemeColours &colours);
    void applyFixed(Themes::Fixed theme);
    // The passes of the animated theme, with events dispatched between them.
    void animate();

    // Hidden means the background has the text's colour, compared as stored values. Returns
    // whether the text is hidden now.
    bool hideOrShowText();
    // The background that showing the text puts back.
    Colour hiddenTextBackground() const { return m_savedBackground; }

    // Paints every stored colour again, named ones from the desktop's current palette.
    void paintAll();

private:
    void paint(Target target);

    Surfaces m_surfaces;
    ThemeColours m_colours{};
    Colour m_savedBackground = Colours::clBlack;
};
