#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, and nothing that is already there.
# Extra package names given as arguments are installed too (scripts/package.sh uses this).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  qt6-gtk-platformtheme
  fonts-dejavu-core fonts-liberation
  xdg-utils
  qt6-translations-l10n libglib2.0-dev
  dbus-daemon desktop-file-utils appstream
  qt6-wayland weston
  libcanberra0 sound-theme-freedesktop
  bindfs fuse3
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
