// Bytes the terminal front end writes: the first page, one cursor move (the
// bar one name down) and one page turn (ROLL UP), in a directory of 200
// images (three pages), and the rows each update touched.
//
//   terminal_bytes_bench [--tov PATH]
#include <cstring>
#include <set>

#include "frontend_bench_support.h"

namespace {

// The rows an update moves the cursor to (CSI row ; column H).
std::set<int> rows_touched(const std::string& bytes) {
  std::set<int> rows;
  for (std::size_t i = 0; (i = bytes.find("\x1b[", i)) != std::string::npos; i += 2) {
    std::size_t j = i + 2;
    int row = 0;
    while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') row = row * 10 + (bytes[j++] - '0');
    if (j >= bytes.size() || bytes[j] != ';') continue;
    ++j;
    while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') ++j;
    if (j < bytes.size() && bytes[j] == 'H') rows.insert(row);
  }
  return rows;
}

void report(const char* what, const std::string& bytes) {
  std::printf("%-12s %6zu bytes, rows", what, bytes.size());
  for (int row : rows_touched(bytes)) std::printf(" %d", row);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string tov = bench::default_tov();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--tov") == 0) tov = argv[i + 1];
  }
  if (!bench::fs::exists(tov)) bench::fail("no tov at " + tov + " (build the tov target, or give --tov)");
  bench::Installation install(tov, 200);
  bench::PtyRun run(install);
  // The start: the keyboard protocol question goes unanswered (300 ms), then the page.
  run.drain(800);
  report("first page", run.recent);
  // A key counts as held for half a second without a release report; each
  // key below comes after that.
  run.send("\x1b[B");  // cursor down
  run.drain(700);
  report("cursor move", run.recent);
  run.send("\x1b[6~");  // Page Down = ROLL UP
  run.drain(700);
  report("page turn", run.recent);
  run.send("\x1b[B");
  run.drain(700);
  report("cursor move", run.recent);
  return 0;
}
