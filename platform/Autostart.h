#pragma once

#include <QString>
#include <QStringList>

// The entry in the user's autostart folder (as XDG autostart defines it) that starts the
// program at login, joined to the last folder under the last nick. Its presence is the setting.
namespace Autostart {

// $XDG_CONFIG_HOME/autostart/czatowik.desktop, ~/.config when the variable is unset.
QString entryPath();
bool isEnabled();

// Writes the entry, replacing ours; without a folder the program starts at its settings window.
// On failure returns false with the reason in *error.
bool enable(const QString &folder, const QString &nick, QString *error);
bool disable(QString *error);

// The entry's text: `program` run in `workingDir` (where the program finds its pages) with the
// arguments, each quoted as desktop entries ask, so that no character of a
// folder or a nick can change the command.
QString entryText(const QString &program, const QString &workingDir, const QStringList &arguments);

} // namespace Autostart
