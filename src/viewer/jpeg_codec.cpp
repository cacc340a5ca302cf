#include "viewer/jpeg_codec.h"

#include <jpeglib.h>
// jerror.h after jpeglib.h: it names the library's message codes.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "viewer/exif_orientation.h"
#include "viewer/picture_scale.h"

namespace viewer {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the caller's setjmp. Nothing with a destructor lives
// between the setjmp and the library calls.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool warned;
};

void on_error_exit(j_common_ptr info) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void on_emit_message(j_common_ptr info, int level) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
  if (level < 0 && !errors->warned) {  // a warning; trace messages (level >= 0) are ignored
    errors->warned = true;
    (*info->err->format_message)(info, errors->message);
  }
}

ErrorManager* init_errors(ErrorManager* errors) {
  jpeg_std_error(&errors->base);
  errors->base.error_exit = on_error_exit;
  errors->base.emit_message = on_emit_message;
  errors->message[0] = '\0';
  errors->warned = false;
  return errors;
}

// Where the compressed bytes come from: memory (tests, fuzzers) or an open
// file, read as the decoder asks, so that a file is never held whole.
struct JpegSource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::FILE* file = nullptr;
  DecodeProgress* progress = nullptr;  // told of each row, when someone reads along
};

void attach_source(jpeg_decompress_struct* info, const JpegSource& source) {
  if (source.file != nullptr) {
    jpeg_stdio_src(info, source.file);
  } else {
    jpeg_mem_src(info, source.data, static_cast<unsigned long>(source.size));
  }
}

// How far a decode got: the outcome depends on whether any row came out.
enum class DecodeStage : uint8_t { kHeader, kRows, kDone };

// Rows asked of the library at a time: enough that the pixels of a turned
// picture are written a few neighbours at once, not one a cache line.
constexpr int kBatchRows = 16;

void pixel_to_rgb(const JSAMPLE* pixel, int components, uint8_t* out) {
  if (components == 4) {  // Adobe stores CMYK inverted
    const int k = pixel[3];
    out[0] = uint8_t(pixel[0] * k / 255);
    out[1] = uint8_t(pixel[1] * k / 255);
    out[2] = uint8_t(pixel[2] * k / 255);
  } else {
    out[0] = pixel[0];
    out[1] = pixel[1];
    out[2] = pixel[2];
  }
}

// Puts `count` decoded rows, the first of them stored row `first_y`, where
// the orientation wants them. Neighbouring rows land side by side when the
// picture is turned, so each column of the batch is written at once there.
void place_rows(const JSAMPLE* rows, int count, int first_y, int width, int components, const PixelWalk& walk,
                uint8_t* out) {
  const size_t row_bytes = size_t(width) * size_t(components);
  if (walk.step_y == 1 || walk.step_y == -1) {
    for (int x = 0; x < width; ++x) {
      int64_t at = walk.start + int64_t(x) * walk.step_x + int64_t(first_y) * walk.step_y;
      for (int r = 0; r < count; ++r, at += walk.step_y)
        pixel_to_rgb(rows + size_t(r) * row_bytes + size_t(x) * size_t(components), components,
                     out + size_t(at) * 3);
    }
    return;
  }
  for (int r = 0; r < count; ++r) {
    int64_t at = walk.start + int64_t(first_y + r) * walk.step_y;
    const JSAMPLE* pixel = rows + size_t(r) * row_bytes;
    for (int x = 0; x < width; ++x, at += walk.step_x, pixel += components)
      pixel_to_rgb(pixel, components, out + size_t(at) * 3);
  }
}

Orientation orientation_of(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    const Orientation orientation = exif_orientation(marker->data, marker->data_length);
    if (orientation != Orientation::kAsStored) return orientation;
  }
  return Orientation::kAsStored;
}

// For a picture to be shown in a room: the smallest of libjpeg's scales
// (eighths) whose output still covers the picture's shown size there, so
// that the rest of the reduction is a small one and the decode does a
// fraction of the work.
void choose_scale(jpeg_decompress_struct* info, Orientation orientation, int room_width_px,
                  int room_height_px) {
  if (room_width_px <= 0 || room_height_px <= 0) return;
  const bool swapped = swaps_sides(orientation);
  const int seen_w = int(swapped ? info->image_height : info->image_width);
  const int seen_h = int(swapped ? info->image_width : info->image_height);
  const PixelSize shown = shown_size(seen_w, seen_h, room_width_px, room_height_px);
  if (shown.width_px >= seen_w) return;  // shown whole or enlarged
  for (unsigned eighths = 1; eighths < 8; ++eighths) {
    info->scale_num = eighths;
    info->scale_denom = 8;
    jpeg_calc_output_dimensions(info);
    const int out_w = int(swapped ? info->output_height : info->output_width);
    const int out_h = int(swapped ? info->output_width : info->output_height);
    if (out_w >= shown.width_px && out_h >= shown.height_px) return;
  }
  info->scale_num = 1;
  info->scale_denom = 1;
}

