#pragma once

#include <QString>

#include <optional>

class QObject;
class QLineEdit;
class QWidget;

// What a screen reader says for each control: a name and a description in Polish, kept in one
// table keyed by "<window class>/<control's objectName>", so the windows' code stays as it is.
namespace AccessibleNames {

struct Entry {
    const char *name;        // UTF-8
    const char *description; // UTF-8
};

std::optional<Entry> lookup(const QString &windowClass, const QString &objectName);

// Names the window's controls (and the window itself, when it has an entry) from the table.
void apply(QWidget *window);

// Turns on a line edit's own clear button and names it, so that the table can give it a name a
// screen reader says; Qt leaves it nameless.
void addClearButton(QLineEdit *field, const QString &objectName);

// Names every window as it is shown, from now on; windows shown already are named at once.
void applyToEveryWindow(QObject *owner);

} // namespace AccessibleNames
