// tov's terminal front end beside nnn and lf (when installed) and
// `ls -f | wc -l`, each run in the same tmux pane on the same folder,
// alternating, so that one run gives the figures side by side:
//
//   first_screen_bench [--files N] [--names numbered|real|both] [--runs R] [--presses P]
//                      [--idle-seconds S] [--cycles C] [--tov PATH]
//
// Two kinds of folder: names such as P0000000.JPG, each already an 8.3 name,
// and names as real collections hold them (long, with blanks and capitals,
// Japanese), every one of which needs an alias; `both` (the default) runs
// the figures for one kind after the other.
//
// - first screen: from the pane's respawn to the moment the pane's output
//   holds the program's first-screen mark (tov's page field, nnn's "1/N", the
//   count `wc` prints), on a folder of N files (100,000 by default) and on a
//   folder of one file, as the median of R runs, and as a ratio to `ls -f`;
// - memory: resident memory (VmRSS) once the first screen stands and the
//   peak (VmHWM), on both folders; their difference over the entries is the
//   memory an entry costs;
// - idle: wake-ups per second over S seconds on the first screen (context
//   switches of every thread, from /proc/PID/task/*/status);
// - the Down key: from send-keys to the first output that follows, median
//   of P presses, beside `cat` echoing a typed character (the terminal's floor);
// - re-entry: started in the big folder's parent, each program enters the
//   folder and goes back up C times in one run; from the key to the end of
//   the frame that shows the other folder, as the median of the entries and
//   leavings after the first (which reads the folder), and the first entry.
//
// The timing goes through a tmux control-mode client, which is told each
// piece of pane output as tmux reads it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend_bench_support.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Pane output in control mode: bytes below 32 and the backslash come as \ooo.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      out.push_back(
          static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A tmux server of our own with one window, and a control-mode client on it.
class ControlClient {
 public:
  ControlClient() : socket_("tov-bench-" + std::to_string(getpid()) + "-" + std::to_string(next_number()++)) {
    const std::string tmux = "tmux -L " + socket_ + " -f /dev/null ";
    // A failure ends the benchmark through exit(), past this client's
    // destructor: its server goes then too, not left behind for a later run.
    static std::vector<std::string> servers;
    if (servers.empty()) {
      std::atexit([] {
        for (const std::string& server : servers)
          std::system(("tmux -L " + server + " -f /dev/null kill-server >/dev/null 2>&1").c_str());
      });
    }
    servers.push_back(socket_);
    if (std::system((tmux + "new-session -d -s main -x 80 -y 25 'sleep 100000'").c_str()) != 0)
      bench::fail("cannot start tmux");
    std::system((tmux + "set-option -g remain-on-exit on").c_str());
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) bench::fail("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      execlp("tmux", "tmux", "-L", socket_.c_str(), "-f", "/dev/null", "-C", "attach", "-t", "main",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    command("refresh-client -C 80x25");
  }
  ~ControlClient() {
    // The client first: one whose output is no longer read can hold the
    // server up, and kill-server with it.
    close(in_);
    close(out_);
    std::system(("tmux -L " + socket_ + " -f /dev/null kill-server >/dev/null 2>&1").c_str());
    waitpid(pid_, nullptr, 0);
  }

