// What a terminal answers to tovview's graphics queries, and what its
// environment says, on arbitrary bytes: the choice of protocol must never read
// out of bounds, and inside a multiplexer it is always symbols.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/terminal_graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The replies, then TERM, TERM_PROGRAM and LC_TERMINAL, split at NUL bytes.
  std::string_view parts[4];
  size_t at = 0;
  for (std::string_view& part : parts) {
    const size_t end = bytes.find('\0', at);
    part = bytes.substr(std::min(at, bytes.size()),
                        end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? bytes.size() : end + 1;
  }
  viewer::TerminalEnvironment environment{parts[1], {}, parts[2], parts[3]};
  viewer::graphics_replies_complete(parts[0]);
  viewer::choose_terminal_graphics(parts[0], environment);
  environment.tmux = "/tmp/tmux-0/default,1,0";
  if (viewer::choose_terminal_graphics(parts[0], environment) != viewer::TerminalGraphics::kSymbols)
    __builtin_trap();
  return 0;
}
