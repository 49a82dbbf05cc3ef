/*
 * Sorts the command line into options and positional arguments in one pass, then picks a single
 * command from what was found. An unknown option ends the pass at once; otherwise help goes before
 * version, version before the password command, and a chat is what remains. Only the chat branch
 * fills in directory and nick, and each wrong call comes back as a fresh Usage result with its
 * reason.
 */
#include "cli/Arguments.h"

namespace cli {
namespace {

// The settings window's nick field holds at most 13 characters and no control characters; other
// copies show nicks in places sized for that, and a line break would break the registry.
constexpr int NickMaxLength = 13;

// size() counts UTF-16 units, not visible characters: seven emoji outside the basic plane make 14
// and are turned down. An empty nick passes here.
bool nickFitsField(const QString &nick)
{
    if (nick.size() > NickMaxLength)
        return false;
    for (const QChar c : nick) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

Arguments usageError(const QString &problem)
{
    Arguments a;
    a.command = Arguments::Command::Usage;
    a.problem = problem;
    return a;
}

} // namespace

Arguments Arguments::parse(const QStringList &arguments)
{
    Arguments result;
    QStringList positional;
    bool optionsEnded = false;
    bool help = false, version = false, setPassword = false;
    for (const QString &arg : arguments) {
        // A lone "-" is positional, and so is everything after "--": "-- -kat Ala" gives the
        // directory "-kat". Options may also stand after the positional arguments.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positional.append(arg);
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            help = true;
        } else if (arg == QLatin1String("--version")) {
            version = true;
        } else if (arg == QLatin1String("--set-retorts-password")) {
            setPassword = true;
        } else if (arg == QLatin1String("--users")) {
            result.showUsers = true;
        } else {
            // Returns from inside the loop, so "--help --foo" is a wrong call and shows no plain
            // help.
            return usageError(QStringLiteral("nieznana opcja: %1").arg(arg));
        }
    }

    // Help and version ignore any positional arguments given along with them.
    if (help) {
        result.command = Command::Help;
        return result;
    }
    if (version) {
        result.command = Command::Version;
        return result;
    }
    if (setPassword) {
        // --users is turned down as well, since it has a meaning only in a chat.
        if (!positional.isEmpty() || result.showUsers)
            return usageError(QStringLiteral("--set-retorts-password nie przyjmuje argumentów"));
        result.command = Command::SetRetortsPassword;
        return result;
    }
    // Too few and too many are treated alike, so a call without arguments ends here too. Whether
    // the directory exists or is even non-empty is left to the join.
    if (positional.size() != 2)
        return usageError(QStringLiteral("potrzebne są dokładnie dwa argumenty: KATALOG i NICK"));
    if (!nickFitsField(positional.at(1)))
        return usageError(
            QStringLiteral("NICK może mieć najwyżej %1 znaków, bez znaków sterujących").arg(NickMaxLength));
    result.command = Command::Chat;
    result.directory = positional.at(0);
    result.nick = positional.at(1);
    return result;
}

// Written out by hand: a new option in parse() or a changed ExitCode in main.cpp has to be carried
// over here. The 90 s is a literal too, while main.cpp takes the wait itself from
// chat::ChatSession::joinLockWait().
QString Arguments::usage()
{
    return QStringLiteral("Użycie: czatowik-cli [--users] [--] KATALOG NICK\n"
                          "        czatowik-cli --set-retorts-password\n"
                          "        czatowik-cli --help | --version\n"
                          "\n"
                          "Dołącza do czatu w KATALOGU pod NICKIEM. Każdy nowy wiersz rozmowy trafia na standardowe\n"
                          "wyjście (UTF-8), każdy wiersz standardowego wejścia jest wysyłany jako wiadomość. Koniec\n"
                          "wejścia, SIGINT, SIGTERM lub SIGHUP kończą udział w czacie. Na rejestr zablokowany przez\n"
                          "inny program czeka najwyżej 90 s.\n"
                          "\n"
                          "  --users                  wypisuje listę użytkowników na standardowe wyjście błędów,\n"
                          "                           ilekroć się zmieni\n"
                          "  --set-retorts-password   czyta hasło odzywek z jednego wiersza standardowego wejścia\n"
                          "                           i zapisuje je w ustawieniach programu\n"
                          "  --help                   ten opis\n"
                          "  --version                wersja programu\n"
                          "\n"
                          "Kody wyjścia: 0 koniec rozmowy (lub przerwane czekanie na rejestr), 1 inny błąd,\n"
                          "2 nieprawidłowy katalog, 3 zajęty nick, 64 błędne wywołanie.\n");
}

} // namespace cli
