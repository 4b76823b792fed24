#include "support/files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/fault_seam.h"
#include "support/platform.h"
#include "support/testing/test_util.h"

namespace {

namespace fs = std::filesystem;
using test_util::kWin32;
using test_util::ModeOf;
using test_util::SetMode;

/// A mode as the build keeps it: Win32 keeps only whether the owner may
/// write (the read-only attribute).
unsigned Kept(unsigned mode) { return kWin32 ? ((mode & 0200) ? 0666u : 0444u) : mode; }

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  void TearDown() override { DisarmFileFaults(); }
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
  test_util::TempDir temp_{"norvex-files-"};
  fs::path dir_;
};

TEST_F(FilesTest, ExistsAndSize) {
  EXPECT_FALSE(FileExists(dir_.string()));
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_TRUE(FileExists(Write("f", "abc")));
  // Only plain files count: no pipe or device.
#ifdef _WIN32
  const std::string no_files[] = {"NUL", "CON", Path("con.txt"), Path("f*")};
#else
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const std::string no_files[] = {Path("pipe"), "/dev/zero"};
#endif
  for (const std::string& name : no_files) EXPECT_FALSE(FileExists(name)) << name;
  EXPECT_EQ(FileSizeOf(Path("missing")), -1);
  EXPECT_EQ(FileSizeOf(Write("empty", "")), 0);
  EXPECT_EQ(FileSizeOf(Path("f")), 3);
  EXPECT_EQ(FileSizeOf(Path("f*")), 3);
  EXPECT_EQ(FileSizeOf(Path("z*")), -1);
  EXPECT_TRUE(DirExists(dir_.string()));
  EXPECT_FALSE(DirExists(Path("nodir")));
  // A path past 255 bytes: only the whole-name test finds it, where the
  // system takes such a path (a Win32 path holds at most 259 bytes).
  std::string deep = Path(std::string(200, 'd'));
  fs::create_directory(deep);
  std::string file = Write(std::string(200, 'd') + "/" + std::string(100, 'f'), "x");
  ASSERT_GT(file.size(), 255u);
  EXPECT_EQ(WholeNameFileExists(file), !kWin32);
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
  if (kWin32) GTEST_SKIP() << "a colon is a drive mark on Win32, never part of a name";
  InDir([] {
    EXPECT_TRUE(MakeFileDirs("host:8080.txt"));
    EXPECT_TRUE(MakeFileDirs("C:/x.txt"));
    EXPECT_TRUE(MakeFileDirs("a:b/c:d/e.txt"));
  });
  // Only the directories the names hold are made, colons and all.
  EXPECT_EQ(Listing(), (std::set<std::string>{"C:", "a:b"}));
  EXPECT_EQ(Listing("a:b"), std::set<std::string>{"c:d"});
}

TEST_F(FilesTest, BothSlashesSplitOnWin32) {
  if (!kWin32) GTEST_SKIP() << "a backslash is part of a name on Linux";
  InDir([] {
    EXPECT_TRUE(MakeFileDirs("a\\b/c\\f.txt"));
    EXPECT_TRUE(MakeFileDirs("d/f.txt"));
  });
  EXPECT_EQ(Listing(), (std::set<std::string>{"a", "d"}));
  EXPECT_EQ(Listing("a"), std::set<std::string>{"b"});
  EXPECT_EQ(Listing("a/b"), std::set<std::string>{"c"});
}

TEST_F(FilesTest, FileCopyKeepsTimeStampAndMode) {
  std::string src = Write("src", "payload");
  SetMode(src, 0640);
  // a year back, at a fraction of a second both clocks hold (Win32 counts
  // 100 ns)
  const fs::file_time_type stamp =
      fs::last_write_time(src) - std::chrono::hours(24 * 365) - std::chrono::nanoseconds(123456700);
  fs::last_write_time(src, stamp);
  // (The C run time of Win32 sets whole seconds.)
  const fs::file_time_type set = fs::last_write_time(src);
  if (!kWin32) {
    EXPECT_EQ(set, stamp);
  }
  EXPECT_LE(std::chrono::abs(set - stamp), std::chrono::seconds(1));
  ASSERT_EQ(FileCopy(src, Path("dst"), false), 0);
  EXPECT_EQ(Read(Path("dst")), "payload");
  EXPECT_EQ(fs::last_write_time(Path("dst")), set);
  EXPECT_EQ(ModeOf(Path("dst")), Kept(0640));
  EXPECT_EQ(ModeOf(src), Kept(0640));
}

TEST_F(FilesTest, FileCopyOfReadOnlySource) {
  std::string src = Write("ro", "x");
  SetMode(src, 0444);
  ASSERT_EQ(FileCopy(src, Path("copy"), false), 0);
  EXPECT_EQ(ModeOf(Path("copy")), 0444u);
  EXPECT_EQ(ModeOf(src), 0444u);
}

