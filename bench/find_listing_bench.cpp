// Listing a directory of 100,000 files through find_first / find_next, cold
// (the 8.3 view built by the first search) and cached, beside `ls -f` on the
// same directory in the same run.
//
// Usage: find_listing_bench [DIR]   (without DIR a fresh one is made under /tmp and removed afterwards)
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/drive_map.h"
#include "platform/dos/name_table.h"
#include "platform/dos_files.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kRounds = 5;

double ms_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  double best = 0, median = 0;
};

Figures measure(const std::function<void()>& before, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    before();
    times.push_back(ms_of(work));
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2]};
}

long g_count = 0;

void list(const char* pattern, uint8_t mask) {
  platform::FindRecord record{};
  for (int16_t r = platform::find_first(pattern, mask, &record); r == 0; r = platform::find_next(&record))
    ++g_count;
}

// The four searches with which the browser reads one directory.
void directory_read() {
  list("A:\\*", 0x10);
  list("A:\\*.JPG", 0);
  list("A:\\*.Q4", 0);
  list("A:\\*.MAG", 0);
}

void ls_f(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    execlp("ls", "ls", "-f", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0);
}

// A mix of names: plain 8.3 names, lower case, long names that need aliases
// (many sharing one stem), names with other extensions and subdirectories.
void make_tree(const std::string& dir) {
  char name[128];
  for (int i = 0; i < kFiles; ++i) {
    switch (i % 8) {
      case 0:
      case 1:
      case 2:
        std::snprintf(name, sizeof name, "IMG%05d.JPG", i);
        break;
      case 3:
        std::snprintf(name, sizeof name, "dsc%05d.jpg", i);
        break;
      case 4:
        std::snprintf(name, sizeof name, "holiday photo %06d.jpg", i);
        break;
      case 5:
        std::snprintf(name, sizeof name, "P%07d.Q4", i);
        break;
      case 6:
        std::snprintf(name, sizeof name, "scan-%06d.mag", i);
        break;
      default:
        std::snprintf(name, sizeof name, "N%07d.TXT", i);
        break;
    }
    std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  for (int i = 0; i < 100; ++i) {
    std::snprintf(name, sizeof name, "album %03d", i);
    mkdir((dir + "/" + name).c_str(), 0755);
  }
}

void print_row(const char* what, const Figures& f, double ls_best) {
  std::printf("%-44s %9.2f %9.2f %8.2fx\n", what, f.best, f.median, f.best / ls_best);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool made = false;
  if (argc > 1) {
    dir = argv[1];
  } else {
    char templ[] = "/tmp/tov-find-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = templ;
    made = true;
    std::printf("making %d files in %s ...\n", kFiles, dir.c_str());
    make_tree(dir);
    // A directory changed within the last two seconds, counted in whole
    // seconds of its times, is read afresh by every search (its times may not
    // have moved yet): wait past that, so that the cached figures show the
    // cache. At 2.1 s the first cached figures still showed the view built
    // afresh at every search.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  }
  std::string error;
  if (!platform::drives_configure({{'A', dir}}, {}, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto nothing = [] {};
  auto cold = [] { platform::dos::directory_cache_clear(); };
  list("A:\\*", 0x10);  // warm the host's own directory cache for both sides

  Figures ls = measure(nothing, [&] { ls_f(dir); });
  g_count = 0;
  list("A:\\*.*", 0x10);
  long entries = g_count;
  Figures star_cold = measure(cold, [] { list("A:\\*", 0x10); });
  Figures star_cached = measure(nothing, [] { list("A:\\*", 0x10); });
  Figures jpg_cold = measure(cold, [] { list("A:\\*.JPG", 0); });
  Figures jpg_cached = measure(nothing, [] { list("A:\\*.JPG", 0); });
  Figures all_cached = measure(nothing, [] { list("A:\\*.*", 0x10); });
  Figures read_cold = measure(cold, directory_read);
  Figures read_cached = measure(nothing, directory_read);
  g_count = 0;
  list("A:\\*.JPG", 0);
  long jpgs = g_count;

  std::printf("%s: %ld entries through the DOS view, %ld match *.JPG; best and median of %d rounds\n",
              dir.c_str(), entries, jpgs, kRounds);
  std::printf("%-44s %9s %9s %9s\n", "", "best ms", "median ms", "/ ls -f");
  print_row("ls -f (a process of its own)", ls, ls.best);
  print_row("find \"*\" mask 10h, cold (builds the view)", star_cold, ls.best);
  print_row("find \"*\" mask 10h, cached", star_cached, ls.best);
  print_row("find \"*.JPG\" mask 0, cold", jpg_cold, ls.best);
  print_row("find \"*.JPG\" mask 0, cached", jpg_cached, ls.best);
  print_row("find \"*.*\" mask 10h, cached (every entry)", all_cached, ls.best);
  print_row("directory read (4 searches), cold", read_cold, ls.best);
  print_row("directory read (4 searches), cached", read_cached, ls.best);
  if (made) {
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  return 0;
}
