#pragma once

#include <QString>

namespace bench {
// CPU of a joined, idle terminal peer while another program rewrites a 1 MB registry beside it
// many times a second, with the change notices throttled, passed on at once, and ignored.
void runChurnBench(const QString &cliPath, int seconds);
} // namespace bench
