#!/usr/bin/env bash
# The core may include only the C++ standard library, its own headers and the
# platform's public interface; anything else (SDL, POSIX, terminal, iconv) fails.
set -u
root=${1:?source dir}
allowed_std='^(algorithm|array|cassert|cctype|cerrno|climits|cstdarg|cstddef|cstdint|cstdio|cstdlib|cstring|initializer_list|iterator|limits|new|string_view|type_traits|utility)$'
status=0
while IFS= read -r line; do
  file=${line%%:*}
  inc=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
  if grep -qE '#[[:space:]]*include[[:space:]]*<' <<<"$line"; then
    grep -qE "$allowed_std" <<<"$inc" && continue
  else
    case $inc in
      app/*|input/*|catalogue/*|settings/*|launch/*|screens/*) continue ;;
      platform/display.h|platform/console.h|platform/keyboard.h|platform/dos_files.h|platform/dos_process.h|platform/text_file.h|platform/sjis.h) continue ;;
    esac
  fi
  echo "host header in the core: $line"
  status=1
done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include' "$root"/src/{app,input,catalogue,settings,launch,screens}/*.{h,cpp} 2>/dev/null)
[ $status -eq 0 ] && echo "core is host-free"
exit $status
