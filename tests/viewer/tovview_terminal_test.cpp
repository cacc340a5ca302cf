// tovview's picture on real terminals: as pixels in xterm (sixel) and kitty
// (its graphics protocol) under a virtual display, checked on a screenshot;
// as coloured symbols in tmux; and through tov's terminal front end. Which
// protocol a terminal speaks is asked of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/host_tools.h"
#include "viewer/demo_pictures.h"
#include "viewer/jpeg_codec.h"
#include "viewer/terminal_graphics.h"

namespace viewer {
namespace {

// Keeps a broken run from hanging; not a timing.
constexpr int kGuardMs = 60000;

std::string shell(const std::string& command) {
  return tov_tools::output_of(command);
}

bool have(const std::string& program) {
  return tov_tools::tool_exists(program);
}

template <typename Ready>
bool poll_until(Ready ready) {
  return tov_tools::eventually(ready, kGuardMs);
}

TEST(TerminalGraphics, TheProtocolComesFromTheTerminalsAnswers) {
  struct Case {
    std::string replies;
    TerminalEnvironment environment;
    TerminalGraphics want;
  };
  const std::string kitty_ok = "\x1b_Gi=31;OK\x1b\\";
  const Case cases[] = {
      {"\x1b[?63;1;2;4;6;9;15;16;22;28c",
       {"xterm", "", "", ""},
       TerminalGraphics::kSixels},  // xterm -ti vt340
      {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", {"xterm", "", "", ""}, TerminalGraphics::kSymbols},
      {kitty_ok + "\x1b[?62;c", {"xterm-kitty", "", "", ""}, TerminalGraphics::kKitty},
      {"\x1b[?62;4c", {"xterm-256color", "", "iTerm.app", ""}, TerminalGraphics::kIterm2},
      {"\x1b[?62;4c", {"xterm-256color", "", "", "iTerm2"}, TerminalGraphics::kIterm2},
      // tmux answers for itself and passes no pictures on, whatever it says.
      {kitty_ok + "\x1b[?1;2;4c",
       {"tmux-256color", "/tmp/tmux-0/default,1,0", "", ""},
       TerminalGraphics::kSymbols},
      {"\x1b[?1;2;4c", {"screen", "", "", ""}, TerminalGraphics::kSymbols},
      {"", {"xterm", "", "", ""}, TerminalGraphics::kSymbols},  // no answer at all
      {"\x1b[?6c", {"linux", "", "", ""}, TerminalGraphics::kSymbols},
      {"\x1b[?14;6c", {"xterm", "", "", ""}, TerminalGraphics::kSymbols},                   // 14 is not 4
      {"\x1b[?99999999999999999999;4c", {"xterm", "", "", ""}, TerminalGraphics::kSixels},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_terminal_graphics(c.replies, c.environment), c.want) << c.environment.term;
  }
  EXPECT_FALSE(graphics_replies_complete(kitty_ok));
  EXPECT_FALSE(graphics_replies_complete("\x1b[?63;1"));
  EXPECT_TRUE(graphics_replies_complete(kitty_ok + "\x1b[?62;c"));
}

TEST(TerminalGraphics, SymbolsKeepTheColoursInTheirPlaces) {
  Picture picture{4, 2, {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255,  //
                         255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255}};
  const std::string out = render_for_terminal(picture, TerminalGraphics::kSymbols, CellGrid{4, 1, 10, 20},
                                              SymbolColours::kDirect24Bit);
  const size_t red = out.find("255;0;0m"), blue = out.find("0;0;255m");
  ASSERT_NE(red, std::string::npos) << out;
  ASSERT_NE(blue, std::string::npos) << out;
  EXPECT_LT(red, blue) << "red stands left of blue";
  EXPECT_EQ(out.find('\n'), std::string::npos);  // one row
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
}

// Four quadrants in colours that no terminal draws on its own.
Picture quadrants(int width, int height) {
  Picture picture{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const uint8_t colour[3] = {uint8_t(bottom && !right ? 0 : 230), uint8_t(right ? 200 : 0),
                                 uint8_t(bottom && !right ? 220 : 0)};
      picture.rgb.insert(picture.rgb.end(), colour, colour + 3);
    }
  }
  return picture;
}

// Quadrant colours: red (top left), orange-yellow (top right), blue (bottom
// left), orange-yellow (bottom right).
enum class Quadrant : uint8_t { kNone, kRed, kYellow, kBlue };

Quadrant classify(uint32_t rgb) {
  const int r = int(rgb >> 16), g = int(rgb >> 8 & 255), b = int(rgb & 255);
  auto near = [](int v, int want) { return v > want - 40 && v < want + 40; };
  if (near(r, 230) && near(g, 0) && near(b, 0)) return Quadrant::kRed;
  if (near(r, 230) && near(g, 200) && near(b, 0)) return Quadrant::kYellow;
  if (near(r, 0) && near(g, 0) && near(b, 220)) return Quadrant::kBlue;
  return Quadrant::kNone;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool found() const { return right >= left && bottom >= top; }
};

// Where the picture stands on a screenshot, and whether each quadrant holds
// its own colour there.
bool quadrants_in_place(const tov_test::Image& shot, Box* box, std::string* why) {
  *box = Box{};
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (classify(shot.at(x, y)) == Quadrant::kNone) continue;
      box->left = std::min(box->left, x);
      box->right = std::max(box->right, x);
      box->top = std::min(box->top, y);
      box->bottom = std::max(box->bottom, y);
    }
  }
  if (!box->found()) {
    *why = "no picture colours on the screen";
    return false;
  }
  const int w = box->right - box->left, h = box->bottom - box->top;
  struct Probe {
    int x, y;
    Quadrant want;
  };
  const Probe probes[] = {{box->left + w / 4, box->top + h / 4, Quadrant::kRed},
                          {box->left + 3 * w / 4, box->top + h / 4, Quadrant::kYellow},
                          {box->left + w / 4, box->top + 3 * h / 4, Quadrant::kBlue},
                          {box->left + 3 * w / 4, box->top + 3 * h / 4, Quadrant::kYellow}};
  for (const Probe& p : probes) {
    if (classify(shot.at(p.x, p.y)) != p.want) {
      char text[160];
      std::snprintf(text, sizeof text, "at %d,%d: %06x (box %d,%d-%d,%d)", p.x, p.y, shot.at(p.x, p.y),
                    box->left, box->top, box->right, box->bottom);
      *why = text;
      return false;
    }
  }
  return true;
}

