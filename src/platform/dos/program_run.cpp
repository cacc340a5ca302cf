// Running a host program the way DOS runs one: looked up over DOS paths,
// given the DOS command tail as host arguments, waited for.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/charset/cp932.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/host_names.h"
#include "platform/dos/path_resolution.h"
#include "platform/dos_process.h"
#include "platform/frontend/frontend.h"
#include "platform/machine/machine.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kTailLimit = 125;
constexpr int kPollMs = 10;
constexpr int kDrainMs = 20;
constexpr int16_t kNotStarted = -1;
constexpr int16_t kStatusLost = 0x0200;

void show_output(cp932::Utf8Stream* converter, const char* bytes, std::size_t count, bool at_end) {
  const std::string out = cp932::feed(converter, bytes, count, at_end);
  if (!out.empty()) console_feed(out.data(), out.size());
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
    int null_fd = open("/dev/null", O_RDONLY);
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
  ssize_t ignored = write(error_fd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

int16_t dos_status(int status) {
  if (WIFEXITED(status)) return static_cast<int16_t>(WEXITSTATUS(status) & 0xFF);
  if (WIFSIGNALED(status)) return static_cast<int16_t>(0x0100 | (WTERMSIG(status) & 0xFF));
  return kStatusLost;
}

// Waits for the child; 0 with its wait status, or false when it was lost.
bool reap(pid_t pid, int* status, bool block) {
  while (true) {
    pid_t r = waitpid(pid, status, block ? 0 : WNOHANG);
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

int16_t start_and_wait(const std::string& host_path, const std::vector<std::string>& words, bool* started) {
  *started = false;
  Frontend& frontend = active_frontend();
  const bool on_text_plane = frontend.child_output_on_text_plane;
  std::vector<std::string> strings;
  strings.push_back(host_path);
  strings.insert(strings.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  cp932::Utf8Stream converter;
  // Opened before any child starts, and only where the output is shown.
  if (on_text_plane) converter = cp932::open_utf8_stream();
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return kNotStarted;
  if (frontend.child_starting != nullptr) frontend.child_starting();
  int master = -1;
  pid_t pid;
  if (on_text_plane) {
    winsize size{};
    size.ws_row = kTextRows;
    size.ws_col = kTextColumns;
    pid = forkpty(&master, nullptr, nullptr, &size);
  } else {
    pid = fork();
  }
  if (pid == 0) exec_child(host_path, argv.data(), error_pipe[1], on_text_plane);
  close(error_pipe[1]);
  if (pid < 0) {
    close(error_pipe[0]);
    if (frontend.child_ended != nullptr) frontend.child_ended();
    return kNotStarted;
  }
  if (master >= 0) {
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(error_pipe[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(error_pipe[0]);
  int status = 0;
  if (got > 0) {
    reap(pid, &status, true);
    if (master >= 0) close(master);
    if (frontend.child_ended != nullptr) frontend.child_ended();
    return kNotStarted;
  }
  *started = true;

  bool pty_open = master >= 0;
  while (true) {
    bool ended = reap(pid, &status, false);
    if (ended) break;
    if (pty_open) {
      pty_open = pump_output(master, &converter, kPollMs);
      call_running(frontend, 0);
    } else {
      call_running(frontend, kPollMs);
    }
  }
  if (pty_open) {
    // What the child wrote just before it ended; a descendant that keeps the
    // terminal open is not waited for.
    for (int rounds = 0; rounds < 1000 && pump_output(master, &converter, kDrainMs); ++rounds) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, kDrainMs) <= 0) break;
    }
  }
  if (master >= 0) {
    show_output(&converter, nullptr, 0, true);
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

bool file_found(const std::string& dos_path) {
  for (const std::string& name : candidates(dos_path)) {
    std::string host;
    if (host_file_of(name, &host)) return true;
  }
  return false;
}

}  // namespace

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
  if (file_found(named)) return try_path(named, words, &result) ? result : kNotStarted;
  if (named[0] == '\\' || named[0] == '/') return kNotStarted;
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
