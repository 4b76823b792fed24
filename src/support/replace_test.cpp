/*
 * Drives FileReplacement through its sequence of begin, writing to stream() and commit, or through
 * abandon or destruction instead, and checks what is left on disk. Results are compared as codes:
 * 0 for success, -1 for several refusals, otherwise an error number such as EIO. Besides contents,
 * the tests compare a recursive listing of a temporary directory, so a leftover new file shows up
 * as an extra name. Tests that need links, root or a special device skip themselves where the
 * machine cannot provide them. The last part races several processes over one file while the
 * parent keeps reading it.
 */
#include "support/replace.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/fault_seam.h"
#include "support/testing/test_util.h"

namespace {

namespace fs = std::filesystem;
using test_util::kWin32;
using test_util::ModeOf;

/// A mode as the build keeps it: Win32 keeps only whether the owner may
/// write (the read-only attribute).
unsigned Kept(unsigned mode) { return kWin32 ? ((mode & 0200) ? 0666u : 0444u) : mode; }

// Looks at the name itself, not at what it points to. With the error code overload a missing name
// gives false instead of throwing.
bool IsLink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  // Runs after a failed ASSERT too, so a fault armed by one test cannot reach the next.
  void TearDown() override { DisarmFileFaults(); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes, unsigned mode = 0644) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the mode is set. Setting 0444 first would make the open fail for an ordinary user.
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    test_util::SetMode(Path(name), mode);
    return Path(name);
  }
  /// Empties the directory for the next case.
  void Clear() {
    for (const auto& e : fs::directory_iterator(dir_)) test_util::RemoveTree(e.path());
  }
  // A file that cannot be opened reads as an empty string, so a check against empty contents needs
  // Listing() beside it to tell an empty file from a missing one.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  /// Every name under the directory, relative, sorted.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    List(dir_, names);
    return names;
  }
  // The recursion asks symlink_status, so a link to a directory is listed but not entered and a
  // looping link does no harm. generic_string gives forward slashes on Win32 too, which the
  // expected sets use.
  void List(const fs::path& dir, std::set<std::string>& names) const {
    for (const auto& e : fs::directory_iterator(dir)) {
      names.insert(e.path().lexically_relative(dir_).generic_string());
      if (fs::is_directory(e.symlink_status())) List(e.path(), names);
    }
  }
  /// Replaces name with bytes in one go; the result of begin, else of commit.
  static int Replace(const std::string& name, const std::string& bytes) {
    FileReplacement r;
    if (int e = r.begin(name)) return e;
    // Write errors are not looked at here. They stay in the stream's status, and the fault test
    // below expects commit to return them.
    WriteStreamTexts(r.stream(), bytes, "");
    return r.commit();
  }
  test_util::TempDir temp_{"norvex-replace-"};
  fs::path dir_;
};

TEST_F(ReplaceTest, NewContentsTakeThePlaceOfTheOld) {
  struct Case {
    const char* what;
    std::string old_bytes;  // empty: no old file
    unsigned old_mode;
    std::string bytes;
  } cases[] = {
      {"a new file", "", 0, "fresh\n"},
      {"an old file, longer than the new", std::string(10000, 'o'), 0640, "short\n"},
      {"an old read-only file", "old\n", 0444, "new\n"},
      {"contents past one buffer", "x", 0600, std::string(3 * kStreamBuffer + 17, 'n')},
      {"empty contents", "old\n", 0664, ""},
  };
  // The cases share the name f, so the directory is emptied before each. The 10000-byte old file
  // would show a tail left behind by a shorter text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    if (!c.old_bytes.empty()) Write("f", c.old_bytes, c.old_mode);
    // A read-only file is not replaced behind its owner's back, unless the
    // process may write anything (root).
    if (!c.old_bytes.empty() && !(c.old_mode & 0200) && !test_util::WritesEverything()) {
      EXPECT_EQ(Replace(Path("f"), c.bytes), -1);
      EXPECT_EQ(Read(Path("f")), c.old_bytes);
      EXPECT_EQ(Listing(), std::set<std::string>{"f"});
      continue;
    }
    ASSERT_EQ(Replace(Path("f"), c.bytes), 0);
    EXPECT_EQ(Read(Path("f")), c.bytes);
    EXPECT_EQ(Listing(), std::set<std::string>{"f"});
    // A file that did not exist gets the default mode for new files; a replaced one keeps its old
    // mode. On Win32 Kept turns 0640 into 0666, because the owner's write bit is set.
    EXPECT_EQ(ModeOf(Path("f")), c.old_bytes.empty() ? test_util::NewFileMode() : Kept(c.old_mode));
  }
}

