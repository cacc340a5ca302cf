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
// takes the old one's place only when text_file_close succeeds, with the old
// file's mode, and its owner and group where the process may set them.
// Returns nullptr when the new file cannot be created, or when the old file
// is one the process may not write: its protection holds even though the
// folder would allow a replacement.
TextFile* text_file_create(const char* dos_path);
// Writes text, each "\n" as CR LF. Returns 0, or non-zero once a write failed.
int16_t text_file_write(TextFile* file, const char* text);
// The lock that every writer of a settings file holds while it reads the file
// as it stands and replaces it, so that two programs beside one file take turns.
// It is a lock file beside the file that only those who may write the file can
// open, so a program of another user cannot hold it. With kNever it gives up at
// once when another program holds it, with kBounded after a few seconds.
struct TextFileLock;
enum class TextFileLockWait : uint8_t { kNever, kBounded };
enum class TextFileLockResult : uint8_t {
  kHeld,         // *lock is set; text_file_unlock releases it
  kBusy,         // another program held it for the whole wait
  kUnavailable,  // the lock file cannot be made beside the file (nor, then, a new file)
};
TextFileLockResult text_file_lock(const char* dos_path, TextFileLockWait wait, TextFileLock** lock);
void text_file_unlock(TextFileLock* lock);
// Removes the new files that replacements of `dos_path` killed half-way left
// beside it: only files of the replacements' own name pattern, owned by this
// user, that no replacement holds locked. It takes text_file_lock for that
// (only when there is such a file) and never waits for it: while another
// program holds it, the leftovers stay for a later start.
void text_file_remove_leftovers(const char* dos_path);
// Closes the file. For a file being replaced: flushes it to disk and renames it
// over the old one. Returns 0, or -1 when any write, the flush or the rename
// failed (the old file then stays whole and the new one is removed). Once the
// rename is done the file is replaced: a folder that cannot be flushed (one
// that may not be read) does not undo that.
int16_t text_file_close(TextFile* file);

}  // namespace platform
