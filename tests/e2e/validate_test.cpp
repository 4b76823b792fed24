// /validate from the command line to the .valid file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "harness.h"

namespace e2e {
namespace {

// Each test writes a list into a fresh directory, runs /validate on it there and checks the
// console text, the list.valid file beside it, or both. The console text is compared whole,
// starting with what the program prints when it finds no configuration. Together the tests fix the
// escaping, the line splitting, the length limit and the cases where no output may be written.
class ValidateTest : public ::testing::Test {
 protected:
  std::string Prefix() { return StartWithoutConfig(); }
  RunResult Validate(const std::string& list) { return RunNorvex(dir_.path(), {"/validate", list}); }
  TempDir dir_;
};

TEST_F(ValidateTest, EscapesTable) {
  // A percent sign stays only before two hex digits, whose case is kept: "x%41" is unchanged,
  // "x%4g" becomes "x%254g". New escapes use lower-case digits. The string with a NUL needs its
  // explicit length, or it would end at "n".
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a b", "a%20b"},          {"a%20b", "a%20b"},     {"100%", "100%25"},
      {"x%4", "x%254"},          {"x%41", "x%41"},       {"x%4g", "x%254g"},
      {"x%E4", "x%E4"},          {"x?y=1", "x%3fy%3d1"}, {"\xe4", "%e4"},
      {"http://h/a-b.c_d@e:f\\g", "http://h/a-b.c_d@e:f\\g"},
      {std::string("n\0t\x7f", 4), "n%00t%7f"},          {"\"'`!#$&()*+,;<=>[]^{|}~", "%22%27%60%21%23%24%26%28%29%2a%2b%2c%3b%3c%3d%3e%5b%5d%5e%7b%7c%7d%7e"},
  };
  std::string list, expected;
  for (const Case& c : cases) {
    list += c.in + "\n";
    expected += c.out + "\n";
  }
  WriteFile(dir_ / "list", list);
  RunResult r = Validate("list");
  EXPECT_EQ(r.out, Prefix() + "\r\nvalidating [list] -> [list.valid]... done!\r\n");
  EXPECT_EQ(ReadFile(dir_ / "list.valid"), expected);
}

TEST_F(ValidateTest, LineEndsAndEmptyLines) {
  // CR and LF each end a line in any mix, empty lines vanish, and the last line gets the newline
  // it lacked.
  WriteFile(dir_ / "list", "\r\na\r\n\r\nb\rc\n\rd\n\n\ne");
  Validate("list");
  EXPECT_EQ(ReadFile(dir_ / "list.valid"), "a\nb\nc\nd\ne\n");
}

// The limit applies to the escaped text, not to the input: 200 characters grow to 40 times 6 plus
// 40, which is 280, and the cut leaves 240 plus 15 of the z's.
TEST_F(ValidateTest, ResultIsCutAt255) {
  std::string line;
  for (int i = 0; i < 40; ++i) line += "a ab";  // 40 blanks among 160 letters
  line += std::string(40, 'z');                  // 200 characters in all
  WriteFile(dir_ / "list", line + "\n");
  Validate("list");
  std::string full;
  for (int i = 0; i < 40; ++i) full += "a%20ab";
  full += std::string(40, 'z');
  ASSERT_EQ(full.size(), 280u);
  EXPECT_EQ(ReadFile(dir_ / "list.valid"), full.substr(0, 255) + "\n");
}

TEST_F(ValidateTest, HostileInput) {
  // A line of 1,048,576 characters: what lies past the limit is dropped, not carried into a new
  // line, so "tail" still comes out as a line of its own.
  std::string nul_and_long = std::string("a\0b", 3) + "\n" + std::string(1 << 20, 'x') + "\ntail";
  WriteFile(dir_ / "list", nul_and_long);
  RunResult r = Validate("list");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFile(dir_ / "list.valid"), "a%00b\n" + std::string(255, 'x') + "\ntail\n");
}

TEST_F(ValidateTest, MissingListOrDirectory) {
  RunResult r = Validate("nolist");
  EXPECT_EQ(r.out, Prefix() + "\r\nfilelist [nolist] not found!\r\n");
  EXPECT_FALSE(Exists(dir_ / "nolist.valid"));
  ::mkdir((dir_ / "adir").c_str(), 0755);
  // A directory is reported just like a missing list.
  r = Validate("adir");
  EXPECT_EQ(r.out, Prefix() + "\r\nfilelist [adir] not found!\r\n");
  EXPECT_FALSE(Exists(dir_ / "adir.valid"));
}

TEST_F(ValidateTest, ValidFileThatCannotBeOpened) {
  WriteFile(dir_ / "list", "a b\n");
  ::mkdir((dir_ / "list.valid").c_str(), 0755);  // a directory holds the name
  RunResult r = Validate("list");
  EXPECT_EQ(r.out, Prefix() + "\r\n\r\ncannot open [list.valid] for reading with locking!\r\n");
  EXPECT_EQ(ReadFile(dir_ / "list"), "a b\n");
}

TEST_F(ValidateTest, ListNeverChanges) {
  std::string bytes = "http://x/a b\r\n\r\nhttp://x/%zz\r\n";
  WriteFile(dir_ / "list", bytes);
  // Sets the modification time to a fixed past second and leaves the access time alone, so any
  // later write to the list would show.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  ::utimensat(AT_FDCWD, (dir_ / "list").c_str(), times, 0);
  Validate("list");
  Validate("list");
  EXPECT_EQ(ReadFile(dir_ / "list"), bytes);
  struct stat st;
  ::stat((dir_ / "list").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(ReadFile(dir_ / "list.valid"), "http://x/a%20b\nhttp://x/%25zz\n");
}

// The new content is shorter than the old, so a file that was not truncated would keep the old
// tail.
TEST_F(ValidateTest, ReplacesAnOldValidFile) {
  WriteFile(dir_ / "list", "b\n");
  WriteFile(dir_ / "list.valid", "old contents that are longer\n");
  Validate("list");
  EXPECT_EQ(ReadFile(dir_ / "list.valid"), "b\n");
}

TEST_F(ValidateTest, AnOverlongNameNeverOverwritesTheList) {
  // The list's own name fills the short string, so the cut ".valid" name
  // would be the list itself.
  std::string name(200, 'd');
  std::string path = name + "/" + std::string(54, 'f');
  ASSERT_EQ(path.size(), 255u);
  WriteFile(dir_ / path, "keep me\n");
  RunResult r = Validate(path);
  EXPECT_EQ(ReadFile(dir_ / path), "keep me\n");
  // The message holds both names whole.
  EXPECT_EQ(r.out, Prefix() + "\r\n" + "output [" + path + "] is the same file as input [" + path + "]!\r\n");
  EXPECT_EQ(r.exit_code, 2);
}

// A list that cannot be read to its end (the memory at address 0 of a
// process, through a link so that the .valid file can be made beside it)
// leaves the old validated file as it was.
TEST_F(ValidateTest, AReadErrorKeepsTheOldValidatedFile) {
  if (kWin32Build) GTEST_SKIP() << "no /proc under Wine";
  ASSERT_EQ(::symlink("/proc/self/mem", (dir_ / "mem").c_str()), 0);
  WriteFile(dir_ / "mem.valid", "older\n");
  RunResult r = Validate("mem");
  EXPECT_EQ(r.out, Prefix() + "\r\nvalidating [mem] -> [mem.valid]... \r\ncannot read [mem]!\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(dir_ / "mem.valid"), "older\n");
}

}  // namespace
}  // namespace e2e
