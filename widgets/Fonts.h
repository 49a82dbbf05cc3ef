#pragma once

#include <QFont>
#include <QStringList>

// The interface's two faces. The Windows originals are rarely installed elsewhere, so each names
// installed look-alikes after it; Qt takes the first family that exists. Heights are in pixels,
// as the windows are laid out in pixels.
namespace Fonts {

// "MS Sans Serif": every window's default face.
inline QFont msSansSerif(int pixelHeight = 11)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

// "Verdana": the conversation view and a few lists. DejaVu Sans is the nearest in width and shape.
inline QFont verdana(int pixelHeight, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace Fonts
