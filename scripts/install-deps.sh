#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing tov need,
# when any is missing. Runs apt-get as root, or through sudo.
set -euo pipefail
packages=(
  cmake g++ pkg-config                       # the build
  clang clang-format                         # CI's clang build, the fuzzers, the format check
  libsdl2-dev libx11-dev libpng-dev libjpeg-dev libncurses-dev unifont  # what tov and tovview use
  libchafa-dev                               # tovview's pictures in a terminal
  libgtest-dev                               # the tests
  xvfb xdotool x11-xkb-utils tmux            # the window and terminal tests (Xvfb, keys, layouts, panes)
  xterm xfonts-base kitty libgl1-mesa-dri imagemagick  # tovview's pictures in real terminals, screenshots
  libjpeg-turbo-progs                        # djpeg, beside tovview in bench/viewer_bench
  nnn                                        # the peer bench/first_screen_bench times tov against
)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  [ $updated -eq 1 ] || { $sudo apt-get update -q; updated=1; }
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
install_missing "${packages[@]}"

# The fuzzers link libFuzzer from the runtime of the clang that is installed,
# whatever its version.
if [ ! -e "$(clang -print-file-name=libclang_rt.fuzzer-$(uname -m).a)" ]; then
  install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi
