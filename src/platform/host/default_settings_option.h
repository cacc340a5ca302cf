// Host option --write-default-settings: writes TOV.CFG beside the program with
// tovview (beside it too) registered for every type, unless TOV.CFG is there.
#pragma once

namespace host {

// Returns the process's exit status: 0 when the file was written or left as
// it was, 2 (with a message on standard error) when it could not be written.
int write_default_settings_option();

}  // namespace host
