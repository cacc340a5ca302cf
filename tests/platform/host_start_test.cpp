// tov as a program of the host: its options, the front end it falls back to,
// where its settings file lies, how it reaches the bundled viewer whatever the
// drives, and the line it leaves on standard error when it cannot start.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/headless_run.h"
#include "support/host_tools.h"

namespace {

using tov_test::RunResult;
using Env = std::vector<std::pair<std::string, std::string>>;

const std::string kLaunchFailed = "実行出来ません";

// A display number that no X server answers.
std::string stale_display() {
  for (int n = 317;; ++n) {
    if (!tov_test::file_exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
  }
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// tov copied into PROG/ (no settings file beside it) beside a stand-in viewer
// that notes the files it is given, a folder of pictures, and a configuration
// folder of its own for the user's settings file.
struct Copy {
  tov_test::TempDir top;
  std::string prog, pics, config;

  explicit Copy(const std::string& prog_folder = "PROG") {
    prog = top.path + "/" + prog_folder;
    pics = top.path + "/PICS";
    config = top.path + "/config";
    tov_test::write_executable(prog + "/tov", tov_test::read_file(tov_test::tov_binary()));
    write_viewer(prog, "viewed");
    tov_test::write_file(pics + "/SUN.JPG", "x");
    tov_test::write_file(pics + "/MOON.MAG", "x");
  }
  void write_viewer(const std::string& folder, const std::string& mark) const {
    tov_test::write_executable(folder + "/tovview",
                               "#!/bin/sh\necho \"$@\" >> " + top.path + "/" + mark + "\n");
  }
  std::string program() const { return prog + "/tov"; }
  std::string user_file() const { return config + "/tov/TOV.CFG"; }
  std::string beside_file() const { return prog + "/TOV.CFG"; }
  std::string viewed() const { return tov_test::read_file(top.path + "/viewed"); }
  Env env() const {
    return {{"XDG_CONFIG_HOME", config}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
  }
  RunResult command(const std::vector<std::string>& args, Env extra = {}) const {
    std::vector<std::string> argv = {program()};
    argv.insert(argv.end(), args.begin(), args.end());
    Env all = env();
    all.insert(all.end(), extra.begin(), extra.end());
    // Each of these ends at once; the guard only keeps a hang from holding the suite.
    return tov_test::run_program(argv, pics, all, 60);
  }
  RunResult browse(const std::vector<std::string>& keys,
                   std::vector<std::pair<char, std::string>> drives = {}, const std::string& cwd = "") const {
    tov_test::HeadlessRun run;
    run.binary = program();
    run.drives = std::move(drives);
    run.cwd = cwd.empty() ? pics : cwd;
    run.keys = keys;
    run.env = env();
    run.kill_after_seconds = 60;
    return tov_test::run_headless(run);
  }
};

int snapshot_with(const RunResult& result, const std::string& text) {
  for (int n = 1; n <= result.snapshot_count; ++n) {
    if (tov_test::snapshot(result, n).contains(text)) return n;
  }
  return 0;
}

// ---- Conventions ---------------------------------------------------------------

TEST(HostConventions, HelpAndVersionAnswerOnStandardOutput) {
  Copy copy;
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const RunResult help = copy.command({option});
    EXPECT_EQ(help.exit_status, 0) << help.stderr_text;
    EXPECT_EQ(help.stderr_text, "");
    for (const char* part :
         {"--frontend", "--drive", "--label", "--keys", "--snapshots", "--write-default-settings",
          "--version", "Keys:", "RETURN", "ESC", "[FOLDER]", "F11"}) {
      EXPECT_TRUE(holds(help.stdout_text, part)) << part << "\n" << help.stdout_text;
    }
    EXPECT_TRUE(holds(help.stdout_text, "Settings file: " + copy.user_file())) << help.stdout_text;
  }
  const RunResult version = copy.command({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.stdout_text.rfind("tov ", 0), 0u) << version.stdout_text;
  // Asking is not starting: no settings file was made.
  EXPECT_FALSE(tov_test::file_exists(copy.user_file()));
}

TEST(HostConventions, UnknownArgumentsAreRefusedWithStatus2) {
  Copy copy;
  tov_test::write_file(copy.top.path + "/keys", "ESC\n");
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"extra_arg"}, "extra_arg"},
      {{"-x", "SUN.JPG"}, "-x"},
      {{"-x"}, "-x"},
      {{"-hx"}, "-hx"},
      {{"--frontend=headless", "--keys", copy.top.path + "/keys", "--snapshots", copy.top.path, "SUN.JPG"},
       "SUN.JPG"},
      {{"--help=me"}, "--help"},
      {{"--write-default-settings=there"}, "--write-default-settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    const RunResult r = copy.command(c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(holds(r.stderr_text, c.named)) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "");
  }
  EXPECT_FALSE(tov_test::file_exists(copy.user_file()));
  EXPECT_FALSE(tov_test::file_exists(copy.top.path + "/0001.txt"));
}

// ---- The folder operand ------------------------------------------------------------

// `tov DIR` starts in DIR as `cd DIR && tov` would; the key script named
// relative to where tov was started is still found there.
TEST(HostStartFolder, AFolderOperandIsWhereTheProgramStarts) {
  Copy copy;
  tov_test::write_file(copy.top.path + "/keys", "ESC\n");
  tov_test::write_file(copy.top.path + "/ELSE/OTHER.JPG", "x");
  tov_test::TempDir snapshots;
  const RunResult r =
      tov_test::run_program({copy.program(), "--frontend=headless", "--keys", "keys", "--snapshots",
                             snapshots.path, "--drive", "A=" + copy.top.path, "PICS"},
                            copy.top.path, copy.env(), 60);
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  const tov_test::Snapshot first = tov_test::read_snapshot(snapshots.path + "/0001.txt");
  ASSERT_TRUE(first.loaded) << first.error;
  EXPECT_TRUE(first.contains("SUN.JPG")) << first.header;
  EXPECT_TRUE(first.contains("MOON.MAG"));
  EXPECT_FALSE(first.contains("OTHER.JPG"));
  EXPECT_TRUE(first.contains("A:\\PICS")) << "the path shown is the start folder's";
}

TEST(HostStartFolder, AFolderOperandInATerminal) {
  Copy copy;
  tov_test::write_file(copy.top.path + "/ELSE/OTHER.JPG", "x");
  tov_tools::PtyOptions options =
      tov_tools::pty_options({copy.program(), "--frontend=terminal", copy.pics}, copy.top.path + "/ELSE");
  options.env = copy.env();
  tov_tools::PtyRun run(options);
  ASSERT_NE(run.wait_for("MOON.MAG"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("OTHER.JPG"), std::string::npos);
  run.send("\x1b");
  EXPECT_EQ(run.wait_for_end(), 1) << run.output;
}

TEST(HostStartFolder, AFileASecondOperandOrNoSuchFolderIsRefusedWithStatus2) {
  Copy copy;
  tov_test::write_file(copy.top.path + "/keys", "ESC\n");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"SUN.JPG"}, "\"SUN.JPG\" is not a folder"},
      {{copy.pics + "/SUN.JPG"}, "is not a folder"},
      {{".", copy.top.path}, "one folder at most"},
      {{"NOWHERE"}, "cannot open the folder \"NOWHERE\""},
      {{"--frontend=headless", "--keys", copy.top.path + "/keys", "--snapshots", copy.top.path, "MOON.MAG"},
       "\"MOON.MAG\" is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const RunResult r = copy.command(c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(holds(r.stderr_text, c.says)) << r.stderr_text;
    EXPECT_EQ(lines_of(r.stderr_text).size(), 2u) << "one line, and where to look: " << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "");
  }
  EXPECT_FALSE(tov_test::file_exists(copy.top.path + "/0001.txt"));
}

