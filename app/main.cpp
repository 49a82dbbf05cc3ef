// Czatowik: a chat for a local network without a server; the copies meet in a shared folder.
#include "app/QtTranslation.h"
#include "app/Startup.h"
#include "forms/kodSet.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The status for a wrong command line, returned after the usage text has gone to stderr. A request
// the program can't serve for want of a display returns 1 instead, so scripts can tell the two
// apart.
constexpr int ExitUsage = 64; // as sysexits names a wrong command line

// Goes to stdout when the text was asked for and to stderr when it follows an error. Both happen
// before QApplication exists, so the settings path has to be obtainable without an application
// object.
void printUsage(std::FILE *to)
{
    std::fprintf(to,
                 "Usage: czatowik [--help | --version | --join FOLDER NICK]\n"
                 "\n"
                 "Czatowik: a chat over a shared folder, with no server. Every copy started on the\n"
                 "network asks for the folder (\"Nazwa serwera\") and a nick, then talks to the others\n"
                 "through two files in that folder, Set.usr and Cache.ch.\n"
                 "\n"
                 "  --help               show this text and exit\n"
                 "  --version            show the version and exit\n"
                 "  --join FOLDER NICK   join FOLDER as NICK at once, as if both had been typed in\n"
                 "                       the settings window and OK pressed; a refusal shows there\n"
                 "\n"
                 "The program's own settings are kept in:\n"
                 "  %s\n",
                 qPrintable(Settings::filePath()));
}

// Asked before QApplication is constructed, because Qt ends the process when no platform plugin
// can start, leaving no chance for a message and exit status of our own.
bool displayAvailable()
{
    // QT_QPA_PLATFORM counts as well, so that a platform needing no display server, such as
    // "offscreen", still gets through. A variable set to an empty string counts as unset.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The command line is answered before anything graphical starts, so it works on any terminal.
    const bool join = argc > 1 && std::strcmp(argv[1], "--join") == 0;
    if (join && argc != 4) {
        std::fprintf(stderr, "czatowik: --join takes a folder and a nick\n\n");
        printUsage(stderr);
        return ExitUsage;
    }
    if (argc > 1 && !join) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            printUsage(stdout);
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::printf("czatowik %s\n", CZATOWIK_VERSION);
            return 0;
        }
        std::fprintf(stderr, "czatowik: unknown argument: %s\n\n", argv[1]);
        printUsage(stderr);
        return ExitUsage;
    }
    if (!displayAvailable()) {
        std::fprintf(stderr, "czatowik: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
        return 1;
    }

    // Taken before Qt reads the command line for options of its own.
    const QByteArray joinFolder = join ? QByteArray(argv[2]) : QByteArray();
    const QByteArray joinNick = join ? QByteArray(argv[3]) : QByteArray();
    // Registers the compiled-in resources by hand, which must precede the ":/icons" lookup below;
    // a linker may drop the automatic registration when they sit in a static library.
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Czatowik"));
    QtTranslation::installPolish(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/czatowik.png")));

    // Declared after app and therefore destroyed before it: widgets must not outlive the
    // QApplication.
    Startup windows;
    windows.leaveOnTermination();
    if (join)
        windows.settingsWindow().joinWith(QString::fromLocal8Bit(joinFolder), QString::fromLocal8Bit(joinNick));
    return QApplication::exec();
}
