#include "app/DesktopPalette.h"

#include <QCoreApplication>
#include <QEvent>

DesktopPalette::DesktopPalette(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool DesktopPalette::eventFilter(QObject *watched, QEvent *event)
{
    // Widgets hear of the change too, through the same filter: once is enough.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        emit changed();
    return false;
}
