// The command loop's dispatch table.
#pragma once
#include "app/command_handlers.h"
#include "input/command_code.h"

// The handler of a sensed code, or nullptr for a code without a command.
CommandHandler command_handler(CommandCode code);
