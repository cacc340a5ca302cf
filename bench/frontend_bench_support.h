// What the front-end benchmarks share beyond the tools of tests/support: a
// failure that ends the benchmark, and tov under a pseudo-terminal of our own.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_tools.h"

namespace bench {

namespace fs = std::filesystem;
using tov_tools::processor_ms;
using tov_tools::sleep_ms;
using tov_tools::XServer;

[[noreturn]] inline void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

inline std::string default_tov() {
  return tov_tools::built_tov();
}

// `count` JPG files named IMG00000.JPG on.
inline std::vector<std::string> image_names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "IMG%05d.JPG", i);
    names.push_back(file);
  }
  return names;
}

// tov installed with `images` JPG files on its drive; the benchmark ends when that fails.
struct Installation : tov_tools::Installation {
  Installation(const std::string& tov, int images) : tov_tools::Installation(tov, image_names(images)) {
    if (!ready) fail(error);
  }
};

// tov --frontend=terminal on an 80 x 25 pseudo-terminal whose other end we hold.
struct PtyRun : tov_tools::PtyRun {
  explicit PtyRun(const Installation& install)
      : tov_tools::PtyRun(tov_tools::pty_options(
            {install.program, "--frontend=terminal", "--drive", "A=" + install.disk}, install.disk)) {
    if (pid < 0) fail("forkpty failed");
  }
  void send(const std::string& keys) const {
    if (!tov_tools::PtyRun::send(keys)) fail("cannot type");
  }
};

// Context switches of every thread of a process so far (/proc/PID/task/*/status):
// each is one wake-up of a thread that slept or was put aside. -1 when unknown.
inline long wake_ups(pid_t pid) {
  long total = 0;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::FILE* status = std::fopen((task.path() / "status").c_str(), "r");
    if (status == nullptr) continue;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      long count = 0;
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1 ||
          std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &count) == 1)
        total += count;
    }
    std::fclose(status);
  }
  return error ? -1 : total;
}

inline void drain_for_ms(PtyRun& run, int ms) {
  run.drain_for_ms(ms);
}

}  // namespace bench
