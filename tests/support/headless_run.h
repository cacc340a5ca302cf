// Test support: temporary host trees, key scripts, headless runs of the `tov`
// binary as a child process, and reading back its snapshots and PNGs.
//
// Typical use:
//   tov_test::TempDir root;                        // removed when it goes out of scope
//   tov_test::write_file(root.path + "/pic/SUN.JPG", "x");
//   tov_test::HeadlessRun run;
//   run.drives = {{'A', root.path}};
//   run.cwd = root.path + "/pic";
//   run.keys = {"DOWN", "RETURN", "ESC"};
//   tov_test::RunResult result = tov_test::run_headless(run);
//   EXPECT_EQ(result.exit_status, 1);
//   tov_test::Snapshot last = tov_test::last_snapshot(result);
//   EXPECT_NE(last.find_row("SUN.JPG"), 0) << last.screen_text();
//
// Rows and columns count from 1 and are absolute screen positions (1..25, 1..80).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tov_test {

// ---- Host files ----------------------------------------------------------

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it by
// the destructor. `path` has no trailing slash.
// Its name is a valid 8.3 name, so its DOS path never depends on the folders beside it.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Creates `path` and its missing parents (mkdir -p). Fails the test (ADD_FAILURE) on error.
void make_dirs(const std::string& path);
// Writes `content` to `path`, creating missing parent directories.
void write_file(const std::string& path, const std::string& content);
// Writes an executable file (mode 0755), creating missing parent directories.
void write_executable(const std::string& path, const std::string& content);
// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Removes a file or a whole tree; missing paths are fine.
void remove_tree(const std::string& path);

// Writes a key script, one stroke per element ("DOWN", "HOLD RETURN 3",
// "TYPE abc", "# comment"), each followed by "\n". Returns `path`.
std::string write_key_script(const std::string& path, const std::vector<std::string>& lines);

// ---- Running tov headless ------------------------------------------------

// ${TOV_BINARY_DIR}/bin/tov
std::string tov_binary();
// A program of the build: ${TOV_BINARY_DIR}/test-programs/<name> for the
// test-only ones, else ${TOV_BINARY_DIR}/bin/<name> (tovview).
std::string test_binary(const std::string& name);
// Copies tov into `folder` (made when missing) beside its own TOV.CFG holding
// `settings` (no TOV.CFG when null), since the settings file lies beside the
// program. Returns the copy's path; a failed copy is a test failure.
std::string install_tov(const std::string& folder, const std::string* settings);

struct HeadlessRun {
  std::string binary;                                // empty: tov_binary()
  std::vector<std::pair<char, std::string>> drives;  // each becomes --drive X=DIR
  std::vector<std::pair<char, std::string>> labels;  // each becomes --label X=NAME
  std::vector<std::string> keys;                     // the key script's lines
  std::string key_script_path;                       // used instead of `keys` when set
  std::string snapshot_dir;                          // empty: a fresh directory the result owns
  std::string cwd;                                   // empty: the test's own working directory
  std::vector<std::string> host_options;             // further host options, before the system's arguments
  std::vector<std::string> args;                     // the system's arguments (after the host options)
  std::vector<std::pair<std::string, std::string>> env;  // variables set (or replaced) for the child
  int kill_after_seconds =
      120;  // a hung child is killed with SIGKILL after this long (a guard, not a timing)
};

struct RunResult {
  int exit_status = -1;  // the exit code; 128 + signal number when the child was killed by a signal
  bool signalled = false;
  bool timed_out = false;  // killed by the guard of kill_after_seconds
  std::string stdout_text;
  std::string stderr_text;
  std::string snapshot_dir;
  int snapshot_count = 0;            // how many NNNN.txt files the run left, counting from 0001 without gaps
  std::vector<std::string> command;  // the argv that was run, for messages
  std::string owned_dir;             // a temporary directory (snapshots, script) removed by the destructor
  RunResult() = default;
  RunResult(RunResult&& other) noexcept;
  RunResult& operator=(RunResult&& other) noexcept;
  RunResult(const RunResult&) = delete;
  RunResult& operator=(const RunResult&) = delete;
  ~RunResult();
};

