// Reading keys from a terminal's input bytes: plain characters and control
// bytes, the usual cursor and function key sequences (CSI and SS3, with the
// xterm modifier parameter), and the kitty keyboard protocol, which reports
// presses, repeats and releases and the modifier keys on their own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/frontend/key_event_queue.h"

namespace platform {

enum class TerminalKey : uint8_t {
  kCharacter,  // a printable character, in `character`
  kEscape,
  kReturn,
  kKeypadEnter,
  kTab,
  kBackspace,
  kInsert,
  kDelete,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kFunction,  // F1.. in `function_number`
  kShift,
  kControl,
  kOther,  // a key we take no interest in
};

enum class TerminalInputKind : uint8_t {
  kKey,
  kKeyboardProtocolReply,  // CSI ? flags u: the terminal speaks the kitty protocol
  kDeviceAttributesReply,  // CSI ? ... c: the answer to the primary device attributes query
  kIgnored,                // a sequence or byte with no meaning here
};

struct TerminalInput {
  TerminalInputKind kind = TerminalInputKind::kIgnored;
  TerminalKey key = TerminalKey::kOther;
  uint32_t character = 0;  // for kCharacter: the code point as the terminal sent it
  int function_number = 0;
  bool shift = false;
  bool control = false;
  bool alt = false;
  // Whether the terminal said press, repeat or release (kitty protocol); a
  // legacy sequence is a press with no release to come.
  bool transition_reported = false;
  KeyTransition transition = KeyTransition::kPress;
  int protocol_flags = 0;  // for kKeyboardProtocolReply
};

enum class InputEnd : uint8_t { kMoreMayFollow, kNoMoreForNow };

// Parses one input from the front of `bytes`. Returns the number of bytes it
// took (at least 1), or 0 when the bytes begin a sequence that is not yet
// complete and more may follow (a lone ESC is the Escape key only once no more
// bytes come).
std::size_t parse_terminal_input(const uint8_t* bytes, std::size_t count, InputEnd end, TerminalInput* out);

}  // namespace platform