// After "--" every word is the system's, a folder's name too: the start is
// the current folder.
TEST(HostStartFolder, WordsAfterTheSeparatorAreNotAFolderOperand) {
  Copy copy;
  tov_test::write_file(copy.top.path + "/ELSE/OTHER.JPG", "x");
  tov_test::HeadlessRun run;
  run.binary = copy.program();
  run.cwd = copy.pics;
  run.keys = {"ESC"};
  run.env = copy.env();
  run.args = {"--", copy.top.path + "/ELSE", "SUN.JPG"};
  const RunResult r = tov_test::run_headless(run);
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  EXPECT_TRUE(tov_test::snapshot(r, 1).contains("SUN.JPG"));
  EXPECT_FALSE(tov_test::snapshot(r, 1).contains("OTHER.JPG"));
}

// ---- Names from PC-98 archives ------------------------------------------------------

// Names in Shift-JIS bytes, as archives made on the PC-98 unpack: shown as
// themselves, a folder entered, and the picture handed to the loader by the
// host's own bytes.
TEST(HostShiftJisNames, AreShownEnteredAndLaunchedWithTheHostsBytes) {
  Copy copy;
  tov_test::make_dirs(copy.config);
  const std::string kyoto = copy.pics + "/\x8B\x9E\x93\x73";  // 京都
  const std::string photo = kyoto + "/\x8E\xCA\x90\x5E.JPG";  // 写真.JPG
  tov_test::write_file(photo, "x");
  // Below ".", "..": the folder; inside it the bar comes on "..", the picture below.
  const RunResult r =
      copy.browse({"DOWN", "DOWN", "RETURN", "DOWN", "RETURN", "ESC"}, {{'A', copy.top.path}});
  ASSERT_EQ(r.exit_status, 1) << r.stderr_text;
  EXPECT_TRUE(tov_test::snapshot(r, 1).contains("京都        <DIR>")) << tov_test::snapshot(r, 1).row_text(4);
  const tov_test::Snapshot inside = tov_test::snapshot(r, 4);
  EXPECT_TRUE(inside.contains("写真.JPG"));
  EXPECT_TRUE(inside.contains("A:\\PICS\\京都")) << "the path shown is the folder's";
  EXPECT_EQ(copy.viewed(), photo + "\n") << "the loader gets the host's bytes";
}

