#include "support/host_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tov_tools {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after_ms(int ms) {
  return Clock::now() + std::chrono::milliseconds(ms);
}

int left_ms(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

bool tool_exists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

bool eventually(const std::function<bool()>& done, int limit_ms) {
  const auto end = after_ms(limit_ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& display,
            int output_fd, int error_fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(output_fd >= 0 ? output_fd : null_fd, 1);
    dup2(error_fd >= 0 ? error_fd : null_fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int wait_for_exit(pid_t pid, int limit_ms) {
  int status = -1;
  eventually(
      [&] {
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid) return false;
        status = status_of(s);
        return true;
      },
      limit_ms);
  return status;
}

double processor_ms(pid_t pid) {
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

std::string built_tov() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin/tov";
}

Installation::Installation(const std::string& tov, const std::vector<std::string>& files) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/TVXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary folder";
    return;
  }
  top = pattern;
  program = top + "/prog/tov";
  disk = top + "/disk";
  std::error_code failed;
  fs::create_directories(top + "/prog", failed);
  fs::create_directories(disk + "/SUB", failed);
  fs::copy_file(tov, program, failed);
  if (failed) {
    error = "cannot install " + tov + ": " + failed.message();
    return;
  }
  std::ofstream(top + "/prog/tovview") << "#!/bin/sh\nexit 0\n";
  fs::permissions(top + "/prog/tovview", fs::perms::owner_all, failed);
  if (std::system((program + " --write-default-settings=beside >/dev/null").c_str()) != 0) {
    error = "no default settings file";
    return;
  }
  for (const std::string& name : files) std::ofstream(disk + "/" + name) << "x";
  ready = true;
}

Installation::~Installation() {
  std::error_code ignored;
  if (!top.empty()) fs::remove_all(top, ignored);
}

XServer::XServer(const std::string& screen, const std::string& audit_log) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    const int log_fd =
        audit_log.empty() ? null_fd : open(audit_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(log_fd >= 0 ? log_fd : null_fd, 2);
    const std::string fd = std::to_string(fds[1]);
    std::vector<const char*> args = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                                     screen.c_str(), "-nolisten",  "tcp",      "-noreset"};
    if (!audit_log.empty()) {
      args.push_back("-audit");
      args.push_back("4");
    }
    args.push_back(nullptr);
    execvp("Xvfb", const_cast<char* const*>(args.data()));
    _exit(127);
  }
  close(fds[1]);
  char buffer[16] = {};
  std::size_t got = 0;
  ssize_t n;
  while (got < sizeof buffer - 1 && (n = read(fds[0], buffer + got, sizeof buffer - 1 - got)) > 0) {
    got += static_cast<std::size_t>(n);
    if (buffer[got - 1] == '\n') break;
  }
  close(fds[0]);
  if (got > 0) display = ":" + std::string(buffer, got - (buffer[got - 1] == '\n' ? 1 : 0));
}

XServer::~XServer() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

namespace {
int tmux_servers_made = 0;
}

TmuxServer::TmuxServer(const std::string& command, int columns, int rows)
    : socket("tov-test-" + std::to_string(getpid()) + "-" + std::to_string(++tmux_servers_made)) {
  std::system((tmux() + "new-session -d -s main -x " + std::to_string(columns) + " -y " +
               std::to_string(rows) + " " + shell_quoted(command))
                  .c_str());
}

TmuxServer::~TmuxServer() {
  std::system((tmux() + "kill-server >/dev/null 2>&1").c_str());
}

std::string TmuxServer::tmux() const {
  return "tmux -L " + socket + " -f /dev/null ";
}

void TmuxServer::keys(const std::string& names) const {
  std::system((tmux() + "send-keys -t main " + names).c_str());
}

void TmuxServer::type(const std::string& text) const {
  std::system((tmux() + "send-keys -t main -l " + shell_quoted(text)).c_str());
}

std::string TmuxServer::screen() const {
  return output_of(tmux() + "capture-pane -p -t main");
}

std::string TmuxServer::screen_with_colours() const {
  return output_of(tmux() + "capture-pane -e -p -t main");
}

bool TmuxServer::shows(const std::string& text, int limit_ms) const {
  return eventually([&] { return screen().find(text) != std::string::npos; }, limit_ms);
}

PtyOptions pty_options(std::vector<std::string> argv, std::string cwd, int rows, int columns) {
  PtyOptions options;
  options.argv = std::move(argv);
  options.cwd = std::move(cwd);
  options.rows = rows;
  options.columns = columns;
  return options;
}

PtyRun::PtyRun(const PtyOptions& options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  pid = forkpty(&master, nullptr, options.initial, &size);
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : options.unset_env) unsetenv(name.c_str());
    std::vector<char*> args;
    for (const std::string& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
}

PtyRun::~PtyRun() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
}

bool PtyRun::pump(int wait_ms) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buffer[65536];
  const ssize_t got = read(master, buffer, sizeof buffer);
  if (got > 0) {
    output.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  return got < 0 && (errno == EAGAIN || errno == EINTR);
}

std::size_t PtyRun::wait_for(const std::string& text, std::size_t from, int limit_ms) {
  const auto end = after_ms(limit_ms);
  for (;;) {
    const std::size_t at = output.find(text, from);
    if (at != std::string::npos) return at;
    if (Clock::now() >= end) return std::string::npos;
    if (!pump(50)) return output.find(text, from);
  }
}

std::size_t PtyRun::drain(int quiet_ms) {
  const std::size_t before = output.size();
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) break;
    const std::size_t had = output.size();
    if (!pump(0) || output.size() == had) break;
  }
  recent = output.substr(before);
  return recent.size();
}

void PtyRun::drain_for_ms(int ms) {
  const auto end = after_ms(ms);
  while (left_ms(end) > 0) {
    if (!pump(left_ms(end))) return;
  }
}

bool PtyRun::send(const std::string& bytes) const {
  return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

int PtyRun::wait_for_end(int limit_ms) {
  const auto end = after_ms(limit_ms);
  int status = -1;
  bool open = true;
  while (pid > 0 && Clock::now() < end) {
    // Reading on while it runs keeps it from blocking on a full terminal.
    if (open) {
      open = pump(50);
    } else {
      poll(nullptr, 0, 10);
    }
    int s = 0;
    if (waitpid(pid, &s, WNOHANG) == pid) {
      pid = -1;
      status = status_of(s);
    }
  }
  // What the program wrote last (restoring the terminal) can still be on its
  // way through the pseudo-terminal when it has ended: read on until the
  // terminal says it closed, which comes only after the last byte.
  while (status != -1 && open && Clock::now() < end) open = pump(left_ms(end));
  return status;
}

}  // namespace tov_tools
