#pragma once

#include <QList>
#include <QString>

namespace bench {
// A copy of the program (its real windows, offscreen) joining a conversation of n lines:
// time until the last line is in the view, and peak memory against an empty conversation.
void runJoinBench(const QString &benchPath, const QList<int> &sizes);
// CPU used by a joined, idle copy over `seconds`, with a small registry and with a 100 MB one.
void runIdleBench(const QString &benchPath, int seconds);
// The child side of both: czatowik-bench --child join|idle DIR N|SECONDS [big-registry]
int runGuiChild(int argc, char **argv);
}
