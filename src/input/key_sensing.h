// Turning the held keys into command codes, and emptying the type-ahead buffer.
#pragma once
#include "input/command_code.h"

// The code of the first held key in priority order, or CMD_NONE. Never waits.
CommandCode sense_key();
// Senses until no key of the priority table is held. Polls without delay.
void wait_key_release();
// Empties the DOS type-ahead buffer without reading a key.
void flush_type_ahead();
