#include "viewer/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "viewer/jpeg_codec.h"
#include "viewer/mag_decoder.h"
#include "viewer/q4_decoder.h"

namespace viewer {
namespace {

// Enough to tell every type apart.
constexpr size_t kSniffBytes = 16;

// "MAJYO" at offset 11.
bool looks_like_q4(const uint8_t* data, size_t size) {
  return size >= 16 && std::memcmp(data + 11, "MAJYO", 5) == 0;
}

LoadResult decode_q4_rgb(const uint8_t* data, size_t size, Picture* picture) {
  return decode_q4(std::span<const uint8_t>(data, size), picture, nullptr);
}

LoadResult stream_q4(std::FILE* file, Picture* picture, DecodeProgress*) {
  const ReadBytes read = [file](uint8_t* to, size_t size) -> std::ptrdiff_t {
    const size_t got = std::fread(to, 1, size, file);
    return got < size && std::ferror(file) != 0 ? -1 : std::ptrdiff_t(got);
  };
  return decode_q4(read, picture, nullptr);
}

// How each type is read. A decoder that can read the file as it goes gets the
// open file (`stream`); the others get it in memory, read only as far as a
// picture of the size its header declares can reach (`bytes_needed`), so
// that a file's size never decides what it costs.
struct PictureType {
  PictureKind kind;
  bool (*looks_like)(const uint8_t* data, size_t size);
  LoadResult (*decode)(const uint8_t* data, size_t size, Picture* picture);
  LoadResult (*stream)(std::FILE* file, Picture* picture,
                       DecodeProgress* progress);  // null: read into memory first
  uint64_t (*bytes_needed)(std::FILE* file);       // from the file's start; 0: not this type
};

LoadResult decode_mag_rgb(const uint8_t* data, size_t size, Picture* picture) {
  return decode_mag(data, size, picture, nullptr);
}

constexpr PictureType kPictureTypes[] = {
    {PictureKind::kJpeg, looks_like_jpeg, decode_jpeg, decode_jpeg_file, nullptr},
    {PictureKind::kMag, looks_like_mag, decode_mag_rgb, nullptr, mag_bytes_needed},
    {PictureKind::kQ4, looks_like_q4, decode_q4_rgb, stream_q4, nullptr},
};

const PictureType* type_of(const uint8_t* data, size_t size) {
  for (const PictureType& type : kPictureTypes) {
    if (type.looks_like(data, size)) return &type;
  }
  return nullptr;
}

LoadResult unknown_type() {
  return LoadResult{LoadStatus::kUnknownType, PictureKind::kUnknown, "not a JPEG, MAG or Q4 picture"};
}

LoadResult cannot_read(int error_number) {
  return LoadResult{LoadStatus::kCannotRead, PictureKind::kUnknown, std::strerror(error_number)};
}

struct FileKindName {
  mode_t type;
  const char* name;
};
constexpr FileKindName kFileKindNames[] = {
    {S_IFDIR, "a directory"},    {S_IFIFO, "a FIFO"},    {S_IFCHR, "a character device"},
    {S_IFBLK, "a block device"}, {S_IFSOCK, "a socket"}, {S_IFLNK, "a symbolic link"},
};

LoadResult not_regular(mode_t mode) {
  std::string message = "not a regular file";
  for (const FileKindName& kind : kFileKindNames) {
    if ((mode & S_IFMT) == kind.type) message += std::string(" (") + kind.name + ")";
  }
  return LoadResult{LoadStatus::kCannotRead, PictureKind::kUnknown, message};
}

// The first `limit` bytes of the file (fewer when it is shorter).
bool read_from_start(std::FILE* file, uint64_t limit, std::vector<uint8_t>* data) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  data->clear();
  uint8_t buffer[65536];
  while (data->size() < limit) {
    const size_t want = size_t(std::min<uint64_t>(sizeof buffer, limit - data->size()));
    const size_t got = std::fread(buffer, 1, want, file);
    data->insert(data->end(), buffer, buffer + got);
    if (got < want) return std::ferror(file) == 0;
  }
  return true;
}

LoadResult load_open_file(std::FILE* file, Picture* picture, DecodeProgress* progress) {
  uint8_t head[kSniffBytes];
  const size_t head_size = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file) != 0) return cannot_read(errno);
  const PictureType* type = type_of(head, head_size);
  if (type == nullptr) return unknown_type();
  if (std::fseek(file, 0, SEEK_SET) != 0) return cannot_read(errno);
  if (type->stream != nullptr) return type->stream(file, picture, progress);
  const uint64_t needed = type->bytes_needed(file);
  std::vector<uint8_t> data;
  if (!read_from_start(file, needed, &data)) return cannot_read(errno);
  return type->decode(data.data(), data.size(), picture);
}

}  // namespace

const char* picture_kind_name(PictureKind kind) {
  switch (kind) {
    case PictureKind::kJpeg:
      return "JPEG";
    case PictureKind::kMag:
      return "MAG";
    case PictureKind::kQ4:
      return "Q4";
    case PictureKind::kUnknown:
      break;
  }
  return "unknown";
}

PictureKind sniff_picture_kind(const uint8_t* data, size_t size) {
  const PictureType* type = type_of(data, size);
  return type == nullptr ? PictureKind::kUnknown : type->kind;
}

LoadResult decode_picture(const uint8_t* data, size_t size, Picture* picture) {
  const PictureType* type = type_of(data, size);
  return type == nullptr ? unknown_type() : type->decode(data, size, picture);
}

PictureFile::~PictureFile() {
  if (file != nullptr) std::fclose(file);
}

bool open_picture_file(const std::string& path, PictureFile* opened, LoadResult* refusal) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; what was opened is looked at before anything is read from it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat named {};
    // A socket cannot be opened at all: say what it is rather than why open failed.
    const bool named_other = ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode);
    *refusal = named_other ? not_regular(named.st_mode) : cannot_read(error);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *refusal = S_ISREG(info.st_mode) ? cannot_read(errno) : not_regular(info.st_mode);
    ::close(fd);
    return false;
  }
  // A regular file's reads never wait; stdio and libjpeg expect a blocking descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* file =
      flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "rb");
  if (file == nullptr) {
    *refusal = cannot_read(errno);
    ::close(fd);
    return false;
  }
  if (opened->file != nullptr) std::fclose(opened->file);
  opened->file = file;
  opened->info = info;
  return true;
}

LoadResult load_open_picture(const PictureFile& opened, Picture* picture, DecodeProgress* progress) {
  if (std::fseek(opened.file, 0, SEEK_SET) != 0) return cannot_read(errno);
  return load_open_file(opened.file, picture, progress);
}

LoadResult load_picture_file(const std::string& path, Picture* picture, DecodeProgress* progress) {
  PictureFile opened;
  LoadResult refusal;
  if (!open_picture_file(path, &opened, &refusal)) return refusal;
  return load_open_picture(opened, picture, progress);
}

}  // namespace viewer
