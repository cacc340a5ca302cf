// The terminal front end as a person meets it: tov in a tmux pane, keys sent
// to the pane, the page read back, and the terminal's settings compared
// before and after every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_run.h"
#include "support/host_tools.h"

namespace {

namespace fs = std::filesystem;
using tov_tools::eventually;
using tov_tools::shell_quoted;
using tov_tools::tool_exists;

// A tmux server of our own with one pane running an interactive shell.
struct TmuxPane : tov_tools::TmuxServer {
  explicit TmuxPane(int columns = 100, int rows = 30)
      : tov_tools::TmuxServer("env PS1=READY\\$\\  bash --norc --noprofile -i", columns, rows) {
    eventually([&] { return screen().find("READY$") != std::string::npos; });
  }
  void type_line(const std::string& line) const {
    type(line);
    keys("Enter");
  }
};

// tov copied beside a settings file of its own, and a drive with a few images.
struct Installation {
  tov_test::TempDir top;  // an 8.3 name: the settings' DOS paths need no alias
  std::string program, disk, marks;

  Installation() {
    program = top.path + "/prog/tov";
    disk = top.path + "/disk";
    marks = top.path + "/marks";
    tov_test::make_dirs(top.path + "/prog");
    tov_test::make_dirs(disk + "/SUB");
    tov_test::make_dirs(marks);
    fs::copy_file(tov_test::tov_binary(), program);
    // The default settings name a viewer beside the program; any program will do here.
    tov_test::write_executable(top.path + "/prog/tovview", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(std::system((program + " --write-default-settings=beside >/dev/null").c_str()), 0);
    for (const char* name : {"ALPHA.JPG", "BETA.JPG", "GAMMA.JPG", "MOON.MAG"})
      tov_test::write_file(disk + "/" + name, "x");
  }

  // The shell line that runs a script which records the terminal's settings,
  // runs tov, and records its status and the settings again. The script
  // outlives a Ctrl-C that reaches the whole job, as an interactive shell does.
  std::string run_line(const std::string& drive_option = "") const {
    const std::string script = marks + "/run.sh";
    tov_test::write_file(script, "trap : INT\ncd " + shell_quoted(disk) + "\nstty -g > " + marks +
                                     "/before\nsh -c 'echo $$ > " + marks + "/pid; exec " + program +
                                     " --frontend=terminal " +
                                     (drive_option.empty() ? "--drive A=" + disk : drive_option) +
                                     "'\necho $? > " + marks + "/status\nstty -g > " + marks + "/after\n");
    return "sh " + script;
  }
  std::string mark(const std::string& name) const {
    std::string s = tov_test::read_file(marks + "/" + name);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  bool ended() const {
    return eventually([&] { return !mark("after").empty(); });
  }
  pid_t pid() const {
    eventually([&] { return !mark("pid").empty(); });
    return static_cast<pid_t>(std::atoi(mark("pid").c_str()));
  }
};

class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_exists("tmux")) GTEST_SKIP() << "tmux is not installed";
    if (!tov_test::file_exists(tov_test::tov_binary())) GTEST_SKIP() << "tov is not built";
  }
};

// The colours 16..255 of a 256-colour terminal: a 6 x 6 x 6 cube, then 24 greys.
std::string indexed_rgb(int index) {
  int r, g, b;
  if (index >= 232) {
    r = g = b = 8 + 10 * (index - 232);
  } else {
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    const int cube = index - 16;
    r = levels[cube / 36];
    g = levels[cube / 6 % 6];
    b = levels[cube % 6];
  }
  return std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b);
}

