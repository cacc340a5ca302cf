// tovview: shows one JPEG or MAG picture and waits for a key; or writes it as
// a PNG. The loader that the default settings register for every type.
#include <cstdio>
#include <cstring>
#include <string>

#include "viewer/picture_file.h"
#include "viewer/png_output.h"
#include "viewer/terminal_view.h"
#include "viewer/window_view.h"

namespace {

enum ExitStatus : int { kExitShown = 0, kExitUsage = 1, kExitFailed = 2 };

constexpr char kUsage[] = "tovview " TOV_VERSION
                          " - shows a JPEG or MAG picture until a key is pressed\n"
                          "usage: tovview FILE                 show the picture (window, else terminal)\n"
                          "       tovview --to-png OUT FILE    write the picture as a PNG file instead\n";

int fail(const std::string& path, const std::string& message) {
  std::fprintf(stderr, "tovview: %s: %s\n", path.c_str(), message.c_str());
  return kExitFailed;
}

std::string describe(const std::string& path, const viewer::Picture& picture, viewer::PictureKind kind) {
  return path + ": " + std::to_string(picture.width_px) + " x " + std::to_string(picture.height_px) + " " +
         viewer::picture_kind_name(kind) + " picture";
}

}  // namespace

int main(int argc, char** argv) {
  const bool to_png = argc == 4 && std::strcmp(argv[1], "--to-png") == 0;
  if (argc != 2 && !to_png) {
    std::fputs(kUsage, stdout);
    return kExitUsage;
  }
  const std::string path = to_png ? argv[3] : argv[1];
  viewer::Picture picture;
  const viewer::LoadResult loaded = viewer::load_picture_file(path, &picture);
  if (loaded.status != viewer::LoadStatus::kLoaded) return fail(path, loaded.message);

  if (to_png) {
    std::string error;
    if (!viewer::write_png(argv[2], picture, &error)) return fail(argv[2], error);
    return kExitShown;
  }
  const std::string caption = describe(path, picture, loaded.kind);
  if (viewer::show_in_window(picture, "tovview - " + path) == viewer::WindowOutcome::kShown)
    return kExitShown;
  if (viewer::terminal_available()) {
    viewer::show_in_terminal(picture, caption + " - press a key");
    return kExitShown;
  }
  // Neither a display nor a terminal (a test run): there is nobody to wait
  // for, so say what would have been shown and end.
  std::printf("%s\n", caption.c_str());
  return kExitShown;
}