// ---- Front ends --------------------------------------------------------------------

TEST(HostFrontends, AWindowWithoutADisplayEndsWithStatus2) {
  Copy copy;
  for (const Env& display : {Env{{"DISPLAY", stale_display()}}, Env{{"DISPLAY", ""}}}) {
    SCOPED_TRACE(display[0].second);
    const RunResult r = copy.command({"--frontend=window"}, display);
    EXPECT_FALSE(r.timed_out) << "tov went on without a display anyone can see";
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_TRUE(holds(r.stderr_text, "no window")) << r.stderr_text;
  }
  // By default, a display that does not answer leads to the terminal, and
  // without one to the end: one line of tov's own, first, each reason said
  // once, and no complaint of the video libraries before it (Wayland's about
  // XDG_RUNTIME_DIR, with none set).
  for (const Env& display : {Env{{"DISPLAY", stale_display()}}, Env{{"WAYLAND_DISPLAY", "wayland-317"}}}) {
    SCOPED_TRACE(display[0].first);
    Env env = display;
    env.push_back({"XDG_RUNTIME_DIR", ""});
    const RunResult r = copy.command({}, env);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.stderr_text.rfind("tov: no display to open a window on", 0), 0u) << r.stderr_text;
    EXPECT_EQ(lines_of(r.stderr_text).size(), 1u) << r.stderr_text;
    EXPECT_TRUE(holds(r.stderr_text, "no terminal")) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("not a terminal (standard input and output are not"), std::string::npos)
        << r.stderr_text;
  }
}

TEST(HostFrontends, AStaleDisplayFallsBackToTheTerminal) {
  Copy copy;
  tov_tools::PtyOptions options = tov_tools::pty_options({copy.program()}, copy.pics);
  options.env = copy.env();
  options.env.push_back({"DISPLAY", stale_display()});
  tov_tools::PtyRun run(options);
  ASSERT_NE(run.wait_for("SUN.JPG"), std::string::npos) << run.output;
  run.send("\x1b");
  EXPECT_EQ(run.wait_for_end(), 1) << run.output;
}

// ---- Settings file -------------------------------------------------------------------