// The line of a coloured capture that shows `name`, and the background colour
// ("R;G;B", 24-bit or indexed) in force where the name begins ("0;0;0" when
// none was set).
std::string background_at(const std::string& coloured, const std::string& name) {
  std::size_t line_start = 0;
  while (line_start < coloured.size()) {
    std::size_t line_end = coloured.find('\n', line_start);
    if (line_end == std::string::npos) line_end = coloured.size();
    const std::string line = coloured.substr(line_start, line_end - line_start);
    const std::size_t at = line.find(name);
    if (at != std::string::npos) {
      std::string background = "0;0;0";
      for (std::size_t p = 0; (p = line.find("\x1b[", p)) != std::string::npos && p < at;) {
        const std::size_t end = line.find('m', p);
        if (end == std::string::npos) break;
        std::vector<int> n;
        std::size_t q = p + 2;
        while (q < end) {
          const std::size_t semicolon = std::min(line.find(';', q), end);
          n.push_back(std::atoi(line.substr(q, semicolon - q).c_str()));
          q = semicolon + 1;
        }
        for (std::size_t k = 0; k < n.size(); ++k) {
          if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
            if (n[k] == 48)
              background =
                  std::to_string(n[k + 2]) + ";" + std::to_string(n[k + 3]) + ";" + std::to_string(n[k + 4]);
            k += 4;
          } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
            if (n[k] == 48) background = indexed_rgb(n[k + 2]);
            k += 2;
          } else if (n[k] == 0 || n[k] == 49) {
            background = "0;0;0";
          }
        }
        p = end;
      }
      return background;
    }
    line_start = line_end + 1;
  }
  return "";
}

// The terminal's own word on its colours decides: 256 colours in a pane that
// claims no more, 24-bit ones where COLORTERM says so.
TEST_F(TerminalSessionTest, SendsTwoHundredFiftySixColoursUnlessTheTerminalHasMore) {
  struct Case {
    const char* environment;
    const char* blue_box;
    const char* other_depth;
  };
  const Case cases[] = {
      {"env -u COLORTERM TERM=screen", "48;5;21m", "8;2;"},
      {"env COLORTERM=truecolor TERM=screen", "48;2;0;0;255m", "8;5;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    TmuxPane pane;
    Installation install;
    pane.type_line(std::string(c.environment) + " " + install.run_line());
    ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
    // The bar under SUB is blue (colour 1) in either depth.
    EXPECT_EQ(background_at(pane.screen_with_colours(), "SUB"), "0;0;255");
    const std::string coloured = pane.screen_with_colours();
    EXPECT_NE(coloured.find(c.blue_box), std::string::npos) << coloured;
    EXPECT_EQ(coloured.find(c.other_depth), std::string::npos) << coloured;
    pane.keys("Escape");
    ASSERT_TRUE(install.ended()) << pane.screen();
  }
}

// The name on the bar: the one whose background is not black.
std::string name_on_bar(const std::string& coloured, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (background_at(coloured, name) != "0;0;0") return name;
  }
  return "";
}

// A terminal that sends no key releases (tmux) sends a key's bytes once per
// tap: every tap is a stroke, however fast or slow the taps come.
TEST_F(TerminalSessionTest, EveryTapMovesTheBarOnceAtStepSpeed) {
  TmuxPane pane;
  Installation install;
  const std::vector<std::string> names = {"SUB",      "ALPHA.JPG", "BETA.JPG", "GAMMA.JPG",
                                          "MOON.MAG", "PIC1.JPG",  "PIC2.JPG", "PIC3.JPG",
                                          "PIC4.JPG", "PIC5.JPG",  "PIC6.JPG"};
  for (std::size_t i = 5; i < names.size(); ++i) tov_test::write_file(install.disk + "/" + names[i], "x");
  pane.type_line(install.run_line());
  ASSERT_TRUE(pane.shows("PIC6.JPG")) << pane.screen();
  // The list in the order shown, one name a row from the top.
  std::vector<std::string> order;
  const std::string page = pane.screen();
  for (std::size_t at = 0; at < page.size() && order.size() < names.size();) {
    const std::size_t end = page.find('\n', at);
    const std::string row = page.substr(at, end - at);
    for (const std::string& name : names) {
      if (row.compare(0, name.size() + 1, " " + name) == 0) order.push_back(name);
    }
    at = end == std::string::npos ? page.size() : end + 1;
  }
  ASSERT_EQ(order.size(), names.size()) << page;
  ASSERT_EQ(name_on_bar(pane.screen_with_colours(), names), order[0]);
  // Eight taps, one every 0.3 s: the rhythm is the point of the test, so the
  // keys are sent on a clock; what they did is then waited for.
  const auto start = std::chrono::steady_clock::now();
  for (int tap = 0; tap < 8; ++tap) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(300 * tap));
    pane.keys("Down");
  }
  EXPECT_TRUE(eventually([&] { return name_on_bar(pane.screen_with_colours(), names) == order[8]; }))
      << "on " << name_on_bar(pane.screen_with_colours(), names) << "\n"
      << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
}