  // Sends a command; its reply (the lines between %begin and %end).
  std::string command(const std::string& line) {
    send(line);
    std::string reply;
    bool inside = false;
    while (true) {
      std::optional<std::string> next = read_line(10000);
      if (!next) bench::fail("tmux did not answer " + line);
      if (next->rfind("%begin", 0) == 0) {
        inside = true;
      } else if (next->rfind("%end", 0) == 0 || next->rfind("%error", 0) == 0) {
        if (inside) return reply;
      } else if (inside) {
        reply += *next + "\n";
      } else {
        take_output(*next);
      }
    }
  }
  void send(const std::string& line) {
    const std::string bytes = line + "\n";
    if (write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      bench::fail("the tmux control client is gone (" + (exit_line_.empty() ? "no %exit seen" : exit_line_) +
                  ") before: " + line);
  }
  // Reads until the pane's output since the last `clear_output` holds `mark`;
  // when it came (ms), or a negative number after `limit_ms`.
  double wait_for_output(const std::string& mark, int limit_ms) {
    const double end = now_ms() + limit_ms;
    while (output_.find(mark) == std::string::npos) {
      std::optional<std::string> next = read_line(static_cast<int>(std::max(1.0, end - now_ms())));
      if (!next) return -1;
      take_output(*next);
    }
    return last_output_ms_;
  }
  // Reads until the pane, as tmux shows it, holds `mark` (for a program
  // whose output redraws only the cells that changed, so that the mark may
  // never be written in one piece); when the output that made it came (ms),
  // or a negative number after `limit_ms`.
  double wait_for_screen(const std::string& mark, int limit_ms) {
    const double end = now_ms() + limit_ms;
    while (true) {
      const std::size_t before = output_.size();
      std::optional<std::string> next = read_line(static_cast<int>(std::max(1.0, end - now_ms())));
      if (!next) return -1;
      take_output(*next);
      if (output_.size() == before) continue;
      const double came = last_output_ms_;
      if (command("capture-pane -p -t main").find(mark) != std::string::npos) return came;
    }
  }
  // As wait_for_screen, then on until no output has come for `quiet_ms`:
  // when the last output came (ms), so that a frame drawn in several pieces
  // counts to its end; negative when the mark never showed.
  double wait_for_screen_settled(const std::string& mark, int limit_ms, int quiet_ms) {
    if (wait_for_screen(mark, limit_ms) < 0) return -1;
    wait_quiet(quiet_ms);
    return last_output_ms_;
  }
  // Reads until some pane output comes; when (ms), or negative.
  double wait_for_any_output(int limit_ms) {
    const std::size_t before = output_.size();
    const double end = now_ms() + limit_ms;
    while (output_.size() == before) {
      std::optional<std::string> next = read_line(static_cast<int>(std::max(1.0, end - now_ms())));
      if (!next) return -1;
      take_output(*next);
    }
    return last_output_ms_;
  }
  // Reads until no output has come for `quiet_ms`.
  void wait_quiet(int quiet_ms) {
    while (std::optional<std::string> next = read_line(quiet_ms)) take_output(*next);
  }
  void clear_output() { output_.clear(); }
  const std::string& output() const { return output_; }

 private:
  void take_output(const std::string& line) {
    if (line.rfind("%output ", 0) != 0) return;
    const std::size_t space = line.find(' ', 8);
    if (space == std::string::npos) return;
    output_ += unescape(line.substr(space + 1));
    last_output_ms_ = now_ms();
  }
  std::optional<std::string> read_line(int wait_ms) {
    while (true) {
      const std::size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("%exit", 0) == 0) exit_line_ = line;
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, wait_ms) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t got = read(out_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  static int& next_number() {
    static int number = 0;
    return number;
  }

  std::string socket_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_, output_;
  std::string exit_line_;  // what the control client said as it left
  double last_output_ms_ = 0;
};

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 32 || c == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

struct Program {
  const char* name;
  std::string command;          // run by the pane's shell in the folder
  std::string mark;             // what its first screen shows
  bool mark_on_screen = false;  // looked for on the pane as shown, not in the output
};

struct Memory {
  long rss_kib = 0, peak_kib = 0;
};

long status_field_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

struct Figures {
  std::vector<double> first_screen_ms;
  Memory memory;
};

pid_t pane_pid(ControlClient& tmux) {
  return static_cast<pid_t>(std::atol(tmux.command("display-message -p -t main '#{pane_pid}'").c_str()));
}

// One start of `program` in `folder`: its first-screen time; its memory when asked.
double start_once(ControlClient& tmux, const Program& program, const std::string& folder, Memory* memory) {
  // What the program before still writes (its last frame, its way out) is not this one's.
  tmux.wait_quiet(300);
  tmux.clear_output();
  const std::string command = "cd " + tov_tools::shell_quoted(folder) + " && exec " + program.command;
  const double start = now_ms();
  tmux.send("respawn-pane -k -t main " + tov_tools::shell_quoted(command));
  const double shown = program.mark_on_screen ? tmux.wait_for_screen(program.mark, 60000)
                                              : tmux.wait_for_output(program.mark, 60000);
  if (shown < 0) {
    bench::fail(std::string(program.name) + " showed no first screen in " + folder + "; it wrote:\n" +
                printable(tmux.output()));
  }
  if (memory != nullptr) {
    tmux.wait_quiet(500);
    const pid_t pid = pane_pid(tmux);
    memory->rss_kib = status_field_kib(pid, "VmRSS:");
    memory->peak_kib = status_field_kib(pid, "VmHWM:");
  }
  return shown - start;
}

void print_memory(const char* name, const Memory& big, const Memory& small, int entries) {
  std::printf(
      "  %-5s resident %6ld KiB (1-file folder %5ld KiB): %5.1f B an entry; peak %6ld KiB: %5.1f B an "
      "entry\n",
      name, big.rss_kib, small.rss_kib, static_cast<double>(big.rss_kib - small.rss_kib) * 1024.0 / entries,
      big.peak_kib, static_cast<double>(big.peak_kib - small.peak_kib) * 1024.0 / entries);
}

enum class NameKind { kNumbered, kReal };

// The i-th name of a folder of real-like names: what cameras, phones,
// scanners and people write, none of it an 8.3 name, and all of it listed
// (JPG, Q4 or MAG in any case).
std::string real_like_name(int i) {
  char name[160];
  switch (i % 8) {
    case 0:
      std::snprintf(name, sizeof name, "IMG_20%02d%02d%02d_%06d.jpg", 10 + i % 14, 1 + i % 12, 1 + i % 28, i);
      break;
    case 1:
      std::snprintf(name, sizeof name, "写真 %d年%d月 (%d).JPG", 2000 + i % 24, 1 + i % 12, i);
      break;
    case 2:
      std::snprintf(name, sizeof name, "Summer Vacation - Beach %05d.jpg", i);
      break;
    case 3:
      std::snprintf(name, sizeof name, "アニメ原画_第%d話_%05d.mag", 1 + i % 26, i);
      break;
    case 4:
      std::snprintf(name, sizeof name, "scan page %06d (300dpi).q4", i);
      break;
    case 5:
      std::snprintf(name, sizeof name, "DSC-%06d_edited copy.JPG", i);
      break;
    case 6:
      std::snprintf(name, sizeof name, "家族旅行・京都 %06d.jpg", i);
      break;
    default:
      std::snprintf(name, sizeof name, "Screenshot 2024-%02d-%02d at %06d.Jpg", 1 + i % 12, 1 + i % 28, i);
      break;
  }
  return name;
}

void make_files(const std::string& folder, int count, NameKind kind) {
  bench::fs::create_directories(folder);
  static const char* const kExtensions[] = {"JPG", "JPG", "Q4", "MAG"};
  const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) bench::fail("cannot open " + folder);
  char numbered[32];
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (kind == NameKind::kNumbered) {
      std::snprintf(numbered, sizeof numbered, "P%07d.%s", i, kExtensions[i % 4]);
      name = numbered;
    } else {
      name = real_like_name(i);
    }
    if (mknodat(dir_fd, name.c_str(), S_IFREG | 0644, 0) != 0) bench::fail("cannot make " + name);
  }
  close(dir_fd);
}

