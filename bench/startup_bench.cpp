// Start-up to the first page on a directory of many image files, beside
// `ls -f` on the same directory, and the memory one entry of the list costs.
//
//   startup_bench [--files N] [--runs R] [--tov PATH]
//
// Each run starts the built tov headless in the directory with a key script
// of one ESC; the first snapshot is written when the program first asks for
// a key, i.e. once the first page stands. Its file time, less the start of
// the child, is the time to the first page. A run in a directory of one file
// gives the fixed cost (process start, font, snapshot files).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "catalogue/directory_scan.h"
#include "catalogue/entry.h"
#include "catalogue/entry_allocator.h"
#include "platform/dos/drive_map.h"
#include "settings/loader_settings.h"
#include "settings/settings_file.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "startup_bench: %s\n", message.c_str());
  std::exit(2);
}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct ChildRun {
  double start = 0, end = 0;
  int status = -1;
  long max_rss_kib = 0;
};

ChildRun run_child(const std::vector<std::string>& argv, const std::string& cwd, bool quiet) {
  ChildRun run;
  run.start = now_seconds();
  const pid_t pid = fork();
  if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (quiet) {
      std::FILE* null = std::fopen("/dev/null", "w");
      if (null != nullptr) {
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
      }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) fail(std::string("wait4: ") + std::strerror(errno));
  run.end = now_seconds();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.max_rss_kib = usage.ru_maxrss;
  return run;
}

double file_time(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) fail("no " + path);
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
}

void make_image_files(const std::string& dir, int count) {
  fs::create_directories(dir);
  static const char* const kExtensions[] = {"JPG", "JPG", "Q4", "MAG"};
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "/P%06d.%s", i, kExtensions[i % 4]);
    std::ofstream(dir + name).put('x');
  }
}

struct StartupFigures {
  double first_page_s = 0, whole_run_s = 0;
  long max_rss_kib = 0;
};

StartupFigures time_startup(const std::string& tov, const std::string& disk, const std::string& dir,
                            const std::string& work, int runs) {
  const std::string script = work + "/keys";
  std::ofstream(script) << "ESC\n";
  std::vector<double> first, whole;
  long rss = 0;
  for (int r = 0; r < runs; ++r) {
    const std::string snapshots = work + "/snap" + std::to_string(r);
    fs::remove_all(snapshots);
    const ChildRun run = run_child(
        {tov, "--frontend=headless", "--keys", script, "--snapshots", snapshots, "--drive", "A=" + disk}, dir,
        true);
    if (run.status != 1) fail("tov ended with status " + std::to_string(run.status) + " in " + dir);
    first.push_back(file_time(snapshots + "/0001.txt") - run.start);
    whole.push_back(run.end - run.start);
    rss = std::max(rss, run.max_rss_kib);
  }
  return {median(first), median(whole), rss};
}

double time_ls(const std::string& dir, int runs) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const ChildRun run = run_child({"/bin/ls", "-f", dir}, "", true);
    if (run.status != 0) fail("ls -f failed on " + dir);
    times.push_back(run.end - run.start);
  }
  return median(times);
}

// Heap bytes per entry as the list allocates them: one call of the
// catalogue's allocator each (its slabs are large enough to be mapped apart).
double heap_bytes_per_entry() {
  constexpr int kCount = 100000;
  std::vector<Entry*> entries(kCount);
  auto heap = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const std::size_t before = heap();
  for (Entry*& e : entries) e = allocate_entry();
  const std::size_t after = heap();
  for (Entry* e : entries) release_entry(e);
  return static_cast<double>(after - before) / kCount;
}

// In this process: one directory read with the directory's 8.3 table built
// first, then one with the table kept, to tell the catalogue's part from the
// host directory's.
struct ReadFigures {
  double first_s, again_s;
  EntryCount total;
};