// How the decoded rows reach the picture, fixed once the header is read.
struct RowPlan {
  int width = 0, height = 0, components = 3;  // as the library puts out the rows
  PixelWalk walk;
  bool in_place = false;       // rows go straight into the picture
  bool rows_in_order = false;  // each row is final as it comes
};

// The rows, after the header: the second half of run_decode, apart so that
// nothing of the first half lives across this setjmp.
DecodeStage read_rows(const JpegSource& source, ErrorManager* errors, jpeg_decompress_struct* info,
                      Picture* picture, JSAMPLE* const* batch, const RowPlan* plan) {
  if (setjmp(errors->jump) != 0) {
    jpeg_destroy_decompress(info);
    return DecodeStage::kRows;
  }
  if (source.progress != nullptr) progress_sized(source.progress);
  const size_t row_bytes = size_t(plan->width) * size_t(plan->components);
  while (info->output_scanline < info->output_height) {
    const int y = int(info->output_scanline);
    const int want = std::min(kBatchRows, plan->height - y);
    JSAMPROW rows[kBatchRows];
    for (int r = 0; r < want; ++r) {
      rows[r] =
          plan->in_place ? picture->rgb.data() + size_t(y + r) * row_bytes : *batch + size_t(r) * row_bytes;
    }
    const int got = int(jpeg_read_scanlines(info, rows, JDIMENSION(want)));
    if (got <= 0) break;
    if (!plan->in_place)
      place_rows(*batch, got, y, plan->width, plan->components, plan->walk, picture->rgb.data());
    if (source.progress != nullptr && plan->rows_in_order) progress_rows(source.progress, y + got);
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return DecodeStage::kDone;
}

// Fills `picture` as far as the data decode; rows never reached stay grey.
// Returns the stage it got to; `errors` says why it stopped short. Plain
// C-style so that longjmp skips no destructors: the picture's buffer is sized
// before the rows' setjmp and only written after it.
DecodeStage run_decode(const JpegSource& source, ErrorManager* errors, jpeg_decompress_struct* info,
                       Picture* picture, JSAMPLE** batch, RowPlan* plan) {
  if (setjmp(errors->jump) != 0) {
    jpeg_destroy_decompress(info);
    return DecodeStage::kHeader;
  }
  info->err = &errors->base;
  jpeg_create_decompress(info);
  // A progressive picture keeps every coefficient while it decodes; beyond
  // this the library refuses (it has no backing store) instead of allocating.
  info->mem->max_memory_to_use = long(kMaxJpegWorkingBytes);
  jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);  // Exif, for the orientation
  attach_source(info, source);
  jpeg_read_header(info, TRUE);
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (int64_t(info->image_width) * info->image_height > kMaxPicturePixels) {
    std::snprintf(errors->message, sizeof errors->message,
                  "the picture is too large (%u x %u; tovview shows at most %lld pixels)", info->image_width,
                  info->image_height, static_cast<long long>(kMaxPicturePixels));
    jpeg_destroy_decompress(info);
    return DecodeStage::kHeader;
  }
  const Orientation orientation = orientation_of(*info);
  if (source.progress != nullptr)
    choose_scale(info, orientation, source.progress->room_width_px, source.progress->room_height_px);
  jpeg_start_decompress(info);
  plan->width = int(info->output_width);
  plan->height = int(info->output_height);
  plan->components = info->output_components;
  plan->walk = pixel_walk(orientation, plan->width, plan->height);
  plan->in_place = orientation == Orientation::kAsStored && plan->components == 3;
  plan->rows_in_order = keeps_row_order(orientation);
  const bool swapped = swaps_sides(orientation);
  picture->width_px = swapped ? plan->height : plan->width;
  picture->height_px = swapped ? plan->width : plan->height;
  picture->rgb.assign(size_t(plan->width) * size_t(plan->height) * 3, kMissingGrey);
  if (!plan->in_place) {
    *batch = static_cast<JSAMPLE*>(std::malloc(size_t(plan->width) * size_t(plan->components) * kBatchRows));
    if (*batch == nullptr) {
      jpeg_destroy_decompress(info);
      std::snprintf(errors->message, sizeof errors->message, "out of memory");
      return DecodeStage::kHeader;
    }
  }
  return read_rows(source, errors, info, picture, batch, plan);
}

