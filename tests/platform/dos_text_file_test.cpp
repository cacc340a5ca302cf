// Text files by DOS path: DOS text mode, and replacement that never loses the old file.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "dos_test_helpers.h"
#include "platform/text_file.h"

namespace {

using dos_test::DosTree;

std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> read_lines(const char* dos_path, int16_t size) {
  std::vector<std::string> lines;
  platform::TextFile* file = platform::text_file_open_read(dos_path);
  if (file == nullptr) return {"<cannot open>"};
  std::vector<char> buffer(static_cast<std::size_t>(size));
  while (platform::text_file_read_line(file, buffer.data(), size) == 0) lines.push_back(buffer.data());
  EXPECT_EQ(platform::text_file_close(file), 0);
  return lines;
}

class DosTextFile : public DosTree {};

TEST_F(DosTextFile, LinesAreReadInTextMode) {
  tov_test::write_file(path("cfg/tov.cfg"), "one\r\ntwo\r\n\r\nlone\rcr\r\nunix\nlast");
  EXPECT_EQ(read_lines("A:\\CFG\\TOV.CFG", 80),
            (std::vector<std::string>{"one\n", "two\n", "\n", "lone\rcr\n", "unix\n", "last"}));
}

TEST_F(DosTextFile, ALongLineArrivesInPieces) {
  std::string line(100, 'a');
  tov_test::write_file(path("long.txt"), line + "\r\nend\r\n");
  EXPECT_EQ(read_lines("A:\\LONG.TXT", 80),
            (std::vector<std::string>{std::string(79, 'a'), std::string(21, 'a') + "\n", "end\n"}));
  // 78 characters and the line end fit exactly.
  tov_test::write_file(path("fits.txt"), std::string(78, 'b') + "\r\n");
  EXPECT_EQ(read_lines("A:\\FITS.TXT", 80), (std::vector<std::string>{std::string(78, 'b') + "\n"}));
}

TEST_F(DosTextFile, MissingFilesDoNotOpen) {
  EXPECT_EQ(platform::text_file_open_read("A:\\NONE.CFG"), nullptr);
  tov_test::make_dirs(path("adir"));
  EXPECT_EQ(platform::text_file_open_read("A:\\ADIR"), nullptr);
  EXPECT_EQ(platform::text_file_open_read("Q:\\TOV.CFG"), nullptr);
  EXPECT_EQ(platform::text_file_create("A:\\MISSING\\TOV.CFG"), nullptr);
  EXPECT_EQ(platform::text_file_create("A:\\ADIR"), nullptr);
}

TEST_F(DosTextFile, WritingReplacesTheFileWithCrLfLines) {
  tov_test::write_file(path("cfg/tov.cfg"), "old contents\r\n");
  ASSERT_EQ(chmod(path("cfg/tov.cfg").c_str(), 0600), 0);
  platform::TextFile* file = platform::text_file_create("A:\\CFG\\TOV.CFG");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::text_file_write(file, "@JPG 2\n"), 0);
  EXPECT_EQ(platform::text_file_write(file, "\n"), 0);
  EXPECT_EQ(platform::text_file_write(file, "no end"), 0);
  // Nothing changes until the close.
  EXPECT_EQ(tov_test::read_file(path("cfg/tov.cfg")), "old contents\r\n");
  EXPECT_EQ(platform::text_file_close(file), 0);
  EXPECT_EQ(tov_test::read_file(path("cfg/tov.cfg")), "@JPG 2\r\n\r\nno end");
  EXPECT_EQ(folder_names(path("cfg")), (std::vector<std::string>{"tov.cfg"}));
  struct stat st;
  ASSERT_EQ(stat(path("cfg/tov.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(DosTextFile, ANewFileIsCreatedAsWritten) {
  mode_t old_mask = umask(022);
  platform::TextFile* file = platform::text_file_create("A:\\TOV.CFG");
  umask(old_mask);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::text_file_write(file, "x\n"), 0);
  EXPECT_EQ(platform::text_file_close(file), 0);
  EXPECT_EQ(tov_test::read_file(path("TOV.CFG")), "x\r\n");
  struct stat st;
  ASSERT_EQ(stat(path("TOV.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(DosTextFile, AnAliasedNameReplacesTheHostFileItNames) {
  tov_test::write_file(path("my settings.cfg"), "old\r\n");
  platform::TextFile* file = platform::text_file_create("A:\\MYSETT~1.CFG");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::text_file_write(file, "new\n"), 0);
  EXPECT_EQ(platform::text_file_close(file), 0);
  EXPECT_EQ(folder_names(root_), (std::vector<std::string>{"my settings.cfg"}));
  EXPECT_EQ(tov_test::read_file(path("my settings.cfg")), "new\r\n");
}

TEST_F(DosTextFile, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
  const std::string old_contents = "the old settings\r\nkept whole\r\n";
  tov_test::write_file(path("cfg/tov.cfg"), old_contents);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Files of this process may grow to 64 bytes; a longer write fails with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    platform::TextFile* file = platform::text_file_create("A:\\CFG\\TOV.CFG");
    if (file == nullptr) _exit(3);
    std::string line(60, 'n');
    line += "\n";
    for (int i = 0; i < 200; ++i) platform::text_file_write(file, line.c_str());
    _exit(platform::text_file_close(file) == -1 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tov_test::read_file(path("cfg/tov.cfg")), old_contents);
  EXPECT_EQ(folder_names(path("cfg")), (std::vector<std::string>{"tov.cfg"}));
}

TEST_F(DosTextFile, AWriteReportsTheFailureAtOnce) {
  tov_test::write_file(path("cfg/tov.cfg"), "old\r\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    platform::TextFile* file = platform::text_file_create("A:\\CFG\\TOV.CFG");
    if (file == nullptr) _exit(3);
    // Buffered bytes fail no later than the flush; after a failure every write reports it.
    std::string big(70000, 'x');
    int first = platform::text_file_write(file, big.c_str());
    int second = platform::text_file_write(file, "y\n");
    int closed = platform::text_file_close(file);
    _exit(first != 0 && second != 0 && closed == -1 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tov_test::read_file(path("cfg/tov.cfg")), "old\r\n");
  EXPECT_EQ(folder_names(path("cfg")), (std::vector<std::string>{"tov.cfg"}));
}

}  // namespace
