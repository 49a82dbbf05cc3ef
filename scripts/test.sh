#!/usr/bin/env bash
# Set-up, build, then the whole test suite, headless. The suite includes the real-share tier
# (tests/realshares), which boots a virtual machine and so needs a few more packages.
set -euo pipefail
cd "$(dirname "$0")/.."
realshares=(qemu-system-x86 linux-image-amd64 busybox-static cpio
  nfs-kernel-server nfs-common rpcbind samba cifs-utils smbclient)
if ! scripts/setup.sh "${realshares[@]}"; then
  echo "test.sh: the real-share tier's packages could not be installed; that tier will say it skipped" >&2
  scripts/setup.sh
fi
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 300
