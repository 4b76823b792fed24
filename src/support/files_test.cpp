#include "support/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/fault_seam.h"
#include "support/platform.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("norvex-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    DisarmFileFaults();
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }
  /// Every name in the directory (not below it), sorted.
  std::set<std::string> Listing(const std::string& sub = "") const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / sub)) names.insert(e.path().filename().string());
    return names;
  }
  /// Runs body in dir_ as the current directory.
  template <typename Body>
  void InDir(Body body) {
    fs::path old = fs::current_path();
    fs::current_path(dir_);
    body();
    fs::current_path(old);
  }
  fs::path dir_;
};

TEST_F(FilesTest, ExistsAndSize) {
  EXPECT_FALSE(FileExists(dir_.string()));
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_TRUE(FileExists(Write("f", "abc")));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(FileExists(Path("pipe")));
  EXPECT_FALSE(FileExists("/dev/zero"));
  EXPECT_EQ(FileSizeOf(Path("missing")), -1);
  EXPECT_EQ(FileSizeOf(Write("empty", "")), 0);
  EXPECT_EQ(FileSizeOf(Path("f")), 3);
  EXPECT_EQ(FileSizeOf(Path("f*")), 3);
  EXPECT_EQ(FileSizeOf(Path("z*")), -1);
  EXPECT_TRUE(DirExists(dir_.string()));
  EXPECT_FALSE(DirExists(Path("nodir")));
  // A path past 255 bytes: only the whole-name test finds it.
  std::string deep = Path(std::string(200, 'd'));
  fs::create_directory(deep);
  std::string file = Write(std::string(200, 'd') + "/" + std::string(100, 'f'), "x");
  ASSERT_GT(file.size(), 255u);
  EXPECT_TRUE(WholeNameFileExists(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(WholeNameFileExists(deep));
  EXPECT_FALSE(WholeNameFileExists(file + "x"));
}

TEST_F(FilesTest, MakeFileDirsCreatesTheChain) {
  EXPECT_TRUE(MakeFileDirs(Path("file")));
  EXPECT_TRUE(MakeFileDirs(Path("new1/new2/new3/f")));
  EXPECT_TRUE(fs::is_directory(Path("new1/new2/new3")));
  // Relative names work against the current directory.
  fs::path old = fs::current_path();
  fs::current_path(dir_);
  EXPECT_TRUE(MakeFileDirs("rel/a/f.txt"));
  fs::current_path(old);
  EXPECT_TRUE(fs::is_directory(Path("rel/a")));
  // A file in the way cannot become a directory.
  Write("blocker", "x");
  EXPECT_FALSE(MakeFileDirs(Path("blocker/sub/f")));
}

TEST_F(FilesTest, AColonIsPartOfANameOnLinux) {
  InDir([] {
    EXPECT_TRUE(MakeFileDirs("host:8080.txt"));
    EXPECT_TRUE(MakeFileDirs("C:/x.txt"));
    EXPECT_TRUE(MakeFileDirs("a:b/c:d/e.txt"));
  });
  // Only the directories the names hold are made, colons and all.
  EXPECT_EQ(Listing(), (std::set<std::string>{"C:", "a:b"}));
  EXPECT_EQ(Listing("a:b"), std::set<std::string>{"c:d"});
}

TEST_F(FilesTest, FileCopyKeepsTimeStampAndMode) {
  std::string src = Write("src", "payload");
  ::chmod(src.c_str(), 0640);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
  ::utimensat(AT_FDCWD, src.c_str(), times, 0);
  ASSERT_EQ(FileCopy(src, Path("dst"), false), 0);
  EXPECT_EQ(Read(Path("dst")), "payload");
  struct stat d = Stat(Path("dst"));
  EXPECT_EQ(d.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(d.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(d.st_mode & 0777, 0640u);
  EXPECT_EQ(Stat(src).st_mode & 0777, 0640u);
}

TEST_F(FilesTest, FileCopyOfReadOnlySource) {
  std::string src = Write("ro", "x");
  ::chmod(src.c_str(), 0444);
  ASSERT_EQ(FileCopy(src, Path("copy"), false), 0);
  EXPECT_EQ(Stat(Path("copy")).st_mode & 0777, 0444u);
  EXPECT_EQ(Stat(src).st_mode & 0777, 0444u);
}

TEST_F(FilesTest, FileCopyAppendAndRefusals) {
  std::string src = Write("a", "123");
  std::string dst = Write("b", "xy");
  ASSERT_EQ(FileCopy(src, dst, true), 0);
  EXPECT_EQ(Read(dst), "xy123");
  ASSERT_EQ(FileCopy(src, Path("new"), true), 0);
  EXPECT_EQ(Read(Path("new")), "123");
  ASSERT_EQ(FileCopy(src, dst, false), 0);
  EXPECT_EQ(Read(dst), "123");
  EXPECT_EQ(FileCopy(Path("missing"), dst, false), -1);
  EXPECT_EQ(FileCopy(src, Path("A"), false), -1);  // same name in other case
  EXPECT_EQ(Read(src), "123");
}

// A copy that fails at any step leaves the destination as it was and the
// source with its bytes and rights.
TEST_F(FilesTest, FailedCopyTouchesNeitherFile) {
  const std::string payload(100000, 'p');
  struct Case {
    FileStep step;
    int nth;
    bool append;
  } cases[] = {
      {FileStep::kWrite, 1, false}, {FileStep::kWrite, 2, false}, {FileStep::kSync, 1, false},
      {FileStep::kClose, 1, false}, {FileStep::kRename, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(c.step)) + " #" + std::to_string(c.nth));
    std::string src = Write("src", payload);
    ::chmod(src.c_str(), 0444);
    std::string dst = Write("dst", "old copy\n");
    ::chmod(dst.c_str(), 0640);
    ArmFileFault(c.step, c.nth, ENOSPC);
    EXPECT_EQ(FileCopy(src, dst, c.append), ENOSPC);
    DisarmFileFaults();
    EXPECT_EQ(Read(dst), "old copy\n");
    EXPECT_EQ(Stat(dst).st_mode & 0777, 0640u);
    EXPECT_EQ(Read(src), payload);
    EXPECT_EQ(Stat(src).st_mode & 0777, 0444u);
    EXPECT_EQ(Listing(), (std::set<std::string>{"dst", "src"}));
    ::chmod(src.c_str(), 0644);
  }
}

TEST_F(FilesTest, ShortOrFailedAppendsAreReported) {
  std::string src = Write("src", std::string(100000, 'p'));
  std::string dst = Write("dst", "head\n");
  ArmFileFault(FileStep::kWrite, 2, EIO);
  EXPECT_EQ(FileCopy(src, dst, true), EIO);
  ArmFileFault(FileStep::kClose, 1, EIO);
  EXPECT_EQ(FileCopy(src, dst, true), EIO);
  DisarmFileFaults();
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(FileCopy(src, "/dev/full", true), ENOSPC);
    // A device is never replaced by a copy.
    EXPECT_EQ(FileCopy(src, "/dev/full", false), -1);
    EXPECT_TRUE(S_ISCHR(Stat("/dev/full").st_mode));
  }
}

TEST_F(FilesTest, NoCopyOntoItselfThroughAnotherName) {
  std::string src = Write("src", "abc");
  ASSERT_EQ(::symlink("src", Path("link").c_str()), 0);
  ASSERT_EQ(::link(src.c_str(), Path("hard").c_str()), 0);
  EXPECT_EQ(FileCopy(src, Path("link"), true), -1);
  EXPECT_EQ(FileCopy(src, Path("hard"), false), -1);
  EXPECT_EQ(FileCopy(Path("link"), Path("./src"), true), -1);
  EXPECT_EQ(Read(src), "abc");
}

TEST_F(FilesTest, FileMoveKeepsLongNamesWhole) {
  // A DOS build keeps 64 bytes of a name; here a name is moved whole.
  for (size_t length : {55u, 64u, 65u, 120u, 240u}) {
    SCOPED_TRACE(length);
    std::string name(length, 'n');
    InDir([&] {
      Write(name + ".rest", "rest");
      Write(name + ".temp", "old");
      ASSERT_EQ(FileMove(name + ".rest", name + ".temp"), 0);
    });
    EXPECT_EQ(Read(Path(name + ".temp")), "rest");
    EXPECT_EQ(Listing(), std::set<std::string>{name + ".temp"});
    fs::remove(Path(name + ".temp"));
  }
}

TEST_F(FilesTest, FileMoveAcrossFileSystems) {
  // The rename is told it crosses file systems, as the system says it then.
  std::string src = Write("rest", "new lines\n");
  std::string dst = Write("work", "old lines\n");
  ArmFileFault(FileStep::kRename, 1, EXDEV);
  ArmFileFault(FileStep::kWrite, 1, ENOSPC);
  EXPECT_EQ(FileMove(src, dst), ENOSPC);
  EXPECT_EQ(Read(src), "new lines\n");
  EXPECT_EQ(Read(dst), "old lines\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"rest", "work"}));
  DisarmFileFaults();

  ArmFileFault(FileStep::kRename, 1, EXDEV);
  EXPECT_EQ(FileMove(src, dst), 0);
  EXPECT_EQ(Read(dst), "new lines\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"work"});

  // And a real other file system where there is one.
  const std::string shm = "/dev/shm";
  struct stat here = Stat(dir_.string()), there = Stat(shm);
  if (!fs::is_directory(shm) || here.st_dev == there.st_dev) GTEST_SKIP() << "no second file system";
  std::string far = shm + "/norvex-files-" + std::to_string(::getpid());
  EXPECT_EQ(FileMove(dst, far), 0);
  EXPECT_EQ(Read(far), "new lines\n");
  EXPECT_FALSE(fs::exists(dst));
  fs::remove(far);
}

TEST_F(FilesTest, SameFileByNameOrOnDisk) {
  Write("list", "x");
  Write("other", "y");
  ASSERT_EQ(::symlink("list", Path("soft").c_str()), 0);
  ASSERT_EQ(::link(Path("list").c_str(), Path("hard").c_str()), 0);
  fs::create_directories(dir_ / "sub");
  const std::string longer = std::string(255, 'l');
  struct Case {
    std::string output, input;
    bool same;
  } cases[] = {
      {"list", "list", true},
      {"./list", "list", true},
      {"sub/../list", "list", true},
      {"missing/../list", "list", true},  // a directory to be made would lead back
      {"soft", "list", true},
      {"hard", "list", true},
      {"list", "LIST", false},  // two names on a system that tells case apart
      {"other", "list", false},
      {"list.rest", "list", false},
      {"missing", "list", false},
      {longer + "x", longer, true},  // names are cut at 255 bytes
      {"", "", true},
      {"", "list", false},
  };
  InDir([&] {
    for (const Case& c : cases) EXPECT_EQ(IsSameFile(c.output, c.input), c.same) << c.output << " / " << c.input;
  });
  EXPECT_TRUE(IsSameFile(Path("soft"), "/" + Path("hard")));
}

// Two names of one place are one file, made or not: through links (also a
// file's own, dangling link), "." and "..", and below directories that do
// not exist yet.
TEST_F(FilesTest, PlacesOfFilesThatMayNotExistYet) {
  fs::create_directories(dir_ / "d/sub");
  fs::create_directories(dir_ / "e");
  Write("d/old.ion", "x");
  ASSERT_EQ(::symlink("d", Path("to_d").c_str()), 0);
  ASSERT_EQ(::symlink("../e/target.ion", Path("d/link.ion").c_str()), 0);
  ASSERT_EQ(::link(Path("d/old.ion").c_str(), Path("d/hard.ion").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"d/x.ion", "d/x.ion", true},
      {"d/x.ion", "./d/x.ion", true},
      {"d/x.ion", "d/sub/../x.ion", true},
      {"d/x.ion", "to_d/x.ion", true},
      {"d/x.ion", Path("d/x.ion"), true},
      {"d/new/x.ion", "to_d/new/x.ion", true},        // below a directory still to make
      {"d/new/deeper/x.ion", "to_d/new/deeper/x.ion", true},
      {"d/link.ion", "e/target.ion", true},           // the link is written through
      {"d/old.ion", "to_d/old.ion", true},
      {"d/x.ion", "e/x.ion", false},
      {"d/x.ion", "d/X.ion", false},                  // case tells names apart here
      {"d/x.ion", "d/sub/x.ion", false},
      {"d/new/x.ion", "d/new2/x.ion", false},
      {"d/missing/../x.ion", "d/x.ion", false},       // no way through a missing directory
      {"d/hard.ion", "d/old.ion", false},             // a replacement parts them
      {"x.ion", "./x.ion", true},
  };
  InDir([&] {
    for (const Case& c : cases) {
      FilePlace a = PlaceOf(c.a), b = PlaceOf(c.b);
      EXPECT_TRUE(a.found) << c.a;
      EXPECT_EQ(SamePlace(a, b), c.same) << c.a << " / " << c.b;
      EXPECT_EQ(SamePlace(b, a), c.same) << c.b << " / " << c.a;
    }
  });
}

TEST_F(FilesTest, FileMoveReplaces) {
  std::string src = Write("rest", "new");
  std::string dst = Write("work", "old");
  ASSERT_EQ(FileMove(src, dst), 0);
  EXPECT_FALSE(FileExists(src));
  EXPECT_EQ(Read(dst), "new");
  EXPECT_EQ(FileMove(Path("missing"), dst), -1);
  EXPECT_EQ(FileMove(dst, Path("WORK")), -1);
  EXPECT_EQ(Read(dst), "new");
  ASSERT_EQ(FileMove(dst, Path("deep/er/moved")), 0);
  EXPECT_EQ(Read(Path("deep/er/moved")), "new");
}

TEST_F(FilesTest, FailedMoveKeepsTheDestination) {
  // The destination is a non-empty directory: the rename fails and nothing
  // that was there is lost.
  std::string src = Write("src", "data");
  Write("target/keep", "kept");
  EXPECT_NE(FileMove(src, Path("target")), 0);
  EXPECT_EQ(Read(src), "data");
  EXPECT_EQ(Read(Path("target/keep")), "kept");
}

TEST_F(FilesTest, FileErase) {
  std::string f = Write("f", "x");
  EXPECT_EQ(FileErase(f), 0);
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(FileErase(f), -1);
  EXPECT_EQ(FileErase(dir_.string()), -1);
}

TEST_F(FilesTest, AttributesOnLinux) {
  std::string f = Write("plain", "x");
  uint8_t a = 0;
  ASSERT_EQ(GetFileAttr(f, &a), 0);
  EXPECT_EQ(a & platform::kAttrReadOnly, 0);
  EXPECT_EQ(a & platform::kAttrHidden, 0);
  ASSERT_EQ(SetFileAttr(f, platform::kAttrReadOnly | platform::kAttrArchive), 0);
  ASSERT_EQ(GetFileAttr(f, &a), 0);
  EXPECT_NE(a & platform::kAttrReadOnly, 0);
  EXPECT_EQ(Stat(f).st_mode & 0200, 0u);
  ASSERT_EQ(SetFileAttr(f, platform::kAttrArchive | platform::kAttrHidden), 0);
  EXPECT_NE(Stat(f).st_mode & 0200, 0u);
  ASSERT_EQ(GetFileAttr(Write(".dot", ""), &a), 0);
  EXPECT_NE(a & platform::kAttrHidden, 0);
  EXPECT_NE(GetFileAttr(Path("missing"), &a), 0);
}

TEST_F(FilesTest, DelayWaits) {
  DelayMs(0);
  DelayMs(-5);
  auto start = std::chrono::steady_clock::now();
  DelayMs(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
