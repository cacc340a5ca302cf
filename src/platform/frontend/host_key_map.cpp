#include "platform/frontend/host_key_map.h"

#include <cstdio>

namespace platform {

const KeyInfo* pc98_key_named(const char* name) {
  return key_by_name(name);
}

Pc98Stroke pc98_key_for_character(uint32_t character) {
  Pc98Stroke stroke;
  if (character < 0x20 || character >= 0x7F) return stroke;
  stroke.key = key_for_character(static_cast<char>(character), &stroke.shift);
  return stroke;
}

namespace {

constexpr uint32_t kYenSign = 0xA5;
constexpr uint32_t kNotACharacter = 0xFFFFFFFF;

// The code point that starts at `*at`, which moves past it; a malformed
// sequence is one byte that is no character.
uint32_t next_code_point(std::string_view utf8, std::size_t* at) {
  const auto lead = static_cast<uint8_t>(utf8[*at]);
  int length = 1;
  uint32_t value = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    value = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0x80) {
    ++*at;
    return kNotACharacter;
  }
  if (*at + static_cast<std::size_t>(length) > utf8.size()) {
    ++*at;
    return kNotACharacter;
  }
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(utf8[*at + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) {
      ++*at;
      return kNotACharacter;
    }
    value = value << 6 | (next & 0x3Fu);
  }
  *at += static_cast<std::size_t>(length);
  return value;
}

}  // namespace

std::vector<Pc98Stroke> pc98_strokes_for_text(std::string_view utf8) {
  std::vector<Pc98Stroke> strokes;
  std::size_t at = 0;
  while (at < utf8.size()) {
    uint32_t character = next_code_point(utf8, &at);
    if (character == kYenSign) character = '\\';
    const Pc98Stroke stroke = pc98_key_for_character(character);
    if (stroke.key != nullptr) strokes.push_back(stroke);
  }
  return strokes;
}

namespace {

struct NamedKey {
  TerminalKey key;
  const char* name;
};

constexpr NamedKey kTerminalKeys[] = {
    {TerminalKey::kEscape, "ESC"},  {TerminalKey::kReturn, "RETURN"},   {TerminalKey::kKeypadEnter, "RETURN"},
    {TerminalKey::kTab, "TAB"},     {TerminalKey::kBackspace, "BS"},    {TerminalKey::kInsert, "INS"},
    {TerminalKey::kDelete, "DEL"},  {TerminalKey::kUp, "UP"},           {TerminalKey::kDown, "DOWN"},
    {TerminalKey::kLeft, "LEFT"},   {TerminalKey::kRight, "RIGHT"},     {TerminalKey::kHome, "HOMECLR"},
    {TerminalKey::kEnd, "HELP"},    {TerminalKey::kPageUp, "ROLLDOWN"}, {TerminalKey::kPageDown, "ROLLUP"},
    {TerminalKey::kShift, "SHIFT"}, {TerminalKey::kControl, "CTRL"},
};

}  // namespace

Pc98Stroke pc98_key_for_terminal(const TerminalInput& input) {
  Pc98Stroke stroke;
  if (input.kind != TerminalInputKind::kKey) return stroke;
  if (input.key == TerminalKey::kCharacter) {
    stroke = pc98_key_for_character(input.character);
  } else if (input.key == TerminalKey::kFunction) {
    if (input.function_number >= 1 && input.function_number <= 10) {
      char name[4];
      std::snprintf(name, sizeof name, "F%d", input.function_number);
      stroke.key = pc98_key_named(name);
    }
  } else {
    for (const NamedKey& named : kTerminalKeys) {
      if (named.key == input.key) stroke.key = pc98_key_named(named.name);
    }
  }
  if (input.shift && stroke.key != nullptr) stroke.shift = KeyShift::kShifted;
  return stroke;
}

namespace {

struct HostChord {
  HostKey key;
  AltHeld alt;
  HostAction action;
};

// F11 as in most desktop programs, Alt+Enter as in the PC emulators.
constexpr HostChord kHostChords[] = {
    {HostKey::kF11, AltHeld::kNo, HostAction::kToggleFullscreen},
    {HostKey::kF11, AltHeld::kYes, HostAction::kToggleFullscreen},
    {HostKey::kReturn, AltHeld::kYes, HostAction::kToggleFullscreen},
    {HostKey::kKeypadEnter, AltHeld::kYes, HostAction::kToggleFullscreen},
};

}  // namespace

HostAction host_key_action(HostKey key, AltHeld alt) {
  for (const HostChord& chord : kHostChords) {
    if (chord.key == key && chord.alt == alt) return chord.action;
  }
  return HostAction::kNone;
}

}  // namespace platform
