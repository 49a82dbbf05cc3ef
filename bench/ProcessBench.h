#pragma once

#include <QString>

namespace bench {
// Send in this process, shown by a terminal peer: median and worst of `samples`.
void runLatencyBench(const QString &cliPath, int samples);
// Many terminal peers sending at once while others read.
void runContentionBench(const QString &cliPath, int writers, int messagesEach, int readers);
}
