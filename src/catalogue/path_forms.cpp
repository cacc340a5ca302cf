// Search paths (A:\PIC\*, A:\*) and directory paths (A:\PIC, A:).
//
// Paths are Shift-JIS: the trail byte of a double-byte character may be 5Ch, the
// code of the backslash, so a backslash is looked for only at character starts.
#include "catalogue/path_forms.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/sjis.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

using platform::sjis_char_length;

bool ends_with_backslash(const char* path, std::size_t length) {
  return length > 0 && path[length - 1] == '\\' &&
         platform::sjis_last_char_start(std::string_view(path, length)) == length - 1;
}

// The position of the last backslash that is a character of its own, or `length` when there is none.
std::size_t last_backslash(const char* path, std::size_t length) {
  std::size_t found = length;
  std::size_t i = 0;
  while (i < length) {
    if (path[i] == '\\') {
      found = i;
      ++i;
    } else {
      i += sjis_char_length(std::string_view(path, length), i);
    }
  }
  return found;
}

}  // namespace

bool append_wildcard(char* path, std::size_t capacity) {
  std::size_t length = std::strlen(path);
  const char* tail = ends_with_backslash(path, length) ? "*" : "\\*";
  std::size_t tail_length = std::strlen(tail);
  if (length + tail_length + 1 > capacity) return false;
  std::memcpy(path + length, tail, tail_length + 1);
  return true;
}

void strip_wildcard(char* path) {
  std::size_t length = std::strlen(path);
  // An asterisk is never the trail byte of a double-byte character.
  if (length > 0 && path[length - 1] == '*') path[--length] = '\0';
  if (ends_with_backslash(path, length)) path[--length] = '\0';
}

bool enter_subdirectory(const char* name, char* search_path, std::size_t capacity) {
  std::size_t length = std::strlen(search_path);
  if (length == 0) return false;
  std::size_t kept = length - 1;  // without the asterisk
  std::size_t name_length = std::strlen(name);
  if (kept + name_length + 1 > capacity) return false;
  char removed = search_path[kept];
  std::memcpy(search_path + kept, name, name_length + 1);
  if (append_wildcard(search_path, capacity)) return true;
  search_path[kept] = removed;
  search_path[kept + 1] = '\0';
  return false;
}

void leave_to_parent(char* search_path, char* left_name, std::size_t left_capacity) {
  if (left_capacity > 0) left_name[0] = '\0';
  std::size_t length = std::strlen(search_path);
  if (length < 2) return;
  std::size_t directory_length = length - 2;  // without the backslash and asterisk
  std::size_t cut = last_backslash(search_path, directory_length);
  if (cut == directory_length) return;  // no parent to go to

  const char* component = search_path + cut + 1;
  std::size_t component_length = directory_length - cut - 1;
  if (left_capacity > 0) {
    // Cut at a character boundary when the name would not fit.
    std::size_t kept =
        platform::sjis_fit_length(std::string_view(component, component_length), left_capacity - 1);
    std::memcpy(left_name, component, kept);
    left_name[kept] = '\0';
  }
  search_path[cut] = '\0';
  // The parent is shorter than the path it came from, so the wildcard always fits.
  append_wildcard(search_path, length + 1);
}
