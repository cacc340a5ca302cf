#!/usr/bin/env bash
# What a desktop needs from an installation, as a desktop reads it: the two
# programs' entries (valid to desktop-file-validate, tovview's naming JPEG,
# MAG and Q4), the icon in the hicolor theme at its sizes, and a MIME package
# whose magic makes MAG and Q4 files known by their content, whatever their
# names (update-mime-database into the prefix, then asked as a file manager
# asks, through GIO).
# Usage: installed_desktop_files_test.sh BUILD_DIR   (status 77: a tool missing)
set -euo pipefail
build=$(cd "$1" && pwd)
skipped=77
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in desktop-file-validate update-mime-database xmllint identify; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit $skipped; }
done

top=$(mktemp -d /tmp/tovdesk.XXXXXX)
trap 'rm -rf "$top"' EXIT
prefix=$top/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share

for entry in tov tovview; do
  file=$share/applications/$entry.desktop
  [ -f "$file" ] || fail "no $file"
  out=$(desktop-file-validate "$file" 2>&1) || fail "$entry.desktop: $out"
  [ -z "$out" ] || fail "$entry.desktop: $out"
  grep -qx "Exec=$entry %f" "$file" || fail "$entry.desktop does not run $entry on the file or folder given"
  grep -qx "Icon=tov" "$file" || fail "$entry.desktop names no tov icon"
done
mime_line=$(grep '^MimeType=' "$share/applications/tovview.desktop")
for type in image/jpeg image/x-mag image/x-q4; do
  [[ ";${mime_line#MimeType=}" == *";$type;"* ]] || fail "tovview.desktop does not declare $type: $mime_line"
done

for size in 16 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/tov.png
  [ -f "$icon" ] || fail "no $icon"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "$icon is not ${size}x${size}"
done

package=$share/mime/packages/tov.xml
[ -f "$package" ] || fail "no $package"
xmllint --noout "$package" || fail "$package is not well-formed XML"
ns=http://www.freedesktop.org/standards/shared-mime-info
magic_of() {
  xmllint --xpath "string(//*[local-name()='mime-type'][@type='$1']/*[local-name()='magic']/*[local-name()='match']/@$2)" "$package"
}
[ "$(magic_of image/x-mag value)" = MAKI02 ] || fail "image/x-mag has no MAKI02 magic"
[ "$(magic_of image/x-mag offset)" = 0 ] || fail "image/x-mag's magic is not at offset 0"
[ "$(magic_of image/x-q4 value)" = MAJYO ] || fail "image/x-q4 has no MAJYO magic"
[ "$(magic_of image/x-q4 offset)" = 11 ] || fail "image/x-q4's magic is not at offset 11"
grep -q "xmlns=\"$ns\"" "$package" || fail "$package is not in the shared-mime-info namespace"

# The database a desktop builds from the package.
out=$(update-mime-database "$share/mime" 2>&1) || fail "update-mime-database refused the package: $out"
for type in x-mag x-q4; do
  [ -f "$share/mime/image/$type.xml" ] || fail "update-mime-database made no image/$type"
done
grep -aq MAKI02 "$share/mime/magic" || fail "the built magic holds no MAKI02"
grep -aq MAJYO "$share/mime/magic" || fail "the built magic holds no MAJYO"

# Real pictures under names that say nothing: known by their content alone.
if command -v gio >/dev/null; then
  pics=$top/pics
  mkdir -p "$pics" "$top/data-home"
  cp "$build/demo/RAINBOW.MAG" "$pics/rainbow.bin"
  cp "$build/demo/GARDEN.Q4" "$pics/garden.bin"
  cp "$build/demo/RAINBOW.MAG" "$pics/named.mag"
  type_of() {
    XDG_DATA_HOME=$top/data-home XDG_DATA_DIRS=$share:/usr/share gio info -a standard::content-type "$1" |
      sed -n 's/^ *standard::content-type: //p'
  }
  [ "$(type_of "$pics/rainbow.bin")" = image/x-mag ] || fail "a MAG file is $(type_of "$pics/rainbow.bin")"
  [ "$(type_of "$pics/garden.bin")" = image/x-q4 ] || fail "a Q4 file is $(type_of "$pics/garden.bin")"
  [ "$(type_of "$pics/named.mag")" = image/x-mag ] || fail "a .mag file is $(type_of "$pics/named.mag")"
fi
echo "installed into $prefix: desktop entries, icons and the MAG and Q4 types in place"
