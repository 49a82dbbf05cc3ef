#pragma once

#include <QColor>
#include <QPalette>
#include <QtGlobal>

// A colour as the window stores it: an RGB triple or a named colour of the desktop. Two colours
// are equal only as stored values, so a named colour equals only the same named colour, whatever
// RGB the desktop gives it; the name is resolved through the palette only when painting.
class Colour {
public:
    enum class Named : quint8 { None, InfoBk, Window, WindowText, BtnFace, CaptionText };

    constexpr Colour() = default;
    static constexpr Colour rgb(int r, int g, int b) { return Colour(Named::None, quint8(r), quint8(g), quint8(b)); }
    static constexpr Colour named(Named n) { return Colour(n, 0, 0, 0); }

    constexpr bool isNamed() const { return m_named != Named::None; }
    constexpr Named name() const { return m_named; }
    constexpr int red() const { return m_r; }
    constexpr int green() const { return m_g; }
    constexpr int blue() const { return m_b; }

    QColor resolve(const QPalette &palette) const
    {
        switch (m_named) {
        case Named::InfoBk:
            return palette.color(QPalette::ToolTipBase);
        case Named::Window:
            return palette.color(QPalette::Base);
        case Named::WindowText:
            return palette.color(QPalette::Text);
        case Named::BtnFace:
            return palette.color(QPalette::Button);
        case Named::CaptionText:
            return palette.color(QPalette::HighlightedText);
        case Named::None:
            break;
        }
        return QColor(m_r, m_g, m_b);
    }

    friend constexpr bool operator==(const Colour &, const Colour &) = default;

private:
    constexpr Colour(Named n, quint8 r, quint8 g, quint8 b) : m_named(n), m_r(r), m_g(g), m_b(b) {}
    Named m_named = Named::None;
    quint8 m_r = 0, m_g = 0, m_b = 0;
};

namespace Colours {
inline constexpr Colour clInfoBk = Colour::named(Colour::Named::InfoBk);
inline constexpr Colour clWindow = Colour::named(Colour::Named::Window);
inline constexpr Colour clWindowText = Colour::named(Colour::Named::WindowText);
inline constexpr Colour clBtnFace = Colour::named(Colour::Named::BtnFace);
inline constexpr Colour clCaptionText = Colour::named(Colour::Named::CaptionText);
inline constexpr Colour clGreen = Colour::rgb(0, 128, 0);
inline constexpr Colour clRed = Colour::rgb(255, 0, 0);
inline constexpr Colour clBlack = Colour::rgb(0, 0, 0);
inline constexpr Colour clWhite = Colour::rgb(255, 255, 255);
} // namespace Colours
