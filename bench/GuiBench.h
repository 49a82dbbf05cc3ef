#pragma once

#include <QList>
#include <QString>

namespace bench {
class LogFiles;
// A copy of the program (its real windows, offscreen) joining a conversation of n lines: from the
// OK click to the last line in the view, its CPU time, and peak memory against an empty chat.
void runJoinBench(const QString &benchPath, LogFiles &logs, const QList<int> &sizes);
// CPU used by a joined, idle copy over `seconds`, with a small registry and with a 100 MB one.
void runIdleBench(const QString &benchPath, int seconds);
// CPU and wall time of one send in the window, its animation included.
void runSendBench(const QString &benchPath, int sends);
// The child side of these: czatowik-bench --child join|idle|send DIR N [big-registry]
int runGuiChild(int argc, char **argv);
} // namespace bench
