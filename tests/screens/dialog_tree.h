// A host tree for headless runs of the dialogs: drive A: over a temporary
// directory, the tov binary in A:\BIN with its own TOV.CFG beside it (so that a
// registration rewrites this tree's file and no other), and helpers to run it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace dialog_test {

inline std::string example_settings() {
  return tov_test::read_file(std::string(TOV_SOURCE_DIR) + "/tests/settings/example-TOV.CFG");
}

struct DialogTree {
  tov_test::TempDir root;
  std::string bin_dir;
  std::string settings_file;

  // The binary is linked in (a hard link keeps its own path, which names the
  // settings file), or copied where a link cannot be made.
  explicit DialogTree(const std::string& settings = example_settings()) {
    bin_dir = root.path + "/bin";
    tov_test::make_dirs(bin_dir);
    const std::string binary = bin_dir + "/tov";
    if (::link(tov_test::tov_binary().c_str(), binary.c_str()) != 0) {
      std::filesystem::copy_file(tov_test::tov_binary(), binary);
      std::filesystem::permissions(binary, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
    }
    settings_file = bin_dir + "/TOV.CFG";
    tov_test::write_file(settings_file, settings);
  }

  std::string settings() const { return tov_test::read_file(settings_file); }

  // Runs tov in root/`cwd` with the keys, A: over the root.
  tov_test::RunResult run(const std::string& cwd, const std::vector<std::string>& keys) const {
    tov_test::HeadlessRun run;
    run.binary = bin_dir + "/tov";
    run.drives = {{'A', root.path}};
    run.cwd = cwd.empty() ? root.path : root.path + "/" + cwd;
    run.keys = keys;
    return tov_test::run_headless(run);
  }
};

// `settings` (CR LF lines) with each line that begins with `key` replaced by
// `replacement`, or taken out when the replacement is empty.
inline std::string replace_line(const std::string& settings, const std::string& key,
                                const std::string& replacement) {
  std::string out;
  std::size_t start = 0;
  while (start < settings.size()) {
    std::size_t end = settings.find("\r\n", start);
    end = end == std::string::npos ? settings.size() : end + 2;
    const std::string line = settings.substr(start, end - start);
    if (line.rfind(key, 0) == 0) {
      if (!replacement.empty()) out += replacement + "\r\n";
    } else {
      out += line;
    }
    start = end;
  }
  return out;
}

// Snapshots a and b of a run show the same screen: every text cell, every
// colour, every pixel of the graphics plane. Empty when they do.
inline std::string screen_difference(const tov_test::RunResult& r, int a, int b) {
  const tov_test::Snapshot sa = tov_test::snapshot(r, a), sb = tov_test::snapshot(r, b);
  if (!sa.loaded || !sb.loaded) return "snapshot missing";
  for (int row = 1; row <= 25; ++row) {
    if (sa.row_text(row) != sb.row_text(row)) {
      return "row " + std::to_string(row) + ":\n" + sa.row_text(row) + "\n" + sb.row_text(row);
    }
    if (sa.colours[row - 1] != sb.colours[row - 1]) return "colours of row " + std::to_string(row);
  }
  const tov_test::Image ga = tov_test::read_png(tov_test::snapshot_gfx_png_path(r.snapshot_dir, a));
  const tov_test::Image gb = tov_test::read_png(tov_test::snapshot_gfx_png_path(r.snapshot_dir, b));
  if (!ga.loaded || !gb.loaded) return "graphics missing";
  for (int y = 0; y < ga.height; ++y) {
    for (int x = 0; x < ga.width; ++x) {
      if (ga.at(x, y) != gb.at(x, y)) return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  }
  return "";
}

// The screen text of a snapshot for failure messages.
inline std::string screen_of(const tov_test::Snapshot& s) {
  return s.loaded ? s.screen_text() : s.error;
}

// A run that waited for a key after the last stroke and found none: the
// script ran out, so the program was still going (status 75, not its own 1).
inline bool ran_out_of_keys(const tov_test::RunResult& r) {
  return r.exit_status == 75 && !r.timed_out;
}

// The graphics colour index of a pixel of a graphics-plane PNG, -1 when it is none of the 16.
inline int colour_index(const tov_test::Image& image, int x, int y) {
  const uint32_t rgb = image.at(x, y);
  for (int c = 0; c < 16; ++c) {
    if (tov_test::graphics_colour_rgb(c) == rgb) return c;
  }
  return -1;
}

// Whether every pixel of the rectangle (both corners included) has colour `colour`.
inline std::string rect_colour_mismatch(const tov_test::Image& image, int x1, int y1, int x2, int y2,
                                        int colour) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      const int found = colour_index(image, x, y);
      if (found != colour) {
        return "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(found) +
               ", expected " + std::to_string(colour);
      }
    }
  }
  return "";
}

inline tov_test::Image gfx_of(const tov_test::RunResult& r, int n) {
  return tov_test::read_png(tov_test::snapshot_gfx_png_path(r.snapshot_dir, n));
}

}  // namespace dialog_test
