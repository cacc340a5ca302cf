// The keyboard: the BIOS key-state matrix (16 groups of 8 keys, bit b of group
// g is the key with PC-98 key code 8g + b) and the DOS type-ahead buffer.
#pragma once
#include <cstdint>

namespace platform {

// Returns the 8 key bits of one matrix group (0..15) as held at this instant
// (keyboard BIOS, interrupt 18h AH = 04h). Returns at once; a front end may
// take host events here, and reading group 0 begins a new query. Groups out of
// range give 0.
uint8_t keyboard_sense_group(int16_t group);
// Empties the type-ahead buffer without reading a key (DOS 0Ch, AL = 0).
void dos_flush_type_ahead();
// Waits for one typed character and returns it (0..255), no echo (DOS 08h).
int16_t dos_read_key();
// Waits for one typed character, echoes it raw to the console and returns it (DOS 01h).
int16_t dos_read_key_echo();

}  // namespace platform