// The hidden and system attributes go with the copy and stay on the source.
TEST_F(FilesTest, FileCopyKeepsTheAttributesOnWin32) {
  if (!kWin32) GTEST_SKIP() << "Linux has no hidden or system attribute to keep";
  std::string src = Write("attr", "x");
  const uint8_t kept = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrReadOnly;
  ASSERT_EQ(SetFileAttr(src, kept | platform::kAttrArchive), 0);
  ASSERT_EQ(FileCopy(src, Path("copy"), false), 0);
  uint8_t a = 0;
  ASSERT_EQ(GetFileAttr(Path("copy"), &a), 0);
  EXPECT_EQ(a & kept, kept);
  ASSERT_EQ(GetFileAttr(src, &a), 0);
  EXPECT_EQ(a & kept, kept);
  SetFileAttr(src, platform::kAttrArchive);
  SetFileAttr(Path("copy"), platform::kAttrArchive);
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
    SetMode(src, 0444);
    std::string dst = Write("dst", "old copy\n");
    SetMode(dst, 0640);
    ArmFileFault(c.step, c.nth, ENOSPC);
    EXPECT_EQ(FileCopy(src, dst, c.append), ENOSPC);
    DisarmFileFaults();
    EXPECT_EQ(Read(dst), "old copy\n");
    EXPECT_EQ(ModeOf(dst), Kept(0640));
    EXPECT_EQ(Read(src), payload);
    EXPECT_EQ(ModeOf(src), 0444u);
    EXPECT_EQ(Listing(), (std::set<std::string>{"dst", "src"}));
    SetMode(src, 0644);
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
  const std::string full = test_util::FullDevice();
  if (full.empty()) GTEST_SKIP() << "no full device here to append to";
  EXPECT_EQ(FileCopy(src, full, true), ENOSPC);
  // A device is never replaced by a copy.
  EXPECT_EQ(FileCopy(src, full, false), -1);
  EXPECT_TRUE(fs::is_character_file(full));
}

TEST_F(FilesTest, NoCopyOntoItselfThroughAnotherName) {
  std::string src = Write("src", "abc");
  fs::create_hard_link(src, Path("hard"));
  EXPECT_EQ(FileCopy(src, Path("hard"), false), -1);
  EXPECT_EQ(FileCopy(src, Path("./src"), true), -1);
  EXPECT_EQ(Read(src), "abc");
  std::string why;
  if (!test_util::MakeSymlink("src", Path("link"), &why)) GTEST_SKIP() << why;
  EXPECT_EQ(FileCopy(src, Path("link"), true), -1);
  EXPECT_EQ(FileCopy(Path("link"), Path("./src"), true), -1);
  EXPECT_EQ(Read(src), "abc");
}

