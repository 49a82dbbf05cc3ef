#!/usr/bin/env bash
# Set-up, build, then the whole test suite, headless: the unit and stand-in tests first, then the
# real-share tier (tests/realshares), which boots a virtual machine and runs the multi-machine
# tests on the kernel's NFSv4.2, NFSv3 and SMB3 clients (about 15 minutes on 2 cores without KVM).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The tier's packages come apart: where they cannot be installed, the tier says so in one line and
# skips, and the rest of the suite still runs.
scripts/setup.sh $(cat scripts/realshares-packages) ||
  echo "realshares: could not install the tier's packages; the tier will say what is missing"
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Everything the tests need was installed above: a test that finds some of it missing fails rather
# than skips.
export CZATOWIK_REQUIRE_ALL=1
ctest --test-dir build --output-on-failure --timeout 300 -LE realshares
ctest --test-dir build --output-on-failure -L realshares
