#!/usr/bin/env bash
# An installation as a user meets it: `cmake --install` into a fresh prefix,
# then tov run from there by an ordinary user (not root) on a folder of
# pictures. Its first start writes the user's own settings file, the bundled
# viewer is reached from there, and registering a loader rewrites that file.
# Usage: installed_program_test.sh BUILD_DIR   (status 77: skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
skipped=77
fail() { echo "FAILED: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the test makes a user of its own, which needs root"
  exit $skipped
fi
user=tov-install-test
id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
uid=$(id -u "$user")
gid=$(id -g "$user")

# Under /tmp, which the user can reach (TMPDIR may be root's own).
top=$(mktemp -d /tmp/tovinst.XXXXXX)
trap 'rm -rf "$top"' EXIT
chmod 755 "$top"
prefix=$top/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for installed in bin/tov bin/tovview share/man/man1/tov.1 share/man/man1/tovview.1; do
  [ -e "$prefix/$installed" ] || fail "cmake --install left out $installed"
done
[ ! -e "$prefix/bin/TOV.CFG" ] || fail "a settings file was installed beside the program"

home=$top/home
pics=$home/PICS
mkdir -p "$pics"
cp "$build/demo/SUNSET.JPG" "$build/demo/RAINBOW.MAG" "$pics/"
# A program of the user's own, to be registered as the JPG loader.
printf '#!/bin/sh\nexit 0\n' > "$pics/myview"
chmod 755 "$pics/myview"
chown -R "$uid:$gid" "$home"
settings=$home/.config/tov/TOV.CFG

# A clean environment, but for the sanitizers' settings of a sanitized build.
as_user() {
  local keep=()
  [ -z "${ASAN_OPTIONS:-}" ] || keep+=("ASAN_OPTIONS=$ASAN_OPTIONS")
  [ -z "${UBSAN_OPTIONS:-}" ] || keep+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
  setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "${keep[@]}" "$@"
}
# Runs the installed tov headless in the pictures' folder with the key script
# given as arguments; the snapshots go to $home/NAME.
run_tov() {
  local name=$1
  shift
  printf '%s\n' "$@" > "$home/$name.keys"
  chown "$uid:$gid" "$home/$name.keys"
  local status=0
  as_user sh -c "cd '$pics' && exec '$prefix/bin/tov' --frontend=headless --keys '$home/$name.keys' \
    --snapshots '$home/$name'" > "$home/$name.out" 2>&1 || status=$?
  [ "$status" -eq 75 ] || { cat "$home/$name.out" >&2; fail "$name: tov ended with status $status, not 75"; }
  if grep -l '実行出来ません' "$home/$name"/*.txt >/dev/null 2>&1; then fail "$name: a loader could not be run"; fi
}

as_user "$prefix/bin/tov" --help | grep -qF "Settings file: $settings" ||
  fail "tov --help does not name $settings"

# The first start: ".", "..", then SUNSET.JPG, opened with the bundled viewer.
run_tov first DOWN DOWN RETURN HELP
[ -f "$settings" ] || fail "the first start wrote no $settings"
[ "$(stat -c %u "$settings")" = "$uid" ] || fail "$settings does not belong to the user"
grep -qF '@J   Z:\TOVVIEW.EXE   OFF' "$settings" || fail "the default settings do not name Z:\\TOVVIEW.EXE"
cp "$settings" "$top/defaults"

# Jcfg, the first pattern, MYVIEW.EXE after "." and "..", pausing (Y).
run_tov register J RETURN DOWN DOWN RETURN Y HELP
cmp -s "$settings" "$top/defaults" && fail "registering a loader left $settings as it was"
grep -qE '^@J   A:\\.*\\MYVIEW\.EXE   ON'$'\r''$' "$settings" || fail "MYVIEW.EXE is not the JPG loader in $settings"
grep -qF '@Q   Z:\TOVVIEW.EXE   OFF' "$settings" || fail "the Q4 loader changed"
[ ! -e "$prefix/bin/TOV.CFG" ] || fail "a settings file was written beside the installed program"
echo "installed into $prefix; $settings written at the first start and rewritten by the registration"
