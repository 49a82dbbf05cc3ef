#pragma once

#include <QString>

namespace bench {
// A full room: as many terminal peers as the registry has slots, in one folder on a local disk
// and on the stand-in share. The time for all to join, for one line to reach all, their idle cost
// together, and the time for all to leave with the files gone.
void runRoomBench(const QString &cliPath, bool quick);
} // namespace bench
