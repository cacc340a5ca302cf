// The host executable: host options, the drives, the settings file, the font
// and the front end, then the system itself with its own command line.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell.h"
#include "host/default_settings_option.h"
#include "host/settings_location.h"
#include "host/startup_notes.h"
#include "platform/contract/frontend.h"
#include "platform/dos/drive_map.h"
#include "platform/frontend/frontend_choice.h"
#include "platform/machine/screen_render.h"

namespace {

constexpr int kUsageStatus = 2;

constexpr char kUsage[] =
    "usage: tov [OPTION]... [FOLDER] [-- WORD...]\n"
    "Shows a folder's subfolders and JPG, Q4 and MAG pictures on the screen of a PC-9801 and hands the\n"
    "chosen pictures to the viewer (loader) registered for their type. FOLDER (default: the current\n"
    "folder) is where it starts, as if started in it; one folder at most, and no file.\n"
    "\n"
    "  --frontend=window|terminal|headless  where the screen is shown (default: a window when a display\n"
    "                                       can be opened, else this terminal)\n"
    "  --drive X=DIR                        drive X: is the host folder DIR (repeatable; default A: is /)\n"
    "  --label X=NAME                       the volume label of drive X: (at most 11 characters)\n"
    "  --keys FILE                          headless: the key script\n"
    "  --snapshots DIR                      headless: where the snapshots are written\n"
    "  --write-default-settings             writes the default settings (tovview for every type) to the\n"
    "                                       settings file below, unless it is there, and ends\n"
    "  --write-default-settings=beside      the same, to TOV.CFG beside the program\n"
    "  -h, --help                           this text, and ends\n"
    "  --version                            the version, and ends\n"
    "  --                                   the words after it go to the system, which ignores them\n"
    "\n"
    "The program's own folder is drive Z: (or the last letter that --drive leaves free), so the\n"
    "bundled viewer is Z:\\TOVVIEW.EXE whatever the other drives are.\n"
    "\n"
    "Keys: cursor keys move, SPACE marks, RETURN opens, ESC quits or goes back; f1/C runs the marked\n"
    "files; f2/J, f3/Q, f4/M register the JPG, Q4, MAG loader; f5/I shows the settings; f6/P, f7/4,\n"
    "f8/A show a loader's own usage text; Page Down / Page Up turn pages; Home clears the marks.\n"
    "In the window F11 or Alt+Enter switches fullscreen.\n"
    "\n"
    "Exit status: 1 at every end of the program itself; 2 for wrong options or when no front end can\n"
    "run; 75 when a headless key script runs out.\n";

enum class FrontendKind : uint8_t { kDefault, kWindow, kTerminal, kHeadless };
enum class Action : uint8_t { kRun, kHelp, kVersion, kWriteDefaults, kWriteDefaultsBeside };

struct HostOptions {
  Action action = Action::kRun;
  FrontendKind frontend = FrontendKind::kDefault;
  std::vector<platform::DriveSpec> drives;
  std::vector<std::pair<char, std::string>> labels;
  platform::HeadlessOptions headless;
  bool keys_given = false, snapshots_given = false;
  std::vector<std::string> operands;  // the words before "--" that are no option
  std::string start_folder;           // the one folder operand, when given
  std::vector<char*> system_args;     // after "--"
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "tov: %s\n(tov --help lists the options)\n", message.c_str());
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
  usage_error("unknown front end \"" + host::shown(name) + "\" (window, terminal or headless)");
}

// "X=VALUE" with a drive letter; the letter is returned upper case.
std::pair<char, std::string> letter_and_value(const std::string& option, const std::string& text) {
  if (text.size() < 2 || text[1] != '=' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    usage_error(option + " needs X=VALUE with a drive letter X, not \"" + host::shown(text) + "\"");
  }
  return {static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))), text.substr(2)};
}

void set_action(HostOptions* options, Action action) {
  if (options->action == Action::kRun) options->action = action;
}

// The options that take no value, and what each asks for.
struct Flag {
  const char* name;
  Action action;
};
constexpr Flag kFlags[] = {
    {"-h", Action::kHelp},
    {"--help", Action::kHelp},
    {"--version", Action::kVersion},
    {"--write-default-settings", Action::kWriteDefaults},
};

const Flag* find_flag(const std::string& name) {
  for (const Flag& flag : kFlags) {
    if (name == flag.name) return &flag;
  }
  return nullptr;
}

void take_value(HostOptions* options, const std::string& name, const std::string& value) {
  if (name == "--frontend") {
    options->frontend = frontend_kind(value);
  } else if (name == "--drive") {
    const auto [letter, dir] = letter_and_value(name, value);
    if (dir.empty()) usage_error("--drive " + host::shown(value) + ": the folder is missing");
    options->drives.push_back(platform::DriveSpec{letter, dir});
  } else if (name == "--label") {
    options->labels.push_back(letter_and_value(name, value));
  } else if (name == "--keys") {
    options->headless.key_script_path = value;
    options->keys_given = true;
  } else {
    options->headless.snapshot_dir = value;
    options->snapshots_given = true;
  }
}

