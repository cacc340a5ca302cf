// Where `tovview --to-png OUT` puts its PNG, so that nothing is ever lost:
// the PNG is written to a new file beside OUT and renamed over it only once
// it is whole, so that OUT stays as it was whenever the conversion fails.
//
// A symbolic link OUT is followed: the PNG replaces the file the link leads
// to, beside that file, and the link stays a link. A device, FIFO or terminal
// OUT (/dev/stdout, /dev/full) is written directly; nothing is made beside it
// and it is never removed.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace viewer {

enum class PngTargetKind : uint8_t { kReplaced, kWrittenInPlace };

struct PngTarget {
  PngTargetKind kind = PngTargetKind::kReplaced;
  std::string path;       // the name the PNG ends up under: OUT, or where its links lead
  std::string temp_path;  // kReplaced: the file being written, renamed over `path` at the end
  std::FILE* file = nullptr;
  PngTarget() = default;
  ~PngTarget();  // abandons what was not finished
  PngTarget(const PngTarget&) = delete;
  PngTarget& operator=(const PngTarget&) = delete;
};

// Opens where the PNG goes. `input` is the open picture file's status: an
// OUT that is that file (the same device and inode, through a hard link or a
// symbolic link too) is refused, as is a directory. False with a one-line
// reason in `error`, which names no path.
bool open_png_target(const std::string& out_path, const struct stat& input, PngTarget* target,
                     std::string* error);

// The PNG is whole: flushes it to the disk and renames it over OUT (or, for a
// device, flushes it there). On failure OUT is as it was and the temporary
// file is gone.
bool finish_png_target(PngTarget* target, std::string* error);

// The conversion failed: closes the output and removes the temporary file,
// and only that.
void abandon_png_target(PngTarget* target);

}  // namespace viewer
