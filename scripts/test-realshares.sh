#!/usr/bin/env bash
# Set-up with the real-share tier's packages, build, then the multi-machine tests on the kernel's
# NFS and SMB clients in a virtual machine (tests/realshares). CZATOWIK_REALSHARES picks the file
# systems ("nfs4 nfs3 smb" unless told).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh qemu-system-x86 linux-image-amd64 busybox-static cpio \
  nfs-kernel-server nfs-common rpcbind samba cifs-utils smbclient
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -L realshares
