// Test support: host trees, child runs of the tov binary, snapshots and PNGs.
#include "support/headless_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine/machine.h"
#include "platform/machine/screen_render.h"

namespace tov_test {

namespace fs = std::filesystem;

// ---- Host files ----------------------------------------------------------

TempDir::TempDir() {
  // An unset TMPDIR and an empty one are treated alike: both fall back to /tmp.
  const char* base = std::getenv("TMPDIR");
  // A valid 8.3 name keeps its DOS name whatever other folders come and go
  // beside it; an alias (as for a longer name) could change under a running test.
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tvXXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable, null-terminated copy
  // rather than the string itself.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  // A failure leaves path empty, which the destructor takes to mean that there is nothing to
  // remove.
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return;
  }
  path = buffer.data();
}

TempDir::~TempDir() {
  if (!path.empty()) remove_tree(path);
}

// A folder that already exists is not an error. A real failure is recorded against the running
// test, which then carries on; nothing is thrown.
void make_dirs(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) ADD_FAILURE() << "mkdir -p " << path << ": " << error.message();
}

void write_file(const std::string& path, const std::string& content) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent path, and there is then no folder to create.
  if (!parent.empty()) make_dirs(parent.string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing before the check flushes the buffer, so a write that fails only at the flush, as on a
  // full disk, is still reported.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void write_executable(const std::string& path, const std::string& content) {
  write_file(path, content);
  if (chmod(path.c_str(), 0755) != 0) ADD_FAILURE() << "chmod " << path << ": " << std::strerror(errno);
}

// A file that is missing or cannot be opened gives the same empty string as an empty file. Callers
// that need to tell them apart must ask file_exists first.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool file_exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Works in two passes: the first opens up the permissions, the second deletes. Errors are dropped
// in both, so a path that does not exist is simply left alone.
void remove_tree(const std::string& path) {
  std::error_code error;
  // Folders a test made unreadable would stop the removal half-way.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // The iterator enters a folder only on the next increment, so the new mode is in place before
    // the descent. Links are left out because chmod follows them and would change something
    // outside the tree.
    if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0755);
  }
  // The walk yields only what lies below path, so the top folder needs its own chmod. For a plain
  // file the walk ends at once with an error and remove_all deletes the file.
  chmod(path.c_str(), 0755);
  fs::remove_all(path, error);
}

// Puts each entry on a line of its own, the last one included, and hands the path back so that the
// call can stand where a script path is wanted.
std::string write_key_script(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  write_file(path, text);
  return path;
}

// ---- Running programs ----------------------------------------------------

std::string tov_binary() {
  return std::string(TOV_BINARY_DIR) + "/bin/tov";
}
// A program in test-programs wins over one of the same name in bin. The bin path is returned
// unchecked, so a wrong name shows up only when the program is run.
std::string test_binary(const std::string& name) {
  const std::string test_program = std::string(TOV_BINARY_DIR) + "/test-programs/" + name;
  return file_exists(test_program) ? test_program : std::string(TOV_BINARY_DIR) + "/bin/" + name;
}
std::string install_tov(const std::string& folder, const std::string* settings) {
  make_dirs(folder);
  const std::string program = folder + "/tov";
  std::error_code error;
  std::filesystem::copy_file(tov_binary(), program, std::filesystem::copy_options::overwrite_existing, error);
  if (error) ADD_FAILURE() << "copy " << tov_binary() << ": " << error.message();
  // A null settings pointer leaves any TOV.CFG already in the folder as it is, while an empty
  // string replaces it with an empty file.
  if (settings != nullptr) write_file(folder + "/TOV.CFG", *settings);
  return program;
}

RunResult::RunResult(RunResult&& other) noexcept {
  *this = std::move(other);
}

RunResult& RunResult::operator=(RunResult&& other) noexcept {
  if (this != &other) {
    // The folder held so far has to go before its path is overwritten, since nothing else
    // remembers it.
    if (!owned_dir.empty()) remove_tree(owned_dir);
    exit_status = other.exit_status;
    signalled = other.signalled;
    timed_out = other.timed_out;
    stdout_text = std::move(other.stdout_text);
    stderr_text = std::move(other.stderr_text);
    snapshot_dir = std::move(other.snapshot_dir);
    snapshot_count = other.snapshot_count;
    command = std::move(other.command);
    owned_dir = std::move(other.owned_dir);
    // A moved-from string may still hold its text. Clearing it keeps the destructor of the source
    // from deleting the folder that now belongs to this object.
    other.owned_dir.clear();
  }
  return *this;
}

