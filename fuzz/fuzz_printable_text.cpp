// Terminal-safe text over any bytes: what comes out holds nothing that would be
// escaped again, so no control byte, no C1 control and no broken UTF-8 reaches a
// terminal; the same for a host path whose Shift-JIS parts are shown decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal/safe_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string shown = terminal::printable_text(bytes);
  if (terminal::printable_text(shown) != shown) std::abort();
  if (shown.size() < size) std::abort();
  // A host path with its Shift-JIS parts decoded is as safe.
  const std::string path = terminal::printable_host_path(bytes);
  if (terminal::printable_text(path) != path) std::abort();
  return 0;
}
