// What the front-end benchmarks share: an installation of the built tov in a
// fresh folder, tov under a pseudo-terminal of our own, an X server of our
// own when there is no display, and a process's processor time.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

[[noreturn]] inline void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

inline std::string default_tov() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin/tov";
}

// tov copied into prog/ beside a stand-in viewer and the default settings,
// and disk/ with `images` JPG files. The folder names are 8.3 names.
struct Installation {
  std::string top, program, disk;
  Installation(const std::string& tov, int images) {
    char name[] = "/tmp/tbXXXXXX";
    if (mkdtemp(name) == nullptr) fail("cannot make a temporary folder");
    top = name;
    program = top + "/prog/tov";
    disk = top + "/disk";
    fs::create_directories(top + "/prog");
    fs::create_directories(disk + "/SUB");
    fs::copy_file(tov, program);
    {
      std::ofstream viewer(top + "/prog/tovview");
      viewer << "#!/bin/sh\nexit 0\n";
    }
    fs::permissions(top + "/prog/tovview", fs::perms::owner_all);
    if (std::system((program + " --write-default-settings >/dev/null").c_str()) != 0)
      fail("no settings file");
    for (int i = 0; i < images; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "/IMG%05d.JPG", i);
      std::ofstream(disk + file) << "x";
    }
  }
  ~Installation() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }
};

// tov --frontend=terminal on a pseudo-terminal whose other end we hold.
struct PtyRun {
  int master = -1;
  pid_t pid = -1;
  std::size_t bytes = 0;  // all tov has written so far
  std::string recent;     // what the last drain read

  explicit PtyRun(const Installation& install) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) fail("forkpty failed");
    if (pid == 0) {
      if (chdir(install.disk.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      const std::string drive = "A=" + install.disk;
      execl(install.program.c_str(), install.program.c_str(), "--frontend=terminal", "--drive", drive.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
  }
  // Reads until nothing has come for `quiet_ms`; returns how many bytes came.
  std::size_t drain(int quiet_ms) {
    recent.clear();
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) break;
      char buffer[65536];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      recent.append(buffer, static_cast<std::size_t>(n));
    }
    bytes += recent.size();
    return recent.size();
  }
  void send(const std::string& keys) const {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) fail("cannot type");
  }
};

// An X server of our own (Xvfb), for a run without a display.
struct XServer {
  pid_t pid = -1;
  std::string display;
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) fail("pipe");
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (n <= 0) fail("Xvfb did not start");
    display = ":" + std::string(buffer, static_cast<std::size_t>(n) - (buffer[n - 1] == '\n' ? 1 : 0));
  }
  ~XServer() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// User and system processor time of a process so far, in milliseconds.
inline double processor_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(line.substr(close_paren + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline void sleep_ms(int ms) {
  poll(nullptr, 0, ms);
}

// Reads whatever tov writes for `ms` milliseconds.
inline void drain_for_ms(PtyRun& run, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{run.master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(run.master, buffer, sizeof buffer);
    if (n <= 0) return;
    run.bytes += static_cast<std::size_t>(n);
  }
}

}  // namespace bench
