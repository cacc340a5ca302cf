// The terminal held in raw mode and handed back on every way out, played on a
// pseudo-terminal: a child process holds it, the test ends or stops the child
// and reads the terminal's settings and what the child wrote.
#include "terminal/raw_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using terminal::KeySignals;

// Readable markers take the place of control sequences, so the tests can search the output for the
// moments when the terminal is taken and handed back.
constexpr const char* kEnter = "<ENTER>";
constexpr const char* kLeave = "<LEAVE>";

// Compares the flag words and control characters one by one, so padding or other fields of termios
// cannot make equal settings differ.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads from `fd` until `text` has come (true) or the limit is over (false);
// the limit only keeps a broken run from hanging.
bool read_until(int fd, std::string* seen, const std::string& text, int limit_ms = 10000) {
  // The end is fixed once, so output that trickles in does not extend the limit.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  // Looks at the text gathered so far before reading, so something that came along with an earlier
  // match is found at once.
  while (seen->find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the check of the time left ends the
    // loop.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // On Linux, reading the master fails once no process holds the slave open, so a child that has
    // ended stops the wait early.
    if (n <= 0) return seen->find(text) != std::string::npos;
    seen->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// A pseudo-terminal whose slave side becomes the controlling terminal of a
// new session, run by `body` in a child process.
struct Pty {
  int master = -1;
  termios original{};
  pid_t child = -1;
  std::string output;

  explicit Pty(const std::function<void()>& body) {
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    // Read before the fork, so these are the settings from before the child could change them.
    tcgetattr(slave, &original);
    child = fork();
    if (child == 0) {
      // Several tests end the child with signals that would otherwise leave core files.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      close(master);
      // Only a session leader without a controlling terminal can acquire one, so setsid must come
      // before TIOCSCTTY.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      // Keeps descriptor 0 or 1 open if the slave already had that number.
      if (slave > 1) close(slave);
      body();
      // Ends the child without running exit handlers or returning into the test runner copied by
      // the fork.
      _exit(0);
    }
    close(slave);
  }
  ~Pty() {
    // WNOHANG gives 0 only while the child still runs. If a test has already collected it, the
    // call fails and no signal goes to a process number that may belong to another process by
    // then.
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  bool shows(const std::string& text) { return read_until(master, &output, text); }
  termios settings() const {
    termios now{};
    // On Linux the master reports the settings of the slave side, so they can be read even after
    // the child has gone.
    tcgetattr(master, &now);
    return now;
  }
};

// Holds the terminal, says so, and waits for the end.
void hold_and_wait() {
  std::string error;
  if (!terminal::terminal_open(0, 1, KeySignals::kAsBytes, &error)) _exit(3);
  terminal::terminal_take(kEnter, kLeave);
  terminal::terminal_write("READY");
  // pause returns after a handled signal, so it is called again until something ends the process.
  for (;;) pause();
}

TEST(RawTerminal, RawSettingsLeaveWhatTheProgramDoesNotTouch) {
  termios cooked{};
  cooked.c_iflag = ICRNL | IXON | BRKINT | IUTF8;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cflag = CS8 | CREAD;
  cooked.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE;
  cooked.c_cc[VMIN] = 1;
  cooked.c_cc[VINTR] = 3;
  struct Case {
    KeySignals signals;
    tcflag_t lflag_kept, lflag_off, iflag_off;
    bool output_processed;
  };
  // With kAsBytes the terminal makes no signals of keys, so ISIG is off and output processing too.
  // With kFromTerminal ISIG, IEXTEN and OPOST stay on. ECHOE is kept in both rows, to show that
  // unrelated flags survive.
  const Case cases[] = {
      {KeySignals::kAsBytes, ECHOE, ECHO | ICANON | ISIG | IEXTEN, ICRNL | IXON | BRKINT, false},
      {KeySignals::kFromTerminal, ECHOE | ISIG | IEXTEN, ECHO | ICANON, 0, true},
  };
  for (const Case& c : cases) {
    const termios raw = terminal::raw_settings(cooked, c.signals);
    EXPECT_EQ(raw.c_lflag & c.lflag_kept, c.lflag_kept);
    EXPECT_EQ(raw.c_lflag & c.lflag_off, 0u);
    EXPECT_EQ(raw.c_iflag & c.iflag_off, 0u);
    EXPECT_NE(raw.c_iflag & IUTF8, 0u);
    EXPECT_EQ((raw.c_oflag & OPOST) != 0, c.output_processed);
    // VMIN goes from 1 to 0, so a read can return without any byte, while VINTR keeps its value.
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VINTR], 3);
  }
}

TEST(RawTerminal, EverySignalThatEndsTheProgramHandsTheTerminalBackFirst) {
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,  SIGABRT, SIGBUS,
                         SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,  SIGPIPE,  SIGALRM, SIGUSR1,
                         SIGUSR2, SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM};
  for (int s : signals) {
    SCOPED_TRACE(strsignal(s));
    Pty pty(hold_and_wait);
    ASSERT_TRUE(pty.shows("READY")) << pty.output;
    EXPECT_FALSE(same_settings(pty.settings(), pty.original)) << "raw while held";
    kill(pty.child, s);
    int status = 0;
    ASSERT_EQ(waitpid(pty.child, &status, 0), pty.child);
    // The child must die by the signal and not exit with a code, so that its parent sees the true
    // cause.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), s) << "ended by the signal itself";
    // What the child wrote last can still be read from the master after its death.
    EXPECT_TRUE(pty.shows(kLeave)) << pty.output;
    EXPECT_TRUE(same_settings(pty.settings(), pty.original));
  }
}