// Every word is an option; the words after "--" are the system's.
HostOptions parse_host_options(int argc, char* argv[]) {
  HostOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word.empty() || word[0] != '-') {
      options.operands.push_back(word);
      continue;
    }
    std::string name = word, value;
    bool has_value = false;
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos && word.compare(0, 2, "--") == 0) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
      has_value = true;
    }
    if (name == "--write-default-settings" && has_value) {
      if (value != "beside") usage_error("--write-default-settings takes only =beside");
      set_action(&options, Action::kWriteDefaultsBeside);
      continue;
    }
    if (const Flag* flag = find_flag(name)) {
      if (has_value) usage_error(name + " takes no value");
      set_action(&options, flag->action);
      continue;
    }
    const bool takes_value = name == "--frontend" || name == "--drive" || name == "--label" ||
                             name == "--keys" || name == "--snapshots";
    if (!takes_value) usage_error("unknown option " + host::shown(name));
    if (!has_value) {
      if (i + 1 >= argc) usage_error(name + " needs a value");
      value = argv[++i];
    }
    take_value(&options, name, value);
  }
  for (; i < argc; ++i) options.system_args.push_back(argv[i]);
  return options;
}

// A relative path given on the command line names a place seen from where
// tov was started, also once it has gone into the start folder.
std::string from_start(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// The folder operand, checked before anything starts: one folder at most,
// and a folder, not a file (tov opens folders; a picture is opened from the
// folder that holds it).
void check_start_folder(HostOptions* options) {
  if (options->operands.empty()) return;
  if (options->operands.size() > 1) {
    usage_error("one folder at most: \"" + host::shown(options->operands[0]) + "\" and \"" +
                host::shown(options->operands[1]) + "\" were given");
  }
  const std::string& folder = options->operands[0];
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) {
    usage_error("cannot open the folder \"" + host::shown(folder) + "\": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    usage_error(
        "\"" + host::shown(folder) +
        "\" is not a folder: tov opens a folder and shows its pictures (give the folder that holds it)");
  }
  options->start_folder = folder;
  if (options->keys_given) options->headless.key_script_path = from_start(options->headless.key_script_path);
  if (options->snapshots_given) options->headless.snapshot_dir = from_start(options->headless.snapshot_dir);
}

// Into the start folder, as if tov had been started there (PWD too, for the
// loaders that read it).
void enter_start_folder(const HostOptions& options) {
  if (options.start_folder.empty()) return;
  if (chdir(options.start_folder.c_str()) != 0) {
    usage_error("cannot enter the folder \"" + host::shown(options.start_folder) +
                "\": " + std::strerror(errno));
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) setenv("PWD", cwd, 1);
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

// Neither front end could open: one line with both reasons, each said once.
std::string no_front_end_message(const std::string& window_error, const std::string& terminal_error) {
  return "no display to open a window on (" + window_error + "), and no terminal to show it in (" +
         terminal_error + "); use --frontend=headless with --keys for a run without either";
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
      if (frontend == nullptr) error = "no window can be opened: " + error;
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
        error = no_front_end_message(window_error, terminal_error);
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

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "tov: %s\n", message.c_str());
  std::exit(kUsageStatus);
}

void print_help(const host::SettingsLocation& location) {
  std::fputs(kUsage, stdout);
  std::printf("\nSettings file: %s\n", host::shown(location.in_use).c_str());
  if (location.place == host::SettingsPlace::kBesideProgram) {
    std::printf("  (beside the program: it is read and written there)\n");
  } else {
    std::printf(
        "  (your own: no TOV.CFG lies beside the program at %s; the first start writes it with the\n"
        "  default settings)\n",
        host::shown(location.beside).c_str());
  }
}

// A standard stream that the caller closed (tov 2>&-) is opened on /dev/null,
// so that the first file tov opens never takes its number: a loader would
// get that file for its stream, and a message meant for the terminal would go
// into it.
void open_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDWR);  // the lowest free number: `fd` itself
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  open_closed_standard_streams();
  // A file-size limit makes a write fail with EFBIG, which every writer here
  // handles (the settings file keeps its old version), instead of ending the
  // program half-way through a file. Loaders get the default back.
  signal(SIGXFSZ, SIG_IGN);
  HostOptions options = parse_host_options(argc, argv);
  check_start_folder(&options);
  if (options.action == Action::kVersion) {
    std::printf("tov %s\n", TOV_VERSION);
    return 0;
  }

  std::string error;
  // The default settings name the viewer for a plain start: the default drives.
  const bool writing_defaults =
      options.action == Action::kWriteDefaults || options.action == Action::kWriteDefaultsBeside;
  if (writing_defaults) {
    options.drives.clear();
    options.labels.clear();
  }
  if (!platform::drives_configure(options.drives, options.labels, &error)) usage_error(error);
  enter_start_folder(options);
  std::string program_path;
  if (!platform::program_dos_path(&program_path, &error)) fail(error);
  host::SettingsLocation settings = host::locate_settings(program_path);
  host::use_settings_file(settings);

  switch (options.action) {
    case Action::kHelp:
      print_help(settings);
      return 0;
    case Action::kWriteDefaults:
      return host::write_default_settings_option(program_path, settings, host::DefaultsPlace::kInUse);
    case Action::kWriteDefaultsBeside:
      return host::write_default_settings_option(program_path, settings, host::DefaultsPlace::kBesideProgram);
    default:
      break;
  }

  // The first start of a user without a settings file of their own.
  host::DefaultsResult first_start;
  if (settings.place == host::SettingsPlace::kUserFile) {
    first_start = host::write_default_settings_file(program_path, settings, settings.in_use);
  }
  host::arm_startup_notes(program_path, settings, first_start);

  if (!platform::font_load(&error)) fail(error);
  platform::set_active_frontend(open_frontend(options));

  std::vector<char*> system_argv;
  system_argv.push_back(program_path.data());
  system_argv.insert(system_argv.end(), options.system_args.begin(), options.system_args.end());
  system_argv.push_back(nullptr);
  tov_main(static_cast<int>(system_argv.size()) - 1, system_argv.data());
}
