// A directory of a million entries: listed, paged through and searched for a
// saved name, in-process, beside `ls -f` on the same directory, with the
// memory one entry costs.
//
//   large_directory_bench [--entries N] [--dir PATH]
//
// The directory is made once (PATH, default /tmp/tov-large-N) and reused by
// later runs. It holds N/1000 subdirectories and image files of the three types.
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/browser_state.h"
#include "app/browser_steps.h"
#include "app/command_handlers.h"
#include "catalogue/directory_scan.h"
#include "platform/contract/frontend.h"
#include "platform/display.h"
#include "platform/dos/drive_map.h"
#include "platform/machine/machine.h"

namespace {

// Runs of each short step: the best of them is its figure.
constexpr int kShortRuns = 20;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "large_directory_bench: %s\n", message.c_str());
  std::exit(2);
}

// Keys are never held: the page turns' release waits return at once.
void quiet_query() {}
void no_character() {
  fail("a key was awaited");
}
void nothing() {}
void nothing_ms(int) {}
void end_now(int status) {
  std::exit(status);
}
const platform::Frontend kBenchFrontend = {"bench", quiet_query, no_character, nothing,
                                           nothing, nothing_ms,  true,         end_now};

void make_tree(const std::string& dir, int entries) {
  const std::string done = dir + "/.complete";
  if (fs::exists(done)) return;
  fs::create_directories(dir);
  static const char* const kExtensions[] = {"JPG", "Q4", "MAG"};
  const int directories = entries / 1000;
  char name[64];
  for (int i = 0; i < directories; ++i) {
    std::snprintf(name, sizeof name, "/D%06d", i);
    fs::create_directory(dir + name);
  }
  for (int i = directories; i < entries; ++i) {
    std::snprintf(name, sizeof name, "/P%07d.%s", i, kExtensions[i % 3]);
    std::FILE* f = std::fopen((dir + name).c_str(), "w");
    if (f == nullptr) fail("cannot create " + dir + name);
    std::fclose(f);
  }
  std::fclose(std::fopen(done.c_str(), "w"));
  // Views of a directory changed in the last moments are rebuilt on every
  // search; wait them out so that the cached figures are the cached ones.
  sleep(3);
}

// Mapped blocks too: a large block may be mapped apart from the heap.
std::size_t heap_bytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// This process's resident memory (VmRSS), in KiB.
long resident_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

double time_ls(const std::string& dir) {
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    execlp("ls", "ls", "-f", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("ls -f failed");
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 1000000;
  std::string dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  if (entries < 1000) fail("--entries must be at least 1000");
  if (dir.empty()) dir = "/tmp/tov-large-" + std::to_string(entries);
  std::printf("making %d entries in %s (kept for later runs)\n", entries, dir.c_str());
  make_tree(dir, entries);

  std::string error;
  if (!platform::drives_configure({{'A', dir}}, {}, &error)) fail(error);
  platform::set_active_frontend(&kBenchFrontend);
  platform::enter_graphics_mode();
  platform::text_window(1, 1, 18, 80);

  const double ls_ms = time_ls(dir);

  static BrowserState state{};
  std::strcpy(state.image_dir, "A:\\*");
  const std::size_t heap_before = heap_bytes();
  const long resident_before_kib = resident_kib();
  auto start = Clock::now();
  if (read_directory(&state.head, state.image_dir, &state.dir_count, &state.file_count, &state.counts,
                     ListKind::kImageFiles) != 0)
    fail("read_directory ran out of memory");
  const double read_cold_ms = ms_since(start);
  const std::size_t heap_after = heap_bytes();
  const long resident_after_kib = resident_kib();
  const EntryCount total = total_entries(state);
  if (total != entries) fail("listed " + std::to_string(total) + " of " + std::to_string(entries));

  // The read of a cached directory and the emptying of its list, each the
  // best of a few runs: they are short beside the first read, and noisy.
  double read_cached_ms = 1e9, free_ms = 1e9;
  for (int run = 0; run < kShortRuns; ++run) {
    start = Clock::now();
    free_entries(&state.head);
    free_ms = std::min(free_ms, ms_since(start));
    start = Clock::now();
    read_directory(&state.head, state.image_dir, &state.dir_count, &state.file_count, &state.counts,
                   ListKind::kImageFiles);
    read_cached_ms = std::min(read_cached_ms, ms_since(start));
  }

  // Into one of its subdirectories (empty but for "." and "..") and back, as
  // the browser leaves a folder and enters it again: each read the best of a few.
  double small_ms = 1e9, back_ms = 1e9;
  for (int run = 0; run < kShortRuns; ++run) {
    char sub_dir[32] = "A:\\D000000\\*";
    free_entries(&state.head);
    start = Clock::now();
    read_directory(&state.head, sub_dir, &state.dir_count, &state.file_count, &state.counts,
                   ListKind::kImageFiles);
    small_ms = std::min(small_ms, ms_since(start));
    start = Clock::now();
    free_entries(&state.head);
    read_directory(&state.head, state.image_dir, &state.dir_count, &state.file_count, &state.counts,
                   ListKind::kImageFiles);
    back_ms = std::min(back_ms, ms_since(start));
  }

  // Page by page to the last page with the browser's own command, drawing each page.
  state.page = 1;
  state.current = &state.head;
  refresh_status(state);
  start = Clock::now();
  while (state.page < state.page_count) cmd_next_page(state);
  const double paging_ms = ms_since(start);
  const EntryCount pages = state.page_count;

  // The saved name of the list's last entry, found again from the head.
  Entry* last = &state.head;
  while (last->next != nullptr) last = last->next;
  std::snprintf(state.saved_name, sizeof state.saved_name, "%s", last->name);
  EntryCount position = -1;
  start = Clock::now();
  Entry* found = find_saved_entry(state, &position);
  const double search_ms = ms_since(start);
  if (found != last || position != total - 1) fail("the saved name was not found at the end");

  std::printf("entries:                        %8d (%d pages)\n", total, pages);
  std::printf("ls -f:                          %8.1f ms\n", ls_ms);
  std::printf("read_directory, first:          %8.1f ms  (%.2f x ls -f)\n", read_cold_ms,
              read_cold_ms / ls_ms);
  std::printf("read_directory, again:          %8.2f ms  (%.2f x ls -f; best of %d)\n", read_cached_ms,
              read_cached_ms / ls_ms, kShortRuns);
  std::printf("free_entries:                   %8.2f ms  (best of %d)\n", free_ms, kShortRuns);
  std::printf("a subdirectory read, then back: %8.2f ms, %.2f ms (best of %d)\n", small_ms, back_ms,
              kShortRuns);
  std::printf("next page to the last page:     %8.1f ms  (%.2f us a page)\n", paging_ms,
              paging_ms * 1e3 / static_cast<double>(pages > 1 ? pages - 1 : 1));
  std::printf("saved name found at the end:    %8.1f ms\n", search_ms);
  std::printf("heap per entry (list and view): %8.1f bytes (sizeof(Entry) = %zu)\n",
              static_cast<double>(heap_after - heap_before) / static_cast<double>(total), sizeof(Entry));
  std::printf(
      "resident per entry (list, view): %7.1f bytes\n",
      static_cast<double>(resident_after_kib - resident_before_kib) * 1024.0 / static_cast<double>(total));
  free_entries(&state.head);
  return 0;
}
