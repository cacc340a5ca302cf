#include "viewer/terminal_view.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "viewer/half_blocks.h"

namespace viewer {
namespace {

termios g_saved_termios;
volatile sig_atomic_t g_resized = 0;
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void write_all(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(STDOUT_FILENO, text, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    length -= size_t(done);
  }
}

void restore_terminal() {
  write_all(kLeave, sizeof kLeave - 1);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_termios);
}

void on_fatal_signal(int signal_number) {
  restore_terminal();  // write and tcsetattr are async-signal-safe
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void on_resize(int) {
  g_resized = 1;
}

termios g_raw_termios;

// Ctrl-Z: give the terminal back while stopped, take it again on return.
void on_stop(int signal_number) {
  restore_terminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // stops here until SIGCONT
  struct sigaction again {};
  again.sa_handler = on_stop;
  sigemptyset(&again.sa_mask);
  ::sigaction(SIGTSTP, &again, nullptr);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_raw_termios);
  write_all(kEnter, sizeof kEnter - 1);
  g_resized = 1;  // redraw
}

void draw(const Picture& picture, const std::string& caption) {
  winsize size{};
  int columns = 80, rows = 24;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 1) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  out += render_half_blocks(picture, columns, rows - 1);
  out += "\x1b[" + std::to_string(rows) + ";1H\x1b[0m";
  out += caption.substr(0, size_t(columns > 1 ? columns - 1 : 1));
  write_all(out.data(), out.size());
}

// Throws away what else the key sent (the rest of an escape sequence), so
// that it does not reach whoever reads the terminal next.
void drain_input() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  char discard[64];
  while (::poll(&input, 1, 30) > 0 && (input.revents & POLLIN) != 0) {
    if (::read(STDIN_FILENO, discard, sizeof discard) <= 0) return;
  }
}

}  // namespace

bool terminal_available() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

void show_in_terminal(const Picture& picture, const std::string& caption) {
  if (::tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return;
  struct sigaction fatal {};
  fatal.sa_handler = on_fatal_signal;
  sigemptyset(&fatal.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal_number, &fatal, nullptr);
  struct sigaction resize {};
  resize.sa_handler = on_resize;  // no SA_RESTART: the read below wakes up to redraw
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, nullptr);

  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);

  g_raw_termios = g_saved_termios;
  g_raw_termios.c_lflag &= tcflag_t(~(ICANON | ECHO));
  g_raw_termios.c_cc[VMIN] = 1;
  g_raw_termios.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_raw_termios);
  write_all(kEnter, sizeof kEnter - 1);
  draw(picture, caption);
  for (;;) {
    char key;
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got < 0 && errno == EINTR) {
      if (g_resized) {
        g_resized = 0;
        draw(picture, caption);
      }
      continue;
    }
    break;  // a key, the end of input or an error: either way the wait is over
  }
  drain_input();
  restore_terminal();
}

}  // namespace viewer
