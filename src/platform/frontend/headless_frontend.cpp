// The headless front end: keys from a script, screens to snapshot files.
//
// Strokes are pressed only when the program asks for input with no key held
// (the rules are headless_strokes.h's); here they are carried out on the
// machine. The matrix changes only at the start of a query, so all groups of
// one pass agree.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/running_child.h"
#include "platform/frontend/frontend_choice.h"
#include "platform/frontend/headless_strokes.h"
#include "platform/frontend/key_script.h"
#include "platform/frontend/snapshot.h"
#include "platform/machine/key_table.h"
#include "platform/machine/machine.h"
#include "terminal/safe_text.h"

namespace platform {

namespace {

constexpr int kScriptExhaustedStatus = 75;
// A run that could not write every snapshot has not shown what it was asked
// to: it ends, after its last stroke, with this status instead of its own.
constexpr int kSnapshotFailedStatus = 2;
constexpr int kChildPollLimitMs = 5;

struct HeadlessFrontend {
  std::vector<Stroke> strokes;
  HeadlessStrokeState keys;
  std::string snapshot_dir;
  int snapshots_taken = 0;  // written or not: each snapshot keeps its stroke's number
  bool snapshot_failed = false;
  bool shut_down = false;
};

HeadlessFrontend& headless_frontend() {
  static HeadlessFrontend instance;
  return instance;
}

// A request to end the run from outside (SIGTERM, SIGINT, SIGHUP): a running
// loader is ended first; then the run ends with its final snapshot, by the
// signal that asked.
volatile sig_atomic_t g_end_signal = 0;

void on_end_signal(int signal_number) {
  g_end_signal = signal_number;
  end_running_child();
}

void take_snapshot();

void end_if_asked() {
  const int signal_number = g_end_signal;
  if (signal_number == 0 || child_is_running()) return;
  HeadlessFrontend& s = headless_frontend();
  if (!s.shut_down) {
    s.shut_down = true;
    take_snapshot();
  }
  std::fflush(nullptr);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void install_end_signal_handlers() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void take_snapshot() {
  HeadlessFrontend& s = headless_frontend();
  if (s.snapshot_dir.empty()) return;
  std::string error;
  ++s.snapshots_taken;
  if (!write_snapshot(machine(), s.snapshot_dir, s.snapshots_taken, &error)) {
    std::fprintf(stderr, "tov: %s\n", terminal::printable_text(error).c_str());
    s.snapshot_failed = true;
  }
}

int final_status(int status) {
  return headless_frontend().snapshot_failed ? kSnapshotFailedStatus : status;
}

[[noreturn]] void script_exhausted() {
  HeadlessFrontend& s = headless_frontend();
  take_snapshot();
  s.shut_down = true;
  std::fputs("tov: key script exhausted\n", stderr);
  std::fflush(nullptr);
  std::exit(final_status(kScriptExhaustedStatus));
}

// Carries out what the stroke rules say.
void carry_out(const std::vector<HeadlessDo>& steps) {
  for (const HeadlessDo& d : steps) {
    switch (d.step) {
      case HeadlessStep::kSnapshot:
        take_snapshot();
        break;
      case HeadlessStep::kType:
        for (const char* c = key_typed(*d.stroke.key, d.stroke.shift); *c != 0; ++c)
          keyboard_type(static_cast<uint8_t>(*c));
        break;
      case HeadlessStep::kSetBits:
        keyboard_press(d.stroke.key->code, -1);
        if (d.stroke.shift == KeyShift::kShifted) keyboard_press(kKeyCodeShift, -1);
        break;
      case HeadlessStep::kRelease:
        release_key(*d.stroke.key, d.stroke.shift);
        break;
      case HeadlessStep::kScriptExhausted:
        script_exhausted();
    }
  }
}

void headless_begin_query() {
  end_if_asked();
  HeadlessFrontend& s = headless_frontend();
  carry_out(headless_query(s.keys, s.strokes));
}

void headless_wait_for_character() {
  HeadlessFrontend& s = headless_frontend();
  for (bool done = false; !done;) {
    end_if_asked();
    carry_out(headless_read_step(s.keys, s.strokes, &done));
  }
}

void headless_child_starting() {
  end_if_asked();
}
void headless_child_ended() {
  end_if_asked();
}

void headless_child_running(int wait_ms) {
  const int ms = std::clamp(wait_ms, 0, kChildPollLimitMs);
  if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
}

void headless_shutdown(int status) {
  HeadlessFrontend& s = headless_frontend();
  if (s.shut_down) return;
  s.shut_down = true;
  take_snapshot();
  if (final_status(status) != status) {
    std::fflush(nullptr);
    std::exit(final_status(status));
  }
}

const Frontend kHeadlessFrontend = {
    "headless",
    headless_begin_query,
    headless_wait_for_character,
    headless_child_starting,
    headless_child_ended,
    headless_child_running,
    true,
    headless_shutdown,
};

bool make_directories(const std::string& path, std::string* error) {
  std::string partial;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    partial = path.substr(0, end);
    if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      *error =
          "cannot make the snapshot folder " + terminal::printable_text(path) + ": " + std::strerror(errno);
      return false;
    }
    pos = end + 1;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "the snapshot folder " + terminal::printable_text(path) + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace

const Frontend* open_headless_frontend(const HeadlessOptions& options, std::string* error) {
  HeadlessFrontend& s = headless_frontend();
  s = HeadlessFrontend{};
  if (!options.key_script_path.empty() && !load_key_script(options.key_script_path, &s.strokes, error)) {
    return nullptr;
  }
  if (!options.snapshot_dir.empty()) {
    if (!make_directories(options.snapshot_dir, error)) return nullptr;
    s.snapshot_dir = options.snapshot_dir;
  }
  install_end_signal_handlers();
  return &kHeadlessFrontend;
}

}  // namespace platform
