#include "viewer/jpeg_codec.h"

#include <jpeglib.h>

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

// Returns 0 on success, else fills `errors->message`. Plain C-style so that
// longjmp skips no destructors.
int run_decode(const uint8_t* data, size_t size, ErrorManager* errors, jpeg_decompress_struct* info,
               Picture* picture, int* width, int* height) {
  if (setjmp(errors->jump) != 0) {
    jpeg_destroy_decompress(info);
    return 1;
  }
  info->err = &errors->base;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (int64_t(info->image_width) * info->image_height > kMaxPicturePixels) {
    std::snprintf(errors->message, sizeof errors->message, "the picture is too large (%u x %u)",
                  info->image_width, info->image_height);
    jpeg_destroy_decompress(info);
    return 1;
  }
  jpeg_start_decompress(info);
  *width = int(info->output_width);
  *height = int(info->output_height);
  const int components = info->output_components;
  picture->rgb.resize(size_t(*width) * *height * 3);
  JSAMPLE* row = static_cast<JSAMPLE*>(std::malloc(size_t(*width) * components));
  if (row == nullptr) {
    jpeg_destroy_decompress(info);
    std::snprintf(errors->message, sizeof errors->message, "out of memory");
    return 1;
  }
  // The row buffer must be freed on a jump too; keep it where the handler sees it.
  if (setjmp(errors->jump) != 0) {
    std::free(row);
    jpeg_destroy_decompress(info);
    return 1;
  }
  while (info->output_scanline < info->output_height) {
    const int y = int(info->output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(info, rows, 1);
    uint8_t* out = picture->rgb.data() + size_t(y) * *width * 3;
    for (int x = 0; x < *width; ++x) {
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
  jpeg_finish_decompress(info);
  std::free(row);
  jpeg_destroy_decompress(info);
  return errors->warned ? 1 : 0;
}

}  // namespace

bool looks_like_jpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

LoadResult decode_jpeg(const uint8_t* data, size_t size, Picture* picture) {
  ErrorManager errors;
  jpeg_decompress_struct info;
  int width = 0, height = 0;
  if (run_decode(data, size, init_errors(&errors), &info, picture, &width, &height) != 0) {
    picture->rgb.clear();
    return LoadResult{LoadStatus::kCorrupt, PictureKind::kJpeg,
                      std::string("corrupt JPEG picture: ") + errors.message};
  }
  picture->width_px = width;
  picture->height_px = height;
  return LoadResult{LoadStatus::kLoaded, PictureKind::kJpeg, {}};
}

namespace {

int run_encode(const Picture& picture, int quality, ChromaSubsampling subsampling, ErrorManager* errors,
               jpeg_compress_struct* info, unsigned char** buffer, unsigned long* length) {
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
                 std::vector<uint8_t>* out) {
  ErrorManager errors;
  jpeg_compress_struct info;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  const int failed = run_encode(picture, quality, subsampling, init_errors(&errors), &info, &buffer, &length);
  if (failed == 0) out->assign(buffer, buffer + length);
  std::free(buffer);
  return failed == 0;
}

}  // namespace viewer