// Snapshots kept in the owned folder vanish with the result, so they must be read while it is
// alive. A snapshot folder chosen by the caller lies outside owned_dir and stays.
RunResult::~RunResult() {
  if (!owned_dir.empty()) remove_tree(owned_dir);
}

namespace {

// Nothing here removes the folder again; that falls to the RunResult whose owned_dir receives the
// path.
std::string make_owned_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/trXXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return "";
  }
  return buffer.data();
}

// Makes a single read per call, because poll vouches for only one read that will not block. End of
// file or a hard error clears the open flag; an interrupted or empty read leaves it set for
// another try.
void drain(int fd, std::string* out, bool* open) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    out->append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    *open = false;
  }
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::pair<std::string, std::string>>& env, int kill_after_seconds) {
  RunResult result;
  result.command = argv;
  int out_pipe[2], err_pipe[2];
  if (argv.empty() || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    ADD_FAILURE() << "cannot start a child";
    return result;
  }
  // The pointers borrow from argv, which outlives the exec. The list is built before the fork, so
  // the child has no memory to allocate for it, and execv needs the closing null pointer.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // With /dev/null as standard input, a child that reads it gets end of file instead of waiting
    // on the terminal of the test run.
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // Its own process group, so that the guard can end whatever the child started.
    setpgid(0, 0);
    // Standard error is already the pipe here, so the message ends up in stderr_text beside exit
    // status 127. _exit skips the exit handlers and stdio buffers copied from the parent.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
      std::fprintf(stderr, "run_program: chdir %s: %s\n", cwd.c_str(), std::strerror(errno));
      _exit(127);
    }
    // These are added to the inherited environment and replace variables of the same name.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // execv does not search PATH, and a relative program path is resolved after the chdir, so
    // against cwd.
    execv(args[0], args.data());
    std::fprintf(stderr, "run_program: exec %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  // The parent must give up its copies of the write ends, or the pipes would never report end of
  // file after the child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kill_after_seconds);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    // The 100 ms limit brings the loop round to the deadline and exit checks even when the child
    // prints nothing.
    const int ready = poll(fds, 2, 100);
    if (ready > 0) {
      if (fds[0].revents != 0 && out_open) drain(out_pipe[0], &result.stdout_text, &out_open);
      if (fds[1].revents != 0 && err_open) drain(err_pipe[0], &result.stderr_text, &err_open);
    }
    // The timed_out test makes the kill happen once. The loop then goes on, to collect the
    // remaining output and the exit status.
    if (std::chrono::steady_clock::now() > deadline && !result.timed_out) {
      result.timed_out = true;
      // The negative number addresses the whole process group. The second kill reaches the child
      // itself in case it has not yet got as far as setpgid.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    // A grandchild that kept the pipes open must not hold the test once the child is gone.
    int status = 0;
    // A match also reaps the child, so this branch has to finish the job and return; the wait
    // after the loop would find no child left.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Output written just before the exit may still sit in the pipes. Each is read until end of
      // file or until 200 ms pass without data.
      while (out_open) {
        pollfd fd = {out_pipe[0], POLLIN, 0};
        if (poll(&fd, 1, 200) <= 0) break;
        drain(out_pipe[0], &result.stdout_text, &out_open);
      }
      while (err_open) {
        pollfd fd = {err_pipe[0], POLLIN, 0};
        if (poll(&fd, 1, 200) <= 0) break;
        drain(err_pipe[0], &result.stderr_text, &err_open);
      }
      close(out_pipe[0]);
      close(err_pipe[0]);
      if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        result.signalled = true;
        // Follows the shell convention: a child ended by SIGKILL, signal 9, gives 137. The
        // signalled flag tells this from a program that itself exits with 137.
        result.exit_status = 128 + WTERMSIG(status);
      }
      return result;
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  // Reached when both streams ended before the polling wait saw the exit, so the child still has
  // to be reaped here.
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signalled = true;
    result.exit_status = 128 + WTERMSIG(status);
  }
  return result;
}