void write_jpeg(const std::string& path, const Picture& picture) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(encode_jpeg(picture, 95, ChromaSubsampling::k444, &bytes));
  tov_test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// A virtual display of its own and the programs started on it, each ended
// by its own process id.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& dir) : dir_(dir) {}
  ~VirtualDisplay() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      ::kill(*it, SIGTERM);
      tov_tools::wait_for_exit(*it);
    }
  }
  bool ready() const { return !x_.display.empty(); }
  // Runs a shell command line on this display, in the background.
  void run(const std::string& command) {
    const pid_t pid = tov_tools::spawn({"sh", "-c", "exec " + command}, dir_, x_.display);
    if (pid > 0) pids_.push_back(pid);
  }
  // The whole screen, as a PNG read back.
  tov_test::Image screenshot() const {
    const std::string path = dir_ + "/shot.png";
    shell("DISPLAY=" + x_.display + " import -window root " + path + " 2>/dev/null");
    return tov_test::read_png(path);
  }
  void keys(const std::string& window_class, const std::string& keys) const {
    shell("DISPLAY=" + x_.display + " sh -c 'w=$(xdotool search --class " + window_class +
          " | head -1); xdotool windowfocus --sync $w; xdotool key --delay 100 " + keys + "' 2>/dev/null");
  }

 private:
  tov_tools::XServer x_;
  std::string dir_;
  std::vector<pid_t> pids_;
};

bool have_graphics_tools(const std::string& terminal, std::string* missing) {
  for (const std::string& tool :
       {std::string("Xvfb"), std::string("xdotool"), std::string("import"), terminal}) {
    if (!have(tool)) {
      *missing = tool + " is not installed";
      return false;
    }
  }
  return true;
}

struct TerminalCase {
  std::string name;            // the terminal program
  std::string window_class;    // for xdotool
  std::string protocol_bytes;  // what its output must hold
  std::string (*command)(const std::string& log, const std::string& program);
};

// xterm as a VT340 draws sixels; it logs what it is sent.
std::string xterm_command(const std::string& log, const std::string& program) {
  return "xterm -ti vt340 -geometry 80x25+0+0 -l -lf " + log + " -e " + program;
}

// kitty draws with OpenGL; software GL does under a virtual display.
std::string kitty_command(const std::string& log, const std::string& program) {
  return "env LIBGL_ALWAYS_SOFTWARE=1 kitty --dump-bytes " + log +
         " -o initial_window_width=800 "
         "-o initial_window_height=500 " +
         program;
}

