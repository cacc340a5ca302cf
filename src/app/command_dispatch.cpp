// Which command each sensed code runs. Codes missing here (none, f-9, f-10,
// TAB, BS, HELP) have no command in the browser and are passed over.
#include "app/command_dispatch.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

struct Dispatch {
  CommandCode code;
  CommandHandler handler;
};

constexpr Dispatch kDispatch[] = {
    {CMD_CONT, cmd_cont},
    {CMD_JCFG, cmd_jcfg},
    {CMD_QCFG, cmd_qcfg},
    {CMD_MCFG, cmd_mcfg},
    {CMD_INFO, cmd_info},
    {CMD_JPOP, cmd_jpop},
    {CMD_Q4OP, cmd_q4op},
    {CMD_MAOP, cmd_maop},
    {CMD_SPACE, cmd_mark},
    {CMD_ESC, cmd_escape},
    {CMD_RETURN, cmd_open},
    {CMD_ROLLUP, cmd_next_page},
    {CMD_ROLLDOWN, cmd_previous_page},
    {CMD_UP, cmd_up},
    {CMD_LEFT, cmd_left},
    {CMD_RIGHT, cmd_right},
    {CMD_DOWN, cmd_down},
    {CMD_HOME, cmd_clear_marks},
};

}  // namespace

CommandHandler command_handler(CommandCode code) {
  for (const Dispatch& entry : kDispatch) {
    if (entry.code == code) return entry.handler;
  }
  return nullptr;
}