RunResult run_headless(const HeadlessRun& run) {
  std::string owned = make_owned_dir();
  std::string script = run.key_script_path;
  // A script path given by the caller takes precedence, and run.keys is then ignored.
  if (script.empty()) script = write_key_script(owned + "/keys.txt", run.keys);
  std::string snapshots = run.snapshot_dir;
  if (snapshots.empty()) snapshots = owned + "/snapshots";

  std::vector<std::string> argv = {run.binary.empty() ? tov_binary() : run.binary,
                                   "--frontend=headless",
                                   "--keys",
                                   script,
                                   "--snapshots",
                                   snapshots};
  // A drive A on /tmp/x becomes --drive=A=/tmp/x; labels take the same form.
  for (const auto& [letter, dir] : run.drives)
    argv.push_back("--drive=" + std::string(1, letter) + "=" + dir);
  for (const auto& [letter, name] : run.labels)
    argv.push_back("--label=" + std::string(1, letter) + "=" + name);
  // The order matters: host options come before the program's own arguments, which close the
  // command line.
  argv.insert(argv.end(), run.host_options.begin(), run.host_options.end());
  argv.insert(argv.end(), run.args.begin(), run.args.end());

  RunResult result = run_program(argv, run.cwd, run.env, run.kill_after_seconds);
  // From here on the result's destructor removes the key script and the default snapshot folder.
  result.owned_dir = owned;
  result.snapshot_dir = snapshots;
  result.snapshot_count = count_snapshots(snapshots);
  return result;
}

// ---- Snapshots -------------------------------------------------------------

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// Number 7 with ".txt" gives dir/0007.txt. The three snapshot path functions share this, so the
// files of one snapshot differ only in their suffix.
std::string numbered(const std::string& dir, int n, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "/%04d%s", n, suffix);
  return dir + name;
}

// Splits a UTF-8 row into its characters with the cells each takes: the
// Shift-JIS byte count, which is the cell count on this screen.
std::vector<std::pair<std::string, int>> row_cells(const std::string& row) {
  std::vector<std::pair<std::string, int>> out;
  std::size_t i = 0;
  while (i < row.size()) {
    const unsigned char lead = static_cast<unsigned char>(row[i]);
    // The lead byte tells the length of the sequence; the next line clips it so that a character
    // cut off at the end of the row stays within the string.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, row.size() - i);
    const std::string character = row.substr(i, length);
    // One cell is the default, also for a character with no Shift-JIS form. A kanji has two
    // Shift-JIS bytes and takes two cells; half-width katakana has three UTF-8 bytes but one in
    // Shift-JIS, so one cell.
    int cells = 1;
    std::string sjis;
    if (length > 1 && platform::utf8_to_sjis(character.data(), character.size(), &sjis) && sjis.size() == 2) {
      cells = 2;
    }
    out.emplace_back(character, cells);
    i += length;
  }
  return out;
}

bool parse_header_field(const std::string& header, const char* key, std::string* value) {
  const std::string needle = std::string(key) + "=";
  std::size_t pos = header.find(needle);
  // The key must open the header or follow a space, so that it does not match the tail of a longer
  // key. For "mode=text cursor=3,10" the key cursor gives "3,10".
  if (pos == std::string::npos || (pos > 0 && header[pos - 1] != ' ')) return false;
  pos += needle.size();
  const std::size_t end = header.find(' ', pos);
  *value = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  return true;
}

bool parse_pair(const std::string& text, int* a, int* b) {
  return std::sscanf(text.c_str(), "%d,%d", a, b) == 2;
}

}  // namespace

const std::string& Snapshot::row_text(int row) const {
  // A static empty string lets rows outside the screen return a valid reference. Rows count from
  // 1.
  static const std::string kEmpty;
  if (row < 1 || row > static_cast<int>(rows.size())) return kEmpty;
  return rows[row - 1];
}

