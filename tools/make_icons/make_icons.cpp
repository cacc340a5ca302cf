// Build tool: writes tov's icon (the window's own) as the PNGs of the
// desktop's icon theme, OUT/hicolor/NxN/apps/tov.png for each size.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/frontend/snapshot.h"
#include "platform/frontend/window_icon.h"

namespace {

// Whole multiples of the icon's grid, from the panels' size to the launchers'.
constexpr int kScales[] = {1, 2, 3, 4, 8, 16};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tov_make_icons OUT\n");
    return 2;
  }
  for (const int scale : kScales) {
    const int size = platform::kIconGrid * scale;
    const std::string folder =
        std::string(argv[1]) + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    std::vector<uint32_t> pixels = platform::window_icon_pixels(scale);
    for (uint32_t& p : pixels) p &= 0x00FFFFFF;
    std::string error;
    if (!platform::write_png(folder + "/tov.png", pixels.data(), size, size, &error)) {
      std::fprintf(stderr, "tov_make_icons: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
