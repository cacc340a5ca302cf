#include "platform/frontend/terminal_keys.h"

#include <array>

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr std::size_t kLongestSequence = 64;
constexpr std::size_t kLongestString = 4096;
constexpr std::size_t kMouseReportBytes = 6;
constexpr uint8_t kBell = 0x07;

bool starts_control_string(uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

// Modifier parameter of xterm and kitty: 1 + bit set (shift 1, alt 2, ctrl 4).
void take_modifiers(int parameter, TerminalInput* out) {
  if (parameter < 1) return;
  const int bits = parameter - 1;
  out->shift = (bits & 1) != 0;
  out->alt = (bits & 2) != 0;
  out->control = (bits & 4) != 0;
}

void take_event_type(int event, TerminalInput* out) {
  if (event <= 0) return;
  out->transition_reported = true;
  out->transition = event == 2   ? KeyTransition::kRepeat
                    : event == 3 ? KeyTransition::kRelease
                                 : KeyTransition::kPress;
}

TerminalInput key(TerminalKey k) {
  TerminalInput in;
  in.kind = TerminalInputKind::kKey;
  in.key = k;
  return in;
}

TerminalInput function_key(int number) {
  TerminalInput in = key(TerminalKey::kFunction);
  in.function_number = number;
  return in;
}

// One byte on its own: a character, or a control byte.
TerminalInput single_byte(uint8_t byte) {
  switch (byte) {
    case 0x0D:
    case 0x0A:
      return key(TerminalKey::kReturn);
    case 0x09:
      return key(TerminalKey::kTab);
    case 0x08:
    case 0x7F:
      return key(TerminalKey::kBackspace);
    case kEsc:
      return key(TerminalKey::kEscape);
    default:
      break;
  }
  if (byte >= 0x01 && byte <= 0x1A) {
    TerminalInput in = key(TerminalKey::kCharacter);
    in.character = 'a' + byte - 1;
    in.control = true;
    return in;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    TerminalInput in = key(TerminalKey::kCharacter);
    in.character = byte;
    in.shift = byte >= 'A' && byte <= 'Z';
    return in;
  }
  return TerminalInput{};
}

// Numbers of a CSI sequence: up to 4 fields split by ';', each up to 3
// sub-fields split by ':'. A missing number is 0.
struct CsiParameters {
  char prefix = 0;  // '?', '>', '<', '=' or 0
  std::array<std::array<int, 3>, 4> fields{};
  int field_count = 0;
};

CsiParameters parse_parameters(const uint8_t* begin, const uint8_t* end) {
  CsiParameters p;
  const uint8_t* c = begin;
  if (c < end && (*c == '?' || *c == '>' || *c == '<' || *c == '=')) p.prefix = static_cast<char>(*c++);
  int field = 0, sub = 0;
  bool any = false;
  for (; c < end; ++c) {
    if (*c >= '0' && *c <= '9') {
      int& v = p.fields[field][sub];
      if (v < 1000000) v = v * 10 + (*c - '0');
      any = true;
    } else if (*c == ';') {
      if (field < 3) ++field;
      sub = 0;
      any = true;
    } else if (*c == ':') {
      if (sub < 2) ++sub;
      any = true;
    }
  }
  p.field_count = any ? field + 1 : 0;
  return p;
}

// The keys of CSI number ~.
TerminalInput tilde_key(int number) {
  switch (number) {
    case 1:
    case 7:
      return key(TerminalKey::kHome);
    case 2:
      return key(TerminalKey::kInsert);
    case 3:
      return key(TerminalKey::kDelete);
    case 4:
    case 8:
      return key(TerminalKey::kEnd);
    case 5:
      return key(TerminalKey::kPageUp);
    case 6:
      return key(TerminalKey::kPageDown);
    default:
      break;
  }
  struct FunctionCode {
    int number, function;
  };
  static constexpr FunctionCode kFunctionCodes[] = {{11, 1}, {12, 2}, {13, 3}, {14, 4},  {15, 5},  {17, 6},
                                                    {18, 7}, {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}};
  for (const FunctionCode& f : kFunctionCodes) {
    if (f.number == number) return function_key(f.function);
  }
  return key(TerminalKey::kOther);
}

// The keys of a final letter (CSI 1;mods X or SS3 X).
TerminalInput letter_key(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return key(TerminalKey::kUp);
    case 'B':
      return key(TerminalKey::kDown);
    case 'C':
      return key(TerminalKey::kRight);
    case 'D':
      return key(TerminalKey::kLeft);
    case 'H':
      return key(TerminalKey::kHome);
    case 'F':
      return key(TerminalKey::kEnd);
    case 'P':
      return function_key(1);
    case 'Q':
      return function_key(2);
    case 'R':
      return function_key(3);
    case 'S':
      return function_key(4);
    case 'M':
      return key(TerminalKey::kKeypadEnter);
    case 'Z': {
      TerminalInput in = key(TerminalKey::kTab);
      in.shift = true;
      return in;
    }
    default:
      return TerminalInput{};
  }
}

