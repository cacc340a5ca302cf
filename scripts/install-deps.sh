#!/usr/bin/env bash
# Installs the Debian packages that tov needs, when any is missing. Runs
# apt-get as root, or through sudo.
#   scripts/install-deps.sh run    what building and running tov and tovview need
#   scripts/install-deps.sh test   that, and what the tests, benchmarks, fuzzers and CI need (default)
#   scripts/install-deps.sh --list run|test   prints the packages, one a line, and installs nothing
set -euo pipefail
run_packages=(
  cmake g++ pkg-config                       # the build
  libsdl2-dev libx11-dev libpng-dev libjpeg-dev libncurses-dev unifont  # what tov and tovview use
  libchafa-dev                               # tovview's pictures in a terminal
  libexif-dev                                # tovview: the camera's orientation tag
)
test_packages=(
  clang clang-format                         # CI's clang build, the fuzzers, the format check
  libgtest-dev                               # the tests
  xvfb xdotool x11-xkb-utils tmux            # the window and terminal tests (Xvfb, keys, layouts, panes)
  x11-xserver-utils                          # xset: key auto-repeat on the window tests' X server
  xterm xfonts-base kitty libgl1-mesa-dri imagemagick  # tovview's pictures in real terminals, screenshots
  libjpeg-turbo-progs                        # djpeg, beside tovview in bench/viewer_bench
  nnn lf                                     # the peers bench/first_screen_bench times tov against
  libimage-exiftool-perl                     # exiftool: orientation tags in the viewer's tests
  feh nsxiv                                  # the viewers bench/viewer_bench times tovview against
  desktop-file-utils shared-mime-info        # the install test validates desktop entries and MIME
  libxml2-utils                              # xmllint: the install test reads the MIME package
  openbox                                    # a window manager for the window's frame, work area and fullscreen
)
list_only=0
if [ "${1:-}" = "--list" ]; then
  list_only=1
  shift
fi
need=${1:-test}
case "$need" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--list] [run|test]" >&2; exit 2 ;;
esac
if [ $list_only -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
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
[ "$need" = test ] || exit 0

# The fuzzers link libFuzzer from the runtime of the clang that is installed,
# whatever its version.
if [ ! -e "$(clang -print-file-name=libclang_rt.fuzzer-$(uname -m).a)" ]; then
  install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi
