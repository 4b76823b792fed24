#include "support/replace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_seam.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("norvex-replace-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    DisarmFileFaults();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(Path(name).c_str(), mode);
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static struct stat Lstat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
  }
  /// Every name under the directory, relative, sorted.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    List(dir_, names);
    return names;
  }
  void List(const fs::path& dir, std::set<std::string>& names) const {
    for (const auto& e : fs::directory_iterator(dir)) {
      names.insert(e.path().lexically_relative(dir_).string());
      if (fs::is_directory(e.symlink_status())) List(e.path(), names);
    }
  }
  /// Replaces name with bytes in one go; the result of begin, else of commit.
  static int Replace(const std::string& name, const std::string& bytes) {
    FileReplacement r;
    if (int e = r.begin(name)) return e;
    WriteStreamTexts(r.stream(), bytes, "");
    return r.commit();
  }
  fs::path dir_;
};

TEST_F(ReplaceTest, NewContentsTakeThePlaceOfTheOld) {
  struct Case {
    const char* what;
    std::string old_bytes;  // empty: no old file
    mode_t old_mode;
    std::string bytes;
  } cases[] = {
      {"a new file", "", 0, "fresh\n"},
      {"an old file, longer than the new", std::string(10000, 'o'), 0640, "short\n"},
      {"an old read-only file", "old\n", 0444, "new\n"},
      {"contents past one buffer", "x", 0600, std::string(3 * kStreamBuffer + 17, 'n')},
      {"empty contents", "old\n", 0664, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!c.old_bytes.empty()) Write("f", c.old_bytes, c.old_mode);
    ASSERT_EQ(Replace(Path("f"), c.bytes), 0);
    EXPECT_EQ(Read(Path("f")), c.bytes);
    EXPECT_EQ(Listing(), std::set<std::string>{"f"});
    if (!c.old_bytes.empty()) {
      EXPECT_EQ(Lstat(Path("f")).st_mode & 07777, c.old_mode);
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      EXPECT_EQ(Lstat(Path("f")).st_mode & 07777, 0666 & ~mask);
    }
  }
}

TEST_F(ReplaceTest, MissingDirectoriesAreMade) {
  ASSERT_EQ(Replace(Path("a/b/c/f"), "x"), 0);
  EXPECT_EQ(Read(Path("a/b/c/f")), "x");
  EXPECT_EQ(Listing(), (std::set<std::string>{"a", "a/b", "a/b/c", "a/b/c/f"}));
}

TEST_F(ReplaceTest, LinksAreWrittenThroughAndStayLinks) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name -> what it points to
    std::string written;                                      // the name given
    std::string file;                                         // the file that gets the contents
  } cases[] = {
      {"a relative link", {{"d.ion", "real.ion"}}, "d.ion", "real.ion"},
      {"a link into another directory", {{"d.ion", "sub/real.ion"}}, "d.ion", "sub/real.ion"},
      {"a link in a directory, relative to it", {{"sub/d.ion", "../real.ion"}}, "sub/d.ion", "real.ion"},
      {"a chain of links", {{"d.ion", "l2"}, {"l2", "sub/l3"}, {"sub/l3", "real.ion"}}, "d.ion", "sub/real.ion"},
      {"an absolute link", {{"d.ion", "@/real.ion"}}, "d.ion", "real.ion"},
      {"a dangling link makes its file", {{"d.ion", "sub/new.ion"}}, "d.ion", "sub/new.ion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    if (std::string(c.what).find("dangling") == std::string::npos) Write(c.file, "old\n", 0640);
    for (const auto& [name, to] : c.links) {
      std::string dest = to[0] == '@' ? dir_.string() + to.substr(1) : to;
      ASSERT_EQ(::symlink(dest.c_str(), Path(name).c_str()), 0);
    }
    FileReplacement r;
    ASSERT_EQ(r.begin(Path(c.written)), 0);
    EXPECT_EQ(fs::weakly_canonical(r.target()), fs::weakly_canonical(Path(c.file)));
    WriteStreamTexts(r.stream(), "new\n", "");
    ASSERT_EQ(r.commit(), 0);
    EXPECT_EQ(Read(Path(c.file)), "new\n");
    for (const auto& link : c.links) EXPECT_TRUE(S_ISLNK(Lstat(Path(link.first)).st_mode)) << link.first;
    std::set<std::string> expected = {"sub", c.file};
    for (const auto& link : c.links) expected.insert(link.first);
    EXPECT_EQ(Listing(), expected);
  }
}

