#!/usr/bin/env bash
# Set-up with the real-share tier's packages, build, then only the multi-machine tests on the
# kernel's NFS and SMB clients in a virtual machine (tests/realshares); scripts/test.sh runs them
# after the rest. CZATOWIK_REALSHARES picks the file systems ("nfs4 nfs3 nfs3-nolock smb smb-nobrl" unless told).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh $(cat scripts/realshares-packages)
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -L realshares