// Runs the binary as
//   BINARY --frontend=headless --keys SCRIPT --snapshots DIR [--drive X=DIR]... [--label X=NAME]...
//          [host_options...] [args...]
// with standard input at end of file, in `cwd`, and waits for it.
RunResult run_headless(const HeadlessRun& run);

// Runs any program (argv[0] is its path) in `cwd` with standard input at end
// of file; collects its status and output, as run_headless does.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "",
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      int kill_after_seconds = 120);

// ---- Snapshots -------------------------------------------------------------

struct Snapshot {
  bool loaded = false;
  std::string error;  // why loading failed
  // The header line, and its fields.
  std::string header;
  bool graphics_mode = false;  // mode=graphics
  int cursor_row = 0, cursor_column = 0;
  bool cursor_shown = false;
  int window_top = 0, window_bottom = 0;
  bool fkeys_shown = false;
  // The 25 text rows as UTF-8 (each 80 cells wide), and the 25 rows of colour
  // digits ('0'..'7', '.' for a cell that shows no glyph), 80 characters each.
  std::vector<std::string> rows;
  std::vector<std::string> colours;

  // Row `row` (1..25) as UTF-8, exactly as in the file.
  const std::string& row_text(int row) const;
  // `count` cells of a row from `column` on, as UTF-8. A double-byte character
  // counts two cells; one cut by either end of the range gives a space for its half.
  std::string cell_text(int row, int column, int count) const;
  // The colour character of one cell ('0'..'7' or '.').
  char colour_at(int row, int column) const;
  // Whether some row holds `utf8` (as a substring of the row's UTF-8).
  bool contains(const std::string& utf8) const;
  // The row (1..25) where `utf8` first appears, 0 when it appears nowhere.
  int find_row(const std::string& utf8) const;
  // The column (1..80, in cells) where `utf8` first appears on `row`, 0 when it does not.
  int find_column(int row, const std::string& utf8) const;
  // The whole text part, rows joined with "\n" (for failure messages).
  std::string screen_text() const;
};

// "DIR/NNNN.txt", "DIR/NNNN.png" and "DIR/NNNN-gfx.png" for snapshot n (from 1).
std::string snapshot_txt_path(const std::string& dir, int n);
std::string snapshot_png_path(const std::string& dir, int n);
std::string snapshot_gfx_png_path(const std::string& dir, int n);

// Reads one NNNN.txt file; on failure `loaded` is false and `error` says why.
Snapshot read_snapshot(const std::string& txt_path);
// Snapshot n (from 1) of a run, and its last one.
Snapshot snapshot(const RunResult& result, int n);
Snapshot last_snapshot(const RunResult& result);
// How many NNNN.txt files lie in `dir`, counting from 0001 without gaps.
int count_snapshots(const std::string& dir);

// ---- Golden files ------------------------------------------------------------

// Compares `actual` with the golden file at `golden_path`. On a difference (or
// no golden file) the test fails and `actual` is written beside it as
// NAME-actual.EXT, to be looked at and, when right, copied over the golden file.
void expect_golden(const std::string& actual, const std::string& golden_path, const std::string& what);
// Snapshot n (from 1) of a run against the golden file at `golden_path`.
void expect_golden_snapshot(const RunResult& result, int n, const std::string& golden_path);

// ---- PNGs ----------------------------------------------------------------------

struct Image {
  bool loaded = false;
  std::string error;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
  uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
// Reads an 8-bit RGB or RGBA PNG (alpha dropped).
Image read_png(const std::string& path);
// The first page that `program` shows started in `disk` as drive A:, as the
// headless front end composes it (what a window must show pixel for pixel).
Image headless_first_page(const std::string& program, const std::string& disk);

// 0x00RRGGBB of graphics colour 0..15 and of text colour 0..7, as the snapshots draw them.
uint32_t graphics_colour_rgb(int colour);
uint32_t text_colour_rgb(int colour);

}  // namespace tov_test
