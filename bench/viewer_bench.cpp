// tovview's cost: the time from exec to a camera-sized JPEG standing on the
// screen (an X server of the bench's own, 1280 x 1024) beside feh and nsxiv
// where they are installed; the time of `--to-png` on the same file beside
// djpeg (to a PPM) and ImageMagick's convert (to a PNG); and the peak memory
// of `--to-png` on pictures of several sizes, wide ones and one turned by its
// orientation tag among them, and on hostile files (a large junk file named
// .JPG, a small JPEG declaring a huge size).
//
//   viewer_bench [--width W] [--height H] [--runs R] [--tovview PATH] [--screen-only 1]
//
// Times are medians of R runs of each program: for --to-png wall clock from
// fork to exit, on screen from fork until the root window's pixels show the
// picture's middle (read back with XGetImage as fast as the server answers).
// Peak memory is the child's maximum resident set (wait4).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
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

#include "support/host_tools.h"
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

// The JPEG with an Exif segment naming `orientation`, right after its start.
std::vector<uint8_t> with_orientation(const std::vector<uint8_t>& jpeg, uint8_t orientation) {
  const uint8_t segment[] = {0xFF, 0xE1, 0x00, 0x22, 'E',         'x', 'i', 'f', 0,    0,    'I', 'I',
                             42,   0,    8,    0,    0,           0,   1,   0,   0x12, 0x01, 3,   0,
                             1,    0,    0,    0,    orientation, 0,   0,   0,   0,    0,    0,   0};
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() + sizeof segment);
  out.push_back(jpeg[0]);  // the start of image
  out.push_back(jpeg[1]);
  for (uint8_t byte : segment) out.push_back(byte);
  for (size_t i = 2; i < jpeg.size(); ++i) out.push_back(jpeg[i]);
  return out;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The picture's middle third is this colour, which nothing else on the
// screen has: seen there in quantity, the picture is shown.
constexpr uint8_t kMark[3] = {250, 20, 230};

viewer::Picture marked_photograph(int width, int height) {
  viewer::Picture picture = photograph(width, height);
  for (int y = height / 3; y < height * 2 / 3; ++y) {
    for (int x = width / 3; x < width * 2 / 3; ++x) {
      uint8_t* pixel = picture.rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
      for (int c = 0; c < 3; ++c) pixel[c] = kMark[c];
    }
  }
  return picture;
}

// Pixels of the screen in the mark's colour, every second one in each direction.
long marked_pixels(Display* display) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  long marked = 0;
  for (int y = 0; y < image->height; y += 2) {
    for (int x = 0; x < image->width; x += 2) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
      marked += std::abs(r - kMark[0]) < 24 && std::abs(g - kMark[1]) < 24 && std::abs(b - kMark[2]) < 24;
    }
  }
  XDestroyImage(image);
  return marked;
}

// Seconds from starting `argv` on `display` until the mark covers at least
// `enough` of the sampled pixels (-1 when it never does); the viewer is then ended.
double seconds_to_picture(const std::vector<std::string>& argv, const std::string& display_name,
                          long enough) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) fail("cannot open the display " + display_name);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = tov_tools::spawn(argv, "", display_name);
  if (pid < 0) fail("cannot start " + argv[0]);
  double seconds = -1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    if (marked_pixels(display) >= enough) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    if (tov_tools::wait_for_exit(pid, 0) >= 0) break;  // ended without showing it
  }
  kill(pid, SIGTERM);
  tov_tools::wait_for_exit(pid);
  // The next run starts on an empty screen.
  while (marked_pixels(display) > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
  }
  XCloseDisplay(display);
  return seconds;
}

void time_to_picture(const std::string& tovview, const std::string& jpeg, int width, int height, int runs) {
  tov_tools::XServer x;
  if (x.display.empty()) {
    std::printf("time to the picture on screen: no X server (Xvfb is not installed)\n\n");
    return;
  }
  // A tenth of the mark at the size the smallest window of them shows it
  // (800 x 600, nsxiv's own), on every fourth pixel.
  const long enough = 800L * 600 / 9 / 4 / 10;
  struct Viewer {
    const char* name;
    std::vector<std::string> argv;
  };
  const std::vector<Viewer> viewers = {
      {"tovview", {tovview, jpeg}},
      {"feh", {"feh", "--scale-down", jpeg}},  // as large as fits, as the others
      {"nsxiv", {"nsxiv", jpeg}},
  };
  std::printf("time to the picture on screen, %d x %d JPEG on a 1280 x 1024 screen, median of %d runs:\n",
              width, height, runs);
  for (const Viewer& viewer : viewers) {
    if (!have(viewer.argv[0])) {
      std::printf("  %-8s not installed\n", viewer.name);
      continue;
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(seconds_to_picture(viewer.argv, x.display, enough));
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    if (median < 0)
      std::printf("  %-8s never showed the picture\n", viewer.name);
    else
      std::printf("  %-8s %7.0f ms   (fastest %.0f ms)\n", viewer.name, median * 1000, times.front() * 1000);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int width = 4000, height = 3000, runs = 5;
  bool screen_only = false;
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
    else if (option == "--screen-only")
      screen_only = std::atoi(argv[i + 1]) != 0;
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
  const std::string marked = (work / "MARKED.JPG").string();
  write_jpeg(marked, marked_photograph(width, height));
  time_to_picture(tovview, marked, width, height, runs);
  if (screen_only) {
    fs::remove_all(work);
    return 0;
  }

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
  // Panoramas: the PNG writer's share must not grow with the width.
  for (const auto& [w, h] : {std::pair{16000, 4000}, std::pair{65500, 1000}}) {
    const std::string path = (work / ("WIDE" + std::to_string(w) + ".JPG")).string();
    std::vector<uint8_t> wide;
    if (!viewer::encode_jpeg(photograph(w, h), 90, viewer::ChromaSubsampling::k420, &wide))
      fail("cannot encode a JPEG");
    write_bytes(path, wide);
    const double decoded_mib = double(w) * h * 3 / (1024.0 * 1024.0);
    cases.push_back({std::to_string(w) + " x " + std::to_string(h) + " JPEG", path, 0, decoded_mib});
    if (w == 16000) {
      // Turned a quarter: the whole picture is needed before the first row.
      const std::string turned = (work / "TURNED.JPG").string();
      write_bytes(turned, with_orientation(wide, 6));
      cases.push_back({"the same, tagged to turn", turned, 0, decoded_mib});
    }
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
