// A full-screen program's hold on the terminal: raw input, the program's own
// screen sequences, and the terminal handed back exactly as it was on every
// way out. There is one terminal per process, so this is process state.
//
// Handed back on:
// - the program's end (exit, return from main): an atexit handler;
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT, the crash signals (SIGSEGV, SIGABRT,
//   SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) and every other signal whose
//   default action ends the process (SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
//   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT): the
//   terminal is restored, then the signal's default action ends the process
//   (so the parent sees the true signal). A signal that was ignored when
//   terminal_open ran stays ignored, and a program may install its own
//   handler or SIG_IGN for any of them afterwards (and call
//   terminal_restore from it: it is async-signal-safe).
// - Ctrl-Z (SIGTSTP from the terminal, `kill -TSTP`, or terminal_suspend for
//   a program that reads Ctrl-Z as a byte): the terminal is restored, the
//   process really stops; on SIGCONT, once the process is in the terminal's
//   foreground again, the modes and the enter sequence are put back and
//   terminal_take_news reports kRedrawAll.
//
// Use:
//   terminal::terminal_open(STDIN_FILENO, STDOUT_FILENO, KeySignals::kAsBytes, &error);
//   terminal::terminal_take("\x1b[?1049h\x1b[?25l", "\x1b[?25h\x1b[?1049l");
//   loop: terminal_wait(timeout) -> read the input fd on kInput;
//         terminal_take_news() -> redraw on kRedrawAll or kResized.
//   terminal::terminal_restore();   // before a child gets the terminal, and at the end
//
// Everything here runs on the program's one thread; the handlers touch only
// sig_atomic_t flags, fixed buffers, write(2), tcsetattr(3) and a self-pipe.
#pragma once
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

// What Ctrl-C, Ctrl-Z and Ctrl-\ do while the terminal is held.
enum class KeySignals : uint8_t {
  // They reach the program as bytes (0x03, 0x1A, 0x1C), as every other key
  // does: no signals from keys, no flow control, no CR/LF translation of
  // input or output. The program ends and suspends itself when it likes.
  kAsBytes,
  // The terminal turns them into SIGINT, SIGTSTP and SIGQUIT; output
  // processing (LF as CR LF) stays. Only echo and line editing are off.
  kFromTerminal,
};

// The raw settings made from the terminal's own: one byte at a time, at
// once (VMIN 0, VTIME 0: reads do not block; wait with terminal_wait).
termios raw_settings(const termios& original, KeySignals signals);

// The longest enter or leave sequence kept.
inline constexpr std::size_t kMaxSequenceBytes = 128;

// Reads the terminal's settings on `in_fd` (written to through `out_fd`) and
// installs the signal handlers and the atexit handler. Changes nothing on the
// terminal yet. False with a message when `in_fd` is no terminal. Called once.
bool terminal_open(int in_fd, int out_fd, KeySignals signals, std::string* error);

// How a way out ends once `leave` is written.
enum class LeaveSettle : uint8_t {
  kAtOnce,
  // The terminal is asked for its attributes and its input is read and
  // dropped until it answers (at most kSettleMs): key reports it made before
  // it took `leave` in (the release of the key that ended the program, sent
  // while a keyboard protocol was still on) are not left for the shell.
  kUntilAnswered,
};
inline constexpr int kSettleMs = 500;

// Raw mode on, then `enter` written. From now on every way out writes
// `leave` and then puts the original settings back. Taking a terminal already
// held writes its `leave` first and then the new `enter`, so that what one
// enter set up (a mode pushed on a terminal's stack, on the screen it was
// pushed on) is undone before the next. Sequences longer than
// kMaxSequenceBytes are cut.
void terminal_take(std::string_view enter, std::string_view leave, LeaveSettle settle = LeaveSettle::kAtOnce);
// Changes the sequences of a held terminal without writing anything (for a
// mode switched on later, such as a keyboard protocol).
void terminal_set_sequences(std::string_view enter, std::string_view leave,
                            LeaveSettle settle = LeaveSettle::kAtOnce);
// Writes `leave` and puts the original settings back; nothing when the
// terminal is not held. Async-signal-safe.
void terminal_restore();

enum class Hold : uint8_t {
  kReleased,  // not held (before terminal_take, after terminal_restore)
  kHeld,      // raw mode and the program's screen
  kAway,      // held, but stopped and continued in the background: no drawing,
              // no reading, until SIGCONT brings it to the foreground
};
Hold terminal_hold();

// For a program that reads Ctrl-Z as a byte: restores the terminal, then
// stops the whole job, as the terminal itself would, so that the shell sees
// it stop. Returns once continued; the terminal comes back through
// terminal_take_news.
void terminal_suspend();

// What happened since the last call, as bits.
enum News : unsigned {
  kNoNews = 0,
  kResized = 1,    // SIGWINCH: the size may have changed
  kRedrawAll = 2,  // continued: the modes are back, the screen holds anything
};
// Takes the news, and puts the terminal's modes back first when the process
// was continued and is in the foreground now.
unsigned terminal_take_news();

enum class Wake : uint8_t { kInput, kNews, kTimeout };
// Waits up to `timeout_ms` (negative: for as long as it takes) for input on
// the terminal or for news. While the terminal is kAway the input is not
// watched (reading it from the background would stop the process).
Wake terminal_wait(int timeout_ms);

// The terminal's size in cells; false when it cannot be read.
bool terminal_size(int* columns, int* rows);

// Writes every byte, waiting while the terminal takes them slowly; gives up
// on an error (a terminal that is gone).
void terminal_write(std::string_view bytes);

}  // namespace terminal
