#!/usr/bin/env bash
# The rules of the rooms that the compiler alone does not check:
# - the core may include only the C++ standard library, its own rooms' headers
#   and the platform's public interface (no SDL, POSIX, terminal or iconv header,
#   no path that climbs out with ..);
# - every source file of the core includes platform/no_host_calls.h last, and
#   no header does (the host calls would stop compiling in the files after it);
# - the core's tests include no private platform header (tests/support holds
#   what they read back from the machine);
# - the rooms' includes form no circle (tsort finds a loop otherwise).
set -u
root=${1:?source dir}
core=(app input catalogue settings launch screens)
allowed_std='^(algorithm|array|cassert|cctype|cerrno|climits|cstdarg|cstddef|cstdint|cstdio|cstdlib|cstring|initializer_list|iterator|limits|new|string_view|type_traits|utility)$'
status=0
for room in "${core[@]}"; do
  for file in "$root"/src/"$room"/*.h "$root"/src/"$room"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r line; do
      inc=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
      if grep -qE '#[[:space:]]*include[[:space:]]*<' <<<"$line"; then
        grep -qE "$allowed_std" <<<"$inc" && continue
      else
        case $inc in
          *..*) ;;
          app/*|input/*|catalogue/*|settings/*|launch/*|screens/*) continue ;;
          platform/*/*) ;;
          platform/*) [ -e "$root/src/platform/include/$inc" ] && continue ;;
        esac
      fi
      echo "host or private header in the core: $file: $line"
      status=1
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
    last=$(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" | tail -1)
    case $file in
      *.cpp)
        if ! grep -q '"platform/no_host_calls.h"' <<<"$last"; then
          echo "a core source whose last include is not platform/no_host_calls.h: $file"
          status=1
        fi ;;
      *.h)
        if grep -q 'no_host_calls.h' "$file"; then
          echo "a core header includes platform/no_host_calls.h: $file"
          status=1
        fi ;;
    esac
  done
done

# The core's tests see the platform only through its public interface and
# tests/support: no private platform header in them, nor in the support's
# headers (the support's sources are the one place built on the machine's inside).
for file in "$root"/tests/{app,input,catalogue,settings,launch,screens}/*.{h,cpp} "$root"/tests/support/*.h; do
  [ -e "$file" ] || continue
  while IFS= read -r line; do
    echo "private platform header in a core test: $file: $line"
    status=1
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/[^"]*/' "$file")
done

# The room graph: "A B" for every file of room A that includes a header of room B.
# The rooms are the folders of src/, the platform's folders each a room of its
# own (platform/machine, platform/dos, ...; its public interface platform/include;
# the terminal library, included as terminal/, platform/terminal).
room_of() {
  case $1 in
    */src/platform/*/*) sed -E 's#.*/src/platform/([a-z_]+)/.*#platform/\1#' <<<"$1" ;;
    *) sed -E 's#.*/src/([a-z_]+)/.*#\1#' <<<"$1" ;;
  esac
}
included_room() {
  case $1 in
    terminal/*) echo platform/terminal ;;
    platform/*/*) sed -E 's#^platform/([a-z_]+)/.*#platform/\1#' <<<"$1" ;;
    platform/*) echo platform/include ;;
    *) sed -E 's#^([a-z_]+)/.*#\1#' <<<"$1" ;;
  esac
}
edges=$(find "$root/src" -name '*.h' -o -name '*.cpp' | while read -r file; do
  room=$(room_of "$file")
  grep -hoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/[^"]*"' "$file" | sed -E 's/.*"([^"]+)"$/\1/' |
    while read -r inc; do
      to=$(included_room "$inc")
      [ -d "$root/src/$to" ] && [ "$to" != "$room" ] && echo "$room $to"
    done
done | sort -u)
if ! tsort <<<"$edges" >/dev/null 2>&1; then
  echo "the rooms' includes form a circle:"
  tsort <<<"$edges" 2>&1 >/dev/null | sed 's/^/  /'
  status=1
fi
[ $status -eq 0 ] && echo "core is host-free; rooms: $(tsort <<<"$edges" | tac | tr '\n' ' ')"
exit $status