TEST(HostSettings, TheFirstStartWritesTheUsersOwnFileNamingTheViewerOnTheProgramsDrive) {
  Copy copy;
  const RunResult first = copy.browse({"HELP"});
  EXPECT_EQ(first.exit_status, 75) << first.stderr_text;
  EXPECT_TRUE(tov_test::snapshot(first, 1).contains("SUN.JPG")) << tov_test::snapshot(first, 1).screen_text();
  const std::string text = tov_test::read_file(copy.user_file());
  for (const char* key : {"@J   ", "@Q   ", "@M   "}) {
    EXPECT_TRUE(holds(text, std::string(key) + "Z:\\TOVVIEW.EXE   OFF\r\n")) << key << "\n" << text;
  }
  EXPECT_FALSE(tov_test::file_exists(copy.beside_file()));
  struct stat folder;
  ASSERT_EQ(::stat((copy.config + "/tov").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // From then on the file is the user's: it is read, never written anew.
  tov_test::write_file(copy.user_file(), text + "@PTJ   3\r\n");
  const RunResult second = copy.browse({"HELP"});
  EXPECT_EQ(second.exit_status, 75);
  EXPECT_EQ(tov_test::read_file(copy.user_file()), text + "@PTJ   3\r\n");
  EXPECT_TRUE(holds(copy.command({"--help"}).stdout_text, "Settings file: " + copy.user_file()));
}

TEST(HostSettings, ASettingsFileBesideTheProgramComesFirst) {
  Copy copy;
  const RunResult written = copy.command({"--write-default-settings=beside"});
  ASSERT_EQ(written.exit_status, 0) << written.stderr_text;
  ASSERT_TRUE(tov_test::file_exists(copy.beside_file()));
  const RunResult run = copy.browse({"HELP"});
  EXPECT_EQ(run.exit_status, 75) << run.stderr_text;
  EXPECT_FALSE(tov_test::file_exists(copy.user_file()));
  const RunResult help = copy.command({"--help"});
  EXPECT_TRUE(holds(help.stdout_text, "Settings file: " + copy.beside_file())) << help.stdout_text;
  EXPECT_TRUE(holds(help.stdout_text, "beside the program")) << help.stdout_text;
}

TEST(HostSettings, RegistrationWritesTheUsersOwnFile) {
  Copy copy;
  tov_test::write_executable(copy.pics + "/jv", "#!/bin/sh\nexit 0\n");
  // Jcfg, the first pattern, then JV.EXE after "." and ".." in loader choice, pausing: Y.
  const RunResult run =
      copy.browse({"J", "RETURN", "DOWN", "DOWN", "RETURN", "Y", "HELP"}, {{'A', copy.top.path}});
  EXPECT_EQ(run.exit_status, 75) << run.stderr_text;
  const std::string text = tov_test::read_file(copy.user_file());
  EXPECT_TRUE(holds(text, "@J   A:\\PICS\\JV.EXE   ON\r\n")) << text;
  EXPECT_TRUE(holds(text, "@Q   Z:\\TOVVIEW.EXE   OFF\r\n")) << text;
  EXPECT_FALSE(tov_test::file_exists(copy.beside_file()));
}

TEST(HostSettings, WriteDefaultSettingsWritesTheFileInUseOrTheOneBeside) {
  Copy copy;
  const RunResult user = copy.command({"--write-default-settings"});
  EXPECT_EQ(user.exit_status, 0) << user.stderr_text;
  EXPECT_TRUE(holds(user.stdout_text, copy.user_file())) << user.stdout_text;
  EXPECT_TRUE(tov_test::file_exists(copy.user_file()));
  EXPECT_FALSE(tov_test::file_exists(copy.beside_file()));
  const RunResult again = copy.command({"--write-default-settings"});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_TRUE(holds(again.stdout_text, "already there")) << again.stdout_text;
  // Without XDG_CONFIG_HOME: ~/.config.
  const std::string home = copy.top.path + "/home";
  tov_test::make_dirs(home);
  const RunResult by_home =
      copy.command({"--write-default-settings"}, {{"XDG_CONFIG_HOME", ""}, {"HOME", home}});
  EXPECT_EQ(by_home.exit_status, 0) << by_home.stderr_text;
  EXPECT_TRUE(tov_test::file_exists(home + "/.config/tov/TOV.CFG"));
  // Without the viewer there are no default settings to write.
  ::unlink((copy.prog + "/tovview").c_str());
  const RunResult no_viewer = copy.command({"--write-default-settings=beside"});
  EXPECT_EQ(no_viewer.exit_status, 2);
  EXPECT_TRUE(holds(no_viewer.stderr_text, copy.prog + "/tovview")) << no_viewer.stderr_text;
}

// ---- The bundled viewer, whatever the drives -----------------------------------------

TEST(HostViewer, TheDefaultLoaderIsReachedWhateverTheDrives) {
  const struct {
    const char* what;
    std::vector<std::pair<char, std::string>> drives;  // "TOP" stands for the copy's folder
    std::vector<std::string> to_sun;
  } cases[] = {
      {"default drives", {}, {"DOWN", "DOWN"}},
      {"A: is the folder above", {{'A', "TOP"}}, {"DOWN", "DOWN"}},
      {"A: is the pictures' folder", {{'A', "TOP/PICS"}}, {}},
      {"the pictures on C:, A: elsewhere", {{'A', "TOP/config"}, {'C', "TOP/PICS"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Copy copy;
    tov_test::make_dirs(copy.config);
    std::vector<std::pair<char, std::string>> drives;
    for (auto [letter, folder] : c.drives) drives.push_back({letter, copy.top.path + folder.substr(3)});
    std::vector<std::string> keys = c.to_sun;
    keys.insert(keys.end(), {"RETURN", "HELP"});
    const RunResult run = copy.browse(keys, drives);
    EXPECT_EQ(run.exit_status, 75) << run.stderr_text;
    EXPECT_EQ(snapshot_with(run, kLaunchFailed), 0) << tov_test::last_snapshot(run).screen_text();
    EXPECT_EQ(copy.viewed(), copy.pics + "/SUN.JPG\n");
  }
}

TEST(HostViewer, FoldersAppearingBesideTheProgramsFolderDoNotMoveTheLoader) {
  // A build folder whose name needs an alias, and siblings that come later and
  // sort before it: its alias changes, the program's drive does not.
  Copy copy("build-rel/bin");
  ASSERT_EQ(copy.command({"--write-default-settings=beside"}).exit_status, 0);
  for (const char* sibling : {"build-clang", "build-debug", "build-asan"}) {
    copy.write_viewer(copy.top.path + "/" + sibling + "/bin", "wrong-viewer");
  }
  const RunResult run = copy.browse({"DOWN", "DOWN", "RETURN", "HELP"});
  EXPECT_EQ(run.exit_status, 75) << run.stderr_text;
  EXPECT_EQ(snapshot_with(run, kLaunchFailed), 0) << tov_test::last_snapshot(run).screen_text();
  EXPECT_EQ(copy.viewed(), copy.pics + "/SUN.JPG\n");
  EXPECT_FALSE(tov_test::file_exists(copy.top.path + "/wrong-viewer"));
}

// ---- When start-up fails ----------------------------------------------------------------

TEST(HostStartupNotes, EachFailureLeavesOneLineNamingTheHostPathAndWhatToDo) {
  const std::string malformed = "@PTJ\r\n";
  const struct {
    const char* what;
    std::string Copy::*malformed_file;  // written malformed when set
    bool viewer;
    bool config_blocked;  // the configuration folder lies below a plain file
    const char* drive;    // --drive A= below the copy's folder; empty for none
    const char* cwd;      // below the copy's folder; empty for PICS
    std::vector<std::string> named;
  } cases[] = {
      {"no settings file and no viewer",
       nullptr,
       false,
       false,
       "",
       "",
       {"/config/tov/TOV.CFG", "/PROG/tovview"}},
      {"no settings file that can be made",
       nullptr,
       true,
       true,
       "",
       "",
       {"/blocked is a file, not a folder", "/blocked/config/tov/TOV.CFG", "start tov again"}},
      {"the user's file malformed", &Copy::config, true, false, "", "", {"/config/tov/TOV.CFG", "malformed"}},
      {"the file beside malformed", &Copy::prog, true, false, "", "", {"/PROG/TOV.CFG", "malformed"}},
      {"the folder outside every drive", nullptr, true, false, "/PICS", "/config", {"/config"}},
      {"an empty root", nullptr, true, false, "/EMPTY", "/EMPTY", {"/EMPTY", "root of drive A:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Copy copy;
    if (!c.viewer) ::unlink((copy.prog + "/tovview").c_str());
    if (c.malformed_file == &Copy::config) tov_test::write_file(copy.user_file(), malformed);
    if (c.malformed_file == &Copy::prog) tov_test::write_file(copy.beside_file(), malformed);
    tov_test::make_dirs(copy.top.path + "/config");
    tov_test::write_file(copy.top.path + "/EMPTY/NOTES.TXT", "x");
    tov_test::HeadlessRun run;
    run.binary = copy.program();
    run.keys = {"RETURN"};
    run.env = copy.env();
    if (c.config_blocked) {
      tov_test::write_file(copy.top.path + "/blocked", "a file");
      run.env[0].second = copy.top.path + "/blocked/config";
    }
    if (c.drive[0] != '\0') run.drives = {{'A', copy.top.path + c.drive}};
    run.cwd = c.cwd[0] != '\0' ? copy.top.path + c.cwd : copy.pics;
    const RunResult r = tov_test::run_headless(run);
    EXPECT_EQ(r.exit_status, 1);
    const std::vector<std::string> lines = lines_of(r.stderr_text);
    ASSERT_EQ(lines.size(), 1u) << r.stderr_text;
    EXPECT_EQ(lines[0].rfind("tov: ", 0), 0u) << lines[0];
    for (const std::string& part : c.named) EXPECT_TRUE(holds(lines[0], part)) << part << "\n" << lines[0];
    if (c.malformed_file != nullptr || !c.viewer) {
      EXPECT_TRUE(holds(lines[0], "tov --write-default-settings")) << lines[0];
    }
  }
}

// A settings file that is a symbolic link to nothing: the line names the link
// and its target, and its advice works, since the default settings are
// written through the link (as an editor writes through one); the first start
// of a user's file does the same by itself.
TEST(HostStartupNotes, ASettingsFileLinkedToNothingIsNamedAndWrittenThrough) {
  Copy copy;
  const std::string target_folder = copy.top.path + "/dots";
  ASSERT_EQ(::symlink((target_folder + "/TOV.CFG").c_str(), copy.beside_file().c_str()), 0);
  const RunResult before = copy.browse({"RETURN"});
  EXPECT_EQ(before.exit_status, 1);
  for (const std::string& part :
       std::vector<std::string>{copy.beside_file() + " is a symbolic link to " + target_folder + "/TOV.CFG",
                                "its folder " + target_folder + ";", "tov --write-default-settings"})
    EXPECT_TRUE(holds(before.stderr_text, part)) << part << "\n" << before.stderr_text;

  tov_test::make_dirs(target_folder);
  const RunResult named = copy.browse({"RETURN"});
  EXPECT_TRUE(holds(named.stderr_text,
                    "which is missing; tov --write-default-settings writes the default "
                    "settings there"))
      << named.stderr_text;
  const RunResult written = copy.command({"--write-default-settings"});
  EXPECT_EQ(written.exit_status, 0) << written.stderr_text;
  EXPECT_TRUE(holds(written.stdout_text, "wrote the default settings to " + target_folder + "/TOV.CFG"))
      << written.stdout_text;
  EXPECT_TRUE(holds(tov_test::read_file(target_folder + "/TOV.CFG"), "@J   Z:\\TOVVIEW.EXE   OFF"));
  struct stat link;
  ASSERT_EQ(::lstat(copy.beside_file().c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(copy.browse({"HELP"}).exit_status, 75);

  // The user's own file: the first start writes through the link.
  Copy user;
  tov_test::make_dirs(user.config + "/tov");
  tov_test::make_dirs(user.top.path + "/dots");
  ASSERT_EQ(::symlink((user.top.path + "/dots/TOV.CFG").c_str(), user.user_file().c_str()), 0);
  const RunResult first = user.browse({"HELP"});
  EXPECT_EQ(first.exit_status, 75) << first.stderr_text;
  EXPECT_TRUE(holds(tov_test::read_file(user.top.path + "/dots/TOV.CFG"), "@J   Z:\\TOVVIEW.EXE   OFF"));
}

// The line names what is really in the way: a configuration folder that is a
// file, a current folder that was removed.
TEST(HostStartupNotes, TheLineNamesAFileInPlaceOfTheConfigurationFolderAndARemovedCurrentFolder) {
  Copy copy;
  const std::string home = copy.top.path + "/home";
  tov_test::write_file(home + "/.config", "a file");
  tov_test::HeadlessRun run;
  run.binary = copy.program();
  run.keys = {"RETURN"};
  run.cwd = copy.pics;
  run.env = {{"XDG_CONFIG_HOME", ""}, {"HOME", home}, {"DISPLAY", ""}};
  const RunResult blocked = tov_test::run_headless(run);
  EXPECT_EQ(blocked.exit_status, 1);
  EXPECT_EQ(lines_of(blocked.stderr_text),
            std::vector<std::string>{"tov: no settings file: " + home +
                                     "/.config is a file, not a folder, so " + home +
                                     "/.config/tov/TOV.CFG cannot be made; move it away (or set "
                                     "XDG_CONFIG_HOME to another folder) and start tov again"});

  ASSERT_EQ(copy.command({"--write-default-settings=beside"}).exit_status, 0);
  const std::string gone = copy.top.path + "/GONE";
  tov_test::make_dirs(gone);
  const std::string keys = tov_test::write_key_script(copy.top.path + "/keys", {"RETURN"});
  const RunResult removed = tov_test::run_program(
      {"/bin/sh", "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$0\" --frontend=headless --keys \"$2\"",
       copy.program(), gone, keys},
      copy.top.path, copy.env(), 60);
  EXPECT_EQ(removed.exit_status, 1);
  EXPECT_EQ(lines_of(removed.stderr_text),
            std::vector<std::string>{"tov: the current folder " + gone +
                                     " was removed; start tov in a folder that exists"});
}

TEST(HostStartupNotes, ANormalEndLeavesNoLine) {
  Copy copy;
  const RunResult run = copy.browse({"ESC"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.stderr_text, "");
}

TEST(HostStartupNotes, HostPathsAreWrittenWithTheirControlBytesEscaped) {
  Copy copy("P\x1b]0;x\aQ");
  ::unlink((copy.prog + "/tovview").c_str());
  const RunResult run = copy.browse({"RETURN"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(holds(run.stderr_text, "P\\x1b]0;x\\x07Q")) << run.stderr_text;
  EXPECT_FALSE(holds(run.stderr_text, "\x1b")) << run.stderr_text;
}

TEST(HostStartupNotes, InATerminalTheLineFollowsTheMessageOnceTheTerminalIsBack) {
  Copy copy;
  tov_test::write_file(copy.beside_file(), "@PTJ\r\n");
  tov_tools::PtyOptions options = tov_tools::pty_options({copy.program(), "--frontend=terminal"}, copy.pics);
  options.env = copy.env();
  tov_tools::PtyRun run(options);
  const std::size_t message = run.wait_for("TOV.CFG");
  ASSERT_NE(message, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("tov: the settings file"), std::string::npos) << "before the end: " << run.output;
  run.send("x");
  EXPECT_EQ(run.wait_for_end(), 1);
  // What the program wrote last may still wait in the terminal: read to its end.
  const std::size_t note = run.wait_for("tov: the settings file " + copy.beside_file() + " is malformed");
  ASSERT_NE(note, std::string::npos) << run.output;
  EXPECT_GT(note, message);
}

// ---- The program folder ------------------------------------------------------------------

TEST(HostProgramFolder, HoldsOnlyTheProgramsAUserChoosesFrom) {
  // Loader choice lists every program of the folder it browses; the build's
  // program folder must hold none that is only for the tests.
  const std::string bin = std::string(TOV_BINARY_DIR) + "/bin";
  DIR* dir = ::opendir(bin.c_str());
  ASSERT_NE(dir, nullptr) << bin;
  std::vector<std::string> programs;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st;
    if (name[0] == '.' || ::stat((bin + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & 0111) != 0) programs.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : programs) {
    EXPECT_TRUE(name == "tov" || name == "tovview") << bin << "/" << name << " is no program of the user's";
  }
}

}  // namespace
