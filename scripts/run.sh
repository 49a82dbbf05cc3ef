#!/usr/bin/env bash
# Set-up, build, then start the program in the folder that holds its pages and skins list.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build/bin
exec ./czatowik "$@"