std::string Snapshot::cell_text(int row, int column, int count) const {
  std::string out;
  const int last = column + count - 1;
  int cell = 1;
  for (const auto& [character, cells] : row_cells(row_text(row))) {
    const int end = cell + cells - 1;
    if (end >= column && cell <= last) {
      if (cell >= column && end <= last) {
        out += character;
      } else {
        // A wide character only partly inside the range gives a space for each cell inside it,
        // which keeps the columns aligned. In "A漢B", with the kanji in cells 2 and 3, column 3 and
        // count 2 give " B".
        for (int c = std::max(cell, column); c <= std::min(end, last); ++c) out += ' ';
      }
    }
    cell = end + 1;
  }
  return out;
}

char Snapshot::colour_at(int row, int column) const {
  if (row < 1 || row > static_cast<int>(colours.size())) return 0;
  const std::string& line = colours[row - 1];
  if (column < 1 || column > static_cast<int>(line.size())) return 0;
  return line[column - 1];
}

bool Snapshot::contains(const std::string& utf8) const {
  return find_row(utf8) != 0;
}

// Searches row by row from the top and returns the first hit, counted from 1, or 0 for none. Text
// that runs over two rows is not found.
int Snapshot::find_row(const std::string& utf8) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find(utf8) != std::string::npos) return static_cast<int>(i) + 1;
  }
  return 0;
}

int Snapshot::find_column(int row, const std::string& utf8) const {
  const std::string& line = row_text(row);
  const std::size_t at = line.find(utf8);
  if (at == std::string::npos) return 0;
  int cell = 1;
  // The byte offset is turned into cells: in "漢B" the B lies at byte 3 but in column 3 only
  // because the kanji before it takes two cells, starting from 1.
  for (const auto& [character, cells] : row_cells(line.substr(0, at))) cell += cells;
  return cell;
}

std::string Snapshot::screen_text() const {
  std::string out = header + "\n";
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

std::string snapshot_txt_path(const std::string& dir, int n) {
  return numbered(dir, n, ".txt");
}
std::string snapshot_png_path(const std::string& dir, int n) {
  return numbered(dir, n, ".png");
}
std::string snapshot_gfx_png_path(const std::string& dir, int n) {
  return numbered(dir, n, "-gfx.png");
}

// Problems are reported through the error text, with no test failure recorded here; loaded is set
// only after the last check passes.
Snapshot read_snapshot(const std::string& txt_path) {
  Snapshot snap;
  std::ifstream in(txt_path, std::ios::binary);
  if (!in) {
    snap.error = "cannot read " + txt_path;
    return snap;
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  // The layout is a header, 25 text rows, a "--" line and 25 colour rows: 52 lines, with the
  // separator at index 26. Testing the size first keeps that index in range.
  if (lines.size() != 2 + 2 * kRows || lines[1 + kRows] != "--") {
    snap.error = txt_path + ": not a snapshot (" + std::to_string(lines.size()) + " lines)";
    return snap;
  }
  snap.header = lines[0];
  std::string mode, cursor, shown, window, fkeys;
  if (!parse_header_field(snap.header, "mode", &mode) ||
      !parse_header_field(snap.header, "cursor", &cursor) ||
      !parse_header_field(snap.header, "shown", &shown) ||
      !parse_header_field(snap.header, "window", &window) ||
      !parse_header_field(snap.header, "fkeys", &fkeys) ||
      !parse_pair(cursor, &snap.cursor_row, &snap.cursor_column) ||
      !parse_pair(window, &snap.window_top, &snap.window_bottom)) {
    snap.error = txt_path + ": bad header \"" + snap.header + "\"";
    return snap;
  }
  snap.graphics_mode = mode == "graphics";
  snap.cursor_shown = shown == "1";
  snap.fkeys_shown = fkeys == "1";
  snap.rows.assign(lines.begin() + 1, lines.begin() + 1 + kRows);
  snap.colours.assign(lines.begin() + 2 + kRows, lines.end());
  for (int r = 0; r < kRows; ++r) {
    int cells = 0;
    for (const auto& [character, width] : row_cells(snap.rows[r])) cells += width;
    // Text is measured in cells and colours in bytes, one per cell, so a kanji has two colour
    // characters. Checking both for 80 lets one column number serve text and colour alike.
    if (cells != kColumns || snap.colours[r].size() != static_cast<std::size_t>(kColumns)) {
      snap.error = txt_path + ": row " + std::to_string(r + 1) + " is not 80 cells wide";
      return snap;
    }
  }
  snap.loaded = true;
  return snap;
}

Snapshot snapshot(const RunResult& result, int n) {
  return read_snapshot(snapshot_txt_path(result.snapshot_dir, n));
}

Snapshot last_snapshot(const RunResult& result) {
  // Snapshots are numbered from 1, so a count of 0 has no last one; the error names the folder
  // that was searched.
  if (result.snapshot_count == 0) {
    Snapshot none;
    none.error = "the run left no snapshot in " + result.snapshot_dir;
    return none;
  }
  return snapshot(result, result.snapshot_count);
}

// Counting stops at the first gap: with 0001, 0002 and 0004 present the answer is 2.
int count_snapshots(const std::string& dir) {
  int n = 0;
  while (file_exists(snapshot_txt_path(dir, n + 1))) ++n;
  return n;
}

// ---- PNGs ----------------------------------------------------------------------

Image read_png(const std::string& path) {
  Image image;
  png_image png;
  // libpng's simplified reader requires a zeroed structure with its version set before the first
  // call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    image.error = path + ": " + png.message;
    return image;
  }
  // The format has to be chosen before the buffer size is computed from it. libpng converts other
  // pixel layouts to three bytes per pixel.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for rows without padding, which the i * 3 indexing below relies on.
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
    image.error = path + ": " + png.message;
    png_image_free(&png);
    return image;
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // Packs red, green and blue from the high byte down: 255, 128, 0 becomes 0xFF8000. The two
    // colour functions below pack the same way, so their values compare directly with pixels.
    image.pixels[i] = static_cast<uint32_t>(bytes[i * 3]) << 16 |
                      static_cast<uint32_t>(bytes[i * 3 + 1]) << 8 | bytes[i * 3 + 2];
  }
  image.loaded = true;
  return image;
}