// Down presses on the first screen: from send-keys to the first output.
std::vector<double> key_latencies(ControlClient& tmux, const char* key, int presses, int gap_ms) {
  std::vector<double> out;
  for (int i = 0; i < presses; ++i) {
    tmux.wait_quiet(gap_ms);
    const double sent = now_ms();
    tmux.send(std::string("send-keys -t main ") + key);
    const double came = tmux.wait_for_any_output(5000);
    if (came >= 0) out.push_back(came - sent);
  }
  return out;
}

// How a program enters the big folder from its parent and leaves it again:
// the keys that first move to the folder's line (untimed), the two keys
// timed, and the mark each folder's screen shows. Every program here comes
// back up with its cursor on the folder it left, and tov enters a folder
// with its cursor on "..".
struct Reentry {
  const char* program;
  const char* to_folder;
  const char* enter;
  const char* leave;
  std::string entered_mark, left_mark;
};

// tov lists ".", ".." and the folder; nnn and lf only the folder, with the
// cursor on it. The marks are lines of the pane as tmux shows it.
std::vector<Reentry> reentry_steps(const std::string& big_name, int files) {
  const std::string count = std::to_string(files);
  return {
      {"tov", "Down Down", "Enter", "Enter", "[Path]:A:\\UP\\" + big_name + "\n", "[Path]:A:\\UP\n"},
      {"nnn", "", "Right", "Left", "\n1/" + count + " ", "\n1/1 "},
      {"lf", "", "l", "h", " 1/" + count + "\n", " 1/1\n"},
  };
}

// From the timed key to the end of the frame that shows the other folder.
double timed_step(ControlClient& tmux, const char* key, const std::string& mark, const char* name) {
  tmux.wait_quiet(700);
  tmux.clear_output();
  const double sent = now_ms();
  tmux.send(std::string("send-keys -t main ") + key);
  const double shown = tmux.wait_for_screen_settled(mark, 30000, 150);
  if (shown < 0) bench::fail(std::string(name) + " did not show " + printable(mark));
  return shown - sent;
}

