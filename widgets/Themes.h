#pragma once

#include "widgets/Colour.h"

#include <array>

// The eight colours a theme sets, in this order: the user list's background and text, the
// conversation view's background and text, the entry field's background and text, the bottom
// panel's background and the window's background (the order of ThemePainter::Target).
using ThemeColours = std::array<Colour, 8>;

namespace Themes {

// The fixed colour sets, in the order of the "Kolory" menu.
enum class Fixed { Domyslny, Wiosna, Lato, Jesien, Zima, Wesoly, Dzieciecy, Roslinny, Techniczny, Metal };

const ThemeColours &fixed(Fixed theme);

// The animated theme runs through this many passes and stops at the colours of the last one.
inline constexpr int AnimationPasses = 123;

// The colours of one pass (0 .. AnimationPasses - 1); every component is cut to 8 bits, so the
// blue of the user list's background wraps around in the early passes.
ThemeColours animationPass(int pass);

} // namespace Themes
