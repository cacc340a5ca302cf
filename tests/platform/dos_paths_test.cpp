// Drives, the current directory, and conversions between DOS and host paths.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "dos_test_helpers.h"

namespace {

using dos_test::DosTree;

// Checks the two conversions between host paths and drive-letter paths against real directories
// built under root_, and the working directory, program path and PATH value derived from them. A
// test builds a tree with path(), installs drives with map() or drives_configure(), then converts
// and compares. The drive mapping, the working directory, the PATH variable and the settings-file
// override belong to the process rather than to a test object, so a test that changes the mapping
// midway affects the conversions after it.
class DosPaths : public DosTree {};

TEST_F(DosPaths, CurrentDirectoryThroughTheDrives) {
  tov_test::make_dirs(path("pic/Long Folder Name/sub"));
  tov_test::make_dirs(path("写真/表"));
  map({{'A', root_}, {'B', path("pic")}});
  struct Case {
    std::string host;
    const char* dos;
  };
  const Case cases[] = {
      {root_, "A:\\"},
      {path("pic"), "B:\\"},  // the deepest drive that holds it
      {path("pic/Long Folder Name"), "B:\\LONGFO~1"},
      {path("pic/Long Folder Name/sub"), "B:\\LONGFO~1\\SUB"},
      {path("写真/表"), "A:\\\x8E\xCA\x90\x5E\\\x95\x5C"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(c.host.c_str()), 0);
    char buffer[120];
    // The fill leaves no zero byte behind, so the string comparison can succeed only if the call
    // writes its own terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(platform::get_current_directory(buffer, 119), 0) << c.host;
    EXPECT_STREQ(buffer, c.dos);
  }
}

// The size argument counts characters without the terminator: 3 for "A:\", three names of 8 and 2
// separators make 29, so 29 succeeds and 28 is refused. A refusal returns non-zero and leaves an
// empty string, not a truncated path that could name another folder.
TEST_F(DosPaths, ACurrentDirectoryTooLongOrOutsideIsRefused) {
  tov_test::make_dirs(path("abcdefgh/abcdefgh/abcdefgh"));
  ASSERT_EQ(chdir(path("abcdefgh/abcdefgh/abcdefgh").c_str()), 0);
  // "A:\ABCDEFGH\ABCDEFGH\ABCDEFGH" is 29 characters.
  char buffer[64];
  EXPECT_EQ(platform::get_current_directory(buffer, 29), 0);
  EXPECT_STREQ(buffer, "A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_NE(platform::get_current_directory(buffer, 28), 0);
  EXPECT_STREQ(buffer, "");
  // A hidden folder has no DOS name.
  tov_test::make_dirs(path(".hidden/sub"));
  ASSERT_EQ(chdir(path(".hidden/sub").c_str()), 0);
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_NE(platform::get_current_directory(buffer, 119), 0);
  EXPECT_STREQ(buffer, "");
  tov_test::make_dirs(path("drive"));
  // The working directory is still .hidden/sub, which the new C: does not contain. The failure now
  // comes from having no drive over it.
  map({{'C', path("drive")}});
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_NE(platform::get_current_directory(buffer, 119), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(DosPaths, ADriveToAMissingDirectoryIsAnError) {
  std::string error;
  // A: is valid here, yet one bad drive refuses the whole call, and the message must name the
  // directory at fault.
  EXPECT_FALSE(platform::drives_configure({{'A', root_}, {'B', path("missing")}}, {}, &error));
  EXPECT_NE(error.find(path("missing")), std::string::npos) << error;
  tov_test::write_file(path("file"), "x");
  // Clearing first makes the later non-empty check prove that this call wrote a message, not the
  // one before it. The same goes for the letter '1' below, which is refused although its directory
  // exists.
  error.clear();
  EXPECT_FALSE(platform::drives_configure({{'B', path("file")}}, {}, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(platform::drives_configure({{'1', root_}}, {}, &error));
  EXPECT_FALSE(error.empty());
  // The mapping in force stays as it was.
  std::string dos;
  EXPECT_TRUE(platform::host_path_to_dos(path("file"), &dos));
  EXPECT_EQ(dos, "A:\\FILE");
}

// A label may hold 11 characters; "TWELVE CHARS" has 12 with its space and is refused, as is a
// label for a letter missing from the drive list. Asking for the label of a drive without one
// gives an empty string.
TEST_F(DosPaths, Labels) {
  std::string error;
  EXPECT_TRUE(platform::drives_configure({{'A', root_}}, {{'A', "ELEVENCHARS"}}, &error)) << error;
  EXPECT_EQ(platform::drive_label('A'), "ELEVENCHARS");
  EXPECT_EQ(platform::drive_label('b'), "");
  EXPECT_FALSE(platform::drives_configure({{'A', root_}}, {{'A', "TWELVE CHARS"}}, &error));
  EXPECT_FALSE(platform::drives_configure({{'A', root_}}, {{'B', "NODRIVE"}}, &error));
  // A successful call replaces the labels along with the drives, so leaving them out removes the
  // earlier one.
  EXPECT_TRUE(platform::drives_configure({{'A', root_}}, {}, &error));
  EXPECT_EQ(platform::drive_label('A'), "");
}

TEST_F(DosPaths, DosPathsToHostPaths) {
  tov_test::write_file(path("pic/SUN.JPG"), "x");
  tov_test::write_file(path("pic/longfilename.jpg"), "x");
  tov_test::write_file(path("pic/photo.jpg"), "x");
  tov_test::write_file(path("pic/PHOTO.JPG"), "x");
  ASSERT_EQ(chdir(path("pic").c_str()), 0);
  struct Case {
    const char* dos;
    std::string host;
  };
  // PHOTO.JPG sorts bytewise before photo.jpg and keeps the plain name, which leaves PHOTO~1.JPG
  // to the lower-case file. Going up from a drive's root stays at the root. The last three cases
  // have no letter and depend on the chdir above: two start from pic, while "\PIC" starts from the
  // root of the drive that holds it.
  const Case cases[] = {
      {"A:\\PIC\\SUN.JPG", path("pic/SUN.JPG")},
      {"a:\\pic\\sun.jpg", path("pic/SUN.JPG")},
      {"A:/PIC/SUN.JPG", path("pic/SUN.JPG")},
      {"A:\\PIC\\LONGFI~1.JPG", path("pic/longfilename.jpg")},
      {"A:\\PIC\\PHOTO.JPG", path("pic/PHOTO.JPG")},
      {"A:\\PIC\\PHOTO~1.JPG", path("pic/photo.jpg")},
      {"A:\\PIC\\NEW\\FILE.TXT", path("pic/NEW/FILE.TXT")},  // missing parts as written
      {"A:\\PIC\\..\\PIC\\.\\SUN.JPG", path("pic/SUN.JPG")},
      {"A:\\..\\..", root_},
      {"A:\\", root_},
      {"SUN.JPG", path("pic/SUN.JPG")},
      {"..\\PIC\\SUN.JPG", path("pic/SUN.JPG")},
      {"\\PIC", path("pic")},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_TRUE(platform::dos_path_to_host(c.dos, &host)) << c.dos;
    EXPECT_EQ(host, c.host) << c.dos;
  }
  std::string host;
  EXPECT_FALSE(platform::dos_path_to_host("Q:\\SUN.JPG", &host));
  // With a drive of its own the working directory is that drive's root.
  map({{'A', root_}, {'D', path("pic")}});
  ASSERT_TRUE(platform::dos_path_to_host("D:\\SUN.JPG", &host));
  EXPECT_EQ(host, path("pic/SUN.JPG"));
  // Without a letter the path now starts at D:, the deeper drive over the working directory. Taken
  // from A: it would point into root_, where no such file exists.
  ASSERT_TRUE(platform::dos_path_to_host("\\LONGFI~1.JPG", &host));
  EXPECT_EQ(host, path("pic/longfilename.jpg"));
  // The working directory is D:'s root, so ".." has nowhere to go, even though the host folder has
  // a parent.
  ASSERT_TRUE(platform::dos_path_to_host("..\\SUN.JPG", &host));
  EXPECT_EQ(host, path("pic/SUN.JPG"));
  // A letter without a backslash starts at A:'s root here. Had it started from pic as seen through
  // A:, the result would be pic/PIC/SUN.JPG.
  ASSERT_TRUE(platform::dos_path_to_host("A:PIC\\SUN.JPG", &host));
  EXPECT_EQ(host, path("pic/SUN.JPG"));
}

// This direction is stricter than dos_path_to_host: a missing file has no listed name to convert,
// so it fails instead of being passed through as written. A hidden component fails too, as does
// "/", which lies above both drives. Dot-dot parts are resolved before a drive is chosen.
TEST_F(DosPaths, HostPathsToDosPaths) {
  tov_test::write_file(path("pic/longfilename.jpg"), "x");
  tov_test::write_file(path(".hidden/x.jpg"), "x");
  map({{'A', root_}, {'P', path("pic")}});
  std::string dos;
  EXPECT_TRUE(platform::host_path_to_dos(path("pic/longfilename.jpg"), &dos));
  EXPECT_EQ(dos, "P:\\LONGFI~1.JPG");
  EXPECT_TRUE(platform::host_path_to_dos(path("pic/../pic"), &dos));
  EXPECT_EQ(dos, "P:\\");
  EXPECT_FALSE(platform::host_path_to_dos(path(".hidden/x.jpg"), &dos));
  EXPECT_FALSE(platform::host_path_to_dos(path("missing"), &dos));
  EXPECT_FALSE(platform::host_path_to_dos("/", &dos));
}

// readlink writes no terminator, so the string is built from the returned length. A failure gives
// an empty string.
std::string own_executable() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The program's folder is a drive of its own, so that what lies beside the
// program has one DOS path whatever the other drives are: Z:, unless the
// drives given take Z: for another folder.
TEST_F(DosPaths, TheProgramsFolderIsADriveOfItsOwn) {
  const std::string exe = own_executable();
  const std::string folder = exe.substr(0, exe.rfind('/'));
  const struct {
    const char* what;
    std::vector<platform::DriveSpec> drives;
    char letter;
  } cases[] = {
      {"default drives", {}, 'Z'},
      {"A: elsewhere", {{'A', root_}}, 'Z'},
      {"A: holding the program", {{'A', folder}}, 'Z'},
      {"Z: taken", {{'A', root_}, {'Z', root_}}, 'Y'},
      {"Z: given the program's folder", {{'Z', folder}}, 'Z'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    map(c.drives);
    std::string error, dos;
    ASSERT_TRUE(platform::program_dos_path(&dos, &error)) << error;
    EXPECT_EQ(dos.substr(0, 3), std::string(1, c.letter) + ":\\");
    // No backslash after the first three characters means that the program stands directly in its
    // drive's root.
    EXPECT_EQ(dos.find('\\', 3), std::string::npos) << dos;
    EXPECT_EQ(dos.substr(dos.size() - 4), ".EXE");
    EXPECT_EQ(platform::program_drive_letter(), c.letter);
    std::string host;
    ASSERT_TRUE(platform::dos_path_to_host(dos.c_str(), &host));
    EXPECT_EQ(host, exe);
  }
}

// The program's drive names the program and what lies beside it; the folders
// themselves are seen through the user's drives, so that the program's folder
// has its place in the user's tree, and through the program's drive only when
// no drive of the user's holds them.
TEST_F(DosPaths, TheProgramsFolderIsSeenThroughTheUsersDrives) {
  const std::string exe = own_executable();
  const std::string folder = exe.substr(0, exe.rfind('/'));
  // The loop moves the working directory into the program's folder, so the old one is kept and
  // restored at the end.
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  const struct {
    const char* what;
    std::vector<platform::DriveSpec> drives;
    const char* drive_prefix;
  } cases[] = {
      {"default drives", {}, "A:\\"},
      {"A: holding the program", {{'A', folder}}, "A:\\"},
      {"the program outside the user's drives", {{'A', root_}}, "Z:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    map(c.drives);
    std::string error, dos;
    ASSERT_TRUE(platform::program_dos_path(&dos, &error)) << error;
    EXPECT_EQ(dos.substr(0, 3), "Z:\\");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    char current[200];
    ASSERT_EQ(platform::get_current_directory(current, sizeof current - 1), 0);
    EXPECT_EQ(std::string(current).substr(0, 3), c.drive_prefix) << current;
    std::string seen;
    ASSERT_TRUE(platform::host_path_to_dos(folder, &seen));
    // Both routes to a folder's DOS name must choose the same drive, or a path saved from one
    // would not match the other.
    EXPECT_EQ(seen, current);
    std::string host;
    ASSERT_TRUE(platform::dos_path_to_host(current, &host));
    EXPECT_EQ(host, folder);
  }
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(DosPaths, WithEveryLetterTakenTheProgramIsSeenThroughTheDriveHoldingIt) {
  const std::string exe = own_executable();
  std::vector<platform::DriveSpec> all;
  // A: covers the whole host tree and the other 25 letters point at root_, so no letter is free
  // and only A: can reach the program. The program's drive letter is then reported as 0.
  for (char letter = 'A'; letter <= 'Z'; ++letter) all.push_back({letter, letter == 'A' ? "/" : root_});
  map(all);
  std::string error, dos, folder_dos;
  ASSERT_TRUE(platform::program_dos_path(&dos, &error)) << error;
  ASSERT_TRUE(platform::host_path_to_dos(exe.substr(0, exe.rfind('/')), &folder_dos));
  EXPECT_EQ(dos.substr(0, folder_dos.size() + 1), folder_dos + "\\");
  EXPECT_EQ(platform::program_drive_letter(), 0);
}

// A settings file elsewhere (the user's own) stands at the program drive's root
// under the program's name with CFG, for reading and for replacing; nothing
// else on the drive moves.
TEST_F(DosPaths, TheSettingsFileInUseStandsBesideTheProgram) {
  map({{'A', root_}});
  std::string error, dos;
  ASSERT_TRUE(platform::program_dos_path(&dos, &error)) << error;
  const std::string settings_dos = dos.substr(0, dos.size() - 3) + "CFG";
  const std::string elsewhere = path("home/TOV.CFG");
  platform::set_program_settings_file(elsewhere);
  std::string host;
  // The second spelling drops the backslash after the colon, as in Z:NAME.CFG, and must reach the
  // same file.
  for (std::string spelling :
       {settings_dos, std::string(settings_dos.substr(0, 2)) + settings_dos.substr(3)}) {
    ASSERT_TRUE(platform::dos_path_to_host(spelling.c_str(), &host)) << spelling;
    EXPECT_EQ(host, elsewhere) << spelling;
  }
  std::string lower = settings_dos;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_TRUE(platform::dos_path_to_host(lower.c_str(), &host));
  EXPECT_EQ(host, elsewhere);
  // Another drive's file of that name, and deeper ones, are what they are.
  ASSERT_TRUE(platform::dos_path_to_host(("A:\\" + settings_dos.substr(3)).c_str(), &host));
  EXPECT_EQ(host, root_ + "/" + settings_dos.substr(3));
  ASSERT_TRUE(
      platform::dos_path_to_host((dos.substr(0, 3) + "SUB\\" + settings_dos.substr(3)).c_str(), &host));
  EXPECT_NE(host, elsewhere);
  // An empty path ends the override. Only the folder is compared afterwards, so the check does not
  // depend on how the file beside the program is spelled.
  platform::set_program_settings_file({});
  ASSERT_TRUE(platform::dos_path_to_host(settings_dos.c_str(), &host));
  EXPECT_EQ(host.substr(0, host.rfind('/')), own_executable().substr(0, own_executable().rfind('/')));
}

TEST_F(DosPaths, AProgramOutsideEveryDriveGetsTheLastFreeLetter) {
  // With Z: taken, the search for a free letter runs backwards from the end of the alphabet and
  // stops at Y:.
  map({{'A', root_}, {'Z', root_}});
  std::string error, dos;
  ASSERT_TRUE(platform::program_dos_path(&dos, &error)) << error;
  ASSERT_GE(dos.size(), 3u);
  EXPECT_EQ(dos.substr(0, 3), "Y:\\");
  EXPECT_EQ(dos.find('\\', 3), std::string::npos) << dos;
  std::string host;
  ASSERT_TRUE(platform::dos_path_to_host(dos.c_str(), &host));
  EXPECT_EQ(host, own_executable());
  // The settings file beside it.
  std::string settings = dos.substr(0, dos.size() - 3) + "CFG";
  ASSERT_TRUE(platform::dos_path_to_host(settings.c_str(), &host));
  EXPECT_EQ(host.substr(0, host.rfind('/')), own_executable().substr(0, own_executable().rfind('/')));
}

TEST_F(DosPaths, PathVariableAsDosPaths) {
  tov_test::make_dirs(path("bin1"));
  tov_test::make_dirs(path("Bin Two"));
  const char* old = getenv("PATH");
  // The value is copied because the setenv below may invalidate the pointer from getenv.
  std::string saved = old != nullptr ? old : "";
  // Of the five entries, the nonexistent folder, the empty one and the relative one are dropped.
  // The other two keep their order and are joined with semicolons; "Bin Two" contains a space and
  // so appears under its alias.
  setenv("PATH", (path("bin1") + ":/nonexistent::" + path("Bin Two") + ":relative").c_str(), 1);
  std::string variable = platform::dos_path_variable();
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(variable, "A:\\BIN1;A:\\BINTWO~1");
}

}  // namespace