TEST(RawTerminal, ACrashAndTheProgramsOwnEndHandTheTerminalBack) {
  struct Case {
    const char* what;
    void (*end)();
  };
  const Case cases[] = {
      {"exit", [] { std::exit(0); }},
      {"a write to read-only memory",
       [] {
         void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile int*>(page) = 1;
       }},
      {"abort", [] { std::abort(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty([&] {
      std::string error;
      if (!terminal::terminal_open(0, 1, KeySignals::kAsBytes, &error)) _exit(3);
      terminal::terminal_take(kEnter, kLeave);
      terminal::terminal_write("READY");
      char byte;
      // In raw mode a read with no input can return 0 at once, so poll does the blocking. The byte
      // arrives only after the test has seen READY, so the end never comes before the terminal is
      // held.
      while (read(0, &byte, 1) <= 0) {
        pollfd p{0, POLLIN, 0};
        poll(&p, 1, -1);
      }
      c.end();
    });
    ASSERT_TRUE(pty.shows("READY")) << pty.output;
    ASSERT_EQ(write(pty.master, "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pty.child, &status, 0), pty.child);
    EXPECT_TRUE(pty.shows(kLeave)) << pty.output;
    EXPECT_TRUE(same_settings(pty.settings(), pty.original));
  }
}

TEST(RawTerminal, ASignalIgnoredBeforeTheTerminalWasOpenedStaysIgnored) {
  Pty pty([] {
    // Must come before hold_and_wait opens the terminal, because the test is about a signal that
    // was already ignored then.
    signal(SIGXFSZ, SIG_IGN);
    hold_and_wait();
  });
  ASSERT_TRUE(pty.shows("READY")) << pty.output;
  kill(pty.child, SIGXFSZ);
  kill(pty.child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pty.child, &status, 0), pty.child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // A status of SIGTERM shows that SIGXFSZ did not end the child.
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// How a stop is asked for.
enum class StopBy : uint8_t { kTerminalKey, kSignalFromOutside, kProgramReadsCtrlZ };

// The child of a small job-control shell: holds the terminal and, after it
// was stopped and continued, says whether it was asked to redraw.
void stoppable_program(KeySignals signals, StopBy by) {
  std::string error;
  if (!terminal::terminal_open(0, 1, signals, &error)) _exit(3);
  terminal::terminal_take(kEnter, kLeave);
  terminal::terminal_write("READY");
  for (;;) {
    const terminal::Wake wake = terminal::terminal_wait(-1);
    if (wake == terminal::Wake::kInput) {
      char byte = 0;
      // 0x1A is the byte for Ctrl-Z. It suspends the program only in the case where the program
      // reads the key itself.
      if (read(0, &byte, 1) == 1 && byte == 0x1A && by == StopBy::kProgramReadsCtrlZ)
        terminal::terminal_suspend();
    }
    if ((terminal::terminal_take_news() & terminal::kRedrawAll) != 0) {
      terminal::terminal_write("REDRAWN");
      // Uses exit, not _exit, so that exit handlers run; the status 0 is what job_shell reports as
      // 'E'.
      std::exit(0);
    }
  }
}

// A session leader that runs the program as a job of its own in the
// foreground, reports on `report` what it sees ('S' stopped, 'R' the
// terminal as it was while stopped, 'E' ended well; 'X' never stopped), and
// continues the job in the foreground as a shell's `fg` does.
void job_shell(int report, KeySignals signals, StopBy by) {
  // The shell moves the foreground back to itself while it is a background group, and by default
  // SIGTTOU would stop it there.
  signal(SIGTTOU, SIG_IGN);
  termios original{};
  tcgetattr(0, &original);
  int go[2];
  if (pipe(go) != 0) _exit(4);
  const pid_t job = fork();
  if (job == 0) {
    // Parent and child both set the group, so it exists whichever of them runs first. The job also
    // puts back the default SIGTTOU, because ignoring it is inherited through fork.
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);
    char byte;
    close(go[1]);
    // Waits for the byte sent after tcsetpgrp, so the job does not touch the terminal before it is
    // in the foreground.
    if (read(go[0], &byte, 1) != 1) _exit(5);
    stoppable_program(signals, by);
  }
  setpgid(job, job);
  tcsetpgrp(0, job);
  // The job's process number goes out first, as raw bytes, ahead of the letters; the test reads it
  // in the same order.
  if (write(report, &job, sizeof job) != sizeof job || write(go[1], "g", 1) != 1) _exit(6);
  auto say = [&](char c) {
    if (write(report, &c, 1) != 1) _exit(7);
  };
  int status = 0;
  bool stopped = false;
  // Up to 1000 rounds of 10 ms, about ten seconds, before the job counts as never stopped.
  for (int i = 0; i < 1000 && !stopped; ++i) {
    if (waitpid(job, &status, WUNTRACED | WNOHANG) == job && WIFSTOPPED(status)) stopped = true;
    if (!stopped) usleep(10000);
  }
  if (!stopped) {
    say('X');
    kill(job, SIGKILL);
    _exit(0);
  }
  say('S');
  // Takes the foreground back as a shell does, then reads the settings while the job is still
  // stopped.
  tcsetpgrp(0, getpgrp());
  termios now{};
  tcgetattr(0, &now);
  if (same_settings(now, original)) say('R');
  // The job gets the foreground before SIGCONT, so it can set the terminal again on waking without
  // being stopped by SIGTTOU. The negative number continues its whole group.
  tcsetpgrp(0, job);
  kill(-job, SIGCONT);
  if (waitpid(job, &status, 0) == job && WIFEXITED(status) && WEXITSTATUS(status) == 0) say('E');
}

TEST(RawTerminal, CtrlZStopsForRealWithTheTerminalBackAndContinuesDrawnAnew) {
  struct Case {
    const char* what;
    KeySignals signals;
    StopBy by;
  };
  const Case cases[] = {
      {"Ctrl-Z turned into SIGTSTP by the terminal", KeySignals::kFromTerminal, StopBy::kTerminalKey},
      {"SIGTSTP from outside", KeySignals::kAsBytes, StopBy::kSignalFromOutside},
      {"Ctrl-Z read by the program", KeySignals::kAsBytes, StopBy::kProgramReadsCtrlZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    Pty pty([&] {
      close(report[0]);
      job_shell(report[1], c.signals, c.by);
    });
    // The read loop below ends only when every copy of the write end is closed, so the test must
    // give up its own.
    close(report[1]);
    pid_t job = 0;
    ASSERT_EQ(read(report[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    ASSERT_TRUE(pty.shows("READY")) << pty.output;
    if (c.by == StopBy::kSignalFromOutside) {
      // Goes to the job itself; pty.child is the shell that watches it.
      kill(job, SIGTSTP);
    } else {
      ASSERT_EQ(write(pty.master, "\x1a", 1), 1);
    }
    std::string said;
    char c_said;
    while (read(report[0], &c_said, 1) == 1) said += c_said;
    close(report[0]);
    EXPECT_EQ(said, "SRE") << "S stopped, R terminal as it was while stopped, E continued and ended";
    ASSERT_TRUE(pty.shows("REDRAWN")) << pty.output;
    // The order must be leave, enter again, then redraw. The search for the second enter starts at
    // the leave marker, so the first enter cannot match, and if there is none, npos fails the
    // comparison.
    const std::size_t left = pty.output.find(kLeave);
    const std::size_t entered_again = pty.output.find(kEnter, left);
    EXPECT_NE(left, std::string::npos) << pty.output;
    EXPECT_LT(entered_again, pty.output.find("REDRAWN")) << pty.output;
  }
}

}  // namespace