ReadFigures time_read_directory(const char* search_path) {
  static Entry head;
  char path[120];
  std::snprintf(path, sizeof path, "%s", search_path);
  EntryCount dirs = 0, files = 0;
  CatalogueCounts counts;
  ReadFigures figures{};
  for (double* slot : {&figures.first_s, &figures.again_s}) {
    free_entries(&head);
    const double start = now_seconds();
    if (read_directory(&head, path, &dirs, &files, &counts, ListKind::kImageFiles) != 0)
      fail("read_directory");
    *slot = now_seconds() - start;
  }
  figures.total = dirs + files;
  free_entries(&head);
  return figures;
}

}  // namespace

int main(int argc, char* argv[]) {
  int files = 100000, runs = 5;
  std::string tov = fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin/tov";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--files") {
      files = std::atoi(argv[i + 1]);
    } else if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--tov") {
      tov = argv[i + 1];
    } else {
      fail("unknown option " + option);
    }
  }
  if (!fs::exists(tov)) fail("no tov at " + tov + " (build the tov target, or give --tov)");

  char top_buffer[] = "/tmp/tov-startup-bench-XXXXXX";
  if (mkdtemp(top_buffer) == nullptr) fail("mkdtemp failed");
  const std::string top = top_buffer;
  const std::string disk = top + "/disk", prog = top + "/prog", work = top + "/work";
  fs::create_directories(prog);
  fs::create_directories(work);
  fs::copy_file(tov, prog + "/tov");

  // The settings file beside the program, written by the system's own writer.
  std::string error;
  fs::create_directories(disk);
  if (!platform::drives_configure({{'A', top}}, {}, &error)) fail(error);
  LoaderSettings settings;
  reset_loader_settings(&settings);
  if (write_settings("A:\\PROG\\TOV.CFG", &settings) != 0) fail("cannot write the settings file");

  const std::string big = disk + "/PIC", small = disk + "/ONE";
  std::printf("making %d image files...\n", files);
  make_image_files(big, files);
  make_image_files(small, 1);
  // A directory changed within the last moments is read afresh by every search
  // (its listing could still be changing); a picture folder is older than that.
  sleep(3);
  time_ls(big, 1);  // warm the directory cache for both programs alike

  const double ls_s = time_ls(big, runs);
  const StartupFigures fixed = time_startup(prog + "/tov", disk, small, work, runs);
  const StartupFigures full = time_startup(prog + "/tov", disk, big, work, runs);
  const ReadFigures read = time_read_directory("A:\\DISK\\PIC\\*");
  const int listed = read.total;

  std::printf("directory: %d image files, %d listed\n", files, listed);
  std::printf("ls -f:                          %8.1f ms\n", ls_s * 1e3);
  std::printf("tov to the first page:          %8.1f ms  (%.2f x ls -f)\n", full.first_page_s * 1e3,
              full.first_page_s / ls_s);
  std::printf("  of which fixed (1-file dir):  %8.1f ms\n", fixed.first_page_s * 1e3);
  std::printf("  directory part:               %8.1f ms  (%.2f x ls -f)\n",
              (full.first_page_s - fixed.first_page_s) * 1e3,
              (full.first_page_s - fixed.first_page_s) / ls_s);
  std::printf("tov whole run (start to exit):  %8.1f ms\n", full.whole_run_s * 1e3);
  std::printf(
      "read_directory in process:      %8.1f ms with the 8.3 table built, %.1f ms with it kept (%d "
      "entries)\n",
      read.first_s * 1e3, read.again_s * 1e3, read.total);
  std::printf("memory: sizeof(Entry) %zu bytes, heap per entry %.1f bytes\n", sizeof(Entry),
              heap_bytes_per_entry());
  const double rss_delta = static_cast<double>(full.max_rss_kib - fixed.max_rss_kib) * 1024.0;
  std::printf("max RSS: %ld KiB (1-file dir %ld KiB): %.1f bytes per host file, %.1f per listed entry\n",
              full.max_rss_kib, fixed.max_rss_kib, rss_delta / files, rss_delta / listed);
  std::printf("  (the list and the host directory's 8.3 table of every file together)\n");
  fs::remove_all(top);
  return 0;
}