TEST_F(TerminalSessionTest, ShowsThePageAndMovesTheBarWithTheCursorKeys) {
  TmuxPane pane;
  Installation install;
  pane.type_line(install.run_line());
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  const std::string page = pane.screen();
  for (const char* text : {"SUB", "ALPHA.JPG", "BETA.JPG", "MOON.MAG", "Cont", "Jcfg", "Info"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  }
  // The names stand in four columns from the top row; the key boxes are drawn
  // in half blocks.
  EXPECT_EQ(page.find("SUB"), 1u) << page;
  EXPECT_NE(page.find("\u2580"), std::string::npos) << page;
  // The bar starts on SUB and comes down to ALPHA.JPG.
  const std::string black = "0;0;0";
  EXPECT_NE(background_at(pane.screen_with_colours(), "SUB"), black);
  EXPECT_EQ(background_at(pane.screen_with_colours(), "ALPHA.JPG"), black);
  pane.keys("Down");
  EXPECT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), "ALPHA.JPG") != black; }))
      << pane.screen_with_colours();
  EXPECT_EQ(background_at(pane.screen_with_colours(), "SUB"), black);
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
  // Back on the ordinary screen, the page is gone.
  EXPECT_EQ(pane.screen().find("GAMMA.JPG"), std::string::npos) << pane.screen();
}

struct WayOut {
  const char* name;
  std::function<void(const TmuxPane&, pid_t)> act;
  const char* status;
};

TEST_F(TerminalSessionTest, EveryWayOutGivesTheTerminalBack) {
  const WayOut ways[] = {
      {"ESC", [](const TmuxPane& p, pid_t) { p.keys("Escape"); }, "1"},
      {"Ctrl-C", [](const TmuxPane& p, pid_t) { p.keys("C-c"); }, "1"},
      {"SIGTERM", [](const TmuxPane&, pid_t pid) { kill(pid, SIGTERM); }, "143"},
      {"SIGHUP", [](const TmuxPane&, pid_t pid) { kill(pid, SIGHUP); }, "129"},
      {"SIGINT", [](const TmuxPane&, pid_t pid) { kill(pid, SIGINT); }, "130"},
      {"crash (SIGSEGV)", [](const TmuxPane&, pid_t pid) { kill(pid, SIGSEGV); }, "139"},
      {"abort (SIGABRT)", [](const TmuxPane&, pid_t pid) { kill(pid, SIGABRT); }, "134"},
  };
  TmuxPane pane;
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    Installation install;
    pane.type_line("clear");
    pane.type_line(install.run_line());
    ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
    way.act(pane, install.pid());
    ASSERT_TRUE(install.ended()) << pane.screen();
    EXPECT_EQ(install.mark("status"), way.status);
    EXPECT_FALSE(install.mark("before").empty());
    EXPECT_EQ(install.mark("after"), install.mark("before"));
  }
}

TEST_F(TerminalSessionTest, SuspendsAndComesBackWhole) {
  TmuxPane pane;
  Installation install;
  pane.type_line(install.run_line());
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  pane.keys("C-z");
  // Stopped, with the shell's prompt and the terminal as it was.
  ASSERT_TRUE(pane.shows("Stopped")) << pane.screen();
  pane.type_line("stty -g > " + install.marks + "/stopped");
  ASSERT_TRUE(eventually([&] { return !install.mark("stopped").empty(); })) << pane.screen();
  EXPECT_EQ(install.mark("stopped"), install.mark("before"));
  pane.type_line("fg");
  // The page comes back whole and drawn anew: the first names, the key bar
  // at the bottom (the last to be drawn), and nothing of the shell's.
  EXPECT_TRUE(eventually([&] {
    const std::string page = pane.screen();
    return page.find("GAMMA.JPG") != std::string::npos && page.find("ALPHA.JPG") != std::string::npos &&
           page.find("Cont") != std::string::npos && page.find("Stopped") == std::string::npos;
  })) << pane.screen();
  // The keys work again after the return.
  pane.keys("Down");
  EXPECT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), "ALPHA.JPG") != "0;0;0"; }));
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
}