TEST_F(ReplaceTest, MissingDirectoriesAreMade) {
  ASSERT_EQ(Replace(Path("a/b/c/f"), "x"), 0);
  EXPECT_EQ(Read(Path("a/b/c/f")), "x");
  // The listing names the three directories and the file, so it also proves that nothing else was
  // left on the way.
  EXPECT_EQ(Listing(), (std::set<std::string>{"a", "a/b", "a/b/c", "a/b/c/f"}));
}

// A relative link counts from the directory that holds it: sub/d.ion pointing to ../real.ion means
// real.ion at the top, while in the chain sub/l3 pointing to real.ion means sub/real.ion.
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
  std::string why;
  // The probe only finds out whether links can be made here, so it may point to a name that does
  // not exist. The first Clear() removes it.
  if (!test_util::MakeSymlink("probe", Path("probe-link"), &why)) GTEST_SKIP() << why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    // Made again after each Clear(), because some links and files live in it. That is why the
    // expected listing holds "sub" in each case.
    fs::create_directories(dir_ / "sub");
    // The case without an old file is picked by the word "dangling" in its label, so rewording
    // that label changes the setup.
    if (std::string(c.what).find("dangling") == std::string::npos) Write(c.file, "old\n", 0640);
    for (const auto& [name, to] : c.links) {
      // A leading @ stands for the test directory: "@/real.ion" becomes that directory's path
      // followed by "/real.ion".
      std::string dest = to[0] == '@' ? dir_.string() + to.substr(1) : to;
      ASSERT_TRUE(test_util::MakeSymlink(dest, Path(name), &why)) << why;
    }
    FileReplacement r;
    ASSERT_EQ(r.begin(Path(c.written)), 0);
    // weakly_canonical accepts a path whose last parts do not exist, which the dangling case needs
    // before commit. Applying it to both sides evens out ".." parts and links in the path of the
    // temporary directory.
    EXPECT_EQ(fs::weakly_canonical(r.target()), fs::weakly_canonical(Path(c.file)));
    WriteStreamTexts(r.stream(), "new\n", "");
    ASSERT_EQ(r.commit(), 0);
    EXPECT_EQ(Read(Path(c.file)), "new\n");
    for (const auto& link : c.links) EXPECT_TRUE(IsLink(Path(link.first))) << link.first;
    std::set<std::string> expected = {"sub", c.file};
    for (const auto& link : c.links) expected.insert(link.first);
    EXPECT_EQ(Listing(), expected);
  }
}

