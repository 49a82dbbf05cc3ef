#pragma once

#include <QList>

namespace bench {
// Cost of one poll of the log, ours against two fair full re-reads.
void runPollBench(const QList<int> &sizes);
} // namespace bench
