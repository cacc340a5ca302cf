// tovview: shows one JPEG, MAG or Q4 picture and waits for a key; or writes it as
// a PNG. The loader that the default settings register for every type.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "terminal/safe_text.h"
#include "viewer/picture_file.h"
#include "viewer/png_file_output.h"
#include "viewer/png_output.h"
#include "viewer/terminal_view.h"
#include "viewer/window_view.h"

namespace {

enum ExitStatus : int { kExitShown = 0, kExitUsage = 1, kExitFailed = 2 };

constexpr char kUsage[] = "tovview " TOV_VERSION
                          " - shows a JPEG, MAG or Q4 picture until a key is pressed\n"
                          "usage: tovview FILE                 show the picture (window, else terminal)\n"
                          "       tovview --to-png OUT FILE    write the picture as a PNG file instead\n";

constexpr char kHelpText[] =
    "\n"
    "  FILE           a JPEG, MAG or Q4 picture; its type comes from its first bytes, not its name\n"
    "  --to-png OUT   write the picture to the PNG file OUT instead of showing it\n"
    "  -h, --help     show this help and end\n"
    "  --version      show the version and end\n"
    "  --             end of the options (for a FILE whose name begins with '-')\n"
    "\n"
    "The picture is shown in a window where a display can be opened, else on the terminal.\n"
    "Any key or mouse button ends the display; a key still held when it opened does not.\n"
    "In the window F11 or Alt+Enter switches fullscreen on and off.\n"
    "Exit status: 0 shown or written (a damaged picture too, with one line on standard error);\n"
    "1 without arguments; 2 for a file that cannot be read or decoded, or for wrong options.\n";

// Every host text that reaches the terminal or its log goes through here: a
// file name can hold escape sequences.
std::string safe(std::string_view text) {
  return terminal::printable_text(text);
}

int fail(const std::string& path, const std::string& message) {
  std::fprintf(stderr, "tovview: %s: %s\n", terminal::printable_host_path(path).c_str(),
               safe(message).c_str());
  return kExitFailed;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "tovview: %s\nTry 'tovview --help'.\n", safe(message).c_str());
  return kExitFailed;
}

std::string describe(const std::string& path, const viewer::Picture& picture, viewer::PictureKind kind) {
  return terminal::printable_host_path(path) + ": " + std::to_string(picture.width_px) + " x " +
         std::to_string(picture.height_px) + " " + viewer::picture_kind_name(kind) + " picture";
}

// Decodes in a thread of its own while the PNG writer compresses the rows
// already there: the conversion costs about what the decode costs. The PNG
// replaces OUT only once it is whole (png_file_output.h).
int convert_to_png(const std::string& path, const std::string& png_path) {
  viewer::PictureFile input;
  viewer::LoadResult loaded;
  if (!viewer::open_picture_file(path, &input, &loaded)) return fail(path, loaded.message);
  viewer::PngTarget target;
  std::string error;
  if (!viewer::open_png_target(png_path, input.info, &target, &error)) return fail(png_path, error);
  viewer::Picture picture;
  viewer::DecodeProgress progress;
  std::thread decoder([&] {
    loaded = viewer::load_open_picture(input, &picture, &progress);
    viewer::progress_finished(&progress);
  });
  const bool written = viewer::write_png_as_decoded(target.file, picture, &progress, &error);
  decoder.join();
  if (loaded.status != viewer::LoadStatus::kLoaded) {
    viewer::abandon_png_target(&target);
    return fail(path, loaded.message);
  }
  if (loaded.integrity == viewer::PictureIntegrity::kDamaged) fail(path, loaded.message);
  if (!written || !viewer::finish_png_target(&target, &error)) {
    viewer::abandon_png_target(&target);
    return fail(png_path, error);
  }
  return kExitShown;
}

enum class Request : uint8_t { kShow, kToPng, kHelp, kVersion };

