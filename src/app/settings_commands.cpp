// Placeholder until the settings commands land: each command only waits for the key's release.
#include "app/command_handlers.h"
#include "input/key_sensing.h"

namespace {
LoopNext release_only(BrowserState&) {
  wait_key_release();
  return LoopNext::kSenseAgain;
}
}  // namespace

LoopNext cmd_jcfg(BrowserState& state) { return release_only(state); }
LoopNext cmd_qcfg(BrowserState& state) { return release_only(state); }
LoopNext cmd_mcfg(BrowserState& state) { return release_only(state); }
LoopNext cmd_info(BrowserState& state) { return release_only(state); }
LoopNext register_chosen_loader(BrowserState& state) { return release_only(state); }
LoopNext back_from_loader_choice(BrowserState& state) { return release_only(state); }