// Variants of JPEG that this libjpeg cannot decode at all: the file is not
// damaged, so it is not called corrupt.
struct SofVariant {
  int first_marker, last_marker;
  const char* what;
};
constexpr SofVariant kSofVariants[] = {
    {0xC3, 0xC3, "lossless JPEG is not supported"},
    {0xC5, 0xC7, "hierarchical JPEG is not supported"},
    {0xCB, 0xCB, "lossless JPEG is not supported"},
    {0xCD, 0xCF, "hierarchical JPEG is not supported"},
};

// Empty when the error is not one of a variant.
std::string variant_refusal(const jpeg_error_mgr& error) {
  const int parameter = error.msg_parm.i[0];
  switch (error.msg_code) {
    case JERR_BAD_PRECISION:
      return std::to_string(parameter) + "-bit samples are not supported";
    case JERR_ARITH_NOTIMPL:
      return "arithmetic coding is not supported";
    case JERR_SOF_UNSUPPORTED:
      for (const SofVariant& variant : kSofVariants) {
        if (parameter >= variant.first_marker && parameter <= variant.last_marker) return variant.what;
      }
      return "this kind of JPEG is not supported";
    default:
      return {};
  }
}

LoadResult decode(const JpegSource& source, Picture* picture) {
  ErrorManager errors;
  jpeg_decompress_struct info;
  JSAMPLE* batch = nullptr;
  RowPlan plan;
  const DecodeStage stage = run_decode(source, init_errors(&errors), &info, picture, &batch, &plan);
  std::free(batch);
  if (stage == DecodeStage::kHeader) {
    picture->rgb.clear();
    picture->rgb.shrink_to_fit();
    picture->width_px = picture->height_px = 0;
    if (errors.base.msg_code == JERR_NO_BACKING_STORE) {
      std::snprintf(errors.message, sizeof errors.message,
                    "the picture needs more than %lld MiB to decode, more than tovview allows",
                    static_cast<long long>(kMaxJpegWorkingBytes >> 20));
    }
    const std::string variant = variant_refusal(errors.base);
    if (!variant.empty())
      return LoadResult{LoadStatus::kUnsupported, PictureKind::kJpeg, "unsupported JPEG picture: " + variant};
    return LoadResult{LoadStatus::kCorrupt, PictureKind::kJpeg,
                      std::string("corrupt JPEG picture: ") + errors.message};
  }
  if (stage == DecodeStage::kRows || errors.warned) {
    return LoadResult{LoadStatus::kLoaded, PictureKind::kJpeg,
                      std::string("damaged JPEG picture, shown as far as it decodes: ") + errors.message,
                      PictureIntegrity::kDamaged};
  }
  return LoadResult{LoadStatus::kLoaded, PictureKind::kJpeg, {}};
}

}  // namespace

bool looks_like_jpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

LoadResult decode_jpeg(const uint8_t* data, size_t size, Picture* picture) {
  JpegSource source;
  source.data = data;
  source.size = size;
  return decode(source, picture);
}

LoadResult decode_jpeg_file(std::FILE* file, Picture* picture, DecodeProgress* progress) {
  JpegSource source;
  source.file = file;
  source.progress = progress;
  return decode(source, picture);
}

namespace {

int run_encode(const Picture& picture, int quality, ChromaSubsampling subsampling, JpegScans scans,
               ErrorManager* errors, jpeg_compress_struct* info, unsigned char** buffer,
               unsigned long* length) {
  if (setjmp(errors->jump) != 0) {
    jpeg_destroy_compress(info);
    return 1;
  }
  info->err = &errors->base;
  jpeg_create_compress(info);
  jpeg_mem_dest(info, buffer, length);
  info->image_width = JDIMENSION(picture.width_px);
  info->image_height = JDIMENSION(picture.height_px);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  const int factor = subsampling == ChromaSubsampling::k444 ? 1 : 2;
  info->comp_info[0].h_samp_factor = factor;
  info->comp_info[0].v_samp_factor = factor;
  if (scans == JpegScans::kProgressive) jpeg_simple_progression(info);
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    JSAMPROW rows[1] = {
        const_cast<JSAMPLE*>(picture.rgb.data() + size_t(info->next_scanline) * picture.width_px * 3)};
    jpeg_write_scanlines(info, rows, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return 0;
}

}  // namespace

bool encode_jpeg(const Picture& picture, int quality, ChromaSubsampling subsampling,
                 std::vector<uint8_t>* out, JpegScans scans) {
  ErrorManager errors;
  jpeg_compress_struct info;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  const int failed =
      run_encode(picture, quality, subsampling, scans, init_errors(&errors), &info, &buffer, &length);
  if (failed == 0) out->assign(buffer, buffer + length);
  std::free(buffer);
  return failed == 0;
}

}  // namespace viewer