TEST_F(ReplaceTest, WhatIsNotAPlainWritableFileIsRefusedUntouched) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directories(dir_ / "adir");
  ASSERT_EQ(::symlink("adir", Path("to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  Write("blocker", "x");
  const std::set<std::string> before = Listing();
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"an empty name", ""},
      {"a directory", Path("adir")},
      {"a link to a directory", Path("to-dir")},
      {"a pipe", Path("fifo")},
      {"a link that loops", Path("loop")},
      {"a plain file in the way of a directory", Path("blocker/f")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileReplacement r;
    EXPECT_NE(r.begin(c.name), 0);
    EXPECT_EQ(r.stream(), nullptr);
    EXPECT_NE(r.commit(), 0);
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(Read(Path("blocker")), "x");
}

TEST_F(ReplaceTest, ADeviceIsNeverWrittenOrReplaced) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(::symlink("/dev/full", Path("d.ion").c_str()), 0);
  FileReplacement r;
  EXPECT_EQ(r.begin(Path("d.ion")), -1);
  EXPECT_EQ(r.begin("/dev/full"), -1);
  EXPECT_TRUE(S_ISCHR(Lstat("/dev/full").st_mode));
  EXPECT_EQ(Listing(), std::set<std::string>{"d.ion"});
}

// Each step of writing a file made to fail in turn: the old file keeps its
// bytes, mode and time stamp, and no new file is left.
TEST_F(ReplaceTest, EveryFailingStepLeavesTheOldFileAsItWas) {
  const std::string big(2 * kStreamBuffer + 5, 'b');
  struct Case {
    FileStep step;
    int nth;
    const char* what;
  } cases[] = {
      {FileStep::kWrite, 1, "the first write"},   {FileStep::kWrite, 2, "the second write"},
      {FileStep::kWrite, 3, "the last write"},    {FileStep::kSync, 1, "the sync"},
      {FileStep::kClose, 1, "the close"},         {FileStep::kRename, 1, "the rename"},
  };
  for (bool old_exists : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (old_exists ? ", old file" : ", no old file"));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      if (old_exists) {
        Write("f", "old contents\n", 0640);
        struct timespec times[2] = {{0, UTIME_OMIT}, {1111111111, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path("f").c_str(), times, 0), 0);
      }
      ArmFileFault(c.step, c.nth, EIO);
      EXPECT_EQ(Replace(Path("f"), big), EIO);
      DisarmFileFaults();
      if (old_exists) {
        EXPECT_EQ(Read(Path("f")), "old contents\n");
        EXPECT_EQ(Lstat(Path("f")).st_mode & 07777, 0640u);
        EXPECT_EQ(Lstat(Path("f")).st_mtim.tv_sec, 1111111111);
        EXPECT_EQ(Listing(), std::set<std::string>{"f"});
      } else {
        EXPECT_EQ(Listing(), std::set<std::string>{});
      }
    }
  }
}

TEST_F(ReplaceTest, AbandonedOrDroppedReplacementsLeaveNothing) {
  Write("f", "old\n");
  {
    FileReplacement r;
    ASSERT_EQ(r.begin(Path("f")), 0);
    WriteStreamTexts(r.stream(), std::string(3 * kStreamBuffer, 'x'), "");
    EXPECT_TRUE(fs::exists(r.newName()));
    EXPECT_EQ(Listing().size(), 2u);
  }
  EXPECT_EQ(Listing(), std::set<std::string>{"f"});
  FileReplacement r;
  ASSERT_EQ(r.begin(Path("f")), 0);
  WriteStreamTexts(r.stream(), "y", "");
  r.abandon();
  EXPECT_EQ(r.commit(), -1);
  EXPECT_EQ(Read(Path("f")), "old\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"f"});
}

TEST_F(ReplaceTest, TheNewFileHasTheOldOnesRightsFromTheStart) {
  Write("f", "old\n", 0640);
  ASSERT_EQ(::chown(Path("f").c_str(), kNobody, kNogroup), 0);
  FileReplacement r;
  ASSERT_EQ(r.begin(Path("f")), 0);
  struct stat st = Lstat(r.newName());
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNogroup);
  WriteStreamTexts(r.stream(), "new\n", "");
  ASSERT_EQ(r.commit(), 0);
  st = Lstat(Path("f"));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNogroup);
  EXPECT_EQ(Read(Path("f")), "new\n");
}

