// Text files by DOS path, in DOS text mode: CR LF on disk is one line end.
#pragma once
#include <cstdint>

namespace platform {

struct TextFile;  // owned by the platform; valid from open/create until close

// Opens an existing file for reading. Returns nullptr when it cannot be opened.
TextFile* text_file_open_read(const char* dos_path);
// Reads like fgets: at most size - 1 bytes up to and including the line end
// (given as "\n"), NUL-terminated. Returns 0, or non-zero at end of file or error.
int16_t text_file_read_line(TextFile* file, char* buffer, int16_t size);
// Begins replacing a file: writes go to a new file in the same folder, which
// takes the old one's place only when text_file_close succeeds. Returns
// nullptr when the new file cannot be created.
TextFile* text_file_create(const char* dos_path);
// Writes text, each "\n" as CR LF. Returns 0, or non-zero once a write failed.
int16_t text_file_write(TextFile* file, const char* text);
// Closes the file. For a file being replaced: flushes it to disk and renames it
// over the old one. Returns 0, or -1 when any write, the flush or the rename
// failed (the old file then stays whole and the new one is removed).
int16_t text_file_close(TextFile* file);

}  // namespace platform
