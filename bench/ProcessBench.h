#pragma once

#include <QList>
#include <QString>

namespace bench {
class LogFiles;
// A terminal peer joining a conversation of n lines and printing it to a file, against iconv
// decoding the same bytes.
void runPeerJoinBench(const QString &cliPath, LogFiles &logs, const QList<int> &sizes);
// A line typed into one terminal peer until another prints it, and until `tail -F` prints it.
void runLatencyBench(const QString &cliPath, int samples);
// Many terminal peers sending at once while others read.
void runContentionBench(const QString &cliPath, int writers, int messagesEach, int readers);
} // namespace bench