// Runs body in a child process as nobody; true when it exits with 0.
template <typename Body>
bool AsNobody(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ReplaceTest, WithoutTheRightToWriteNothingChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  fs::permissions(dir_, fs::perms::all);  // nobody may make files here
  Write("ro", "mine\n", 0444);
  ASSERT_EQ(::chown(Path("ro").c_str(), kNobody, kNogroup), 0);
  Write("root-only", "root's\n", 0600);
  fs::create_directories(dir_ / "closed");
  Write("closed/f", "inside\n", 0666);
  fs::permissions(dir_ / "closed", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                       fs::perms::group_exec | fs::perms::others_exec);
  const std::set<std::string> before = Listing();
  const std::string dir = dir_.string();
  EXPECT_TRUE(AsNobody([&] {
    // A read-only file of its own, another's file, and a directory it may
    // not write: each is refused before anything is made.
    return Replace(dir + "/ro", "x") == -1 && Replace(dir + "/root-only", "x") == -1 &&
           Replace(dir + "/closed/f", "x") != 0 && Replace(dir + "/closed/new", "x") != 0;
  }));
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(Read(Path("ro")), "mine\n");
  EXPECT_EQ(Read(Path("root-only")), "root's\n");
  EXPECT_EQ(Read(Path("closed/f")), "inside\n");
  // And one it may write, as a check on the fixture.
  EXPECT_TRUE(AsNobody([&] { return Replace(dir + "/made-by-nobody", "x") == 0; }));
  EXPECT_EQ(Lstat(Path("made-by-nobody")).st_uid, kNobody);
}

TEST_F(ReplaceTest, AStrangersLinkInASharedStickyDirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  fs::create_directories(dir_ / "shared");
  ::chmod(Path("shared").c_str(), 01777);
  Write("victim", "precious\n", 0644);
  ASSERT_EQ(::symlink(Path("victim").c_str(), Path("shared/list.rest").c_str()), 0);
  ASSERT_EQ(::lchown(Path("shared/list.rest").c_str(), kNobody, kNogroup), 0);
  EXPECT_EQ(Replace(Path("shared/list.rest"), "overwritten\n"), EACCES);
  EXPECT_EQ(Read(Path("victim")), "precious\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"shared", "shared/list.rest", "victim"}));
  // The same link owned by the one who follows it is followed.
  ASSERT_EQ(::lchown(Path("shared/list.rest").c_str(), 0, 0), 0);
  EXPECT_EQ(Replace(Path("shared/list.rest"), "mine\n"), 0);
  EXPECT_EQ(Read(Path("victim")), "mine\n");
}

// Writers racing over one file, each with its own version: whenever the file
// is read, and at the end, it is one whole version, and no new file is left.
TEST_F(ReplaceTest, RacingWritersNeverMixTheirVersions) {
  const std::string target = Path("descript.ion");
  auto version = [](int writer) {
    std::string v;
    for (int line = 0; line < 400; ++line) v += "file" + std::to_string(line) + ".zip writer " + std::to_string(writer) + "\r\n";
    return v;
  };
  constexpr int kWriters = 4;
  std::set<std::string> versions;
  for (int w = 0; w < kWriters; ++w) versions.insert(version(w));
  ASSERT_EQ(Replace(target, version(0)), 0);

  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < 150; ++i)
        if (Replace(target, version(w)) != 0) ::_exit(1);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread second_writer([&] {
    // Threads of one process make unique names too.
    while (!stop)
      if (Replace(target, version(1)) != 0) ++torn;
  });
  int reads = 0;
  std::vector<int> statuses(children.size(), -1);
  for (size_t left = children.size(); left > 0; ++reads) {
    if (!versions.count(Read(target))) ++torn;
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      if (statuses[i] == -1 && ::waitpid(children[i], &status, WNOHANG) == children[i]) {
        statuses[i] = status;
        --left;
      }
    }
  }
  stop = true;
  second_writer.join();
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(versions.count(Read(target)));
  EXPECT_EQ(Listing(), std::set<std::string>{"descript.ion"});
}

}  // namespace