struct Command {
  Request request = Request::kShow;
  std::string png_path;
  std::string picture_path;
};

enum class OptionKind : uint8_t { kHelp, kVersion, kToPng, kEndOfOptions };

struct OptionName {
  const char* name;
  OptionKind kind;
};

constexpr OptionName kOptions[] = {
    {"-h", OptionKind::kHelp},        {"--help", OptionKind::kHelp},     {"--version", OptionKind::kVersion},
    {"--to-png", OptionKind::kToPng}, {"--", OptionKind::kEndOfOptions},
};

const OptionName* find_option(const char* argument) {
  for (const OptionName& option : kOptions) {
    if (std::strcmp(option.name, argument) == 0) return &option;
  }
  return nullptr;
}

// Empty when the arguments are good, else what is wrong with them.
std::string parse(int argc, char** argv, Command* command) {
  std::vector<std::string> operands;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (options_ended || argument[0] != '-' || argument[1] == '\0') {
      operands.emplace_back(argument);
      continue;
    }
    const OptionName* option = find_option(argument);
    if (option == nullptr) return std::string("unknown option '") + argument + "'";
    switch (option->kind) {
      case OptionKind::kHelp:
        command->request = Request::kHelp;
        return {};
      case OptionKind::kVersion:
        command->request = Request::kVersion;
        return {};
      case OptionKind::kToPng:
        if (i + 1 >= argc) return "--to-png needs the PNG file to write";
        command->request = Request::kToPng;
        command->png_path = argv[++i];
        break;
      case OptionKind::kEndOfOptions:
        options_ended = true;
        break;
    }
  }
  if (operands.empty()) return "no picture file given";
  if (operands.size() > 1) return "one picture file at a time ('" + operands[1] + "' is one too many)";
  command->picture_path = operands[0];
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stdout);
    return kExitUsage;
  }
  Command command;
  const std::string wrong = parse(argc, argv, &command);
  if (!wrong.empty()) return usage_error(wrong);
  if (command.request == Request::kHelp) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelpText, stdout);
    return kExitShown;
  }
  if (command.request == Request::kVersion) {
    std::fputs("tovview " TOV_VERSION "\n", stdout);
    return kExitShown;
  }
  const std::string& path = command.picture_path;
  if (command.request == Request::kToPng) return convert_to_png(path, command.png_path);
  // A damaged picture is still shown, as far as it decodes; the log says so once.
  viewer::LoadResult loaded;
  const auto report = [&](const viewer::LoadResult& result) {
    loaded = result;
    if (result.status == viewer::LoadStatus::kLoaded &&
        result.integrity == viewer::PictureIntegrity::kDamaged)
      fail(path, result.message);
  };
  // Refused before any display is opened: a FIFO, a directory, a missing file.
  viewer::PictureFile input;
  if (!viewer::open_picture_file(path, &input, &loaded)) return fail(path, loaded.message);
  switch (viewer::show_file_in_window(input, "tovview - " + terminal::printable_host_path(path), report)) {
    case viewer::WindowOutcome::kShown:
      return kExitShown;
    case viewer::WindowOutcome::kNotLoaded:
      return fail(path, loaded.message);
    case viewer::WindowOutcome::kNoDisplay:
      break;
  }
  viewer::Picture picture;
  loaded = viewer::load_open_picture(input, &picture);
  if (loaded.status != viewer::LoadStatus::kLoaded) return fail(path, loaded.message);
  if (loaded.integrity == viewer::PictureIntegrity::kDamaged) fail(path, loaded.message);

  const std::string caption = describe(path, picture, loaded.kind);
  if (viewer::terminal_available()) {
    viewer::show_in_terminal(picture, caption + " - press a key");
    return kExitShown;
  }
  // Neither a display nor a terminal (a test run): there is nobody to wait
  // for, so say what would have been shown and end.
  std::printf("%s\n", caption.c_str());
  return kExitShown;
}
