// Tools the tests and the benchmarks share to drive the built programs from
// outside: shell commands, waiting for a condition, an installation of tov in
// a fresh folder, an X server of their own (Xvfb), a tmux server of their
// own, and a program under a pseudo-terminal whose other end they hold.
// Nothing here depends on the test framework: failures come back as values.
//
//   tov_tools::Installation install(tov_tools::built_tov(), {"SUN.JPG", "MOON.MAG"});
//   tov_tools::PtyRun run(tov_tools::pty_options(
//       {install.program, "--frontend=terminal", "--drive", "A=" + install.disk}, install.disk));
//   run.wait_for("SUN.JPG");
//   run.send("\x1b");
//   int status = run.wait_for_end();
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tov_tools {

// ---- Commands ----------------------------------------------------------------

// Whether `name` is a program on PATH.
bool tool_exists(const std::string& name);
// What a shell command writes on its standard output.
std::string output_of(const std::string& command);
// `s` as one word for sh: in single quotes, with its own single quotes escaped.
std::string shell_quoted(const std::string& s);
// Waits until `done` holds, looking every 50 ms; the limit only keeps a broken
// run from hanging. Whether it came to hold.
bool eventually(const std::function<bool()>& done, int limit_ms = 15000);
// Sleeps; for the benchmarks, which measure over a span of time.
void sleep_ms(int ms);

// Starts `argv` (argv[0] found on PATH) in `cwd` with DISPLAY set to `display`
// (when not empty), standard input on /dev/null, standard output on
// `output_fd` and standard error on `error_fd` (each /dev/null when -1). Its
// process id, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& display,
            int output_fd = -1, int error_fd = -1);
// Waits for `pid` to end (at most `limit_ms`): its exit status (128 + signal
// when killed), or -1 when it did not end in time.
int wait_for_exit(pid_t pid, int limit_ms = 15000);

// User and system processor time of a process so far, in milliseconds (-1 when unknown).
double processor_ms(pid_t pid);

// ---- Programs and folders ------------------------------------------------------

// The built tov beside the running program's folder: <build>/bin/tov, for a
// program in any folder directly under the build folder.
std::string built_tov();

// tov copied into TOP/prog/ beside a stand-in viewer (`tovview`, which exits
// at once) and the default settings it writes, and a drive folder TOP/disk/
// holding SUB/ and one small file of each name in `files`. TOP is a fresh
// folder with an 8.3 name, removed with everything in it by the destructor.
struct Installation {
  std::string top, program, disk;
  bool ready = false;  // false: `error` says what failed
  std::string error;
  Installation(const std::string& tov, const std::vector<std::string>& files);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
};

// ---- Servers of our own ----------------------------------------------------------

// An X server (Xvfb) on a display number it picks itself, with one screen of
// `screen` (WIDTHxHEIGHTxDEPTH), ended by the destructor. It does not reset
// when its last client leaves: a server that does can turn away a client
// that connects meanwhile, and tests start and end many clients. With
// `audit_log`, the server writes there each client's connection (with the
// client's process id) and disconnection.
struct XServer {
  pid_t pid = -1;
  std::string display;  // ":N"; empty when it did not start
  explicit XServer(const std::string& screen = "1280x1024x24", const std::string& audit_log = "");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
};

// A tmux server on a socket of its own (a server being killed can still take
// a new session given to the same name), with one session `main` of the given
// size running `command`; killed by the destructor.
struct TmuxServer {
  std::string socket;
  TmuxServer(const std::string& command, int columns, int rows);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;
  // "tmux -L SOCKET -f /dev/null ", to prefix a tmux command.
  std::string tmux() const;
  // Sends key names ("Enter", "C-c") to the session, or `text` literally.
  void keys(const std::string& names) const;
  void type(const std::string& text) const;
  // The pane's text, and with its colours as escape sequences.
  std::string screen() const;
  std::string screen_with_colours() const;
  // Waits until the pane shows `text`.
  bool shows(const std::string& text, int limit_ms = 15000) const;
};

// ---- A program under a pseudo-terminal ------------------------------------------

struct PtyOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string cwd;
  std::vector<std::pair<std::string, std::string>>
      env;  // set for the child; TERM is xterm-256color unless set here
  std::vector<std::string> unset_env;
  int rows = 25, columns = 80;
  const termios* initial = nullptr;  // the terminal's settings at the start; the system's default when null
};

// Options for `argv` run in `cwd` on a terminal of `rows` x `columns`.
PtyOptions pty_options(std::vector<std::string> argv, std::string cwd, int rows = 25, int columns = 80);

struct PtyRun {
  int master = -1;
  pid_t pid = -1;      // -1 when it did not start, or once it has been waited for
  std::string output;  // everything the program wrote so far
  std::string recent;  // what the last drain read

  explicit PtyRun(const PtyOptions& options);
  ~PtyRun();  // kills the program when it still runs
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads what the program wrote within `wait_ms`; false once the terminal closed.
  bool pump(int wait_ms);
  // Reads until `text` appears after `from`: its position, or npos when the
  // terminal closed first or `limit_ms` ran out.
  std::size_t wait_for(const std::string& text, std::size_t from = 0, int limit_ms = 15000);
  // Reads until nothing has come for `quiet_ms`; how many bytes came.
  std::size_t drain(int quiet_ms);
  // Reads whatever comes for `ms` milliseconds.
  void drain_for_ms(int ms);
  // Types `bytes` at the program; false when not all were written.
  bool send(const std::string& bytes) const;
  // Reads until the program ends: its exit status (128 + signal when killed),
  // or -1 when it did not end within `limit_ms`.
  int wait_for_end(int limit_ms = 15000);
};

}  // namespace tov_tools
