#pragma once

#include <QList>

namespace bench {
void runPollBench(const QList<int> &sizes);
}