// The key of a kitty protocol key number (CSI number u).
TerminalInput kitty_key(int number) {
  switch (number) {
    case 27:
      return key(TerminalKey::kEscape);
    case 13:
      return key(TerminalKey::kReturn);
    case 9:
      return key(TerminalKey::kTab);
    case 127:
    case 8:
      return key(TerminalKey::kBackspace);
    case 57414:
      return key(TerminalKey::kKeypadEnter);
    case 57441:
    case 57447:
      return key(TerminalKey::kShift);
    case 57442:
    case 57448:
      return key(TerminalKey::kControl);
    default:
      break;
  }
  if (number >= 0x20 && number < 0xE000) {
    TerminalInput in = key(TerminalKey::kCharacter);
    in.character = static_cast<uint32_t>(number);
    return in;
  }
  return key(TerminalKey::kOther);
}

TerminalInput csi_input(const CsiParameters& p, uint8_t final_byte) {
  if (p.prefix == '?') {
    TerminalInput in;
    if (final_byte == 'u') {
      in.kind = TerminalInputKind::kKeyboardProtocolReply;
      in.protocol_flags = p.fields[0][0];
    } else if (final_byte == 'c') {
      in.kind = TerminalInputKind::kDeviceAttributesReply;
    }
    return in;
  }
  if (p.prefix != 0) return TerminalInput{};
  const int first = p.fields[0][0];
  TerminalInput in;
  if (final_byte == 'u') {
    in = kitty_key(first);
  } else if (final_byte == '~') {
    if (first == 27 && p.field_count >= 3) {
      // xterm's modifyOtherKeys form: CSI 27 ; mods ; code ~
      in = kitty_key(p.fields[2][0]);
    } else {
      in = tilde_key(first);
    }
  } else {
    if (final_byte == 'R' && p.field_count >= 2 && first != 1) return TerminalInput{};  // a cursor report
    if (final_byte == 'M' || final_byte == 'm')
      return TerminalInput{};  // a mouse report, keypad Enter being SS3 M
    in = letter_key(final_byte);
  }
  if (in.kind != TerminalInputKind::kKey) return in;
  if (p.field_count >= 2) {
    take_modifiers(p.fields[1][0], &in);
    take_event_type(p.fields[1][1], &in);
  }
  if (in.key == TerminalKey::kCharacter && !in.control && in.character >= 'A' && in.character <= 'Z')
    in.shift = true;
  return in;
}

}  // namespace

std::size_t parse_terminal_input(const uint8_t* bytes, std::size_t count, InputEnd end, TerminalInput* out) {
  *out = TerminalInput{};
  if (count == 0) return 0;
  const bool more_may_follow = end == InputEnd::kMoreMayFollow;
  if (bytes[0] != kEsc) {
    if (bytes[0] >= 0x80) {
      // A UTF-8 character from outside ASCII: no PC-98 key types it.
      std::size_t length = 1;
      while (length < count && length < 4 && (bytes[length] & 0xC0) == 0x80) ++length;
      return length;
    }
    *out = single_byte(bytes[0]);
    return 1;
  }
  if (count == 1) {
    if (more_may_follow) return 0;
    *out = key(TerminalKey::kEscape);
    return 1;
  }
  if (bytes[1] == '[' && count >= 3 && bytes[2] == 'M') {
    // A mouse report in the X10 form: ESC [ M and three bytes. No key.
    if (count < kMouseReportBytes) return more_may_follow ? 0 : count;
    return kMouseReportBytes;
  }
  if (bytes[1] == '[') {
    std::size_t i = 2;
    while (i < count && i < kLongestSequence && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;
    if (i >= kLongestSequence) return i;  // runaway sequence: drop it
    if (i == count) return more_may_follow ? 0 : count;
    if (bytes[i] < 0x40 || bytes[i] > 0x7E) return i;  // broken: drop what came so far
    *out = csi_input(parse_parameters(bytes + 2, bytes + i), bytes[i]);
    return i + 1;
  }
  if (bytes[1] == 'O') {
    if (count == 2) {
      if (more_may_follow) return 0;
      *out = key(TerminalKey::kEscape);
      return 1;
    }
    *out = letter_key(bytes[2]);
    return 3;
  }
  if (bytes[1] == kEsc) {
    *out = key(TerminalKey::kEscape);
    return 1;
  }
  if (starts_control_string(bytes[1])) {
    // A string the terminal sent (an answer to a query of a loader's, say):
    // it runs to BEL or ESC backslash, and is no key.
    for (std::size_t i = 2; i < count && i < kLongestString; ++i) {
      if (bytes[i] == kBell) return i + 1;
      if (bytes[i] == kEsc && i + 1 < count && bytes[i + 1] == '\\') return i + 2;
    }
    if (count >= kLongestString) return count;  // runaway: drop it
    return more_may_follow ? 0 : count;
  }
  // ESC before a key: the terminal's way of sending Alt with it.
  TerminalInput in = single_byte(bytes[1]);
  if (in.kind == TerminalInputKind::kKey) in.alt = true;
  *out = in;
  return 2;
}

}  // namespace platform