// Entering the big folder from its parent and leaving it, `cycles` times in
// one run of each program: the first entry reads the folder, the later ones
// find it as the program keeps it.
void reentry_figures(const std::vector<Program>& programs, const std::string& parent,
                     const std::string& big_name, int files, int cycles) {
  std::printf("re-enter the %d-file folder from its parent / leave it (median of %d after the first):\n",
              files, cycles - 1);
  for (const Reentry& steps : reentry_steps(big_name, files)) {
    const auto found = std::find_if(programs.begin(), programs.end(), [&](const Program& p) {
      return std::strcmp(p.name, steps.program) == 0;
    });
    if (found == programs.end()) continue;
    ControlClient tmux;  // each program in a server of its own (see the echo's above)
    Program start = *found;
    start.mark = steps.left_mark;
    start.mark_on_screen = true;
    start_once(tmux, start, parent, nullptr);
    // One key at a time, 700 ms apart: closer presses could read as a key held.
    std::istringstream moves(steps.to_folder);
    for (std::string move; moves >> move;) {
      tmux.send("send-keys -t main " + move);
      tmux.wait_quiet(700);
    }
    double first_entry_ms = 0;
    std::vector<double> enter_ms, leave_ms;
    for (int c = 0; c < cycles; ++c) {
      const double entered = timed_step(tmux, steps.enter, steps.entered_mark, steps.program);
      const double left = timed_step(tmux, steps.leave, steps.left_mark, steps.program);
      if (c == 0) {
        first_entry_ms = entered;
      } else {
        enter_ms.push_back(entered);
        leave_ms.push_back(left);
      }
    }
    std::printf("  %-5s enter %7.2f ms  leave %6.2f ms  (first entry %.1f ms)\n", steps.program,
                median(enter_ms), median(leave_ms), first_entry_ms);
  }
}

