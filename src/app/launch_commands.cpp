// Placeholder until the launch commands land: each command only waits for the key's release.
#include "app/command_handlers.h"
#include "input/key_sensing.h"

namespace {
LoopNext release_only(BrowserState&) {
  wait_key_release();
  return LoopNext::kSenseAgain;
}
}  // namespace

LoopNext open_file_browsing(BrowserState& state) { return release_only(state); }
LoopNext cmd_cont(BrowserState& state) { return release_only(state); }
LoopNext cmd_jpop(BrowserState& state) { return release_only(state); }
LoopNext cmd_q4op(BrowserState& state) { return release_only(state); }
LoopNext cmd_maop(BrowserState& state) { return release_only(state); }
