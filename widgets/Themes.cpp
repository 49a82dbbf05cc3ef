#include "widgets/Themes.h"

namespace Themes {
namespace {

constexpr Colour rgb(int r, int g, int b) { return Colour::rgb(r, g, b); }

constexpr std::array<ThemeColours, 10> kFixed{{
    // Domyslny: the colours the window starts with.
    {Colours::clInfoBk, Colours::clGreen, Colours::clWindow, Colours::clWindowText, Colours::clWindow,
     Colours::clWindowText, Colours::clBtnFace, Colours::clBtnFace},
    // Wiosna
    {rgb(209, 231, 122), rgb(128, 106, 210), rgb(148, 218, 135), rgb(39, 80, 51), rgb(210, 190, 49), rgb(230, 35, 30),
     rgb(207, 149, 238), rgb(56, 143, 231)},
    // Lato
    {rgb(64, 91, 223), rgb(49, 186, 238), rgb(248, 241, 126), rgb(201, 132, 242), rgb(112, 79, 208), rgb(202, 255, 219),
     rgb(244, 187, 130), rgb(124, 187, 250)},
    // Jesien
    {rgb(182, 123, 58), rgb(148, 171, 69), rgb(163, 105, 78), rgb(140, 189, 108), rgb(147, 145, 66), rgb(196, 203, 61),
     rgb(108, 118, 155), rgb(94, 174, 89)},
    // Zima
    {rgb(191, 209, 240), rgb(89, 96, 96), rgb(155, 204, 244), rgb(80, 9, 128), rgb(152, 224, 248), rgb(123, 138, 191),
     rgb(194, 202, 226), rgb(105, 198, 248)},
    // Wesoly
    {rgb(60, 11, 204), rgb(234, 255, 251), rgb(251, 205, 155), rgb(0, 0, 128), rgb(0, 0, 128), rgb(255, 255, 255),
     rgb(128, 128, 192), rgb(255, 255, 0)},
    // Dzieciecy
    {rgb(231, 205, 24), rgb(0, 128, 0), rgb(0, 128, 255), rgb(0, 0, 128), rgb(204, 194, 253), rgb(0, 0, 0),
     rgb(216, 53, 21), rgb(255, 255, 0)},
    // Roslinny
    {rgb(55, 208, 67), rgb(155, 126, 40), rgb(54, 141, 98), rgb(231, 241, 207), rgb(120, 86, 84), rgb(244, 233, 0),
     rgb(133, 176, 68), rgb(255, 255, 0)},
    // Techniczny
    {rgb(185, 206, 208), rgb(37, 116, 173), rgb(141, 159, 173), rgb(208, 208, 225), rgb(219, 219, 219), rgb(0, 0, 0),
     rgb(105, 164, 211), rgb(192, 192, 192)},
    // Metal
    {rgb(133, 154, 211), rgb(236, 238, 242), rgb(158, 183, 228), rgb(221, 236, 240), rgb(160, 172, 214),
     rgb(55, 71, 128), rgb(92, 141, 190), rgb(170, 196, 221)},
}};

// Components are 8-bit: whatever leaves 0..255 wraps around.
constexpr Colour rgb8(int r, int g, int b) { return Colour::rgb(r & 0xFF, g & 0xFF, b & 0xFF); }

} // namespace

const ThemeColours &fixed(Fixed theme) { return kFixed[static_cast<std::size_t>(theme)]; }

ThemeColours animationPass(int pass)
{
    const int i = pass;
    const int s = (2 * i + 2) & 0xFF;
    return {
        rgb8(i, i, s - 40),  // user list background: the one component that wraps
        rgb8(i, s, 2 * i),   // user list text
        rgb8(s, i + 90, i),  // conversation background
        rgb8(i, i, s),       // conversation text
        rgb8(s, i + 45, i),  // entry field background
        rgb8(i, s, 2 * i),   // entry field text
        rgb8(s, i + 100, i), // bottom panel background
        rgb8(i + 80, s, i),  // window background
    };
}

} // namespace Themes