TEST_F(TerminalSessionTest, ATerminalSmallerThanThePageSaysSoAndShowsThePageOnceLargeEnough) {
  struct Size {
    int columns, rows;
  };
  const Size sizes[] = {{100, 20}, {60, 30}, {79, 25}, {80, 24}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    TmuxPane pane(size.columns, size.rows);
    Installation install;
    pane.type_line(install.run_line());
    const std::string says =
        "This terminal has " + std::to_string(size.columns) + " x " + std::to_string(size.rows);
    ASSERT_TRUE(pane.shows(says)) << pane.screen();
    EXPECT_NE(pane.screen().find("80 x 25"), std::string::npos) << pane.screen();
    EXPECT_EQ(pane.screen().find("ALPHA.JPG"), std::string::npos) << pane.screen();
    // Made larger: the whole page, down to the function-key row.
    std::system((pane.tmux() + "resize-window -t main -x 80 -y 25").c_str());
    EXPECT_TRUE(eventually([&] {
      const std::string page = pane.screen();
      return page.find("ALPHA.JPG") != std::string::npos && page.find("Cont") != std::string::npos &&
             page.find("This terminal") == std::string::npos;
    })) << pane.screen();
    pane.keys("Escape");
    ASSERT_TRUE(install.ended()) << pane.screen();
    EXPECT_EQ(install.mark("after"), install.mark("before"));
  }
}

TEST_F(TerminalSessionTest, AStartUpErrorStandsOnTheOrdinaryScreen) {
  TmuxPane pane;
  Installation install;
  fs::remove(install.top.path + "/prog/TOV.CFG");
  pane.type_line(install.run_line());
  // The message waits for a key; it stays once the program has ended.
  ASSERT_TRUE(pane.shows("TOV.CFG")) << pane.screen();
  pane.keys("x");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
  // The shell prints its prompt only after the script has ended.
  EXPECT_TRUE(eventually([&] {
    const std::string screen = pane.screen();
    return screen.find("READY$") != screen.rfind("READY$");
  })) << "the prompt came back\n"
      << pane.screen();
  const std::string screen = pane.screen();
  EXPECT_NE(screen.find("TOV.CFG"), std::string::npos) << screen;
}

TEST_F(TerminalSessionTest, ALoaderGetsTheTerminalAsItWasAndThePageComesBack) {
  TmuxPane pane;
  Installation install;
  // The default settings name prog/tovview as every type's loader, by its
  // path on the default drive A: = /.
  tov_test::write_executable(install.top.path + "/prog/tovview",
                             "#!/bin/sh\necho LOADER SAYS HI\nstty -g > " + install.marks +
                                 "/child\nread answer\n" + "echo \"$answer\" > " + install.marks +
                                 "/answer\n");
  pane.type_line(install.run_line("--drive A=/"));
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  // A subdirectory lists . and .. first, then SUB, then ALPHA.JPG.
  for (const char* name : {"..", "SUB", "ALPHA.JPG"}) {
    pane.keys("Down");
    ASSERT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), name) != "0;0;0"; }))
        << name;
  }
  pane.keys("Enter");
  ASSERT_TRUE(pane.shows("LOADER SAYS HI")) << pane.screen();
  ASSERT_TRUE(eventually([&] { return !install.mark("child").empty(); }));
  EXPECT_EQ(install.mark("child"), install.mark("before"));
  // The loader reads a line the ordinary way, with the terminal's own echo.
  pane.type_line("yes");
  ASSERT_TRUE(eventually([&] { return install.mark("answer") == "yes"; })) << pane.screen();
  EXPECT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  EXPECT_EQ(pane.screen().find("LOADER SAYS HI"), std::string::npos) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
}

// The prompt under a loader's screen or a report that waits for a key.
const std::string kPressAnyKey = "何かｷｰを押して下さい";

