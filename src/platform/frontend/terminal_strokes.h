// What the bytes a terminal sends do to the PC-98 keyboard: key events for
// the key queue, and the program's own requests (Ctrl-C, Ctrl-Z). A pure
// state machine: the caller gives it the bytes that came and the time they
// came, and steps it again at its deadline when nothing came (a lone ESC is
// the Escape key only once no byte has followed it for a moment).
//
// Where the terminal speaks the kitty keyboard protocol its presses, repeats
// and releases are taken as they are. Elsewhere the terminal sends a key's
// bytes for its press and again for each of its own repeats, and nothing for
// its release: there every arrival is one stroke, a press and its release,
// so that every tap acts once at any speed and a held key acts at the
// terminal's own repeat rate. No guess of a release by time is made.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend/close_request.h"
#include "platform/frontend/key_event_queue.h"
#include "platform/machine/key_table.h"

namespace platform {

// A lone ESC is the Escape key once no byte has followed it for this long.
inline constexpr int64_t kEscapeWaitMs = 30;
enum class KeyReports : uint8_t {
  kPressesOnly,         // legacy sequences: no releases
  kPressesAndReleases,  // the kitty keyboard protocol is on
};

struct TerminalStrokeState {
  KeyReports reports = KeyReports::kPressesOnly;
  std::string pending;  // the start of a sequence that has not ended yet
  int64_t pending_since_ms = 0;
};

struct TerminalStrokes {
  std::vector<KeyEvent> events;   // in order, for the key queue
  int interrupts = 0;             // Ctrl-C presses: requests to end the program
  bool suspend = false;           // Ctrl-Z: stop the program as the shell's job control would
  bool protocol_reply = false;    // the terminal said it speaks the kitty protocol
  bool attributes_reply = false;  // the terminal answered the device attributes query
};

// `bytes` came at `now_ms` (empty: only time passed). Appends what they do to `out`.
void terminal_strokes_step(TerminalStrokeState& state, std::string_view bytes, int64_t now_ms,
                           TerminalStrokes* out);

// When the state must be stepped again if no byte comes: kNoDeadline when it
// waits for nothing.
int64_t terminal_strokes_deadline(const TerminalStrokeState& state);

}  // namespace platform
