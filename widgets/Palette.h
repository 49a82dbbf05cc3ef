#pragma once

#include "widgets/Colour.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <initializer_list>
#include <utility>

// Painting a stored colour on a control: named colours are looked up in the desktop's current
// palette, and only the roles given change.
namespace Palette {

inline QColor resolved(const Colour &colour) { return colour.resolve(QGuiApplication::palette()); }

inline void setRoles(QWidget *widget, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    for (const auto &[role, colour] : roles)
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace Palette