TEST_F(TerminalSessionTest, CtrlCDuringALoaderEndsTheLoaderOnly) {
  TmuxPane pane;
  Installation install;
  tov_test::write_executable(install.top.path + "/prog/tovview",
                             "#!/bin/sh\necho LOADER WAITS\nsleep 60\necho LOADER WOKE\n");
  pane.type_line(install.run_line("--drive A=/"));
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  for (const char* name : {"..", "SUB", "ALPHA.JPG"}) {
    pane.keys("Down");
    ASSERT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), name) != "0;0;0"; }))
        << name;
  }
  pane.keys("Enter");
  ASSERT_TRUE(pane.shows("LOADER WAITS")) << pane.screen();
  pane.keys("C-c");
  // The loader is gone and the browser goes on, on its own screen again (it
  // may first report the failed launch and wait for a key).
  ASSERT_TRUE(eventually([&] {
    const std::string page = pane.screen();
    return page.find("LOADER WAITS") == std::string::npos &&
           (page.find(kPressAnyKey) != std::string::npos || page.find("GAMMA.JPG") != std::string::npos);
  })) << pane.screen();
  EXPECT_TRUE(install.mark("status").empty()) << "tov ended with the loader";
  EXPECT_EQ(pane.screen().find("LOADER WOKE"), std::string::npos);
  if (pane.screen().find(kPressAnyKey) != std::string::npos) {
    pane.keys("x");
    ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  }
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
}

// One of the pane's own modes, as tmux reports it ("#{alternate_on}").
std::string pane_flag(const TmuxPane& pane, const std::string& name) {
  std::string value = tov_tools::output_of(pane.tmux() + "display -p -t main '#{" + name + "}'");
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// Whether the pane's terminal hands over keys one by one, as the program sets
// it, rather than line by line as a shell or a loader has it.
bool pane_reads_single_keys(const TmuxPane& pane) {
  const std::string settings =
      tov_tools::output_of("stty -a -F " + shell_quoted(pane_flag(pane, "pane_tty")));
  return settings.find("-icanon") != std::string::npos;
}

// jPop (P) shows the JPG loader's usage text: after the loader, its screen
// stays on the ordinary screen as it left it, the prompt below it, until the
// key; then the page comes back on the program's own screen, drawn anew.
TEST_F(TerminalSessionTest, TheLoadersScreenStaysUntilTheKeyWithThePromptBelowIt) {
  TmuxPane pane;
  Installation install;
  tov_test::write_executable(install.top.path + "/prog/tovview",
                             "#!/bin/sh\nprintf 'USAGE: VIEW [-s] FILE\\n\\t-s\\tslide show\\n'\nexit 2\n");
  pane.type_line(install.run_line("--drive A=/"));
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  pane.keys("p");
  ASSERT_TRUE(pane.shows(kPressAnyKey)) << pane.screen();
  const std::string waiting = pane.screen();
  EXPECT_EQ(pane_flag(pane, "alternate_on"), "0");
  const std::size_t usage = waiting.find("USAGE: VIEW [-s] FILE");
  ASSERT_NE(usage, std::string::npos) << waiting;
  EXPECT_NE(waiting.find("        -s      slide show"), std::string::npos) << waiting;
  const std::size_t prompt = waiting.find(kPressAnyKey);
  EXPECT_GT(prompt, waiting.find("slide show")) << waiting;
  EXPECT_EQ(waiting.find("GAMMA.JPG"), std::string::npos) << waiting;
  pane.keys("x");
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  EXPECT_EQ(pane_flag(pane, "alternate_on"), "1");
  EXPECT_EQ(pane.screen().find("USAGE"), std::string::npos) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
}

// A loader that leaves mouse reports, the application cursor keys and
// keypad, a hidden cursor and a scroll region on: they are set back before
// the next key is read, and a mouse report that comes anyway is no key.
TEST_F(TerminalSessionTest, ModesALoaderLeftOnAreSetBackAndAMouseReportIsNoKey) {
  TmuxPane pane;
  Installation install;
  tov_test::write_executable(
      install.top.path + "/prog/tovview",
      "#!/bin/sh\necho run >> " + install.marks +
          "/runs\nprintf 'MODES LEFT ON\\n\\033[?1000h\\033[?1006h\\033[?1h\\033=\\033[?25l"
          "\\033[4h\\033[5;10r'\nexit 0\n");
  pane.type_line(install.run_line("--drive A=/"));
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  pane.keys("p");
  ASSERT_TRUE(pane.shows("MODES LEFT ON")) << pane.screen();
  // The loader's usage display waits for a key (no prompt after a clean end).
  const struct {
    const char* flag;
    const char* value;
  } modes[] = {{"mouse_standard_flag", "0"}, {"mouse_sgr_flag", "0"},      {"keypad_cursor_flag", "0"},
               {"keypad_flag", "0"},         {"scroll_region_upper", "0"}, {"scroll_region_lower", "29"},
               {"insert_flag", "0"}};
  for (const auto& mode : modes) {
    EXPECT_TRUE(eventually([&] { return pane_flag(pane, mode.flag) == mode.value; }))
        << mode.flag << " is " << pane_flag(pane, mode.flag);
  }
  // A click, as an X10 and as an SGR report: neither ends the wait.
  pane.keys("-H 1b 5b 4d 20 21 21");
  pane.keys("-H 1b 5b 3c 30 3b 31 3b 31 4d");
  pane.keys("Down");
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  EXPECT_NE(pane_flag(pane, "cursor_flag"), "");
  // On the page, with the bar on ALPHA.JPG, a click opens nothing either.
  for (const char* name : {"..", "SUB", "ALPHA.JPG"}) {
    pane.keys("Down");
    ASSERT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), name) != "0;0;0"; }))
        << name;
  }
  pane.keys("-H 1b 5b 4d 20 21 21");
  pane.keys("Down");
  ASSERT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), "BETA.JPG") != "0;0;0"; }))
      << pane.screen();
  EXPECT_EQ(install.mark("runs"), "run") << "the mouse report opened an entry";
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
}

