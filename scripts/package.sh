#!/usr/bin/env bash
# Set-up (plus dpkg-dev, which works out the library dependencies), build, then the Debian
# package: build/czatowik_<version>_<architecture>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh dpkg-dev file
scripts/build.sh
cd build
cpack -G DEB