// The figures for one kind of folder.
void run_kind(ControlClient& tmux, const std::vector<Program>& programs, const std::string& top, int files,
              NameKind kind, int runs, int presses, int idle_seconds, int cycles) {
  const char* kind_name = kind == NameKind::kNumbered ? "names like P0000000.JPG" : "real-like names";
  // The big folder stands alone in a parent of its own, for the re-entry figure.
  const std::string parent = top + "/UP", big_name = kind == NameKind::kNumbered ? "PIC" : "REAL";
  const std::string big = parent + "/" + big_name, small = top + "/ONE";
  std::printf("\n== %s: making %d files...\n", kind_name, files);
  make_files(big, files, kind);
  if (!bench::fs::exists(small)) make_files(small, 1, NameKind::kNumbered);
  // A folder changed within the last moments is read afresh by every search;
  // a picture folder is older than that.
  sleep(3);
  const int entries = files + 2;
  auto on_folder = [&](const Program& program, int count) {
    Program out = program;
    if (out.mark.empty()) out.mark = "1/" + std::to_string(count);
    return out;
  };
  // The shell stays until the next respawn: tmux can drop the last output of
  // a pane whose program ends at once.
  const Program floor = {"ls -f", "sh -c 'ls -f | wc -l; exec sleep 100000'", std::to_string(entries)};

  // Warm the directory cache for every program alike.
  start_once(tmux, floor, big, nullptr);

  std::vector<Figures> big_figures(programs.size()), small_figures(programs.size());
  std::vector<double> floor_ms;
  for (int r = 0; r < runs; ++r) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      big_figures[p].first_screen_ms.push_back(
          start_once(tmux, on_folder(programs[p], files), big, r == 0 ? &big_figures[p].memory : nullptr));
      small_figures[p].first_screen_ms.push_back(
          start_once(tmux, on_folder(programs[p], 1), small, r == 0 ? &small_figures[p].memory : nullptr));
    }
    floor_ms.push_back(start_once(tmux, floor, big, nullptr));
  }

  const double floor_median = median(floor_ms);
  std::printf("first screen, %d files, %s (median of %d, alternating):\n", files, kind_name, runs);
  std::printf("  %-5s %7.1f ms  1.00 x\n", "ls -f", floor_median);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const double ms = median(big_figures[p].first_screen_ms);
    std::printf("  %-5s %7.1f ms  %.2f x ls -f\n", programs[p].name, ms, ms / floor_median);
  }
  std::printf("first screen, a one-file folder:\n");
  for (std::size_t p = 0; p < programs.size(); ++p)
    std::printf("  %-5s %7.1f ms\n", programs[p].name, median(small_figures[p].first_screen_ms));
  std::printf("memory, %d entries against a one-file folder:\n", entries);
  for (std::size_t p = 0; p < programs.size(); ++p)
    print_memory(programs[p].name, big_figures[p].memory, small_figures[p].memory, entries);

  std::printf("idle on the first screen of the %d-file folder, %d s:\n", files, idle_seconds);
  std::vector<double> down_ms(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p) {
    start_once(tmux, on_folder(programs[p], files), big, nullptr);
    tmux.wait_quiet(1000);
    const pid_t pid = pane_pid(tmux);
    const long before = bench::wake_ups(pid);
    tov_tools::sleep_ms(idle_seconds * 1000);
    const long after = bench::wake_ups(pid);
    std::printf("  %-5s %6.1f wake-ups a second\n", programs[p].name,
                static_cast<double>(after - before) / idle_seconds);
    // A key held past half a second repeats where the terminal reports no
    // releases, so the presses stand 700 ms apart.
    down_ms[p] = median(key_latencies(tmux, "Down", presses, 700));
  }
  // A tmux server of its own from here on: tmux 3.3 has been seen to end its
  // server when a pane that showed lf on a folder of many long Japanese names
  // is respawned.
  ControlClient echo;
  echo.send("respawn-pane -k -t main cat");
  echo.wait_quiet(500);
  const double cat_ms = median(key_latencies(echo, "x", presses, 50));
  std::printf("Down key to terminal output (median of %d):\n", presses);
  for (std::size_t p = 0; p < programs.size(); ++p)
    std::printf("  %-5s %6.2f ms\n", programs[p].name, down_ms[p]);
  std::printf("  %-5s %6.2f ms  (a typed character echoed: the floor)\n", "cat", cat_ms);
  if (cycles > 1) reentry_figures(programs, parent, big_name, files, cycles);
  // The next kind's folder is made on a disk without this one's.
  std::error_code ignored;
  bench::fs::remove_all(big, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A control client that went away is told as a failure, not by a silent end.
  signal(SIGPIPE, SIG_IGN);
  int files = 100000, runs = 5, presses = 21, idle_seconds = 5, cycles = 12;
  std::string tov = bench::default_tov();
  std::vector<NameKind> kinds = {NameKind::kNumbered, NameKind::kReal};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--files") {
      files = std::atoi(argv[i + 1]);
    } else if (option == "--names") {
      const std::string value = argv[i + 1];
      if (value == "numbered") {
        kinds = {NameKind::kNumbered};
      } else if (value == "real") {
        kinds = {NameKind::kReal};
      } else if (value != "both") {
        bench::fail("--names takes numbered, real or both");
      }
    } else if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--presses") {
      presses = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--idle-seconds") {
      idle_seconds = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--cycles") {
      cycles = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--tov") {
      tov = argv[i + 1];
    } else {
      bench::fail("unknown option " + option);
    }
  }
  if (!bench::fs::exists(tov)) bench::fail("no tov at " + tov + " (build the tov target, or give --tov)");
  if (!tov_tools::tool_exists("tmux")) bench::fail("no tmux");

  bench::Installation install(tov, 1);
  // A failure ends the benchmark through exit(): the folders of many files go with it too.
  static std::string made_top;
  made_top = install.top;
  std::atexit([] {
    std::error_code ignored;
    bench::fs::remove_all(made_top, ignored);
  });

  const std::string tov_command = tov_tools::shell_quoted(install.program) + " --frontend=terminal --drive " +
                                  tov_tools::shell_quoted("A=" + install.disk);
  // An empty mark stands for the peers' "1/N" of the folder shown.
  std::vector<Program> programs = {{"tov", tov_command, "Page:1/"}};
  for (const char* peer : {"nnn", "lf"}) {
    if (tov_tools::tool_exists(peer)) {
      // lf redraws its ruler cell by cell: its "1/N" is looked for on the pane.
      programs.push_back({peer, peer, "", std::string(peer) == "lf"});
    } else {
      std::printf("(%s is not installed: its side is left out)\n", peer);
    }
  }
  ControlClient tmux;
  for (NameKind kind : kinds)
    run_kind(tmux, programs, install.disk, files, kind, runs, presses, idle_seconds, cycles);
  return 0;
}