// SIGTERM or SIGHUP while a loader runs: the loader (with what it started)
// is ended first, then the program by the same signal, the terminal given
// back as it was.
TEST_F(TerminalSessionTest, EndingTheProgramWhileALoaderRunsEndsTheLoaderFirst) {
  const struct {
    const char* name;
    int signal_number;
    const char* status;
  } ways[] = {{"SIGTERM", SIGTERM, "143"}, {"SIGHUP", SIGHUP, "129"}};
  TmuxPane pane;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Installation install;
    tov_test::write_executable(
        install.top.path + "/prog/tovview",
        "#!/bin/sh\nsleep 60 &\necho $$ $! > " + install.marks + "/loader\necho LOADER WAITS\nwait\n");
    pane.type_line("clear");
    pane.type_line(install.run_line("--drive A=/"));
    ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
    for (const char* name : {"..", "SUB", "ALPHA.JPG"}) {
      pane.keys("Down");
      ASSERT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), name) != "0;0;0"; }))
          << name;
    }
    pane.keys("Enter");
    ASSERT_TRUE(pane.shows("LOADER WAITS")) << pane.screen();
    ASSERT_TRUE(eventually([&] { return !install.mark("loader").empty(); }));
    kill(install.pid(), way.signal_number);
    ASSERT_TRUE(install.ended()) << pane.screen();
    EXPECT_EQ(install.mark("status"), way.status);
    EXPECT_EQ(install.mark("after"), install.mark("before"));
    int loader = 0, background = 0;
    ASSERT_EQ(std::sscanf(install.mark("loader").c_str(), "%d %d", &loader, &background), 2);
    for (int pid : {loader, background}) {
      EXPECT_TRUE(eventually([&] {
        const std::string stat = tov_test::read_file("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
      })) << pid
          << " is still running";
      kill(pid, SIGKILL);
    }
  }
}

