// Running tovview as the tests' child with no display and no terminal,
// whatever the test runner has, so that it answers on its standard streams.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "support/headless_run.h"

namespace tov_test {

inline const std::vector<std::pair<std::string, std::string>> kNoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};

// tovview ARGS..., waited for.
inline RunResult tovview(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {test_binary("tovview")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", kNoDisplay);
}

}  // namespace tov_test
