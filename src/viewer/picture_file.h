// Loading a picture file: its type is told by its first bytes, never by its name.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "viewer/decode_progress.h"
#include "viewer/picture.h"

namespace viewer {

PictureKind sniff_picture_kind(const uint8_t* data, size_t size);

// Decodes a whole file held in memory.
LoadResult decode_picture(const uint8_t* data, size_t size, Picture* picture);
// A picture file open for reading, closed by the destructor. Only a regular
// file is ever opened: a FIFO, a device, a socket or a directory is refused
// before a byte is read, and opening never waits (a FIFO without a writer).
struct PictureFile {
  std::FILE* file = nullptr;
  struct stat info {};  // of the open file: its device and inode tell it from another
  PictureFile() = default;
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;
};
// False with the reason in `refusal` ("not a regular file (a FIFO)", or the
// system's answer) when the file cannot be opened.
bool open_picture_file(const std::string& path, PictureFile* opened, LoadResult* refusal);

// Decodes an open file from its start. A decoder that streams rows tells
// `progress` (when not null) of them as they come; the caller marks it
// finished.
LoadResult load_open_picture(const PictureFile& opened, Picture* picture, DecodeProgress* progress = nullptr);
// Opens and decodes the file at a host path.
LoadResult load_picture_file(const std::string& path, Picture* picture, DecodeProgress* progress = nullptr);

}  // namespace viewer
