// The headless front end: keys from a script, screens to snapshot files.
//
// Strokes are pressed only when the program asks for input with no key held.
// A query (group 0 read) that finds no key held presses the next stroke, which
// shows from the next query on; a DOS read on an empty buffer presses strokes
// until one types a character. The matrix changes only at the start of a
// query, so all groups of one pass agree.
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
#include "platform/frontend/key_script.h"
#include "platform/frontend/snapshot.h"
#include "platform/machine/key_table.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

constexpr int kScriptExhaustedStatus = 75;
// A run that could not write every snapshot has not shown what it was asked
// to: it ends, after its last stroke, with this status instead of its own.
constexpr int kSnapshotFailedStatus = 2;
constexpr int kChildPollLimitMs = 5;

enum class HeldPhase : uint8_t {
  kNone,
  kPressedUnseen,  // pressed by a query; its bits enter the matrix at the next query
  kShown,          // in the matrix; released when its queries are done
};

struct HeldKey {
  HeldPhase phase = HeldPhase::kNone;
  Stroke stroke;
  int queries_left = 0;
};

struct HeadlessState {
  std::vector<Stroke> strokes;
  std::size_t next_stroke = 0;
  HeldKey held;
  std::string snapshot_dir;
  int snapshots_taken = 0;  // written or not: each snapshot keeps its stroke's number
  bool snapshot_failed = false;
  bool shut_down = false;
};

HeadlessState& state() {
  static HeadlessState instance;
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
  HeadlessState& s = state();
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
  HeadlessState& s = state();
  if (s.snapshot_dir.empty()) return;
  std::string error;
  ++s.snapshots_taken;
  if (!write_snapshot(machine(), s.snapshot_dir, s.snapshots_taken, &error)) {
    std::fprintf(stderr, "tov: %s\n", error.c_str());
    s.snapshot_failed = true;
  }
}

int final_status(int status) {
  return state().snapshot_failed ? kSnapshotFailedStatus : status;
}

void set_stroke_bits(const Stroke& stroke) {
  keyboard_press(stroke.key->code, -1);
  if (stroke.shift == KeyShift::kShifted) keyboard_press(kKeyCodeShift, -1);
}

void release_held() {
  HeldKey& held = state().held;
  if (held.phase != HeldPhase::kNone) release_key(*held.stroke.key, held.stroke.shift);
  held.phase = HeldPhase::kNone;
}

[[noreturn]] void script_exhausted() {
  HeadlessState& s = state();
  take_snapshot();
  s.shut_down = true;
  std::fputs("tov: key script exhausted\n", stderr);
  std::fflush(nullptr);
  std::exit(final_status(kScriptExhaustedStatus));
}

// Types the stroke's characters; returns how many it typed.
int type_stroke(const Stroke& stroke) {
  const char* bytes = key_typed(*stroke.key, stroke.shift);
  const int count = static_cast<int>(std::strlen(bytes));
  for (int i = 0; i < count; ++i) keyboard_type(static_cast<uint8_t>(bytes[i]));
  return count;
}

void headless_begin_query(Presence) {
  end_if_asked();
  HeadlessState& s = state();
  HeldKey& held = s.held;
  if (held.phase == HeldPhase::kPressedUnseen) {
    set_stroke_bits(held.stroke);
    held.phase = HeldPhase::kShown;
    --held.queries_left;
    return;
  }
  if (held.phase == HeldPhase::kShown) {
    if (held.queries_left > 0) {
      --held.queries_left;
      return;
    }
    release_held();
  }
  // Nothing held: the program waits for input.
  if (s.next_stroke >= s.strokes.size()) script_exhausted();
  take_snapshot();
  held.stroke = s.strokes[s.next_stroke++];
  held.queries_left = held.stroke.hold_queries;
  held.phase = HeldPhase::kPressedUnseen;
  type_stroke(held.stroke);
}

void headless_wait_for_character() {
  HeadlessState& s = state();
  release_held();
  for (;;) {
    end_if_asked();
    if (s.next_stroke >= s.strokes.size()) script_exhausted();
    take_snapshot();
    const Stroke stroke = s.strokes[s.next_stroke++];
    set_stroke_bits(stroke);
    if (type_stroke(stroke) > 0) {
      // Held for one more query, so that the caller can sense which key it was.
      s.held.stroke = stroke;
      s.held.phase = HeldPhase::kShown;
      s.held.queries_left = 1;
      return;
    }
    release_key(*stroke.key, stroke.shift);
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
  HeadlessState& s = state();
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
      *error = "cannot make the snapshot folder " + path + ": " + std::strerror(errno);
      return false;
    }
    pos = end + 1;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "the snapshot folder " + path + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace

const Frontend* open_headless_frontend(const HeadlessOptions& options, std::string* error) {
  HeadlessState& s = state();
  s = HeadlessState{};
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