const TerminalCase kTerminals[] = {
    {"xterm", "xterm", "\x1bP", xterm_command},
    {"kitty", "kitty", "\x1b_G", kitty_command},
};

void shows_pixels_in(const TerminalCase& terminal) {
  std::string missing;
  if (!have_graphics_tools(terminal.name, &missing)) GTEST_SKIP() << missing;
  tov_test::TempDir dir;
  write_jpeg(dir.path + "/QUAD.JPG", quadrants(320, 200));
  const std::string status = dir.path + "/status";
  const std::string log = dir.path + "/terminal.log";
  tov_test::write_file(dir.path + "/run.sh", "env -u DISPLAY \"$1\" \"$2\"; echo $? > \"$3\"\n");
  VirtualDisplay display(dir.path);
  ASSERT_TRUE(display.ready());
  display.run(terminal.command(log, "sh " + dir.path + "/run.sh " + tov_test::test_binary("tovview") + " " +
                                        dir.path + "/QUAD.JPG " + status));
  // Drawn with the protocol, the caption written after it.
  EXPECT_TRUE(poll_until([&] {
    const std::string bytes = tov_test::read_file(log);
    const size_t picture = bytes.find(terminal.protocol_bytes);
    return picture != std::string::npos && bytes.find("press a key", picture) != std::string::npos;
  })) << tov_test::read_file(log).substr(0, 400);
  Box box;
  std::string why;
  EXPECT_TRUE(poll_until([&] { return quadrants_in_place(display.screenshot(), &box, &why); })) << why;
  // The picture covers most of the 80 x 24 cells above the caption.
  EXPECT_GT(box.right - box.left, 300) << why;
  display.keys(terminal.window_class, "space");
  EXPECT_TRUE(poll_until([&] { return tov_test::read_file(status) == "0\n"; }))
      << tov_test::read_file(status);
}

TEST(TovviewTerminal, XtermWithSixelsShowsThePictureAsPixels) {
  shows_pixels_in(kTerminals[0]);
}

TEST(TovviewTerminal, KittyShowsThePictureAsPixels) {
  shows_pixels_in(kTerminals[1]);
}

// Through tov: RETURN on a picture in tov's terminal front end runs tovview on
// the same terminal, which shows it as pixels there.
TEST(TovviewTerminal, ReturnInTovsTerminalFrontEndShowsThePictureAsPixels) {
  std::string missing;
  if (!have_graphics_tools("xterm", &missing)) GTEST_SKIP() << missing;
  tov_test::TempDir root;
  const std::string bin = root.path + "/BIN", pictures = root.path + "/PIC";
  tov_test::write_executable(bin + "/tov", tov_test::read_file(tov_test::tov_binary()));
  tov_test::write_executable(bin + "/tovview", tov_test::read_file(tov_test::test_binary("tovview")));
  ASSERT_EQ(tov_test::run_program({bin + "/tov", "--write-default-settings=beside"}, root.path).exit_status,
            0);
  write_jpeg(pictures + "/QUAD.JPG", quadrants(320, 200));
  const std::string log = root.path + "/terminal.log";
  tov_test::write_file(root.path + "/run.sh",
                       "cd \"$2\" && exec env -u DISPLAY \"$1\" --frontend=terminal\n");
  VirtualDisplay display(root.path);
  ASSERT_TRUE(display.ready());
  display.run(xterm_command(log, "sh " + root.path + "/run.sh " + bin + "/tov " + pictures));
  // tov's page stands: its listing names the picture.
  ASSERT_TRUE(poll_until([&] { return tov_test::read_file(log).find("QUAD") != std::string::npos; }))
      << tov_test::read_file(log).substr(0, 400);
  const size_t page_bytes = tov_test::read_file(log).size();
  // In the listing ".", "..", QUAD.JPG; the bar starts on the first.
  display.keys("xterm", "Down Down Return");
  EXPECT_TRUE(poll_until([&] {
    return tov_test::read_file(log).find("\x1bP", page_bytes) != std::string::npos;
  })) << "no sixels after tov's page";
  Box box;
  std::string why;
  EXPECT_TRUE(poll_until([&] { return quadrants_in_place(display.screenshot(), &box, &why); })) << why;
  EXPECT_GT(box.right - box.left, 300) << why;
}

}  // namespace
}  // namespace viewer
