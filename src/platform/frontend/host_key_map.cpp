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

}  // namespace platform