TEST_F(ReplaceTest, RefusingLinksLeavesThemAndWhatTheyNameAlone) {
  std::string why;
  if (!test_util::MakeSymlink("probe", Path("probe-link"), &why)) GTEST_SKIP() << why;
  fs::remove(Path("probe-link"));
  Write("real.ion", "old\n");
  ASSERT_TRUE(test_util::MakeSymlink("real.ion", Path("to-file.ion"), &why)) << why;
  // The directory sub does not exist. If begin followed this link and made the missing
  // directories, sub would appear in the listing compared below.
  ASSERT_TRUE(test_util::MakeSymlink("sub/new.ion", Path("dangling.ion"), &why)) << why;
  const std::set<std::string> before = Listing();
  for (const char* name : {"to-file.ion", "dangling.ion"}) {
    SCOPED_TRACE(name);
    FileReplacement r(kStreamBuffer, FileReplacement::Links::kRefuse);
    EXPECT_EQ(r.begin(Path(name)), -1);
    EXPECT_EQ(r.stream(), nullptr);
    EXPECT_TRUE(IsLink(Path(name)));
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(Read(Path("real.ion")), "old\n");
  // A plain file is replaced as ever.
  FileReplacement r(kStreamBuffer, FileReplacement::Links::kRefuse);
  ASSERT_EQ(r.begin(Path("real.ion")), 0);
  WriteStreamTexts(r.stream(), "new\n", "");
  ASSERT_EQ(r.commit(), 0);
  EXPECT_EQ(Read(Path("real.ion")), "new\n");
}

TEST_F(ReplaceTest, NamesPastTwoHundredAndFiftyFiveBytesAreTakenWhole) {
  if (kWin32) GTEST_SKIP() << "a Win32 path holds at most 259 bytes";
  // The three directory names come to 120 + 1 + 120 + 1 + 60 = 302 bytes, each short enough to be
  // a single name. With the path past 300 bytes, a cut at 255 would lose "/descript.ion"
  // altogether.
  const std::string deep = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(60, 'c');
  const std::string name = Path(deep + "/descript.ion");
  ASSERT_GT(name.size(), 300u);
  ASSERT_EQ(Replace(name, "first\n"), 0);  // its directories made too
  // The second round goes over an existing file, so the long name has to work both for making a
  // file and for replacing one.
  ASSERT_EQ(Replace(name, "second\n"), 0);
  EXPECT_EQ(Read(name), "second\n");
  EXPECT_EQ(Listing().size(), 4u);  // three directories and the file: no leftovers
}

TEST_F(ReplaceTest, WhatIsNotAPlainWritableFileIsRefusedUntouched) {
  fs::create_directories(dir_ / "adir");
  Write("blocker", "x");
  struct Case {
    const char* what;
    std::string name;
  };
  std::vector<Case> cases = {
      {"an empty name", ""},
      {"a directory", Path("adir")},
      {"a plain file in the way of a directory", Path("blocker/f")},
  };
#ifdef _WIN32
  // A device name opens the device wherever it stands.
  cases.push_back({"the null device", "NUL"});
  cases.push_back({"a device name in a directory", Path("con.txt")});
#else
  // Opening a pipe for reading waits for a writer, so code that simply opened this name could hang
  // instead of failing.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  cases.push_back({"a pipe", Path("fifo")});
#endif
  std::string why;
  // The second link points to itself and so never resolves. Both cases are added only if both
  // links could be made.
  if (test_util::MakeSymlink("adir", Path("to-dir"), &why) && test_util::MakeSymlink("loop", Path("loop"), &why)) {
    cases.push_back({"a link to a directory", Path("to-dir")});
    cases.push_back({"a link that loops", Path("loop")});
  }
  const std::set<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileReplacement r;
    EXPECT_NE(r.begin(c.name), 0);
    EXPECT_EQ(r.stream(), nullptr);
    // A commit after a refused begin must fail as well, so a caller who overlooked the first
    // result is not told that the file was written.
    EXPECT_NE(r.commit(), 0);
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(Read(Path("blocker")), "x");
}

TEST_F(ReplaceTest, ADeviceIsNeverWrittenOrReplaced) {
  const std::string full = test_util::FullDevice();
  if (full.empty()) GTEST_SKIP() << "no full device here (the null device is refused in the test above)";
  std::string why;
  if (!test_util::MakeSymlink(full, Path("d.ion"), &why)) GTEST_SKIP() << why;
  FileReplacement r;
  EXPECT_EQ(r.begin(Path("d.ion")), -1);
  EXPECT_EQ(r.begin(full), -1);
  // A process run as root could rename a plain file over the device's name. This shows that the
  // name still stands for a device.
  EXPECT_TRUE(fs::is_character_file(full));
  EXPECT_EQ(Listing(), std::set<std::string>{"d.ion"});
}

// Each step of writing a file made to fail in turn: the old file keeps its
// bytes, mode and time stamp, and no new file is left.
TEST_F(ReplaceTest, EveryFailingStepLeavesTheOldFileAsItWas) {
  // Two full buffers and 5 bytes over make three writes: two when a buffer fills up and one for
  // the remainder. The write faults numbered 1 to 3 below depend on this size.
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
      Clear();
      fs::file_time_type stamp;
      if (old_exists) {
        Write("f", "old contents\n", 0640);
        // The stamp is moved 400 days back so that a rewrite would show as a newer time. With a
        // fresh stamp, a rewrite within the clock's resolution could go unnoticed.
        stamp = fs::last_write_time(Path("f")) - std::chrono::hours(24 * 400);
        fs::last_write_time(Path("f"), stamp);
      }
      ArmFileFault(c.step, c.nth, EIO);
      // The very number that was armed has to come back, which shows that the error travels
      // unchanged from the failing step to the caller.
      EXPECT_EQ(Replace(Path("f"), big), EIO);
      DisarmFileFaults();
      if (old_exists) {
        EXPECT_EQ(Read(Path("f")), "old contents\n");
        EXPECT_EQ(ModeOf(Path("f")), Kept(0640));
        EXPECT_EQ(fs::last_write_time(Path("f")), stamp);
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
    // Leaving this scope without commit or abandon tests the clean-up done by the destructor; the
    // second object below tests abandon.
    FileReplacement r;
    ASSERT_EQ(r.begin(Path("f")), 0);
    WriteStreamTexts(r.stream(), std::string(3 * kStreamBuffer, 'x'), "");
    EXPECT_TRUE(fs::exists(r.newName()));
    // The old file and the new one stand side by side here, so the new contents do not go into f
    // before commit.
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
#ifdef _WIN32
  // Win32: the rights a file carries of its own are its attributes.
  Write("f", "old\n");
  ASSERT_EQ(::SetFileAttributesA(Path("f").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), TRUE);
  FileReplacement r;
  ASSERT_EQ(r.begin(Path("f")), 0);
  EXPECT_NE(::GetFileAttributesA(r.newName().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  WriteStreamTexts(r.stream(), "new\n", "");
  ASSERT_EQ(r.commit(), 0);
  EXPECT_NE(::GetFileAttributesA(Path("f").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(Read(Path("f")), "new\n");
  ::SetFileAttributesA(Path("f").c_str(), FILE_ATTRIBUTE_NORMAL);
#else
  std::string why;
  if (!test_util::CanRunAsNobody(&why)) GTEST_SKIP() << "needs root to give a file away";
  Write("f", "old\n", 0640);
  ASSERT_EQ(::chown(Path("f").c_str(), test_util::kNobody, test_util::kNogroup), 0);
  FileReplacement r;
  ASSERT_EQ(r.begin(Path("f")), 0);
  struct stat st {};
  ::lstat(r.newName().c_str(), &st);
  // Checked after begin and before the first write, so the contents are at no time in a file with
  // wider rights than the old one had. The mask 07777 drops the file type bits from st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(test_util::kNobody));
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(test_util::kNogroup));
  WriteStreamTexts(r.stream(), "new\n", "");
  ASSERT_EQ(r.commit(), 0);
  ::lstat(Path("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(test_util::kNobody));
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(test_util::kNogroup));
  EXPECT_EQ(Read(Path("f")), "new\n");
#endif
}

TEST_F(ReplaceTest, WithoutTheRightToWriteNothingChanges) {
  std::string why;
  if (!test_util::CanRunAsNobody(&why)) GTEST_SKIP() << why;
#ifndef _WIN32
  fs::permissions(dir_, fs::perms::all);  // nobody may make files here
  // Renaming over a file needs rights on the directory, not on the file. As nobody may write in
  // this directory, the refusal for ro and root-only has to come from a check of the files
  // themselves.
  Write("ro", "mine\n", 0444);
  ASSERT_TRUE(test_util::GiveToNobody(Path("ro")));
  Write("root-only", "root's\n", 0600);
  fs::create_directories(dir_ / "closed");
  Write("closed/f", "inside\n", 0666);
  // This is mode 0755 on a directory of root's. The file closed/f is writable for everybody, but
  // nobody cannot make a new file beside it.
  fs::permissions(dir_ / "closed", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                       fs::perms::group_exec | fs::perms::others_exec);
  const std::set<std::string> before = Listing();
  const std::string dir = dir_.string();
  EXPECT_TRUE(test_util::RunAsNobody([&] {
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
  EXPECT_TRUE(test_util::RunAsNobody([&] { return Replace(dir + "/made-by-nobody", "x") == 0; }));
  struct stat st {};
  ::lstat(Path("made-by-nobody").c_str(), &st);
  // The owner proves that the function really ran as nobody; otherwise the refusals above would
  // show little.
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(test_util::kNobody));
#endif
}

TEST_F(ReplaceTest, AStrangersLinkInASharedStickyDirectoryIsNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "Win32 has no shared sticky directories, nor links owned by another";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  fs::create_directories(dir_ / "shared");
  ::chmod(Path("shared").c_str(), 01777);
  Write("victim", "precious\n", 0644);
  ASSERT_EQ(::symlink(Path("victim").c_str(), Path("shared/list.rest").c_str()), 0);
  ASSERT_TRUE(test_util::GiveToNobody(Path("shared/list.rest")));
  // Refused even though the process is root: the link belongs to nobody, while both the directory
  // and the process are root's.
  EXPECT_EQ(Replace(Path("shared/list.rest"), "overwritten\n"), EACCES);
  EXPECT_EQ(Read(Path("victim")), "precious\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"shared", "shared/list.rest", "victim"}));
  // The same link owned by the one who follows it is followed.
  ASSERT_EQ(::lchown(Path("shared/list.rest").c_str(), 0, 0), 0);
  EXPECT_EQ(Replace(Path("shared/list.rest"), "mine\n"), 0);
  EXPECT_EQ(Read(Path("victim")), "mine\n");
#endif
}

/// The version of the racing file that writer w writes.
std::string RacingVersion(int writer) {
  // Each line names its writer, so a mix of two versions matches neither. For the one-digit
  // writers used here each version has 400 * 19 + 1090 = 8690 bytes, so a mix could not be told by
  // its size.
  std::string v;
  for (int line = 0; line < 400; ++line) v += "file" + std::to_string(line) + ".zip writer " + std::to_string(writer) + "\r\n";
  return v;
}

constexpr int kRacingWriters = 4;
constexpr int kRacingReplaces = 150;

#ifdef _WIN32
// One writer of the race below, as a process of its own: it runs only when
// the race started it, with the file and its number in the environment.
TEST_F(ReplaceTest, RacingWriter) {
  const char* target = std::getenv("NORVEX_RACING_FILE");
  const char* writer = std::getenv("NORVEX_RACING_WRITER");
  if (!target || !writer) GTEST_SKIP() << "a writer of RacingWritersNeverMixTheirVersions";
  int failed = 0;
  for (int i = 0; i < kRacingReplaces; ++i) failed += Replace(target, RacingVersion(std::atoi(writer))) != 0;
  // A file that is open cannot be replaced on Win32: the reader may hold it.
  EXPECT_LT(failed, kRacingReplaces);
}

/// Starts the writer of that number as a process of its own (Win32 has no
/// fork).
HANDLE StartWriter(const std::string& target, int w) {
  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  ::SetEnvironmentVariableA("NORVEX_RACING_FILE", target.c_str());
  ::SetEnvironmentVariableA("NORVEX_RACING_WRITER", std::to_string(w).c_str());
  // The quotes keep a program path with spaces in one piece, and the filter makes the new process
  // run the writer test alone.
  std::string command = std::string("\"") + self + "\" --gtest_filter=ReplaceTest.RacingWriter";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The null environment argument lets the child inherit this process's variables, so they are set
  // before the call. They are removed afterwards so that RacingWriter still skips itself in the
  // parent.
  const BOOL started = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableA("NORVEX_RACING_FILE", nullptr);
  ::SetEnvironmentVariableA("NORVEX_RACING_WRITER", nullptr);
  if (!started) return nullptr;
  ::CloseHandle(pi.hThread);
  // The caller owns this handle: it waits on it, reads the exit code and closes it.
  return pi.hProcess;
}
#endif

// Writers racing over one file, each a process with its own version: whenever
// the file is read, and at the end, it is one whole version, and no new file
// is left.
TEST_F(ReplaceTest, RacingWritersNeverMixTheirVersions) {
  const std::string target = Path("descript.ion");
  std::set<std::string> versions;
  for (int w = 0; w < kRacingWriters; ++w) versions.insert(RacingVersion(w));
  // The file exists before the writers start, so the first read already has a whole version to
  // find.
  ASSERT_EQ(Replace(target, RacingVersion(0)), 0);
  int torn = 0;
  int reads = 0;
#ifdef _WIN32
  // A replacement may fail while the file is read, and a read may miss the
  // file for a moment; the writers tell how they ended by their exit codes.
  std::vector<HANDLE> writers;
  for (int w = 0; w < kRacingWriters; ++w) {
    HANDLE h = StartWriter(target, w);
    ASSERT_NE(h, nullptr);
    writers.push_back(h);
  }
  for (;;) {
    {
      std::ifstream in(target, std::ios::binary);
      // A failed open counts neither as a read nor as torn; the check that reads is above 0 keeps
      // the test from passing without having read.
      if (in) {
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!versions.count(got)) ++torn;
        ++reads;
      }
    }
    // Between reads the writers get the file to themselves a while.
    if (::WaitForMultipleObjects(static_cast<DWORD>(writers.size()), writers.data(), TRUE, 5) != WAIT_TIMEOUT) break;
  }
  for (HANDLE h : writers) {
    // Starts as a failure, so a call that leaves the code unset does not pass for success.
    DWORD code = 1;
    ::GetExitCodeProcess(h, &code);
    EXPECT_EQ(code, 0u);
    ::CloseHandle(h);
  }
#else
  std::vector<pid_t> children;
  // One writer more than versions: two processes write version 1.
  for (int w = 0; w <= kRacingWriters; ++w) {
    pid_t pid = ::fork();
    // The child leaves through _exit in both outcomes. Returning would run the rest of the test
    // and the fixture's destructors in the child, on the directory the others still use.
    if (pid == 0) {
      const int version = w == kRacingWriters ? 1 : w;
      for (int i = 0; i < kRacingReplaces; ++i)
        if (Replace(target, RacingVersion(version)) != 0) ::_exit(1);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  std::vector<int> statuses(children.size(), -1);
  // Each pass reads the file once and then polls the children without waiting, so reading goes on
  // until the last writer has ended.
  for (size_t left = children.size(); left > 0; ++reads) {
    if (!versions.count(Read(target))) ++torn;
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      // -1 marks a child not yet collected. The test comes first because waiting again for a
      // collected child would fail.
      if (statuses[i] == -1 && ::waitpid(children[i], &status, WNOHANG) == children[i]) {
        statuses[i] = status;
        --left;
      }
    }
  }
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(versions.count(Read(target)));
  EXPECT_EQ(Listing(), std::set<std::string>{"descript.ion"});
}

}  // namespace
