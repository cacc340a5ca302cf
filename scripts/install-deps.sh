#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing tov need,
# when any is missing. Runs apt-get as root, or through sudo.
set -euo pipefail
packages=(cmake g++ clang libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libpng-dev libjpeg-dev libncurses-dev
  unifont xvfb xdotool x11-xkb-utils tmux x11-apps libclang-rt-14-dev pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
