// The host executable: host options, the drives, the font and the front end,
// then the system itself with its own command line.
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/dos/drive_map.h"
#include "platform/frontend/frontend.h"
#include "platform/frontend/frontend_choice.h"
#include "platform/host/default_settings_option.h"
#include "platform/machine/screen_render.h"

namespace {

constexpr int kUsageStatus = 2;

constexpr char kUsage[] =
    "usage: tov [host options] [arguments of the system]\n"
    "host options:\n"
    "  --frontend=window|terminal|headless  where the screen is shown (default: a window when a\n"
    "                                       display can be opened, else the terminal)\n"
    "  --drive X=DIR                        drive X: is the host folder DIR (repeatable; default A: is /)\n"
    "  --label X=NAME                       the volume label of drive X: (at most 11 characters)\n"
    "  --keys FILE                          headless: the key script\n"
    "  --snapshots DIR                      headless: where snapshots are written\n"
    "  --write-default-settings             writes TOV.CFG beside the program (tovview for every type)\n"
    "                                       unless it is there, and ends\n"
    "  --help, --version\n";

enum class FrontendKind : uint8_t { kDefault, kWindow, kTerminal, kHeadless };

struct HostOptions {
  FrontendKind frontend = FrontendKind::kDefault;
  std::vector<platform::DriveSpec> drives;
  std::vector<std::pair<char, std::string>> labels;
  platform::HeadlessOptions headless;
  bool keys_given = false, snapshots_given = false;
  std::vector<char*> system_args;  // after the host options
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "tov: %s\n(tov --help lists the host options)\n", message.c_str());
  std::exit(kUsageStatus);
}

struct FrontendName {
  const char* name;
  FrontendKind kind;
};
constexpr FrontendName kFrontendNames[] = {
    {"window", FrontendKind::kWindow},
    {"terminal", FrontendKind::kTerminal},
    {"headless", FrontendKind::kHeadless},
};

FrontendKind frontend_kind(const std::string& name) {
  for (const FrontendName& entry : kFrontendNames) {
    if (name == entry.name) return entry.kind;
  }
  usage_error("unknown front end \"" + name + "\" (window, terminal or headless)");
}

// "X=VALUE" with a drive letter; the letter is returned upper case.
std::pair<char, std::string> letter_and_value(const std::string& option, const std::string& text) {
  if (text.size() < 2 || text[1] != '=' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    usage_error(option + " needs X=VALUE with a drive letter X, not \"" + text + "\"");
  }
  return {static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))), text.substr(2)};
}

// Host options come first; the first word that is not one (or "--") begins the system's arguments.
HostOptions parse_host_options(int argc, char* argv[]) {
  HostOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word.compare(0, 2, "--") != 0) break;
    std::string name = word, value;
    bool has_value = false;
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
      has_value = true;
    }
    if (name == "--help" || name == "--version") {
      if (has_value) usage_error(name + " takes no value");
      if (name == "--help") {
        std::fputs(kUsage, stdout);
      } else {
        std::printf("tov %s\n", TOV_VERSION);
      }
      std::exit(0);
    }
    if (name == "--write-default-settings") {
      if (has_value) usage_error(name + " takes no value");
      std::exit(host::write_default_settings_option());
    }
    const bool takes_value = name == "--frontend" || name == "--drive" || name == "--label" ||
                             name == "--keys" || name == "--snapshots";
    if (!takes_value) usage_error("unknown host option " + name);
    if (!has_value) {
      if (i + 1 >= argc) usage_error(name + " needs a value");
      value = argv[++i];
    }
    if (name == "--frontend") {
      options.frontend = frontend_kind(value);
    } else if (name == "--drive") {
      const auto [letter, dir] = letter_and_value(name, value);
      if (dir.empty()) usage_error("--drive " + value + ": the folder is missing");
      options.drives.push_back(platform::DriveSpec{letter, dir});
    } else if (name == "--label") {
      options.labels.push_back(letter_and_value(name, value));
    } else if (name == "--keys") {
      options.headless.key_script_path = value;
      options.keys_given = true;
    } else {
      options.headless.snapshot_dir = value;
      options.snapshots_given = true;
    }
  }
  for (; i < argc; ++i) options.system_args.push_back(argv[i]);
  return options;
}

bool variable_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0;
}

// Where no display is named, SDL would still "open" a window on its invisible
// off-screen driver; no user could see it, so the default passes it by.
bool display_named() {
  return variable_set("DISPLAY") || variable_set("WAYLAND_DISPLAY") || variable_set("SDL_VIDEODRIVER");
}

const platform::Frontend* open_frontend(const HostOptions& options) {
  std::string error;
  const platform::Frontend* frontend = nullptr;
  if (options.frontend != FrontendKind::kHeadless && (options.keys_given || options.snapshots_given)) {
    usage_error("--keys and --snapshots belong to --frontend=headless");
  }
  switch (options.frontend) {
    case FrontendKind::kHeadless:
      frontend = platform::open_headless_frontend(options.headless, &error);
      break;
    case FrontendKind::kWindow:
      frontend = platform::open_window_frontend(&error);
      break;
    case FrontendKind::kTerminal:
      frontend = platform::open_terminal_frontend(&error);
      break;
    case FrontendKind::kDefault: {
      std::string window_error, terminal_error;
      if (display_named()) {
        frontend = platform::open_window_frontend(&window_error);
      } else {
        window_error = "DISPLAY is not set";
      }
      if (frontend == nullptr) frontend = platform::open_terminal_frontend(&terminal_error);
      if (frontend == nullptr) {
        error = "no display to open a window on (" + window_error +
                "), and standard input and output are not " + "a terminal (" + terminal_error +
                "); use --frontend=headless with --keys for a run without either";
      }
      break;
    }
  }
  if (frontend == nullptr) {
    std::fprintf(stderr, "tov: %s\n", error.c_str());
    std::exit(kUsageStatus);
  }
  return frontend;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A file-size limit makes a write fail with EFBIG, which every writer here
  // handles (the settings file keeps its old version), instead of ending the
  // program half-way through a file. Loaders get the default back.
  signal(SIGXFSZ, SIG_IGN);
  HostOptions options = parse_host_options(argc, argv);

  std::string error;
  if (!platform::drives_configure(options.drives, options.labels, &error)) usage_error(error);
  std::string program_path;
  if (!platform::program_dos_path(&program_path, &error)) {
    std::fprintf(stderr, "tov: %s\n", error.c_str());
    return kUsageStatus;
  }
  if (!platform::font_load(&error)) {
    std::fprintf(stderr, "tov: %s\n", error.c_str());
    return kUsageStatus;
  }
  platform::set_active_frontend(open_frontend(options));

  std::vector<char*> system_argv;
  system_argv.push_back(program_path.data());
  system_argv.insert(system_argv.end(), options.system_args.begin(), options.system_args.end());
  system_argv.push_back(nullptr);
  tov_main(static_cast<int>(system_argv.size()) - 1, system_argv.data());
}
