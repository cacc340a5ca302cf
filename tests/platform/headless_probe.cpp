// A small program on the headless front end for the front end's own tests:
// each argument is one step, and what it senses and reads goes to stdout.
//   sense:N                 N key queries; each prints "q" and the held key codes ("q 1d 70", "q -")
//   read / echo             a DOS key read without / with echo; prints "r 61" / "e 61"
//   flush                   empties the type-ahead buffer
//   write:TEXT print:TEXT   text_write / console_write
//   graphics / text         enter_graphics_mode / leave_graphics_mode
//   rect:KIND,COLOUR,X1,Y1,X2,Y2   a rectangle
//   locate:ROW,COLUMN  colour:C  window:TOP,BOTTOM
//   exit:N                  ends through program_exit(N); after the last step, program_exit(1)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/contract/frontend.h"
#include "platform/display.h"
#include "platform/dos_process.h"
#include "platform/frontend/frontend_choice.h"
#include "platform/keyboard.h"
#include "platform/machine/screen_render.h"

namespace {

void sense(int queries) {
  for (int q = 0; q < queries; ++q) {
    std::string line = "q";
    for (int group = 0; group < 16; ++group) {
      const uint8_t bits = platform::keyboard_sense_group(static_cast<int16_t>(group));
      for (int bit = 0; bit < 8; ++bit) {
        if (bits & (1 << bit)) {
          char code[8];
          std::snprintf(code, sizeof code, " %02x", group * 8 + bit);
          line += code;
        }
      }
    }
    if (line == "q") line += " -";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

int numbers(const char* text, int* out, int count) {
  int n = 0;
  while (n < count && *text != 0) {
    char* end = nullptr;
    out[n++] = static_cast<int>(std::strtol(text, &end, 10));
    text = *end == ',' ? end + 1 : end;
    if (end == text && *end != 0) break;
  }
  return n;
}

bool starts(const std::string& step, const char* prefix, std::string* rest) {
  const std::size_t length = std::strlen(prefix);
  if (step.compare(0, length, prefix) != 0) return false;
  *rest = step.substr(length);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::HeadlessOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--frontend=headless") continue;
    if (word == "--keys" && i + 1 < argc) {
      options.key_script_path = argv[++i];
    } else if (word == "--snapshots" && i + 1 < argc) {
      options.snapshot_dir = argv[++i];
    } else {
      break;
    }
  }
  std::string error;
  platform::font_load(&error);
  const platform::Frontend* frontend = platform::open_headless_frontend(options, &error);
  if (frontend == nullptr) {
    std::fprintf(stderr, "tov: %s\n", error.c_str());
    return 2;
  }
  platform::set_active_frontend(frontend);

  for (; i < argc; ++i) {
    const std::string step = argv[i];
    std::string rest;
    int v[6] = {};
    if (starts(step, "sense:", &rest)) {
      sense(std::atoi(rest.c_str()));
    } else if (step == "read") {
      std::printf("r %02x\n", platform::dos_read_key());
    } else if (step == "echo") {
      std::printf("e %02x\n", platform::dos_read_key_echo());
    } else if (step == "flush") {
      platform::dos_flush_type_ahead();
    } else if (starts(step, "write:", &rest)) {
      platform::text_write(rest.c_str());
    } else if (starts(step, "print:", &rest)) {
      platform::console_write(rest.c_str());
    } else if (step == "graphics") {
      platform::enter_graphics_mode();
    } else if (step == "text") {
      platform::leave_graphics_mode();
    } else if (starts(step, "rect:", &rest) && numbers(rest.c_str(), v, 6) == 6) {
      platform::draw_color(static_cast<int16_t>(v[1]));
      platform::draw_rect(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]),
                          static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5]));
    } else if (starts(step, "locate:", &rest) && numbers(rest.c_str(), v, 2) == 2) {
      platform::text_locate(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]));
    } else if (starts(step, "colour:", &rest)) {
      platform::text_color(static_cast<int16_t>(std::atoi(rest.c_str())));
    } else if (starts(step, "window:", &rest) && numbers(rest.c_str(), v, 2) == 2) {
      platform::text_window(static_cast<int16_t>(v[0]), 1, static_cast<int16_t>(v[1]), 80);
    } else if (starts(step, "exit:", &rest)) {
      std::fflush(stdout);
      platform::program_exit(std::atoi(rest.c_str()));
    } else {
      std::fprintf(stderr, "headless_probe: unknown step %s\n", step.c_str());
      return 3;
    }
    std::fflush(stdout);
  }
  platform::program_exit(1);
}
