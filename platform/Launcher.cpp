#include "platform/Launcher.h"

#include "platform/LauncherDesktop.h"
#include "platform/Settings.h"
#include "store/Error.h"

#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Launcher {
namespace {

struct Tool {
    const char16_t *commandName;   // as the quick-launch window spells it
    QList<Command> commands;       // the programs that do its job here, most usual first
    QStringList contentTypes;      // whose default application does the job, where the desktop has one
    QList<QStringList> categories; // desktop entry categories that fit the job, best first
    QStringList excluded;          // categories of entries that look right but do another job
};

Command program(const char16_t *name) { return Command{QString::fromUtf16(name), {}, {}}; }

QStringList words(const char16_t *text) { return QString::fromUtf16(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// Only programs with a window of their own: the tools are started from a desktop, not a terminal.
// Character maps and clipboard viewers have no category of their own, and clean-up tools share
// theirs with partition editors, so those three go by name alone.
const QList<Tool> &tools()
{
    static const QList<Tool> table = {
        {u"Calc.exe",
         {program(u"gnome-calculator"), program(u"kcalc"), program(u"galculator"), program(u"mate-calc"),
          program(u"qalculate-gtk"), program(u"xcalc")},
         {},
         {words(u"Calculator")},
         {}},
        {u"Notepad.exe",
         {program(u"gedit"), program(u"gnome-text-editor"), program(u"kate"), program(u"kwrite"), program(u"mousepad"),
          program(u"pluma"), program(u"xed"), program(u"leafpad"), program(u"featherpad")},
         words(u"text/plain"),
         {words(u"TextEditor")},
         {}},
        {u"cdplayer.exe",
         {program(u"rhythmbox"), program(u"elisa"), program(u"strawberry"), program(u"clementine"),
          program(u"audacious"), program(u"lollypop"), program(u"vlc")},
         words(u"x-content/audio-cdda audio/mpeg"),
         {words(u"Audio Player"), words(u"AudioVideo Player")},
         {}},
        {u"Dialer.exe",
         {program(u"gnome-calls"), program(u"linphone"), program(u"jami"), program(u"jami-qt"), program(u"twinkle")},
         words(u"x-scheme-handler/tel"),
         {words(u"Telephony")},
         {}},
        {u"Mspaint.exe",
         {program(u"kolourpaint"), program(u"pinta"), program(u"mtpaint"), program(u"gpaint"), program(u"drawing")},
         words(u"image/png"),
         {words(u"RasterGraphics")},
         words(u"Viewer")},
        // Checking a disk and defragmenting it both land in the disk utilities; the order differs
        // so that each button gets the tool closest to its job.
        {u"Scandskw.exe",
         {program(u"gnome-disks"), program(u"gparted"), program(u"partitionmanager")},
         {},
         {words(u"System Filesystem")},
         {}},
        {u"defrag.exe",
         {program(u"gnome-disks"), program(u"partitionmanager"), program(u"gparted")},
         {},
         {words(u"System Filesystem")},
         {}},
        {u"Cleanmgr.exe",
         {program(u"bleachbit"), program(u"baobab"), program(u"filelight"), program(u"qdirstat")},
         {},
         {},
         {}},
        {u"Sndvol32.exe",
         {program(u"pavucontrol"), program(u"pavucontrol-qt"), program(u"mate-volume-control"), program(u"kmix"),
          Command{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}, {}}},
         {},
         {words(u"Mixer")},
         {}},
        {u"Charmap.exe", {program(u"gucharmap"), program(u"kcharselect"), program(u"gnome-characters")}, {}, {}, {}},
        {u"Explorer.exe",
         {program(u"nautilus"), program(u"dolphin"), program(u"thunar"), program(u"nemo"), program(u"caja"),
          program(u"pcmanfm"), program(u"pcmanfm-qt")},
         words(u"inode/directory"),
         {words(u"FileManager")},
         {}},
        {u"Clipbrd.exe",
         {program(u"copyq"), program(u"clipit"), program(u"parcellite"), program(u"diodon")},
         {},
         {},
         {}},
    };
    return table;
}

// "Calc.exe" from "calc.exe", "C:\Windows\CALC.EXE" or the quoted Paint path.
QString commandName(const QString &commandLine)
{
    QString name = commandLine.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    return name.mid(cut + 1);
}

const Tool *toolFor(const QString &name)
{
    for (const Tool &tool : tools()) {
        if (name.compare(QString::fromUtf16(tool.commandName), Qt::CaseInsensitive) == 0)
            return &tool;
    }
    return nullptr;
}

} // namespace

QString notInstalledText() { return QStringLiteral("Ten program nie jest zainstalowany!"); }

QList<Command> candidates(const QString &commandLine)
{
    const QString name = commandName(commandLine);
    const Tool *tool = toolFor(name);
    QList<Command> result;
    // The settings key is the window's spelling, so that "CALC.EXE" finds the user's Calc.exe entry.
    for (const QString &entry : Settings::quickLaunchOverride(tool ? QString::fromUtf16(tool->commandName) : name)) {
        QStringList parts = QProcess::splitCommand(entry);
        if (!parts.isEmpty())
            result.append(Command{parts.takeFirst(), parts, {}});
    }
#ifdef Q_OS_WIN
    // Windows has the tools themselves: the command line runs as it stands.
    QStringList parts = QProcess::splitCommand(commandLine);
    if (!parts.isEmpty())
        result.append(Command{parts.takeFirst(), parts, {}});
#else
    if (tool) {
        // The desktop knows best which program the user keeps for the job; our names come last.
        QStringList preferred;
        for (const Command &command : tool->commands)
            preferred << command.program;
        const QString entry = LauncherDesktop::find({tool->contentTypes, tool->categories, tool->excluded, preferred});
        if (!entry.isEmpty())
            result.append(Command{{}, {}, entry});
        result.append(tool->commands);
    }
#endif
    return result;
}

std::optional<Command> resolve(const QString &commandLine)
{
    for (const Command &command : candidates(commandLine)) {
        if (!command.desktopEntry.isEmpty())
            return command;
        const QString path = QStandardPaths::findExecutable(command.program);
        if (!path.isEmpty())
            return Command{path, command.arguments, {}};
    }
    return std::nullopt;
}

void start(const QString &commandLine)
{
    const std::optional<Command> command = resolve(commandLine);
    const bool started =
        command
        && (command->desktopEntry.isEmpty() ? QProcess::startDetached(command->program, command->arguments)
                                            : LauncherDesktop::launch(command->desktopEntry));
    if (!started)
        throw store::Error(notInstalledText());
}

QString windowsDirectory()
{
#ifdef Q_OS_WIN
    wchar_t buffer[256] = {};
    const UINT length = ::GetWindowsDirectoryW(buffer, 256);
    if (length == 0 || length >= 256)
        return QString();
    return QString::fromWCharArray(buffer, int(length));
#else
    // There is none here; the usual one gives a Paint path that the table answers.
    return QStringLiteral("C:\\WINDOWS");
#endif
}

QString paintPath(const QString &windowsDirectory)
{
    if (windowsDirectory.isEmpty() || windowsDirectory.size() >= 256)
        throw store::Error(notInstalledText());
    QString drive;
    if (windowsDirectory.size() >= 2 && windowsDirectory.at(1) == QLatin1Char(':')) {
        drive = windowsDirectory.left(2);
    } else if (windowsDirectory.startsWith(QLatin1String("\\\\"))) {
        // \\server\share: up to the backslash that ends the share name.
        const qsizetype afterServer = windowsDirectory.indexOf(QLatin1Char('\\'), 2);
        const qsizetype afterShare =
            afterServer < 0 ? -1 : windowsDirectory.indexOf(QLatin1Char('\\'), afterServer + 1);
        drive = afterShare < 0 ? windowsDirectory : windowsDirectory.left(afterShare);
        if (drive.size() > 2 && drive.endsWith(QLatin1Char('\\')))
            drive.chop(1);
    }
    return drive + QStringLiteral("\\Program Files\\Accessories\\Mspaint.exe");
}

QString paintCommandLine(const QString &windowsDirectory)
{
    return QLatin1Char('"') + paintPath(windowsDirectory) + QLatin1Char('"');
}

} // namespace Launcher
