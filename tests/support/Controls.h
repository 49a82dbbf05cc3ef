#pragma once

// Controls are private to their windows: tests reach them by their object names.

#include <QObject>
#include <QString>
#include <QtGlobal>

// The descendant of `window` named `name`; a missing or differently typed control ends the run
// loudly rather than crashing a later line.
template <typename T = QObject>
T *control(const QObject *window, const QString &name)
{
    T *found = window->findChild<T *>(name);
    if (!found)
        qFatal("no control %s of the wanted type in %s", qPrintable(name), qPrintable(window->objectName()));
    return found;
}

template <typename T = QObject>
T *control(const QObject &window, const QString &name)
{
    return control<T>(&window, name);
}
