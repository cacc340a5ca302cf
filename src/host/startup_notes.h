// One plain line on standard error, after the program has ended and the host
// screen is restored, for the start-up failures whose messages stand on the
// PC-98 screen: which host file or folder it was, and what to do. The line is
// decided from the host's state before the system starts, when its failure is
// already certain, and written only if the program then ends with status 1.
#pragma once
#include <string>

#include "host/settings_location.h"

namespace host {

// Needs the drives, the program's DOS path and the settings file in use.
void arm_startup_notes(const std::string& program_dos_path, const SettingsLocation& settings,
                       const DefaultsResult& first_start);

// The line that arm_startup_notes chose, empty when the start will not fail.
const std::string& armed_startup_note();

}  // namespace host
