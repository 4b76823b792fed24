#include "desclist/describer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fault_seam.h"
#include "support/platform.h"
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

  /// Every name under the directory, links not followed.
  static std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().generic_string());
    return names;
  }
  /// The failure callback that notes the file and the reason.
  Describer::Failed NoteFailures() {
    return [this](const std::string& f, const std::string& why) { failures_.emplace_back(f, why); };
  }

  test_util::TempDir temp_{"norvex-describer-"};
  std::unique_ptr<test_util::InDirectory> in_dir_;
  std::vector<std::string> failed_;
  std::vector<std::pair<std::string, std::string>> failures_;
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
    Describer d(
        "descript.ion", false, [&](const std::string& f, const std::string&) { failed_.push_back(f); }, c.budget);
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
    Describer d("descript.ion", false, [&](const std::string& f, const std::string&) { failed_.push_back(f); });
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
  // Under Wine every file made costs a thousand times more: a smaller big
  // directory there.
#ifdef _WIN32
  const int big = 3000;
#else
  const int big = 50000;
#endif
  for (int i = 0; i < big; ++i) Touch("big/n" + std::to_string(i));
  Touch("next/a");
  Describer d("descript.ion", false, [&](const std::string& f, const std::string&) { failed_.push_back(f); });
  for (int i = 0; i < big; i += 97) {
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
  EXPECT_EQ(Lines("big/descript.ion"), (big + 96) / 97);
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
  Describer d("descript.ion", false, [&](const std::string& f, const std::string&) { failed_.push_back(f); });
  d.enter("d/");
  d.describe("a", "new a");
  d.enter("./d/");
  EXPECT_FALSE(d.describe("a", "again"));
  d.describe("b", "new b");
  Touch("e/x");
  std::ofstream("e/sub", std::ios::binary) << "plain";
  Describer bad("sub/descript.ion", false, [&](const std::string& f, const std::string&) { failed_.push_back(f); });
  bad.enter("e/");
  bad.describe("x", "u");
  d.finish();
  bad.finish();
  EXPECT_EQ(Read("d/descript.ion"), "a new a\r\nb old\r\n");
  EXPECT_EQ(d.saves("d/"), 1);
  EXPECT_EQ(failed_, std::vector<std::string>{"e/sub/descript.ion"});
  EXPECT_EQ(Read("e/sub"), "plain");
}

// A description file that is a link, to a file elsewhere or to nothing, is
// not saved: the link, what it names and its directory stay as they were,
// and no lock is made beside it.
TEST_F(DescriberTest, ADescriptionFileThatIsALinkIsNotWrittenThrough) {
  std::string why;
  if (!test_util::MakeSymlink("probe", "probe-link", &why)) GTEST_SKIP() << why;
  fs::remove("probe-link");
  Touch("d/a.zip");
  Touch("e/a.zip");
  std::ofstream("elsewhere.ion", std::ios::binary) << "old.zip kept\r\n";
  ASSERT_TRUE(test_util::MakeSymlink("../elsewhere.ion", "d/descript.ion", &why)) << why;
  ASSERT_TRUE(test_util::MakeSymlink("../made/by/it.ion", "e/descript.ion", &why)) << why;
  // Two links to one file are two files refused, each named.
  Touch("f/a.zip");
  ASSERT_TRUE(test_util::MakeSymlink("../elsewhere.ion", "f/descript.ion", &why)) << why;
  const std::set<std::string> before = Listing(".");
  Describer d("descript.ion", false, NoteFailures());
  for (const char* dir : {"d/", "e/", "f/"}) {
    d.enter(dir);
    ASSERT_TRUE(d.exists(std::string(dir) + "a.zip", "a.zip"));
    EXPECT_TRUE(d.describe("a.zip", "http://h/a.zip"));
  }
  d.finish();
  EXPECT_EQ(failures_, (std::vector<std::pair<std::string, std::string>>{{"d/descript.ion", "it is a symbolic link"},
                                                                         {"e/descript.ion", "it is a symbolic link"},
                                                                         {"f/descript.ion", "it is a symbolic link"}}));
  EXPECT_EQ(Listing("."), before);
  EXPECT_EQ(Read("elsewhere.ion"), "old.zip kept\r\n");
  EXPECT_EQ(d.saves("d/"), 0);
}

