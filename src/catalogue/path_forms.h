// Converting between search paths (A:\PIC\*, A:\*) and directory paths (A:\PIC, A:).
#pragma once
#include <cstddef>

// Appends "*" when the path ends in a backslash, else "\*". `capacity` is the
// buffer's size; a path that would not fit is left unchanged and false returned.
bool append_wildcard(char* path, std::size_t capacity);
// Drops a final "*", then a final backslash, each only when it is there.
void strip_wildcard(char* path);
// A:\PIC\* with SUB gives A:\PIC\SUB\*. Returns false, path unchanged, when the result would not fit.
bool enter_subdirectory(const char* name, char* search_path, std::size_t capacity);
// A:\PIC\1997\* gives A:\PIC\* and 1997 in `left_name` (of `left_capacity` bytes).
void leave_to_parent(char* search_path, char* left_name, std::size_t left_capacity);
