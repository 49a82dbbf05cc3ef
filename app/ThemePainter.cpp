/*
 * Keeps one stored colour per target and turns it into palette roles on the widgets that show it.
 * A change goes through setColour, which stores the value before paint resolves it, so paintAll
 * can later resolve the same values against a changed desktop palette. A theme is one setColour
 * per target in enum order, and the animation applies such a theme in every pass.
 */
#include "app/ThemePainter.h"

#include "widgets/ErrorDisplay.h"
#include "widgets/Palette.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <utility>

ThemePainter::ThemePainter(const Surfaces &surfaces, QObject *parent) : QObject(parent), m_surfaces(surfaces) {}

void ThemePainter::setColour(Target target, const Colour &value)
{
    m_colours[static_cast<int>(target)] = value;
    paint(target);
}

void ThemePainter::paint(Target target)
{
    const QColor colour = Palette::resolved(this->colour(target));
    switch (target) {
    case Target::UsersBackground:
        Palette::setRoles(m_surfaces.users, {{QPalette::Base, colour}});
        break;
    case Target::UsersText:
        Palette::setRoles(m_surfaces.users, {{QPalette::Text, colour}});
        break;
    case Target::ConversationBackground:
        Palette::setRoles(m_surfaces.conversation, {{QPalette::Base, colour}});
        // The viewport is a widget with a palette of its own, so it is given the role along with
        // the scroll area around it.
        Palette::setRoles(m_surfaces.conversation->viewport(), {{QPalette::Base, colour}});
        break;
    case Target::ConversationText:
        Palette::setRoles(m_surfaces.conversation, {{QPalette::Text, colour}});
        Palette::setRoles(m_surfaces.conversation->viewport(), {{QPalette::Text, colour}});
        break;
    case Target::MessageBackground:
        Palette::setRoles(m_surfaces.messageField, {{QPalette::Base, colour}});
        break;
    case Target::MessageText:
        Palette::setRoles(m_surfaces.messageField, {{QPalette::Text, colour}});
        break;
    case Target::ComposePanel:
        for (QWidget *widget : std::as_const(m_surfaces.composePanel))
            Palette::setRoles(widget, {{QPalette::Window, colour}});
        break;
    case Target::Window: {
        Palette::setRoles(m_surfaces.window, {{QPalette::Window, colour}});
        // Only the window's own face takes the theme: the status bar, the separator, the scroll
        // bars and the progress bar keep the desktop's colours.
        const QColor buttonFace = Palette::resolved(Colours::clBtnFace);
        // Child widgets inherit the roles they do not set themselves, so these need their own or
        // the window's colour would show on them.
        for (QWidget *widget : std::as_const(m_surfaces.desktopFaces))
            Palette::setRoles(widget, {{QPalette::Window, buttonFace}});
        break;
    }
    }
}

void ThemePainter::paintAll()
{
    // The cast relies on the targets running from 0 without gaps; one added beyond TargetCount
    // would be skipped here and in applyTheme.
    for (int target = 0; target < TargetCount; ++target)
        paint(static_cast<Target>(target));
}

void ThemePainter::applyTheme(const ThemeColours &colours)
{
    for (int target = 0; target < TargetCount; ++target)
        setColour(static_cast<Target>(target), colours[target]);
}

void ThemePainter::applyFixed(Themes::Fixed theme)
{
    ErrorDisplay::guarded([&] { applyTheme(Themes::fixed(theme)); });
}

void ThemePainter::animate()
{
    ErrorDisplay::guarded([&] {
        // Events are dispatched in every pass, so a second choice runs a whole animation inside
        // this one; each run keeps its own pass number and both end on the same colours.
        const QPointer<ThemePainter> alive(this);
        for (int pass = 0; pass < Themes::AnimationPasses; ++pass) {
            QApplication::processEvents();
            // A dispatched event may have destroyed this painter, so no member is touched before
            // this check.
            if (!alive)
                return;
            // This shows the colours set by the pass before; the last pass gets its repaint after
            // the loop.
            m_surfaces.window->repaint();
            applyTheme(Themes::animationPass(pass));
            QThread::msleep(5);
        }
        QApplication::processEvents();
        if (alive)
            m_surfaces.window->repaint();
    });
}

bool ThemePainter::hideOrShowText()
{
    // With black text on white, the first call saves white, paints the background black and
    // returns true; the next finds both equal, puts white back and returns false.
    if (colour(Target::ConversationBackground) != colour(Target::ConversationText)) {
        m_savedBackground = colour(Target::ConversationBackground);
        setColour(Target::ConversationBackground, colour(Target::ConversationText));
        return true;
    }
    setColour(Target::ConversationBackground, m_savedBackground);
    return false;
}
