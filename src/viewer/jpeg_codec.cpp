#include "viewer/jpeg_codec.h"

#include <jpeglib.h>
// jerror.h after jpeglib.h: it names the library's message codes.
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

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

void to_rgb(const JSAMPLE* row, int width, int components, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    if (components == 4) {  // Adobe stores CMYK inverted
      const int k = row[x * 4 + 3];
      out[x * 3] = uint8_t(row[x * 4] * k / 255);
      out[x * 3 + 1] = uint8_t(row[x * 4 + 1] * k / 255);
      out[x * 3 + 2] = uint8_t(row[x * 4 + 2] * k / 255);
    } else {
      out[x * 3] = row[x * 3];
      out[x * 3 + 1] = row[x * 3 + 1];
      out[x * 3 + 2] = row[x * 3 + 2];
    }
  }
}

// Fills `picture` as far as the data decode; rows never reached stay grey.
// Returns the stage it got to; `errors` says why it stopped short. Plain
// C-style so that longjmp skips no destructors: the picture's buffer is sized
// before the second setjmp and only written after it.
DecodeStage run_decode(const JpegSource& source, ErrorManager* errors, jpeg_decompress_struct* info,
                       Picture* picture, JSAMPLE** row) {
  if (setjmp(errors->jump) != 0) {
    jpeg_destroy_decompress(info);
    return DecodeStage::kHeader;
  }
  info->err = &errors->base;
  jpeg_create_decompress(info);
  // A progressive picture keeps every coefficient while it decodes; beyond
  // this the library refuses (it has no backing store) instead of allocating.
  info->mem->max_memory_to_use = long(kMaxJpegWorkingBytes);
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
  jpeg_start_decompress(info);
  const int width = int(info->output_width);
  const int components = info->output_components;
  picture->width_px = width;
  picture->height_px = int(info->output_height);
  picture->rgb.assign(size_t(width) * size_t(picture->height_px) * 3, kMissingGrey);
  *row = static_cast<JSAMPLE*>(std::malloc(size_t(width) * size_t(components)));
  if (*row == nullptr) {
    jpeg_destroy_decompress(info);
    std::snprintf(errors->message, sizeof errors->message, "out of memory");
    return DecodeStage::kHeader;
  }
  if (setjmp(errors->jump) != 0) {
    jpeg_destroy_decompress(info);
    return DecodeStage::kRows;
  }
  if (source.progress != nullptr) progress_sized(source.progress);
  while (info->output_scanline < info->output_height) {
    const size_t y = info->output_scanline;
    JSAMPROW rows[1] = {*row};
    if (jpeg_read_scanlines(info, rows, 1) != 1) break;
    to_rgb(*row, width, components, picture->rgb.data() + y * size_t(width) * 3);
    if (source.progress != nullptr) progress_rows(source.progress, int(y) + 1);
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return DecodeStage::kDone;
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
  JSAMPLE* row = nullptr;
  const DecodeStage stage = run_decode(source, init_errors(&errors), &info, picture, &row);
  std::free(row);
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