TEST_F(FilesTest, FileMoveKeepsLongNamesWhole) {
  // A DOS build keeps 64 bytes of a name; here a name is moved whole. (A
  // Win32 path holds at most 259 bytes, the temporary directory's too.)
  for (size_t length : {55u, 64u, 65u, 120u, kWin32 ? 180u : 240u}) {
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
  ArmFileFault(FileStep::kRename, 1, test_util::CrossDeviceError());
  ArmFileFault(FileStep::kWrite, 1, ENOSPC);
  EXPECT_EQ(FileMove(src, dst), ENOSPC);
  EXPECT_EQ(Read(src), "new lines\n");
  EXPECT_EQ(Read(dst), "old lines\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"rest", "work"}));
  DisarmFileFaults();

  ArmFileFault(FileStep::kRename, 1, test_util::CrossDeviceError());
  EXPECT_EQ(FileMove(src, dst), 0);
  EXPECT_EQ(Read(dst), "new lines\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"work"});

  // And a real other file system where there is one.
#ifdef _WIN32
  GTEST_SKIP() << "no second volume to move to on Win32 here";
#else
  const std::string shm = "/dev/shm";
  struct stat here {}, there {};
  ::stat(dir_.string().c_str(), &here);
  ::stat(shm.c_str(), &there);
  if (!fs::is_directory(shm) || here.st_dev == there.st_dev) GTEST_SKIP() << "no second file system";
  std::string far = shm + "/norvex-files-" + std::to_string(test_util::ProcessId());
  EXPECT_EQ(FileMove(dst, far), 0);
  EXPECT_EQ(Read(far), "new lines\n");
  EXPECT_FALSE(fs::exists(dst));
  fs::remove(far);
#endif
}

TEST_F(FilesTest, SameFileByNameOrOnDisk) {
  Write("list", "x");
  Write("other", "y");
  fs::create_hard_link(Path("list"), Path("hard"));
  fs::create_directories(dir_ / "sub");
  const std::string longer = std::string(255, 'l');
  struct Case {
    std::string output, input;
    bool same;
  };
  std::vector<Case> cases = {
      {"list", "list", true},
      {"./list", "list", true},
      {"sub/../list", "list", true},
      {"missing/../list", "list", true},  // a directory to be made would lead back
      {"hard", "list", true},
      // two names where the system tells case apart, one on Win32
      {"list", "LIST", kWin32},
      {"other", "list", false},
      {"list.rest", "list", false},
      {"missing", "list", false},
      {longer + "x", longer, true},  // names are cut at 255 bytes
      {"", "", true},
      {"", "list", false},
  };
  if (kWin32) cases.push_back({"sub\\..\\LIST", "list", true});
  std::string why;
  const bool links = test_util::MakeSymlink("list", Path("soft"), &why);
  if (links) cases.push_back({"soft", "list", true});
  InDir([&] {
    for (const Case& c : cases) EXPECT_EQ(IsSameFile(c.output, c.input), c.same) << c.output << " / " << c.input;
  });
  // the whole path in another spelling
  std::string other = Path("hard");
  if (kWin32) std::replace(other.begin(), other.end(), '\\', '/');
  else other = "/" + other;
  EXPECT_TRUE(IsSameFile(Path("list"), other)) << other;
  if (!links) GTEST_SKIP() << why;
  EXPECT_TRUE(IsSameFile(Path("soft"), other));
}

// Two names of one place are one file, made or not: through links (also a
// file's own, dangling link), "." and "..", and below directories that do
// not exist yet.
TEST_F(FilesTest, PlacesOfFilesThatMayNotExistYet) {
  fs::create_directories(dir_ / "d/sub");
  fs::create_directories(dir_ / "e");
  Write("d/old.ion", "x");
  std::string why;
  const bool links = test_util::MakeSymlink("d", Path("to_d"), &why) &&
                     test_util::MakeSymlink("../e/target.ion", Path("d/link.ion"), &why);
  std::error_code hard_error;
  fs::create_hard_link(dir_ / "d/old.ion", dir_ / "d/hard.ion", hard_error);
  struct Case {
    std::string a, b;
    bool same;
    bool needs_links = false;
  } cases[] = {
      {"d/x.ion", "d/x.ion", true},
      {"d/x.ion", "./d/x.ion", true},
      {"d/x.ion", "d/sub/../x.ion", true},
      {"d/x.ion", "to_d/x.ion", true, true},
      {"d/x.ion", Path("d/x.ion"), true},
      {"d/new/x.ion", "to_d/new/x.ion", true, true},  // below a directory still to make
      {"d/new/deeper/x.ion", "to_d/new/deeper/x.ion", true, true},
      {"d/link.ion", "e/target.ion", true, true},     // the link is written through
      {"d/old.ion", "to_d/old.ion", true, true},
      {"d/x.ion", "e/x.ion", false},
      {"d/x.ion", "d/X.ion", kWin32},                 // case tells names apart, but on Win32
      {"d/x.ion", "d/sub/x.ion", false},
      {"d/new/x.ion", "d/new2/x.ion", false},
      // No way through a missing directory, but on Win32, which folds ".."
      // into the name before it looks.
      {"d/missing/../x.ion", "d/x.ion", kWin32},
      {"x.ion", "./x.ion", true},
  };
  InDir([&] {
    if (!hard_error) {
      // A replacement parts a file's two names.
      EXPECT_FALSE(SamePlace(PlaceOf("d/hard.ion"), PlaceOf("d/old.ion")));
    }
    for (const Case& c : cases) {
      if (c.needs_links && !links) continue;
      FilePlace a = PlaceOf(c.a), b = PlaceOf(c.b);
      EXPECT_TRUE(a.found) << c.a;
      EXPECT_EQ(SamePlace(a, b), c.same) << c.a << " / " << c.b;
      EXPECT_EQ(SamePlace(b, a), c.same) << c.b << " / " << c.a;
    }
  });
  if (!links) GTEST_SKIP() << why;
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
  if (kWin32) GTEST_SKIP() << "Win32 keeps the attributes themselves (platform_test checks them)";
  std::string f = Write("plain", "x");
  uint8_t a = 0;
  ASSERT_EQ(GetFileAttr(f, &a), 0);
  EXPECT_EQ(a & platform::kAttrReadOnly, 0);
  EXPECT_EQ(a & platform::kAttrHidden, 0);
  ASSERT_EQ(SetFileAttr(f, platform::kAttrReadOnly | platform::kAttrArchive), 0);
  ASSERT_EQ(GetFileAttr(f, &a), 0);
  EXPECT_NE(a & platform::kAttrReadOnly, 0);
  EXPECT_EQ(ModeOf(f) & 0200, 0u);
  ASSERT_EQ(SetFileAttr(f, platform::kAttrArchive | platform::kAttrHidden), 0);
  EXPECT_NE(ModeOf(f) & 0200, 0u);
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
