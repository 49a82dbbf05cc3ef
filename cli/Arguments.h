#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// What the command line asks for. Parsing touches nothing; a wrong call gives Usage with a reason.
struct Arguments {
    enum class Command { Chat, Help, Version, SetRetortsPassword, Usage };

    Command command = Command::Usage;
    QString directory;
    QString nick;
    bool showUsers = false; // print the user list on standard error whenever it changes
    QString problem;        // why the call is wrong, for Command::Usage

    static Arguments parse(const QStringList &arguments); // without the program's name
    static QString usage();
};

} // namespace cli
