#pragma once

#include <QString>
#include <QStringList>

// The program's own settings, in the user's configuration file (INI format, in the platform's
// usual place). The file is created with the defaults on first use; the program runs without one.
namespace Settings {

QString webSiteAddress();
QString authorAddress();
QString authorName();
QString authorRole();
QString authorEmail();

// The retorts password is kept only as a salted PBKDF2 hash; comparison is exact and case-sensitive.
bool retortsPasswordMatches(const QString &typed);
void setRetortsPassword(const QString &password);

// Programs that answer a quick-launch command line, when the user has overridden the built-in
// choice ([QuickLaunch] Calc.exe=gnome-calculator, xcalc); empty when not overridden.
QStringList quickLaunchOverride(const QString &commandLine);

// The conversation history on this machine: whether it is kept ([History] Enabled, default on)
// and for how many days after a conversation's last line ([History] Days, default 7; 0 keeps it
// for good).
bool historyEnabled();
int historyDays();

// Whether closing the main window hides it to the tray while joined, the chat going on
// ([Tray] CloseHides, default off: closing leaves the chat).
bool closeHidesToTray();
void setCloseHidesToTray(bool on);

// Whether a line from others that gets a notice also plays the desktop's message sound
// ([Sound] NewMessage, default on).
bool messageSoundEnabled();
void setMessageSoundEnabled(bool on);

// Where the settings live (for README, --help and tests).
QString filePath();

} // namespace Settings
