#include "viewer/png_output.h"

#include <png.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace viewer {
namespace {

// A conversion should cost about what decoding costs. zlib at its default
// level spends seconds on a camera picture, so the pixel data are compressed
// at the fastest level with the Sub filter (cheap, and it halves the size of
// photographs), in strips of rows deflated side by side on every core. Each
// strip is a raw deflate stream ended on a byte boundary (a sync flush), so
// that the strips laid end to end form one zlib stream; libpng writes the
// container and its checksums. A strip is a number of bytes rather than of
// rows, so that what the batch holds beside the picture stays small however
// wide the picture is.
constexpr size_t kStripBytes = size_t(1) << 20;
constexpr unsigned kMaxThreads = 8;
constexpr int kDeflateWindowBits = -15;  // raw deflate: the zlib header is written once, below
constexpr int kDeflateMemLevel = 8;
constexpr uint8_t kFilterSub = 1;
// CMF: deflate with a 32 KiB window; FLG: the fastest level, and a check of both.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

struct Strip {
  int first_row = 0;
  int rows = 0;
  bool last = false;
  std::vector<uint8_t> deflated;
  uLong adler = 1;  // of the filtered rows, as adler32 starts
  uLong filtered_bytes = 0;
  bool ok = false;
};

void filter_sub(const uint8_t* row, int width_px, uint8_t* out) {
  out[0] = kFilterSub;
  const size_t bytes = size_t(width_px) * 3;
  for (size_t i = 0; i < 3 && i < bytes; ++i) out[1 + i] = row[i];
  for (size_t i = 3; i < bytes; ++i) out[1 + i] = uint8_t(row[i] - row[i - 3]);
}

void deflate_strip(const Picture& picture, Strip* strip) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, kDeflateWindowBits, kDeflateMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return;
  const size_t row_bytes = size_t(picture.width_px) * 3 + 1;
  std::vector<uint8_t> filtered(row_bytes);
  strip->deflated.resize(deflateBound(&stream, uLong(row_bytes * size_t(strip->rows))) + 16);
  stream.next_out = strip->deflated.data();
  stream.avail_out = uInt(strip->deflated.size());
  bool ok = true;
  for (int r = 0; r < strip->rows && ok; ++r) {
    const int y = strip->first_row + r;
    filter_sub(picture.rgb.data() + size_t(y) * size_t(picture.width_px) * 3, picture.width_px,
               filtered.data());
    strip->adler = adler32(strip->adler, filtered.data(), uInt(row_bytes));
    stream.next_in = filtered.data();
    stream.avail_in = uInt(row_bytes);
    const int flush = r + 1 < strip->rows ? Z_NO_FLUSH : strip->last ? Z_FINISH : Z_SYNC_FLUSH;
    const int result = deflate(&stream, flush);
    ok = stream.avail_in == 0 && (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR);
  }
  strip->filtered_bytes = uLong(row_bytes * size_t(strip->rows));
  strip->deflated.resize(strip->deflated.size() - stream.avail_out);
  deflateEnd(&stream);
  strip->ok = ok;
}

struct PngErrors {
  std::jmp_buf jump;
  char message[200];
};

void on_png_error(png_structp png, png_const_charp message) {
  PngErrors* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  std::longjmp(errors->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

constexpr png_byte kIdat[5] = {'I', 'D', 'A', 'T', '\0'};
constexpr png_byte kIend[5] = {'I', 'E', 'N', 'D', '\0'};

// Plain C-style between setjmp and the library calls: nothing with a
// destructor is created there. The strips are deflated a batch at a time,
// one per thread, so that only a batch's output is held at once.
bool write_with_libpng(std::FILE* file, const Picture& picture, DecodeProgress* progress, unsigned threads,
                       std::vector<Strip>* batch, PngErrors* errors) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(errors->jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(picture.width_px), png_uint_32(picture.height_px), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_chunk(png, kIdat, kZlibHeader, sizeof kZlibHeader);
  uLong adler = 1;
  const int rows_per_strip =
      int(std::clamp<size_t>(kStripBytes / (size_t(picture.width_px) * 3 + 1), 1, size_t(picture.height_px)));
  for (int row = 0; row < picture.height_px;) {
    batch->resize(threads);
    size_t used = 0;
    for (; used < threads && row < picture.height_px; ++used) {
      Strip& strip = (*batch)[used];
      strip.first_row = row;
      strip.rows = std::min(rows_per_strip, picture.height_px - row);
      row += strip.rows;
      strip.last = row == picture.height_px;
    }
    batch->resize(used);
    if (progress != nullptr) wait_for_rows(progress, row);
    if (used == 1) {
      deflate_strip(picture, &(*batch)[0]);
    } else {
      std::vector<std::thread> workers;
      for (Strip& strip : *batch) workers.emplace_back(deflate_strip, std::cref(picture), &strip);
      for (std::thread& worker : workers) worker.join();
    }
    for (const Strip& strip : *batch) {
      if (!strip.ok) {
        std::snprintf(errors->message, sizeof errors->message, "the picture could not be compressed");
        png_destroy_write_struct(&png, &info);
        return false;
      }
      png_write_chunk(png, kIdat, strip.deflated.data(), strip.deflated.size());
      adler = adler32_combine(adler, strip.adler, z_off_t(strip.filtered_bytes));
    }
    batch->clear();
  }
  const png_byte trailer[4] = {png_byte(adler >> 24), png_byte(adler >> 16), png_byte(adler >> 8),
                               png_byte(adler)};
  png_write_chunk(png, kIdat, trailer, sizeof trailer);
  png_write_chunk(png, kIend, nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

unsigned usable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    return unsigned(std::max(1, CPU_COUNT(&allowed)));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool write_png(std::FILE* file, const Picture& picture, std::string* error) {
  return write_png_as_decoded(file, picture, nullptr, error);
}

bool write_png_as_decoded(std::FILE* file, const Picture& picture, DecodeProgress* progress,
                          std::string* error) {
  if (progress != nullptr) wait_until_sized(progress);
  if (picture.width_px <= 0 || picture.height_px <= 0) {
    *error = "nothing was decoded";
    return false;
  }
  // Threads past the processors the process may use only queue for them.
  const unsigned threads = std::clamp(usable_processors(), 1u, kMaxThreads);
  std::vector<Strip> batch;
  PngErrors errors{};
  const bool written = write_with_libpng(file, picture, progress, threads, &batch, &errors);
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int write_errno = errno;
  if (written && flushed) return true;
  *error = written ? std::strerror(write_errno) : errors.message;
  return false;
}

}  // namespace viewer
