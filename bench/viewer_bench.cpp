// tovview's cost: the time of `--to-png` on a camera-sized JPEG beside djpeg
// (to a PPM) and ImageMagick's convert (to a PNG) on the same file, in one run;
// and the peak memory of tovview on pictures of several sizes and on hostile
// files (a large junk file named .JPG, a small JPEG declaring a huge size).
//
//   viewer_bench [--width W] [--height H] [--runs R] [--tovview PATH]
//
// Times are medians of R runs of each program, wall clock from fork to exit.
// Peak memory is the child's maximum resident set (wait4).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "viewer/jpeg_codec.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "viewer_bench: %s\n", message.c_str());
  std::exit(2);
}

struct ChildRun {
  double seconds = 0;
  int status = -1;
  long max_rss_kib = 0;
};

ChildRun run_child(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null != nullptr) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) fail(std::string("wait4: ") + std::strerror(errno));
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.max_rss_kib = usage.ru_maxrss;
  return run;
}

bool have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Smooth shapes with fine grain, as a photograph has: large gradients that
// compress well after filtering, and noise that does not.
viewer::Picture photograph(int width, int height) {
  viewer::Picture picture{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double fx = double(x) / width, fy = double(y) / height;
      const double grain = double(noise >> 28) - 7.5;
      const double base[3] = {128 + 100 * std::sin(6.0 * fx + 2.0 * fy),
                              128 + 90 * std::cos(4.0 * fy - 3.0 * fx),
                              128 + 80 * std::sin(9.0 * fx * fy + 1.0)};
      uint8_t* out = picture.rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
      for (int c = 0; c < 3; ++c) out[c] = uint8_t(std::clamp(base[c] + grain, 0.0, 255.0));
    }
  }
  return picture;
}

void write_jpeg(const std::string& path, const viewer::Picture& picture) {
  std::vector<uint8_t> bytes;
  if (!viewer::encode_jpeg(picture, 90, viewer::ChromaSubsampling::k420, &bytes))
    fail("cannot encode a JPEG");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

double median_seconds(const std::vector<std::string>& argv, int runs, int want_status) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const ChildRun run = run_child(argv);
    if (run.status != want_status) fail(argv[0] + " ended with status " + std::to_string(run.status));
    times.push_back(run.seconds);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int width = 4000, height = 3000, runs = 5;
  std::string tovview;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--width")
      width = std::atoi(argv[i + 1]);
    else if (option == "--height")
      height = std::atoi(argv[i + 1]);
    else if (option == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (option == "--tovview")
      tovview = argv[i + 1];
    else
      fail("unknown option " + option);
  }
  if (tovview.empty())
    tovview = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin/tovview").string();
  if (!fs::exists(tovview)) fail("no tovview at " + tovview);
  const fs::path work = fs::temp_directory_path() / ("viewer_bench." + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string jpeg = (work / "PHOTO.JPG").string();
  write_jpeg(jpeg, photograph(width, height));

  std::printf("--to-png on a %d x %d JPEG (%ju bytes), median of %d runs:\n", width, height,
              std::uintmax_t(fs::file_size(jpeg)), runs);
  const double ours = median_seconds({tovview, "--to-png", (work / "ours.png").string(), jpeg}, runs, 0);
  std::printf("  tovview --to-png   %7.3f s   %ju bytes\n", ours,
              std::uintmax_t(fs::file_size(work / "ours.png")));
  if (have("djpeg")) {
    const double djpeg = median_seconds({"djpeg", "-outfile", (work / "djpeg.ppm").string(), jpeg}, runs, 0);
    std::printf("  djpeg to PPM       %7.3f s   (tovview: %.2f x djpeg)\n", djpeg, ours / djpeg);
  } else {
    std::printf("  djpeg              not installed (libjpeg-turbo-progs)\n");
  }
  if (have("convert")) {
    const double convert = median_seconds({"convert", jpeg, (work / "convert.png").string()}, runs, 0);
    std::printf("  convert to PNG     %7.3f s   %ju bytes\n", convert,
                std::uintmax_t(fs::file_size(work / "convert.png")));
  } else {
    std::printf("  convert            not installed (imagemagick)\n");
  }

  std::printf("\npeak memory of tovview --to-png (maximum resident set):\n");
  struct MemoryCase {
    std::string label;
    std::string path;
    int want_status;
    double decoded_mib;
  };
  std::vector<MemoryCase> cases;
  for (const int side : {500, 2000, 4000}) {
    const std::string path = (work / ("SIDE" + std::to_string(side) + ".JPG")).string();
    write_jpeg(path, photograph(side, side * 3 / 4));
    cases.push_back({std::to_string(side) + " x " + std::to_string(side * 3 / 4) + " JPEG", path, 0,
                     double(side) * (side * 3 / 4) * 3 / (1024.0 * 1024.0)});
  }
  const std::string junk = (work / "JUNK.JPG").string();
  std::ofstream(junk) << "junk";
  fs::resize_file(junk, 3ull * 1000 * 1000 * 1000);  // sparse: costs no disk
  cases.push_back({"3 GB of junk named .JPG", junk, 2, 0});
  // A progressive JPEG of a few kilobytes that declares 8192 x 8192: refused
  // before the coefficients of the declared size are allocated.
  viewer::Picture small = photograph(64, 64);
  std::vector<uint8_t> bytes;
  if (!viewer::encode_jpeg(small, 90, viewer::ChromaSubsampling::k444, &bytes,
                           viewer::JpegScans::kProgressive))
    fail("cannot encode a progressive JPEG");
  for (size_t i = 0; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
      bytes[i + 5] = bytes[i + 7] = 0x20;
      bytes[i + 6] = bytes[i + 8] = 0x00;
      break;
    }
  }
  const std::string huge = (work / "HUGE.JPG").string();
  std::ofstream(huge, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  cases.push_back({std::to_string(bytes.size()) + " B declaring 8192 x 8192", huge, 2, 192});
  for (const MemoryCase& c : cases) {
    const ChildRun run = run_child({tovview, "--to-png", (work / "memory.png").string(), c.path});
    if (run.status != c.want_status) fail(c.label + ": status " + std::to_string(run.status));
    std::printf("  %-28s %8.1f MiB   decoded picture %7.1f MiB   %6.2f s\n", c.label.c_str(),
                double(run.max_rss_kib) / 1024.0, c.decoded_mib, run.seconds);
  }
  fs::remove_all(work);
  return 0;
}