uint32_t graphics_colour_rgb(int colour) {
  const platform::Rgb rgb = platform::graphics_rgb(colour);
  return static_cast<uint32_t>(rgb.r) << 16 | static_cast<uint32_t>(rgb.g) << 8 | rgb.b;
}

uint32_t text_colour_rgb(int colour) {
  const platform::Rgb rgb = platform::text_rgb(colour);
  return static_cast<uint32_t>(rgb.r) << 16 | static_cast<uint32_t>(rgb.g) << 8 | rgb.b;
}

void expect_golden(const std::string& actual, const std::string& golden_path, const std::string& what) {
  const std::size_t dot = golden_path.rfind('.');
  const std::size_t slash = golden_path.rfind('/');
  // A dot counts only after the last slash: "g/a.txt" gives "g/a-actual.txt", while "out.d/screen"
  // gives "out.d/screen-actual".
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string actual_path = has_extension
                                      ? golden_path.substr(0, dot) + "-actual" + golden_path.substr(dot)
                                      : golden_path + "-actual";
  // The existence test is needed because a missing file reads as empty and would match an empty
  // actual text.
  if (!file_exists(golden_path) || read_file(golden_path) != actual) {
    write_file(actual_path, actual);
    ADD_FAILURE() << what << " differs from " << golden_path << "; see " << actual_path << "\n" << actual;
  } else {
    // A match clears away the output of an earlier mismatch, if there is one.
    remove_tree(actual_path);
  }
}

void expect_golden_snapshot(const RunResult& result, int n, const std::string& golden_path) {
  const std::string actual = read_file(snapshot_txt_path(result.snapshot_dir, n));
  // Stops a missing snapshot before the comparison. The assertion returns from this function only,
  // so the calling test goes on.
  ASSERT_FALSE(actual.empty()) << "snapshot " << n << " missing";
  expect_golden(actual, golden_path, "snapshot " + std::to_string(n));
}

Image headless_first_page(const std::string& program, const std::string& disk) {
  HeadlessRun run;
  run.binary = program;
  run.drives = {{'A', disk}};
  run.cwd = disk;
  run.keys = {"ESC"};
  // The result must stay alive until the PNG is read, since its destructor deletes the folder. The
  // returned image holds its own pixels and does not depend on it.
  const RunResult result = run_headless(run);
  return read_png(snapshot_png_path(result.snapshot_dir, 1));
}

}  // namespace tov_test
