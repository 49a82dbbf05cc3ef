#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Starts the desktop tools of the quick-launch window. The window names each tool by its Windows
// command line ("Calc.exe", the quoted Paint path). Elsewhere the answer is, in this order: the
// programs the user has set for it in the settings ([QuickLaunch] Calc.exe="prog1;prog2 --arg"),
// the desktop's own choice (the default application for the job's type of file, else a desktop
// entry of the job's category), then a table of ours naming the programs that do the same job.
namespace Launcher {

// The error a tool that cannot be started raises.
QString notInstalledText();

// A program with its arguments, started directly: no shell ever sees the command. Or a desktop
// entry, started through the desktop's own rules.
struct Command {
    QString program;
    QStringList arguments;
    QString desktopEntry; // the entry's id; program and arguments are then unused
    friend bool operator==(const Command &, const Command &) = default;
};

// The commands that may answer a command line, in the order they are tried: the user's own
// first, then ours. Letter case and the directory of the command line do not matter.
QList<Command> candidates(const QString &commandLine);

// The first candidate whose program is on PATH, with the program's full path, or the desktop
// entry; none when nothing answering is installed.
std::optional<Command> resolve(const QString &commandLine);

// Starts the tool as a process of its own and does not wait for it. Throws store::Error with
// notInstalledText() when nothing answering is installed or the start fails.
void start(const QString &commandLine);

// The Windows directory, or on other systems the one the Paint path is built from as if there.
QString windowsDirectory();

// The drive part of the Windows directory ("D:" or "\\server\share", else nothing) followed by
// "\Program Files\Accessories\Mspaint.exe". An empty directory or one of 256 characters or more
// (what a 256-byte buffer cannot hold) raises notInstalledText().
QString paintPath(const QString &windowsDirectory);

// The Paint path in double quotes, since it holds blanks: the command line of the Paint button.
QString paintCommandLine(const QString &windowsDirectory);

} // namespace Launcher