// A save waits for the lock another writer holds; one held past the wait
// leaves the file as it was, the lock its holder's.
TEST_F(DescriberTest, ASaveWaitsForTheLockOfAnotherWriter) {
  Touch("d/a.zip");
  std::ofstream("d/descript.ion", std::ios::binary) << "old.zip kept\r\n";
  platform::LockHandle held;
  int64_t holder = 0;
  ASSERT_EQ(platform::TakeLock("d/descript.ion.lock", &held, &holder), 0);
  {
    Describer d("descript.ion", false, NoteFailures());
    d.setLockWait(100);
    d.enter("d/");
    d.describe("a.zip", "http://h/a.zip");
    d.finish();
  }
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].first, "d/descript.ion");
  EXPECT_EQ(failures_[0].second, "[d/descript.ion.lock] is still held by process " +
                                     std::to_string(test_util::ProcessId()) + " after 100 ms");
  EXPECT_EQ(Read("d/descript.ion"), "old.zip kept\r\n");
  EXPECT_TRUE(fs::exists("d/descript.ion.lock"));

  platform::ReleaseLock("d/descript.ion.lock", &held);
  EXPECT_FALSE(fs::exists("d/descript.ion.lock"));
}

#ifndef _WIN32
// A lock let go while the save waits: it saves once the lock is free, and
// removes its own. The other writer is a process of its own.
TEST_F(DescriberTest, ASaveTakesTheLockOnceItIsLetGo) {
  Touch("d/a.zip");
  std::ofstream("d/descript.ion", std::ios::binary) << "old.zip kept\r\n";
  const pid_t other = ::fork();
  if (other == 0) {
    platform::LockHandle held;
    int64_t holder = 0;
    if (platform::TakeLock("d/descript.ion.lock", &held, &holder) != 0) ::_exit(1);
    std::ofstream("d/taken") << "yes";
    platform::SleepMs(200);
    platform::ReleaseLock("d/descript.ion.lock", &held);
    ::_exit(0);
  }
  ASSERT_GT(other, 0);
  for (int i = 0; i < 1000 && !fs::exists("d/taken"); ++i) platform::SleepMs(10);
  ASSERT_TRUE(fs::exists("d/taken"));
  fs::remove("d/taken");
  Describer d("descript.ion", false, NoteFailures());
  d.enter("d/");
  d.describe("a.zip", "http://h/a.zip");
  d.finish();
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(Read("d/descript.ion"), "a.zip http://h/a.zip\r\nold.zip kept\r\n");
  EXPECT_EQ(Listing("d"), (std::set<std::string>{"d/a.zip", "d/descript.ion"}));
}
#endif

// Paths past 255 bytes are taken whole: the description file and its lock.
TEST_F(DescriberTest, DirectoriesOfAnyLength) {
  if (test_util::kWin32) GTEST_SKIP() << "a Win32 path holds at most 259 bytes";
  const std::string dir = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') + "/";
  Touch(dir + "f.zip");
  Describer d("descript.ion", false, NoteFailures());
  d.enter(dir);
  ASSERT_TRUE(d.exists(dir + "f.zip", "f.zip"));
  EXPECT_TRUE(d.describe("f.zip", "http://h/f.zip"));
  d.finish();
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(Read(dir + "descript.ion"), "f.zip http://h/f.zip\r\n");
  EXPECT_FALSE(fs::exists(dir + "descript.ion.lock"));
  EXPECT_EQ(d.saves(dir), 1);
}

}  // namespace