// Ctrl-Z while a loader runs stops the loader and the program, as a job
// stops; `fg` brings both back, the loader still holding the terminal.
TEST_F(TerminalSessionTest, CtrlZDuringALoaderStopsTheWholeJobAndFgResumesTheLoader) {
  TmuxPane pane;
  Installation install;
  tov_test::write_executable(
      install.top.path + "/prog/tovview",
      "#!/bin/sh\necho LOADER ASKS\nread answer\necho \"$answer\" > " + install.marks + "/answer\n");
  pane.type_line(install.run_line("--drive A=/"));
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  for (const char* name : {"..", "SUB", "ALPHA.JPG"}) {
    pane.keys("Down");
    ASSERT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), name) != "0;0;0"; }))
        << name;
  }
  pane.keys("Enter");
  ASSERT_TRUE(pane.shows("LOADER ASKS")) << pane.screen();
  pane.keys("C-z");
  ASSERT_TRUE(pane.shows("Stopped")) << pane.screen();
  EXPECT_TRUE(install.mark("status").empty());
  pane.type_line("fg");
  pane.type_line("yes");
  ASSERT_TRUE(eventually([&] { return install.mark("answer") == "yes"; })) << pane.screen();
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
}

// The stop switch's wait: RETURN on a JPG whose loader ends cleanly, with the
// switch on. The loader's screen stays, without a prompt, until the key.
TEST_F(TerminalSessionTest, TheStopSwitchWaitKeepsTheLoadersScreen) {
  TmuxPane pane;
  Installation install;
  const std::string settings = install.top.path + "/prog/TOV.CFG";
  std::string text = tov_test::read_file(settings);
  const std::size_t jpg = text.find("\r\n@J ");
  ASSERT_NE(jpg, std::string::npos);
  const std::size_t off = text.find("OFF\r\n", jpg);
  ASSERT_NE(off, std::string::npos);
  text.replace(off, 3, "ON");
  tov_test::write_file(settings, text);
  tov_test::write_executable(install.top.path + "/prog/tovview", "#!/bin/sh\necho \"SHOWING $1\"\nexit 0\n");
  pane.type_line(install.run_line("--drive A=/"));
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  for (const char* name : {"..", "SUB", "ALPHA.JPG"}) {
    pane.keys("Down");
    ASSERT_TRUE(eventually([&] { return background_at(pane.screen_with_colours(), name) != "0;0;0"; }))
        << name;
  }
  pane.keys("Enter");
  ASSERT_TRUE(pane.shows("SHOWING /")) << pane.screen();
  // The key is for the wait: it must come once the program holds the terminal
  // again, not while the loader is still ending.
  ASSERT_TRUE(eventually([&] { return pane_reads_single_keys(pane); })) << pane.screen();
  EXPECT_EQ(pane_flag(pane, "alternate_on"), "0");
  EXPECT_EQ(pane.screen().find("GAMMA.JPG"), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find(kPressAnyKey), std::string::npos) << pane.screen();
  pane.keys("x");
  ASSERT_TRUE(pane.shows("GAMMA.JPG")) << pane.screen();
  EXPECT_EQ(pane_flag(pane, "alternate_on"), "1");
  pane.keys("Escape");
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
}

