// czatowik-cli: a terminal peer of the chat, for scripts and tests.

#include "chat/ChatRoom.h"
#include "cli/Arguments.h"
#include "cli/ChatPeer.h"
#include "cli/LineOutput.h"
#include "cli/StdinLines.h"
#include "platform/Settings.h"
#include "platform/SignalWatcher.h"
#include "store/Error.h"
#include "store/LockWait.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

enum ExitCode { Done = 0, Failure = 1, DirectoryRefused = 2, NickRefused = 3, BadCall = 64 };

// When a join waiting for a registry that another program keeps locked says so.
constexpr std::chrono::seconds JoinWaitNotice{3};

const cli::LineOutput &out()
{
    static const cli::LineOutput output(STDOUT_FILENO);
    return output;
}

const cli::LineOutput &err()
{
    static const cli::LineOutput output(STDERR_FILENO);
    return output;
}

int setRetortsPassword()
{
    std::string line;
    if (!std::getline(std::cin, line)) {
        err().writeLine(QStringLiteral("Brak hasła na standardowym wejściu."));
        return Failure;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    Settings::setRetortsPassword(QString::fromStdString(line));
    out().writeLine(QStringLiteral("Hasło odzywek zapisane w %1").arg(Settings::filePath()));
    return Done;
}

int runChat(QCoreApplication &app, const cli::Arguments &arguments)
{
    // Installed before joining: a signal that comes during the join is handled once the loop
    // runs, by leaving, instead of ending the process with its slot still taken.
    platform::SignalWatcher signalWatcher;
    chat::ChatRoom room;

    // The settings window's checks, in its order and with its texts.
    const QString nickTaken = QStringLiteral("Ten nick jest już zajęty przez inną osobę.");
    try {
        // A registry held locked by another program keeps the join waiting: it says so once,
        // ends at once on a signal, and gives up after a bound.
        bool told = false;
        const store::LockWait::Scope wait({chat::ChatSession::joinLockWait(), JoinWaitNotice,
                                           [&signalWatcher] { return signalWatcher.terminationPending(); },
                                           [&told](const QString &path) {
                                               if (!std::exchange(told, true))
                                                   err().writeLine(store::lockWaitText(path));
                                           }});
        switch (room.join(arguments.directory, arguments.nick)) {
        case chat::ChatRoom::Refusal::Directory:
            err().writeLine(QStringLiteral("Nieprawidłowa nazwa serwera..."));
            return DirectoryRefused;
        case chat::ChatRoom::Refusal::NickTaken:
            err().writeLine(nickTaken);
            return NickRefused;
        case chat::ChatRoom::Refusal::None:
            if (!room.joinNotice().isEmpty())
                err().writeLine(room.joinNotice());
            break;
        }
    } catch (const store::WaitEnded &e) {
        // Nothing was written yet: the wait comes before any change.
        if (e.cancelled())
            return Done;
        err().writeLine(e.text());
        return Failure;
    } catch (const std::exception &e) {
        err().writeLine(store::errorText(e));
        // Registered but without a log: a chat this copy cannot take part in.
        room.leave();
        return Failure;
    }

    cli::ChatPeer peer(room, arguments.showUsers);
    cli::StdinLines input;
    QObject::connect(&input, &cli::StdinLines::lineRead, &peer, &cli::ChatPeer::send);
    QObject::connect(&input, &cli::StdinLines::ended, &peer, &cli::ChatPeer::stop);
    QObject::connect(&signalWatcher, &platform::SignalWatcher::terminationRequested, &peer, &cli::ChatPeer::stop);
    peer.start();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("czatowik-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CZATOWIK_VERSION));
    // A reader that closed its end of the output must not end this copy without leaving.
    std::signal(SIGPIPE, SIG_IGN);

    const cli::Arguments arguments = cli::Arguments::parse(app.arguments().mid(1));
    switch (arguments.command) {
    case cli::Arguments::Command::Help:
        std::cout << cli::Arguments::usage().toStdString() << std::flush;
        return Done;
    case cli::Arguments::Command::Version:
        std::cout << "czatowik-cli " << CZATOWIK_VERSION << std::endl;
        return Done;
    case cli::Arguments::Command::SetRetortsPassword:
        return setRetortsPassword();
    case cli::Arguments::Command::Usage:
        err().writeLine(QStringLiteral("czatowik-cli: ") + arguments.problem);
        std::cerr << cli::Arguments::usage().toStdString() << std::flush;
        return BadCall;
    case cli::Arguments::Command::Chat:
        return runChat(app, arguments);
    }
    return Failure;
}
