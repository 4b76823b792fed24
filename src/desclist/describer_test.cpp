#include "desclist/describer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_seam.h"
#include "support/testing/test_util.h"

namespace {

namespace fs = std::filesystem;

class DescriberTest : public ::testing::Test {
 protected:
  void SetUp() override { in_dir_ = std::make_unique<test_util::InDirectory>(temp_.path()); }
  void TearDown() override { in_dir_.reset(); }

  static void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << "x";
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int Lines(const std::string& path) {
    const std::string text = Read(path);
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }
  /// Describes every file of the directories in turn, one file of each
  /// directory after another (dirs[0]/f0, dirs[1]/f0, ..., dirs[0]/f1, ...).
  static void RoundRobin(Describer& d, const std::vector<std::string>& dirs, int files) {
    for (int i = 0; i < files; ++i) {
      for (const std::string& dir : dirs) {
        const std::string name = "f" + std::to_string(i) + ".zip";
        d.enter(dir);
        ASSERT_TRUE(d.exists(dir + name, name)) << dir + name;
        EXPECT_TRUE(d.describe(name, "http://h/" + dir + name));
      }
    }
  }
  static std::vector<std::string> Directories(int n, int files) {
    std::vector<std::string> dirs;
    for (int k = 0; k < n; ++k) {
      dirs.push_back("d" + std::to_string(k) + "/");
      for (int i = 0; i < files; ++i) Touch(dirs.back() + "f" + std::to_string(i) + ".zip");
    }
    return dirs;
  }

  test_util::TempDir temp_{"norvex-describer-"};
  std::unique_ptr<test_util::InDirectory> in_dir_;
  std::vector<std::string> failed_;
};

// Round and round many directories: with the budget's room each file is
// saved once and each directory listed once; with a small budget a file is
// saved about once for each budget's worth of entries, not once a turn.
TEST_F(DescriberTest, GoingRoundDirectoriesCostsASaveABudget) {
  struct Case {
    int dirs;
    int files;
    size_t budget;
    int most_saves;  // of each file
  } cases[] = {
      {17, 30, kDescriberBudget, 1},
      {40, 30, kDescriberBudget, 1},
      {100, 12, kDescriberBudget, 1},
      // About 64 bytes of memory an entry: 17 x 300 entries take 330 KB,
      // some budgets of 100 KB.
      {17, 300, 100 << 10, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dirs) + " directories, budget " + std::to_string(c.budget));
    fs::remove_all("tree");
    fs::create_directory("tree");
    test_util::InDirectory in_tree(temp_.path() / "tree");
    const std::vector<std::string> dirs = Directories(c.dirs, c.files);
    const int64_t renames = FileStepCount(FileStep::kRename);
    Describer d("descript.ion", false, [&](const std::string& f) { failed_.push_back(f); }, c.budget);
    RoundRobin(d, dirs, c.files);
    d.finish();
    EXPECT_TRUE(failed_.empty());
    int saves = 0;
    for (const std::string& dir : dirs) {
      EXPECT_EQ(Lines(dir + "descript.ion"), c.files) << dir;
      EXPECT_GE(d.saves(dir), c.budget < kDescriberBudget ? 2 : 1) << dir;
      EXPECT_LE(d.saves(dir), c.most_saves) << dir;
      saves += d.saves(dir);
    }
    EXPECT_EQ(FileStepCount(FileStep::kRename) - renames, saves);
    EXPECT_EQ(d.listings(), c.dirs);
  }
}

// The current directory is one like any other, whatever the number of
// files; a directory of 50,000 names is listed once, its files and those of
// the next directory described.
TEST_F(DescriberTest, TheCurrentDirectoryAndABigOne) {
  for (int files : {17, 100, 1000}) {
    SCOPED_TRACE(files);
    fs::remove_all("here");
    fs::create_directory("here");
    test_util::InDirectory in_here(temp_.path() / "here");
    for (int i = 0; i < files; ++i) Touch("f" + std::to_string(i));
    Describer d("descript.ion", false, [&](const std::string& f) { failed_.push_back(f); });
    for (int i = 0; i < files; ++i) {
      const std::string name = "f" + std::to_string(i);
      d.enter("");
      ASSERT_TRUE(d.exists(name, name));
      d.describe(name, "u" + name);
    }
    d.finish();
    EXPECT_EQ(Lines("descript.ion"), files);
    EXPECT_EQ(d.saves(""), 1);
    EXPECT_EQ(d.listings(), 1);
  }
  for (int i = 0; i < 50000; ++i) Touch("big/n" + std::to_string(i));
  Touch("next/a");
  Describer d("descript.ion", false, [&](const std::string& f) { failed_.push_back(f); });
  for (int i = 0; i < 50000; i += 97) {
    d.enter("big/");
    const std::string name = "n" + std::to_string(i);
    ASSERT_TRUE(d.exists("big/" + name, name));
    d.describe(name, "u");
    d.enter("next/");
    ASSERT_TRUE(d.exists("next/a", "a"));
    EXPECT_FALSE(d.exists("next/b", "b"));
    d.describe("a", "first");
  }
  d.finish();
  EXPECT_EQ(Lines("big/descript.ion"), (50000 + 96) / 97);
  EXPECT_EQ(Read("next/descript.ion"), "a first\r\n");
  EXPECT_EQ(d.listings(), 2);
  EXPECT_TRUE(failed_.empty());
}

// Two spellings of one directory are one description file; the file's own
// entries stay, and a file that cannot be saved is reported.
TEST_F(DescriberTest, SpellingsOwnEntriesAndFailures) {
  Touch("d/a");
  Touch("d/b");
  std::ofstream("d/descript.ion", std::ios::binary) << "b old\r\n";
  Describer d("descript.ion", false, [&](const std::string& f) { failed_.push_back(f); });
  d.enter("d/");
  d.describe("a", "new a");
  d.enter("./d/");
  EXPECT_FALSE(d.describe("a", "again"));
  d.describe("b", "new b");
  Touch("e/x");
  std::ofstream("e/sub", std::ios::binary) << "plain";
  Describer bad("sub/descript.ion", false, [&](const std::string& f) { failed_.push_back(f); });
  bad.enter("e/");
  bad.describe("x", "u");
  d.finish();
  bad.finish();
  EXPECT_EQ(Read("d/descript.ion"), "a new a\r\nb old\r\n");
  EXPECT_EQ(d.saves("d/"), 1);
  EXPECT_EQ(failed_, std::vector<std::string>{"e/sub/descript.ion"});
  EXPECT_EQ(Read("e/sub"), "plain");
}

}  // namespace