// A file-size limit reached while the settings file is written, in the
// terminal: the write fails and says so, the program goes on, the terminal
// comes back whole at the end and the old file is kept.
TEST_F(TerminalSessionTest, AFileSizeLimitFailsTheSettingsWriteAndLeavesTheTerminalWhole) {
  TmuxPane pane;
  Installation install;
  const std::string settings = install.top.path + "/prog/TOV.CFG";
  const std::string old_text = tov_test::read_file(settings);
  ASSERT_GT(old_text.size(), 1024u);
  tov_test::write_file(install.disk + "/PIC/SUN.JPG", "x");
  tov_test::write_executable(install.disk + "/PIC/jv", "#!/bin/sh\nexit 0\n");
  // Every file the program writes may hold 1024 bytes at most.
  const std::string script = install.marks + "/limited.sh";
  tov_test::write_file(script, "cd " + shell_quoted(install.disk + "/PIC") + "\nstty -g > " + install.marks +
                                   "/before\n(ulimit -f 2 && exec " + install.program +
                                   " --frontend=terminal --drive A=" + install.disk + ")\necho $? > " +
                                   install.marks + "/status\nstty -g > " + install.marks + "/after\n");
  pane.type_line("sh " + script);
  ASSERT_TRUE(pane.shows("SUN.JPG")) << pane.screen();
  // Register the JPG loader: pattern 1, the program JV, the stop switch on.
  for (const char* key : {"j", "Enter", "Down", "Down", "Enter"}) pane.keys(key);
  // The stop switch's question drops what was typed before it.
  ASSERT_TRUE(pane.shows("一時停止させますか")) << pane.screen();
  pane.keys("Y");
  EXPECT_TRUE(pane.shows("TOV.CFG に書き込めませんでした")) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.shows("SUN.JPG")) << pane.screen();
  for (int i = 0; i < 3 && install.mark("after").empty(); ++i) {
    pane.keys("Escape");
    eventually([&] { return !install.mark("after").empty(); }, 2000);
  }
  ASSERT_TRUE(install.ended()) << pane.screen();
  EXPECT_EQ(install.mark("status"), "1");
  EXPECT_EQ(install.mark("after"), install.mark("before"));
  EXPECT_EQ(tov_test::read_file(settings), old_text);
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(install.top.path + "/prog")) {
    const std::string name = entry.path().filename().string();
    if (name != "TOV.CFG" && name != ".TOV.CFG.tov-lock" && name != "tov" && name != "tovview")
      beside.push_back(name);
  }
  EXPECT_TRUE(beside.empty()) << beside.front();
}

// Started with standard error closed (tov 2>&-), tov gives a loader /dev/null
// there, as it holds it itself, never one of its own files that took the
// free number; and the loader gets no other descriptor of tov's.
TEST(TerminalStreams, ALoaderOfATovStartedWithStandardErrorClosedGetsTheStreamsOnly) {
  if (!tov_test::file_exists(tov_test::tov_binary())) GTEST_SKIP() << "tov is not built";
  Installation install;
  const std::string folder = install.top.path + "/one", listing = install.marks + "/fds";
  tov_test::write_file(folder + "/ONE.JPG", "x");
  tov_test::write_executable(
      install.top.path + "/prog/tovview",
      "#!/bin/sh\nexec " + tov_test::test_binary("descriptor_list") + " " + listing + "\n");
  // The drive's root lists no "." and "..": the bar starts on ONE.JPG.
  tov_tools::PtyRun run(tov_tools::pty_options({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&-", install.program,
                                                "--frontend=terminal", "--drive", "A=" + folder},
                                               folder));
  ASSERT_NE(run.wait_for("ONE.JPG"), std::string::npos) << run.output;
  run.send("\r");
  ASSERT_TRUE(eventually([&] { return !tov_test::read_file(listing).empty(); })) << run.output;
  const std::string fds = tov_test::read_file(listing);
  const std::string terminal = fds.substr(2, fds.find('\n') - 2);
  EXPECT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << fds;
  EXPECT_EQ(fds, "0 " + terminal + "\n1 " + terminal + "\n2 /dev/null\n");
  ASSERT_NE(run.wait_for("ONE.JPG", run.output.size()), std::string::npos);
  run.send("\x1b");
  EXPECT_EQ(run.wait_for_end(), 1);
}

// Started with hang-ups ignored (nohup), tov on a terminal that goes away is
// told so by its reads and ends; the SIGCONT a hang-up also sends must not
// make it wait for a terminal that is gone.
TEST(TerminalStreams, ATerminalThatHangsUpEndsATovThatIgnoresTheHangUp) {
  if (!tov_test::file_exists(tov_test::tov_binary())) GTEST_SKIP() << "tov is not built";
  Installation install;
  tov_tools::PtyRun run(
      tov_tools::pty_options({"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", install.program,
                              "--frontend=terminal", "--drive", "A=" + install.disk},
                             install.disk));
  ASSERT_NE(run.wait_for("ALPHA.JPG"), std::string::npos) << run.output;
  close(run.master);
  run.master = -1;
  int status = -1;
  const bool ended = eventually([&] { return waitpid(run.pid, &status, WNOHANG) == run.pid; }, 20000);
  ASSERT_TRUE(ended) << "tov went on without its terminal";
  run.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
