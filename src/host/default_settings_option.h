// Host option --write-default-settings[=beside]: writes the default settings
// (tovview, beside the program, registered for every type) unless the file is
// there.
#pragma once
#include <cstdint>
#include <string>

#include "host/settings_location.h"

namespace host {

enum class DefaultsPlace : uint8_t {
  kInUse,          // the settings file that a start would use (the user's own without one beside)
  kBesideProgram,  // TOV.CFG beside the program (what a build writes)
};

// Returns the process's exit status: 0 when the file was written or left as
// it was, 2 (with a message on standard error) when it could not be written.
int write_default_settings_option(const std::string& program_dos_path, const SettingsLocation& location,
                                  DefaultsPlace place);

}  // namespace host
