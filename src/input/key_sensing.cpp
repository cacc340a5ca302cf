// Key sensing over the keyboard BIOS key-state matrix, and the type-ahead flush.
#include "input/key_sensing.h"

#include <cstdint>

#include "platform/keyboard.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

// One priority test: the key at bit `bit` of matrix group `group`.
struct KeyTest {
  int16_t group;
  uint8_t bit;
  CommandCode code;
};

// Letters are tested before the function keys of the same command, and the
// matrix groups in this order, so a group is fetched only when every test
// before it failed. Group 3 appears twice and is fetched afresh the second time.
constexpr KeyTest kKeyPriority[] = {
    {0, 0, CMD_ESC},       // ESC
    {0, 4, CMD_Q4OP},      // 4
    {2, 0, CMD_QCFG},      // Q
    {2, 7, CMD_INFO},      // I
    {3, 1, CMD_JPOP},      // P
    {3, 5, CMD_MAOP},      // A
    {4, 3, CMD_JCFG},      // J
    {5, 3, CMD_CONT},      // C
    {5, 7, CMD_MCFG},      // M
    {1, 6, CMD_BS},        // BS
    {1, 7, CMD_TAB},       // TAB
    {3, 4, CMD_RETURN},    // RETURN
    {6, 4, CMD_SPACE},     // space bar
    {6, 6, CMD_ROLLUP},    // ROLL UP
    {6, 7, CMD_ROLLDOWN},  // ROLL DOWN
    {7, 3, CMD_LEFT},      // cursor left
    {7, 5, CMD_DOWN},      // cursor down
    {7, 2, CMD_UP},        // cursor up
    {7, 4, CMD_RIGHT},     // cursor right
    {7, 6, CMD_HOME},      // HOME CLR
    {7, 7, CMD_HELP},      // HELP
    {12, 2, CMD_CONT},     // f-1
    {12, 3, CMD_JCFG},     // f-2
    {12, 4, CMD_QCFG},     // f-3
    {12, 5, CMD_MCFG},     // f-4
    {12, 6, CMD_INFO},     // f-5
    {12, 7, CMD_JPOP},     // f-6
    {13, 0, CMD_Q4OP},     // f-7
    {13, 1, CMD_MAOP},     // f-8
    {13, 2, CMD_F9},       // f-9
    {13, 3, CMD_F10},      // f-10
};

}  // namespace

CommandCode sense_key() {
  int16_t fetched_group = -1;
  uint8_t bits = 0;
  for (const KeyTest& test : kKeyPriority) {
    if (test.group != fetched_group) {
      bits = platform::keyboard_sense_group(test.group);
      fetched_group = test.group;
    }
    if (bits & (1u << test.bit)) return test.code;
  }
  return CMD_NONE;
}

void wait_key_release() {
  while (sense_key() != CMD_NONE) {
  }
}

void flush_type_ahead() {
  platform::dos_flush_type_ahead();
}
