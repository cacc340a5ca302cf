#include "terminal/raw_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace terminal {
namespace {

// Every signal whose default action ends the process. The terminal is
// handed back before it does.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The signal handlers read these; the program's thread changes them only
// with the handled signals blocked.
struct Sequence {
  char bytes[kMaxSequenceBytes];
  std::size_t length;
};

int g_in_fd = -1;
int g_out_fd = -1;
termios g_original{};
termios g_raw{};
Sequence g_enter{};
Sequence g_leave{};
volatile sig_atomic_t g_settle = static_cast<sig_atomic_t>(LeaveSettle::kAtOnce);
volatile sig_atomic_t g_hold = static_cast<sig_atomic_t>(Hold::kReleased);
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resized = 0;
int g_news_pipe[2] = {-1, -1};
bool g_opened = false;

// A crash from a stack overflow still needs a stack to restore on.
alignas(16) char g_signal_stack[64 * 1024];

Hold hold_now() {
  return static_cast<Hold>(g_hold);
}

void set_hold(Hold hold) {
  g_hold = static_cast<sig_atomic_t>(hold);
}

// Async-signal-safe.
void write_bytes(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(g_out_fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{g_out_fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

int64_t monotonic_ms_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Async-signal-safe: asks for the terminal's primary attributes and drops
// its input up to the answer (ESC [ ? ... c), or until kSettleMs have passed.
void settle_input() {
  static constexpr char kAskAttributes[] = "\x1b[c";
  write_bytes(kAskAttributes, sizeof kAskAttributes - 1);
  enum class Seen : uint8_t { kNothing, kEscape, kBracket, kAnswer };
  Seen seen = Seen::kNothing;
  const int64_t deadline = monotonic_ms_now() + kSettleMs;
  for (;;) {
    const int64_t left = deadline - monotonic_ms_now();
    if (left <= 0) return;
    pollfd p{g_in_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) return;
    char buffer[256];
    const ssize_t n = read(g_in_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\x1b') {
        seen = Seen::kEscape;
      } else if (seen == Seen::kEscape) {
        seen = c == '[' ? Seen::kBracket : Seen::kNothing;
      } else if (seen == Seen::kBracket) {
        seen = c == '?' ? Seen::kAnswer : Seen::kNothing;
      } else if (seen == Seen::kAnswer && c == 'c') {
        return;
      } else if (seen == Seen::kAnswer && !((c >= '0' && c <= '9') || c == ';')) {
        seen = Seen::kNothing;
      }
    }
  }
}

// Async-signal-safe: the program's screen left, the settings put back.
void hand_back() {
  write_bytes(g_leave.bytes, g_leave.length);
  if (static_cast<LeaveSettle>(g_settle) == LeaveSettle::kUntilAnswered) settle_input();
  tcsetattr(g_in_fd, TCSAFLUSH, &g_original);
}

void post_news() {
  if (g_news_pipe[1] < 0) return;
  const char byte = 1;
  ssize_t ignored = write(g_news_pipe[1], &byte, 1);  // a full pipe already says it
  (void)ignored;
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  // kAway: handed back when it stopped; the terminal is the shell's now.
  if (hold_now() == Hold::kHeld) hand_back();
  set_hold(Hold::kReleased);
  errno = saved_errno;
  // SA_RESETHAND has put the default action back, and SA_NODEFER lets it act
  // at once: the process ends with this signal, as it would have.
  raise(signal_number);
}

void on_stop(int) {
  const int saved_errno = errno;
  if (hold_now() == Hold::kHeld) {
    hand_back();
    set_hold(Hold::kAway);
  }
  // Stop for real: the default action, with the signal no longer blocked (it
  // is blocked while this handler runs, so a raise would only stay pending).
  install(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  install(SIGTSTP, on_stop, SA_RESTART);
  if (hold_now() == Hold::kAway) {
    g_continued = 1;
    post_news();
  }
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  // Also after SIGSTOP, which no handler sees: the shell may have put its own
  // settings on the terminal meanwhile.
  if (hold_now() != Hold::kReleased) {
    g_continued = 1;
    post_news();
  }
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  g_resized = 1;
  post_news();
  errno = saved_errno;
}

bool ignored_now(int signal_number) {
  struct sigaction now {};
  return sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void install_handlers() {
  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof g_signal_stack;
  sigaltstack(&stack, nullptr);
  for (int s : kEndingSignals) {
    if (!ignored_now(s)) install(s, on_ending_signal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  }
  if (!ignored_now(SIGTSTP)) install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
}

// Runs `change` with every handled signal blocked, so that no handler sees a
// half-changed sequence.
template <typename Change>
void with_signals_blocked(Change change) {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  change();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void store(Sequence& to, std::string_view bytes) {
  to.length = std::min(bytes.size(), kMaxSequenceBytes);
  std::memcpy(to.bytes, bytes.data(), to.length);
}

void restore_at_exit() {
  terminal_restore();
}

bool in_foreground() {
  return tcgetpgrp(g_in_fd) == getpgrp();
}

void drain_news_pipe() {
  char buffer[64];
  while (read(g_news_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

termios raw_settings(const termios& original, KeySignals signals) {
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  if (signals == KeySignals::kAsBytes) {
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN | ISIG);
  }
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool terminal_open(int in_fd, int out_fd, KeySignals signals, std::string* error) {
  if (g_opened) return true;
  termios original{};
  if (!isatty(in_fd) || tcgetattr(in_fd, &original) != 0) {
    if (error != nullptr)
      *error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_original = original;
  g_raw = raw_settings(original, signals);
  if (pipe2(g_news_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_news_pipe[0] = g_news_pipe[1] = -1;
  }
  install_handlers();
  std::atexit(restore_at_exit);
  g_opened = true;
  return true;
}

void terminal_take(std::string_view enter, std::string_view leave, LeaveSettle settle) {
  if (!g_opened) return;
  with_signals_blocked([&] {
    // What the last enter set up is undone first.
    if (hold_now() == Hold::kHeld) write_bytes(g_leave.bytes, g_leave.length);
    store(g_enter, enter);
    store(g_leave, leave);
    g_settle = static_cast<sig_atomic_t>(settle);
    set_hold(Hold::kHeld);
  });
  tcsetattr(g_in_fd, TCSAFLUSH, &g_raw);
  write_bytes(g_enter.bytes, g_enter.length);
}

void terminal_set_sequences(std::string_view enter, std::string_view leave, LeaveSettle settle) {
  with_signals_blocked([&] {
    store(g_enter, enter);
    store(g_leave, leave);
    g_settle = static_cast<sig_atomic_t>(settle);
  });
}

void terminal_restore() {
  if (hold_now() == Hold::kReleased) return;
  // kAway: the leave sequence went out when the process stopped; the shell
  // has the terminal, so only the flag changes.
  if (hold_now() == Hold::kHeld) hand_back();
  set_hold(Hold::kReleased);
}

Hold terminal_hold() {
  return hold_now();
}

void terminal_suspend() {
  if (hold_now() == Hold::kHeld) {
    with_signals_blocked([] {
      hand_back();
      set_hold(Hold::kAway);
    });
  }
  // The whole job stops, this process with it (the handler stops it; it sees
  // the terminal already handed back).
  kill(0, SIGTSTP);
  // Not stopped (SIGTSTP ignored, or an orphaned job, which the system does
  // not stop): come back at once.
  if (hold_now() == Hold::kAway) {
    g_continued = 1;
    post_news();
  }
}

unsigned terminal_take_news() {
  unsigned news = kNoNews;
  if (g_news_pipe[0] >= 0) drain_news_pipe();
  if (g_resized) {
    g_resized = 0;
    news |= kResized;
  }
  if (g_continued && hold_now() != Hold::kReleased) {
    if (in_foreground()) {
      g_continued = 0;
      set_hold(Hold::kHeld);
      tcsetattr(g_in_fd, TCSAFLUSH, &g_raw);
      write_bytes(g_enter.bytes, g_enter.length);
      news |= kRedrawAll;
    } else if (tcgetpgrp(g_in_fd) < 0 && errno == EIO) {
      // Hung up (a hang-up sends SIGCONT too, and no foreground is left): the
      // program goes on reading, so that its reads tell it the terminal is gone.
      g_continued = 0;
      set_hold(Hold::kHeld);
    } else {
      // Continued in the background: stay away until the next SIGCONT.
      g_continued = 0;
      set_hold(Hold::kAway);
    }
  }
  return news;
}

Wake terminal_wait(int timeout_ms) {
  if (g_resized || g_continued) return Wake::kNews;
  pollfd fds[2] = {{g_news_pipe[0], POLLIN, 0}, {g_in_fd, POLLIN, 0}};
  const nfds_t count = hold_now() == Hold::kAway ? 1 : 2;
  const int ready = poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms);
  if (ready < 0) return errno == EINTR ? Wake::kNews : Wake::kTimeout;
  if (ready == 0) return Wake::kTimeout;
  if (count == 2 && fds[1].revents != 0) return Wake::kInput;
  return Wake::kNews;
}

bool terminal_size(int* columns, int* rows) {
  winsize size{};
  if (ioctl(g_out_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

void terminal_write(std::string_view bytes) {
  write_bytes(bytes.data(), bytes.size());
}

}  // namespace terminal
