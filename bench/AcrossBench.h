#pragma once

#include <QString>

namespace bench {
// Between machines on the kernel's real NFS and SMB clients, in the real-share tier's virtual
// machine: delivery with the server's notices and with polling alone, what idle and talking
// copies cost the file server, and the window's join of a long log over NFS against a local disk.
// Says why where the tier cannot run.
void runAcrossBench(bool quick);
// The measurements' own steps, run inside the virtual machine: czatowik-bench --across MODE ...
int runAcrossStep(int argc, char **argv);
} // namespace bench
