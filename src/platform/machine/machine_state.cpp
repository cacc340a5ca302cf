// The one virtual machine of the process and its fixed tables.
#include <cstring>

#include "platform/machine/machine.h"

namespace platform {

namespace {

Machine& the_machine() {
  static Machine instance;
  return instance;
}

struct FunctionKeyLabel {
  int column;
  const char* label;
};

// Each label fills six cells from its column.
constexpr FunctionKeyLabel kFunctionKeyLabels[] = {
    {5, "C1"},    {12, "CU"},  {19, "CA"},  {26, "S1"},  {33, "SU"},
    {43, "VOID"}, {50, "NWL"}, {57, "INS"}, {64, "REP"}, {71, "^Z"},
};

// Levels 0..15 of red, green and blue.
constexpr uint8_t kGraphicsLevels[16][3] = {
    {0, 0, 0}, {0, 0, 15}, {0, 15, 0}, {0, 15, 15}, {15, 0, 0}, {15, 0, 15}, {15, 15, 0}, {15, 15, 15},
    {8, 8, 8}, {0, 0, 8},  {0, 8, 0},  {0, 8, 8},   {8, 0, 0},  {8, 0, 8},   {8, 8, 0},   {12, 12, 12},
};

// Digital text colours: black, blue, green, cyan, red, magenta, yellow, white.
constexpr Rgb kTextColours[8] = {
    {0, 0, 0},   {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
    {255, 0, 0}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};

}  // namespace

Machine& machine() {
  return the_machine();
}

void machine_reset() {
  the_machine() = Machine{};
}

ScreenChanges take_screen_changes(Machine& m) {
  const ScreenChanges taken = m.changes;
  m.changes = ScreenChanges{};
  m.changes.extent = ChangeExtent::kMarked;
  return taken;
}

const char* function_key_line() {
  static char line[kTextColumns + 1] = {};
  if (line[0] == 0) {
    std::memset(line, ' ', kTextColumns);
    for (const FunctionKeyLabel& label : kFunctionKeyLabels) {
      std::memcpy(line + label.column - 1, label.label, std::strlen(label.label));
    }
  }
  return line;
}

bool function_key_cell_is_label(int column) {
  for (const FunctionKeyLabel& label : kFunctionKeyLabels) {
    if (column >= label.column && column < label.column + kFunctionKeyLabelCells) return true;
  }
  return false;
}

Rgb graphics_rgb(int colour) {
  const uint8_t* level = kGraphicsLevels[colour & 15];
  return Rgb{static_cast<uint8_t>(level[0] * 17), static_cast<uint8_t>(level[1] * 17),
             static_cast<uint8_t>(level[2] * 17)};
}

Rgb text_rgb(int colour) {
  return kTextColours[colour & 7];
}

}  // namespace platform
