// Running a host program the way DOS runs one: looked up over DOS paths,
// given the DOS command tail as host arguments, waited for.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/charset/cp932.h"
#include "platform/contract/frontend.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/host_names.h"
#include "platform/dos/path_resolution.h"
#include "platform/dos/running_child.h"
#include "platform/dos_process.h"
#include "platform/machine/machine.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kTailLimit = 125;
// Words a tail of kTailLimit characters splits into at most, and argument 0.
constexpr std::size_t kMaxArguments = kTailLimit / 2 + 2;
constexpr int kPollMs = 10;
constexpr int kDrainMs = 20;
constexpr int64_t kDrainLimitMs = 200;
constexpr int16_t kNotStarted = -1;
constexpr int16_t kStatusLost = 0x0200;

void show_output(cp932::Utf8Stream* converter, const char* bytes, std::size_t count, bool at_end) {
  const std::string out = cp932::feed(converter, bytes, count, at_end);
  if (!out.empty()) console_feed_program_output(out.data(), out.size());
}

bool has_extension(std::string_view dos_path) {
  std::string_view directory, last;
  dos::split_last_component(dos_path, &directory, &last);
  return last.find('.') != std::string_view::npos;
}

// The names tried for one DOS path: as named, or with .com and then .exe.
std::vector<std::string> candidates(const std::string& dos_path) {
  if (has_extension(dos_path)) return {dos_path};
  return {dos_path + ".com", dos_path + ".exe"};
}

bool host_file_of(const std::string& dos_path, std::string* host) {
  struct stat st;
  return dos_path_to_host(dos_path.c_str(), host) && stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What a DOS program's start-up code makes of the tail: words at blanks, an
// absolute DOS path on a mapped drive turned into its host path.
std::vector<std::string> host_arguments(const char* const* args) {
  std::vector<std::string> words;
  if (args == nullptr || args[0] == nullptr) return words;
  for (std::size_t i = 1; args[i] != nullptr; ++i) {
    std::string_view text(args[i]);
    std::size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      std::size_t end = at;
      while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
      if (end > at) {
        std::string word(text.substr(at, end - at));
        std::string host;
        if (dos::is_absolute_mapped_dos_path(word) && dos_path_to_host(word.c_str(), &host)) {
          words.push_back(host);
        } else {
          words.push_back(dos::sjis_to_host_name(word));
        }
      }
      at = end;
    }
  }
  return words;
}

void reset_child_signals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
}

