// The one loader settings record of the run and its initial values.
#include "settings/loader_settings.h"

// Last: from here on the host's own calls do not compile.
#include "platform/no_host_calls.h"

namespace {

constexpr LoaderSettings initial_loader_settings() {
  LoaderSettings settings{};
  for (int i = 0; i < kImageTypeCount; ++i) {
    settings.pattern[i] = 1;
    settings.loader[i][0] = kEmptyValue[0];
    settings.option1[i][0] = kEmptyValue[0];
    settings.option2[i][0] = kEmptyValue[0];
    settings.stop_switch[i][0] = kEmptyValue[0];
  }
  return settings;
}

}  // namespace

LoaderSettings g_loader_settings = initial_loader_settings();

void reset_loader_settings(LoaderSettings* settings) {
  *settings = initial_loader_settings();
}