[[noreturn]] void exec_child(const std::string& host_path, char* const* argv, int error_fd,
                             bool stdin_empty) {
  reset_child_signals();
  if (stdin_empty) {
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0 && null_fd != 0) {
      dup2(null_fd, 0);
      close(null_fd);
    }
  }
  // Nothing of the system's own leaks into the child but its standard streams.
  if (error_fd > 3) close_range(3, static_cast<unsigned>(error_fd) - 1, 0);
  close_range(static_cast<unsigned>(error_fd) + 1, ~0U, 0);
  execve(host_path.c_str(), argv, environ);
  int error = errno;
  // A script without "#!" is the shell's, as every shell and execvp take it.
  // (No allocation here: this is a child of a process that may have threads.)
  if (error == ENOEXEC) {
    static char shell[] = "/bin/sh";
    char* shell_argv[kMaxArguments + 2];
    std::size_t count = 0;
    shell_argv[count++] = shell;
    shell_argv[count++] = const_cast<char*>(host_path.c_str());
    for (char* const* arg = argv + 1; *arg != nullptr && count < kMaxArguments + 1; ++arg)
      shell_argv[count++] = *arg;
    shell_argv[count] = nullptr;
    execve(shell, shell_argv, environ);
    error = errno;
  }
  ssize_t ignored = write(error_fd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

int16_t dos_status(int status) {
  if (WIFEXITED(status)) return static_cast<int16_t>(WEXITSTATUS(status) & 0xFF);
  if (WIFSIGNALED(status)) return static_cast<int16_t>(0x0100 | (WTERMSIG(status) & 0xFF));
  return kStatusLost;
}

// Waits for the child; true with its wait status (-1 when it was lost), false
// when it has not changed yet.
bool reap(pid_t pid, int* status, int flags) {
  while (true) {
    pid_t r = waitpid(pid, status, flags);
    if (r == pid) return true;
    if (r == 0) return false;
    if (errno != EINTR) {
      *status = -1;
      return true;
    }
  }
}

void call_running(Frontend& frontend, int wait_ms) {
  if (frontend.child_running != nullptr) frontend.child_running(wait_ms);
}

// Reads what the pseudo-terminal holds; false once it was closed at the other end.
bool pump_output(int master, cp932::Utf8Stream* converter, int wait_ms) {
  pollfd p{master, POLLIN, 0};
  int r = poll(&p, 1, wait_ms);
  if (r <= 0) return true;
  if (p.revents & POLLIN) {
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      show_output(converter, buffer, static_cast<std::size_t>(n), false);
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// Where the child's standard streams go.
enum class ChildTerminal : uint8_t {
  kHost,        // the host terminal itself, handed over as a shell hands it to a job
  kTyped,       // a pseudo-terminal, its controlling terminal, shown on the text plane
  kOutputOnly,  // a pseudo-terminal for its output alone; input at end of file
};

// What a loader's session keeper reports about the loader it started.
enum class KeeperReport : int32_t { kStarted, kExecFailed, kEnded };
struct KeeperRecord {
  KeeperReport kind;
  int32_t value;  // the loader's process id, the exec error, or its wait status
};

// The child being waited for, as the signal handlers and front ends reach it.
struct RunningChild {
  volatile sig_atomic_t group = 0;  // the loader's process group, 0 while none
  volatile sig_atomic_t end_requested = 0;
  volatile sig_atomic_t term_sent = 0;
  int64_t end_requested_ms = 0;
  bool kill_sent = false;
  int master = -1;
};

RunningChild g_running;
ChildKeys g_child_keys = ChildKeys::kNone;

int64_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// SIGTERM when the end was asked for, SIGKILL once the grace time is over.
void press_end_of_child() {
  RunningChild& r = g_running;
  if (!r.end_requested || r.group <= 0) return;
  if (!r.term_sent) {
    r.term_sent = 1;
    kill(-r.group, SIGTERM);
  }
  const int64_t now = now_ms();
  if (r.end_requested_ms == 0) r.end_requested_ms = now;
  if (!r.kill_sent && now - r.end_requested_ms >= kChildEndGraceMs) {
    r.kill_sent = true;
    kill(-r.group, SIGKILL);
  }
}

void write_report(int fd, KeeperReport kind, int32_t value) {
  const KeeperRecord record{kind, value};
  ssize_t ignored;
  do {
    ignored = write(fd, &record, sizeof record);
  } while (ignored < 0 && errno == EINTR);
}

// The session keeper of a loader on its own pseudo-terminal: it leads the
// terminal's session as a shell does, starts the loader as a job in the
// foreground and reports on it. When the loader ends the keeper takes the
// foreground back before it leaves, so the hang-up that a session leader's
// end sends reaches the keeper alone, and what the loader left running in
// the background lives on.
[[noreturn]] void keep_session(const std::string& host_path, char* const* argv, int slave, int report_fd) {
  reset_child_signals();
  signal(SIGTTOU, SIG_IGN);
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // Only the terminal (as 0) and the report pipe (as 3) stay open.
  if (slave != 0) dup2(slave, 0);
  if (report_fd != 3) dup2(report_fd, 3);
  close_range(4, ~0U, 0);
  int exec_pipe[2];
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
    write_report(3, KeeperReport::kExecFailed, errno);
    _exit(0);
  }
  const pid_t loader = fork();
  if (loader == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    dup2(0, 1);
    dup2(0, 2);
    close(exec_pipe[0]);
    exec_child(host_path, argv, exec_pipe[1], false);
  }
  close(exec_pipe[1]);
  if (loader < 0) {
    write_report(3, KeeperReport::kExecFailed, errno);
    _exit(0);
  }
  setpgid(loader, loader);
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(exec_pipe[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  int status = 0;
  if (got > 0) {
    reap(loader, &status, 0);
    write_report(3, KeeperReport::kExecFailed, exec_error);
    _exit(0);
  }
  write_report(3, KeeperReport::kStarted, loader);
  reap(loader, &status, 0);
  tcsetpgrp(0, getpgrp());
  write_report(3, KeeperReport::kEnded, status);
  _exit(0);
}

// Job control over the host terminal, as a shell does it: the loader's
// group holds the foreground while it runs, so the terminal's own Ctrl-C
// and Ctrl-Z are the loader's.
void hand_terminal_to(pid_t group) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool own_terminal_foreground() {
  return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// The loader stopped (Ctrl-Z reached its group): the whole system stops with
// it, as a job would, and on its return the loader goes on in the foreground.
void follow_stopped_loader(pid_t loader) {
  hand_terminal_to(getpgrp());
  kill(0, SIGTSTP);
  if (own_terminal_foreground()) hand_terminal_to(loader);
  kill(-loader, SIGCONT);
}

// What the child wrote just before it ended is read; a descendant that keeps
// the terminal open and writing holds nobody: the drain ends with a quiet
// moment or after a short time.
void drain_output(int master, cp932::Utf8Stream* converter) {
  const int64_t until = now_ms() + kDrainLimitMs;
  while (now_ms() < until) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, kDrainMs) <= 0) break;
    if (!pump_output(master, converter, 0)) break;
  }
}

int16_t start_and_wait(const std::string& host_path, const std::vector<std::string>& words, bool* started) {
  *started = false;
  Frontend& frontend = active_frontend();
  const ChildTerminal kind = !frontend.child_output_on_text_plane ? ChildTerminal::kHost
                             : g_child_keys == ChildKeys::kTyped  ? ChildTerminal::kTyped
                                                                  : ChildTerminal::kOutputOnly;
  std::vector<std::string> strings;
  strings.push_back(host_path);
  strings.insert(strings.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  cp932::Utf8Stream converter;
  // Opened before any child starts, and only where the output is shown.
  if (kind != ChildTerminal::kHost) converter = cp932::open_utf8_stream();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return kNotStarted;
  int master = -1, slave = -1;
  if (kind != ChildTerminal::kHost) {
    winsize size{};
    size.ws_row = kTextRows;
    size.ws_col = kTextColumns;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      close(report[0]);
      close(report[1]);
      return kNotStarted;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  const bool own_terminal = kind == ChildTerminal::kHost && own_terminal_foreground();
  if (frontend.child_starting != nullptr) frontend.child_starting();
  g_running.end_requested = 0;
  g_running.term_sent = 0;
  g_running.end_requested_ms = 0;
  g_running.kill_sent = false;
  const pid_t pid = fork();
  if (pid == 0) {
    switch (kind) {
      case ChildTerminal::kHost:
        signal(SIGTTOU, SIG_IGN);
        setpgid(0, 0);
        if (own_terminal) tcsetpgrp(STDIN_FILENO, getpid());
        exec_child(host_path, argv.data(), report[1], false);
      case ChildTerminal::kOutputOnly:
        // A session of its own with no controlling terminal: /dev/tty cannot
        // be opened, and no hang-up follows its end.
        setsid();
        dup2(slave, 1);
        dup2(slave, 2);
        exec_child(host_path, argv.data(), report[1], true);
      case ChildTerminal::kTyped:
        keep_session(host_path, argv.data(), slave, report[1]);
    }
  }
  close(report[1]);
  if (slave >= 0) close(slave);
  auto give_up = [&]() -> int16_t {
    close(report[0]);
    if (master >= 0) close(master);
    if (frontend.child_ended != nullptr) frontend.child_ended();
    return kNotStarted;
  };
  if (pid < 0) return give_up();
  if (kind == ChildTerminal::kHost) {
    setpgid(pid, pid);
    if (own_terminal) hand_terminal_to(pid);
  }

  // Started, or not: the keeper reports it; a direct child's exec error comes
  // down the pipe, and its end of file means the exec succeeded.
  pid_t loader = pid;
  int status = 0;
  if (kind == ChildTerminal::kTyped) {
    KeeperRecord record{};
    ssize_t got;
    do {
      got = read(report[0], &record, sizeof record);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof record) || record.kind != KeeperReport::kStarted) {
      reap(pid, &status, 0);
      return give_up();
    }
    loader = record.value;
  } else {
    int exec_error = 0;
    ssize_t got;
    do {
      got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      reap(pid, &status, 0);
      if (own_terminal) hand_terminal_to(getpgrp());
      return give_up();
    }
  }
  *started = true;
  g_running.master = master;
  g_running.group = loader;
  if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(report[0], F_SETFL, fcntl(report[0], F_GETFL) | O_NONBLOCK);

  // The loader's end: its wait status, from waitpid or from its keeper.
  auto loader_ended = [&]() -> bool {
    if (kind != ChildTerminal::kTyped) {
      if (!reap(pid, &status, kind == ChildTerminal::kHost ? WNOHANG | WUNTRACED : WNOHANG)) return false;
      if (status != -1 && WIFSTOPPED(status)) {
        follow_stopped_loader(pid);
        return false;
      }
      return true;
    }
    KeeperRecord record{};
    const ssize_t got = read(report[0], &record, sizeof record);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    status =
        got == static_cast<ssize_t>(sizeof record) && record.kind == KeeperReport::kEnded ? record.value : -1;
    int keeper_status = 0;
    reap(pid, &keeper_status, 0);
    return true;
  };

  bool pty_open = master >= 0;
  while (!loader_ended()) {
    press_end_of_child();
    if (pty_open) {
      pty_open = pump_output(master, &converter, kPollMs);
      call_running(frontend, 0);
    } else {
      call_running(frontend, kPollMs);
    }
  }
  g_running.group = 0;
  g_running.master = -1;
  if (own_terminal) hand_terminal_to(getpgrp());
  close(report[0]);
  if (pty_open) drain_output(master, &converter);
  if (master >= 0) {
    show_output(&converter, nullptr, 0, true);
    console_end_program_output();
    close(master);
  }
  if (frontend.child_ended != nullptr) frontend.child_ended();
  return status == -1 ? kStatusLost : dos_status(status);
}

// Tries the names of one DOS path; the result of the first that is a file.
bool try_path(const std::string& dos_path, const std::vector<std::string>& words, int16_t* result) {
  for (const std::string& name : candidates(dos_path)) {
    std::string host;
    if (!host_file_of(name, &host)) continue;
    bool started;
    *result = start_and_wait(host, words, &started);
    return started;
  }
  return false;
}

// No drive and no folder part: "VIEW" or "VIEW.EXE", not "A:VIEW" or "BIN\\VIEW".
bool is_bare_name(std::string_view dos_path) {
  std::string_view directory, last;
  dos::split_last_component(dos_path, &directory, &last);
  return directory.empty();  // the directory part holds the drive too
}

bool file_found(const std::string& dos_path) {
  for (const std::string& name : candidates(dos_path)) {
    std::string host;
    if (host_file_of(name, &host)) return true;
  }
  return false;
}

}  // namespace

void set_child_keys(ChildKeys keys) {
  g_child_keys = keys;
}

bool child_is_running() {
  return g_running.group > 0;
}

void end_running_child() {
  const int saved_errno = errno;
  g_running.end_requested = 1;
  const pid_t group = g_running.group;
  if (group > 0 && !g_running.term_sent) {
    g_running.term_sent = 1;
    kill(-group, SIGTERM);
  }
  errno = saved_errno;
}

void type_to_running_child(const char* bytes, std::size_t count) {
  const int master = g_running.master;
  if (master < 0 || g_child_keys != ChildKeys::kTyped) return;
  while (count > 0) {
    const ssize_t n = write(master, bytes, count);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // a terminal that takes no more drops the keys, as a full buffer does
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

int16_t run_program(const char* program, const char* const* args) {
  if (program == nullptr || program[0] == '\0') return kNotStarted;
  std::size_t tail = 0;
  if (args != nullptr && args[0] != nullptr) {
    for (std::size_t i = 1; args[i] != nullptr; ++i) tail += 1 + std::strlen(args[i]);
  }
  if (tail > kTailLimit) return kNotStarted;
  std::vector<std::string> words = host_arguments(args);

  std::string named(program);
  int16_t result = kNotStarted;
  // A bare name is looked for on PATH alone, as a POSIX shell does: the
  // current folder is any folder of downloaded pictures, and a file there
  // must never stand in for a program of the user's choosing.
  if (!is_bare_name(named)) {
    if (file_found(named)) return try_path(named, words, &result) ? result : kNotStarted;
    if (named[0] == '\\' || named[0] == '/') return kNotStarted;
  }
  std::string path = dos_path_variable();
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t semicolon = path.find(';', at);
    if (semicolon == std::string::npos) semicolon = path.size();
    std::string directory = path.substr(at, semicolon - at);
    at = semicolon + 1;
    if (directory.empty()) continue;
    if (try_path(directory + "\\" + named, words, &result)) return result;
  }
  return kNotStarted;
}

}  // namespace platform
