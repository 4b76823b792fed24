/*
 * Runs the platform layer against the real file system, environment, child processes, charset
 * converter and clock, and outside NORVEX_SANITIZE builds also its fatal-fault handler. File tests
 * work in a temporary directory that the fixture makes before each test and deletes afterwards.
 * Program tests build on that fixture: they make the directory current, start a copied tool in it,
 * and learn what reached the child from the file the tool writes. Many tests walk a table of
 * cases, and a trace names the row that failed. Where Win32 and POSIX behave differently, kWin32
 * or an #ifdef picks the expected result inside the same test.
 */
#include "support/platform.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/testing/test_util.h"

namespace {

namespace fs = std::filesystem;

using test_util::kWin32;
#ifdef _WIN32
constexpr int kSharingViolation = 32;  // ERROR_SHARING_VIOLATION
#endif

// Each test gets a directory of its own that starts empty, so listings can be compared with
// exactly what the test wrote.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // create_directory returns false when the name already exists, so the loop draws another
    // number until this process has made the directory itself and shares it with no other run.
    do {
      dir_ = fs::temp_directory_path() / ("norvex-platform-" + std::to_string(random()));
    } while (!fs::create_directory(dir_));
  }
  void TearDown() override {
    // Tests leave read-only files behind, and Win32 can refuse to delete those, so the attributes
    // are cleared before remove_all.
    for (const auto& e : fs::recursive_directory_iterator(dir_)) platform::SetAttributes(e.path().string(), 0);
    fs::remove_all(dir_);
  }
  // The name may hold several parts, such as "sub/../a"; they are joined as they stand, not
  // normalized, which the tests of equal names rely on.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its path is returned. An existing file is emptied first, and binary mode keeps line
    // ends and \x1a unchanged on Win32. A parent directory has to exist already.
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  // A missing file reads as "", the same as an empty one; tests that must tell them apart check
  // existence separately.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  /// The names in the directory.
  std::set<std::string> Listing() const {
    // Directory order is unspecified, so a set makes the result comparable. Subdirectories are
    // named but not entered.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

// One side of a sharing test: what the opener wants to do itself, and what it forbids to others
// while it holds the file.
struct Opener {
  platform::Access access;
  platform::Share share;
};

// An open that the first one's sharing rule forbids fails with a sharing
// violation on Win32; POSIX has no sharing modes and lets every open through.
TEST_F(PlatformTest, SecondOpenWhileTheFirstIsHeld) {
  const Opener read_shared{platform::kRead, platform::kDenyNone};
  const Opener write_exclusive{platform::kWrite, platform::kDenyAll};
  const Opener write_deny_write{platform::kWrite, platform::kDenyWrite};
  const Opener read_deny_read{platform::kRead, platform::kDenyRead};
  const Opener copy_read{platform::kRead, platform::kDenyAll};
  // Sharing is checked in both directions: the second open's access against the first one's rule,
  // and the first one's access against the second's rule. That is why an exclusive writer is
  // refused while a plain shared reader holds the file, although the reader forbids nothing.
  struct Case {
    const char* what;
    Opener first, second;
    // Looked at on Win32 only; on POSIX each row expects the second open to succeed.
    bool refused_on_win32;
  } cases[] = {
      {"two shared readers", read_shared, read_shared, false},
      {"reader while an exclusive writer", write_exclusive, read_shared, true},
      {"exclusive writer while a reader", read_shared, write_exclusive, true},
      {"exclusive writer while an exclusive writer", write_exclusive, write_exclusive, true},
      {"deny-write writer while a shared reader", read_shared, write_deny_write, false},
      {"shared reader while a deny-write writer", write_deny_write, read_shared, false},
      {"second deny-write writer", write_deny_write, write_deny_write, true},
      {"reader while a deny-read reader", read_deny_read, read_shared, true},
      {"writer while a deny-read reader", read_deny_read, {platform::kWrite, platform::kDenyNone}, false},
      {"shared reader while a copy reads", copy_read, read_shared, true},
  };
  // One file serves all rows, so each row has to close what it opened; a handle left over would
  // change the outcome of the next row.
  const std::string name = Write("held", "bytes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Handle first = -1;
    ASSERT_EQ(platform::OpenExisting(name, c.first.access, &first, c.first.share), 0);
    // Starting from -1 lets the test see that a refused open leaves no handle behind.
    platform::Handle second = -1;
    int error = platform::OpenExisting(name, c.second.access, &second, c.second.share);
    // For "second deny-write writer", Win32 must give error 32 and leave second at -1, while POSIX
    // must give 0 and a handle that is closed here.
    if (kWin32 && c.refused_on_win32) {
#ifdef _WIN32
      EXPECT_EQ(error, kSharingViolation);
#endif
      EXPECT_EQ(second, -1);
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(platform::CloseFile(second), 0);
    }
    EXPECT_EQ(platform::CloseFile(first), 0);
  }
  // Once closed, the file is free for an exclusive opener again.
  platform::Handle h = -1;
  ASSERT_EQ(platform::OpenExisting(name, platform::kWrite, &h, platform::kDenyAll), 0);
  platform::CloseFile(h);
}

TEST_F(PlatformTest, OpenExistingNeverCreatesAndRefusesDirectories) {
  platform::Handle h = -1;
  // Write access is asked for because that is where an open that creates files would leave one
  // behind; the exists check below would find it.
  EXPECT_NE(platform::OpenExisting(Path("missing"), platform::kWrite, &h, platform::kDenyNone), 0);
  EXPECT_EQ(h, -1);
  EXPECT_FALSE(fs::exists(Path("missing")));
  fs::create_directory(Path("dir"));
  // POSIX open() accepts a directory for reading, so the refusal has to come from the platform
  // layer and not from the system call.
  EXPECT_NE(platform::OpenExisting(Path("dir"), platform::kRead, &h, platform::kDenyNone), 0);
  EXPECT_EQ(h, -1);
}

// What is left of a file is read whatever its size and wherever the read
// starts, leaving it at its end; a file that cannot be read to its end
// gives the read's error.
TEST_F(PlatformTest, ReadToEndReadsWhatIsLeft) {
  // The rows cover nothing to read, a single byte, and sizes at and just past 64 KiB. 65537 from
  // offset 1 leaves exactly 65536 bytes; 3 MiB from 12345 leaves 3133383.
  const struct {
    size_t size;
    int64_t start;
  } cases[] = {{0, 0}, {1, 0}, {65536, 0}, {65537, 1}, {size_t{3} << 20, 12345}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string name = Write("f", std::string(c.size, 'x'));
    platform::Handle h = -1;
    ASSERT_EQ(platform::OpenExisting(name, platform::kRead, &h, platform::kDenyNone), 0);
    int error = 0;
    // The third argument is the origin: 0 counts from the start of the file, 1 from the current
    // position.
    ASSERT_EQ(platform::SeekFile(h, c.start, 0, &error), c.start);
    EXPECT_EQ(ReadToEnd(h), 0);
    char byte = 0;
    // A read of 0 bytes tells that the end was reached. The seek by 0 from the current position
    // then reports where the handle stands without moving it, which must be the file's size and
    // not the number of bytes read.
    EXPECT_EQ(platform::ReadFile(h, &byte, 1, &error), 0);
    EXPECT_EQ(platform::SeekFile(h, 0, 1, &error), static_cast<int64_t>(c.size));
    platform::CloseFile(h);
  }
  test_util::UnreadableFile unreadable(Path("unreadable"));
  std::string why;
  // Such a file cannot be made everywhere. The skip comes after the table, so the size rows have
  // been checked in any case.
  if (!unreadable.made(&why)) GTEST_SKIP() << why;
  platform::Handle h = -1;
  // The open itself has to succeed, so that the error seen next is the one of the read.
  ASSERT_EQ(platform::OpenExisting(Path("unreadable"), platform::kRead, &h, platform::kDenyNone), 0);
  EXPECT_NE(ReadToEnd(h), 0);
  platform::CloseFile(h);
}

TEST_F(PlatformTest, AppendGoesBehindEveryByte) {
  struct Case {
    const char* what;
    // When false, the row starts with no file at all and before is not used.
    bool exists;
    std::string before;
    // In the third row the lengths are given explicitly, 3 and 5 bytes. Its literal is split after
    // \x1a because c and d are hex digits and would otherwise be taken into the escape.
    std::string after;
  } cases[] = {
      {"missing file is created", false, "", "cd"},
      {"behind the last byte", true, "ab", "abcd"},
      {"behind an end-of-file mark", true, std::string("ab\x1a", 3), std::string("ab\x1a" "cd", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous row left; removing a missing file is no error for fs::remove.
    fs::remove(Path("log"));
    if (c.exists) Write("log", c.before);
    platform::Handle h = -1;
    ASSERT_EQ(platform::OpenAppend(Path("log"), &h), 0);
    int error = 0;
    // A seek to the start must not move where appended bytes land.
    platform::SeekFile(h, 0, 0, &error);
    // Two separate writes show that the second one lands behind the first as well, not only behind
    // the old contents.
    EXPECT_EQ(platform::WriteFile(h, "c", 1, &error), 1);
    EXPECT_EQ(platform::WriteFile(h, "d", 1, &error), 1);
    EXPECT_EQ(platform::CloseFile(h), 0);
    EXPECT_EQ(Read("log"), c.after);
  }
}

TEST_F(PlatformTest, CreateTruncateEmptiesAndRenameReplaces) {
  Write("old", "old contents");
  platform::Handle h = -1;
  ASSERT_EQ(platform::CreateTruncate(Path("old"), &h), 0);
  int error = 0;
  // The old text is longer than the new one, so a file that was opened without being emptied would
  // read "new contents" here.
  EXPECT_EQ(platform::WriteFile(h, "new", 3, &error), 3);
  platform::CloseFile(h);
  EXPECT_EQ(Read("old"), "new");

  Write("target", "target contents");
  EXPECT_EQ(platform::RenameFile(Path("old"), Path("target")), 0);
  EXPECT_EQ(Read("target"), "new");
  EXPECT_FALSE(fs::exists(Path("old")));
  // The source is gone after the first rename. The second one must fail and leave the target as it
  // is.
  EXPECT_NE(platform::RenameFile(Path("old"), Path("target")), 0);
  EXPECT_EQ(Read("target"), "new");
  // A read-only file is replaced on POSIX, not on Win32.
  Write("old", "again");
  // POSIX rename asks for write permission on the directory, not on the file being replaced, so
  // this mark stops only Win32.
  ASSERT_EQ(platform::SetAttributes(Path("target"), platform::kAttrReadOnly), 0);
  // Compares "the rename failed" with kWin32: on Win32 it must fail and the target stays "new", on
  // POSIX it must succeed and the target becomes "again".
  EXPECT_EQ(platform::RenameFile(Path("old"), Path("target")) != 0, kWin32);
  EXPECT_EQ(Read("target"), kWin32 ? "new" : "again");
}

TEST_F(PlatformTest, SameFileByWhatTheNamesReach) {
  const std::string a = Write("a", "x");
  // The same bytes as in "a", so a comparison by content would wrongly call the two files the
  // same.
  Write("b", "x");
  fs::create_directory(Path("sub"));
  struct Case {
    std::string first, second;
    // A name that reaches no file is the same as nothing, not even itself, as the row with
    // "missing" twice demands.
    bool same;
  } cases[] = {
      {a, a, true},
      {a, Path("sub/../a"), true},
      {a, Path("b"), false},
      {a, Path("missing"), false},
      {Path("missing"), Path("missing"), false},
      {a, "", false},
#ifdef _WIN32
      {a, Path("A"), true},  // names compare without case
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SameFile(c.first, c.second), c.same) << c.first << " " << c.second;
}

TEST_F(PlatformTest, IdentityOneForEveryNameOfAFile) {
  const std::string a = Write("a", "x");
  Write("b", "x");
  fs::create_directory(Path("sub"));
  platform::FileIdentity of_a, of_dir;
  ASSERT_TRUE(platform::IdentityOf(a, &of_a));
  // Directories have an identity too, which lets "sub/.." be matched with the test's directory
  // below.
  ASSERT_TRUE(platform::IdentityOf(dir_.string(), &of_dir));
  struct Case {
    std::string name;
    bool exists;
    const platform::FileIdentity* same_as;  // null: another one than a's and the directory's
  } cases[] = {
      {a, true, &of_a},
      {Path("sub/../a"), true, &of_a},
      {Path("b"), true, nullptr},
      {Path("sub"), true, nullptr},
      {Path("sub/.."), true, &of_dir},
      {Path("missing"), false, nullptr},
      {"", false, nullptr},
#ifdef _WIN32
      {Path("A"), true, &of_a},
#endif
  };
  for (const Case& c : cases) {
    platform::FileIdentity id;
    ASSERT_EQ(platform::IdentityOf(c.name, &id), c.exists) << c.name;
    // Without a file there is no identity to compare.
    if (!c.exists) continue;
    // A null same_as asks for an identity that differs from both known ones, so "b", with the same
    // contents as "a", must still come out as a file of its own.
    if (c.same_as) EXPECT_EQ(id, *c.same_as) << c.name;
    else EXPECT_TRUE(!(id == of_a) && !(id == of_dir)) << c.name;
  }
}

TEST_F(PlatformTest, UniqueFilesAreNewAndDistinct) {
  const std::string prefix = Path(".target.norvex-");
  std::string first, second;
  platform::Handle h1 = -1, h2 = -1;
  // Both calls get the same prefix, and the first file is still open during the second call, so
  // the names have to differ by what is put behind the prefix.
  ASSERT_EQ(platform::CreateUniqueFile(prefix, true, &first, &h1), 0);
  ASSERT_EQ(platform::CreateUniqueFile(prefix, false, &second, &h2), 0);
  EXPECT_NE(first, second);
  // The prefix holds the full directory path, so this also shows that the file was made in the
  // place asked for.
  EXPECT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  int error = 0;
  EXPECT_EQ(platform::WriteFile(h1, "one", 3, &error), 3);
  EXPECT_EQ(platform::SyncFile(h1), 0);
  EXPECT_EQ(platform::CloseFile(h1), 0);
  EXPECT_EQ(platform::CloseFile(h2), 0);
  // Read takes names relative to the test's directory, so the path is stripped first.
  EXPECT_EQ(Read(fs::path(first).filename().string()), "one");
  EXPECT_TRUE(platform::Stat(second).is_regular);
  std::string unused;
  platform::Handle h = -1;
  // A missing parent directory is an error; it is not created, and the handle stays at -1.
  EXPECT_NE(platform::CreateUniqueFile(Path("no/such/dir/x-"), false, &unused, &h), 0);
  EXPECT_EQ(h, -1);
}

TEST_F(PlatformTest, MatchOwnershipGivesTheModelsRights) {
  const std::string model = Write("model", "m");
#ifdef _WIN32
  ASSERT_EQ(platform::SetAttributes(model, platform::kAttrHidden | platform::kAttrArchive), 0);
#else
  // Mode 0640: the group may read and others get nothing, so the comparison below covers owner,
  // group and others alike.
  fs::permissions(model, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  std::string made;
  platform::Handle h = -1;
  ASSERT_EQ(platform::CreateUniqueFile(Path("new-"), true, &made, &h), 0);
  // The file to change is given by its open handle, the model by its path.
  EXPECT_EQ(platform::MatchOwnership(h, model), 0);
  platform::CloseFile(h);
#ifdef _WIN32
  uint8_t a = 0;
  ASSERT_EQ(platform::GetAttributes(made, &a), 0);
  EXPECT_NE(a & platform::kAttrHidden, 0);
#else
  // The mask keeps the nine read, write and execute bits and drops set-id and sticky bits from the
  // comparison.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  h = -1;
  ASSERT_EQ(platform::OpenExisting(made, platform::kWrite, &h), 0);
  // With no model to read, the call has to report an error.
  EXPECT_NE(platform::MatchOwnership(h, Path("missing")), 0);
  platform::CloseFile(h);
}

TEST_F(PlatformTest, NamesThatAreNoLinksStandForThemselves) {
  const std::string a = Write("a", "x");
  // A missing name is no error here: the result is 0 and the name comes back unchanged, even when
  // its parent directory is missing too.
  for (const std::string& name : {a, Path("missing"), Path("sub/missing")}) {
    std::string target;
    EXPECT_EQ(platform::ResolveLinks(name, &target), 0) << name;
    EXPECT_EQ(target, name);
  }
}

TEST_F(PlatformTest, SymbolicLinksAreToldByTheNameItself) {
  Write("file", "x");
  fs::create_directory(Path("dir"));
  for (const std::string& name : {Path("file"), Path("dir"), Path("missing"), Path("missing/file"), std::string()})
    EXPECT_FALSE(platform::IsSymbolicLink(name)) << name;
  std::string why;
  // Some systems or accounts may not make links. The checks on plain names above need none and
  // have already run.
  if (!test_util::MakeSymlink(Path("file"), Path("to-file"), &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(test_util::MakeSymlink(Path("gone"), Path("dangling"), &why)) << why;
  // A relative target is resolved from the directory of the link, so "to-file" means the link next
  // to it, whatever the current directory is.
  ASSERT_TRUE(test_util::MakeSymlink("to-file", Path("to-link"), &why)) << why;
  // The name itself is judged without following it, so a link to nothing and a link to another
  // link count like any other.
  for (const char* name : {"to-file", "dangling", "to-link"}) EXPECT_TRUE(platform::IsSymbolicLink(Path(name))) << name;
  // What the links lead to is left alone.
  EXPECT_FALSE(fs::exists(Path("gone")));
  EXPECT_EQ(Read("file"), "x");
}

TEST_F(PlatformTest, AttributesAsEachSystemHoldsThem) {
  const std::string plain = Write("plain", "x");
  const std::string dotted = Write(".dotted", "x");
  uint8_t a = 0;
  ASSERT_EQ(platform::GetAttributes(plain, &a), 0);
  // Masked to three attributes because Win32 marks new files with the archive attribute, which
  // would make a comparison of the whole value fail.
  EXPECT_EQ(a & (platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrDirectory), 0);
  ASSERT_EQ(platform::GetAttributes(dir_.string(), &a), 0);
  EXPECT_NE(a & platform::kAttrDirectory, 0);
  EXPECT_NE(platform::GetAttributes(Path("missing"), &a), 0);

  // Hidden: an attribute of its own on Win32, a leading dot on POSIX.
  ASSERT_EQ(platform::SetAttributes(plain, platform::kAttrHidden | platform::kAttrArchive), 0);
  ASSERT_EQ(platform::GetAttributes(plain, &a), 0);
  // On Win32 the mark reads back. On POSIX "plain" has no leading dot, so the call succeeds but
  // the file does not become hidden.
  EXPECT_EQ((a & platform::kAttrHidden) != 0, kWin32);
  if (!kWin32) {
    // (Wine shows such names as hidden too, Windows does not.)
    ASSERT_EQ(platform::GetAttributes(dotted, &a), 0);
    EXPECT_NE(a & platform::kAttrHidden, 0);
  }

  ASSERT_EQ(platform::SetAttributes(plain, platform::kAttrReadOnly), 0);
  ASSERT_EQ(platform::GetAttributes(plain, &a), 0);
  EXPECT_NE(a & platform::kAttrReadOnly, 0);
  if (kWin32) {
    // Read-only holds for every opener that wants to write.
    platform::Handle h = -1;
    EXPECT_NE(platform::OpenExisting(plain, platform::kWrite, &h, platform::kDenyNone), 0);
    EXPECT_NE(platform::CreateTruncate(plain, &h), 0);
    EXPECT_NE(platform::OpenAppend(plain, &h), 0);
    EXPECT_EQ(Read("plain"), "x");
  }
  // Setting replaces the whole set of attributes instead of adding to it: naming only the archive
  // mark has to take read-only away again.
  ASSERT_EQ(platform::SetAttributes(plain, platform::kAttrArchive), 0);
  ASSERT_EQ(platform::GetAttributes(plain, &a), 0);
  EXPECT_EQ(a & platform::kAttrReadOnly, 0);
}

TEST_F(PlatformTest, PermissionsCarryOverToAnotherFile) {
  const std::string from = Write("from", "x");
  const std::string to = Write("to", "y");
  platform::SetAttributes(from, platform::kAttrReadOnly | platform::kAttrHidden);
  platform::Permissions p;
  ASSERT_EQ(platform::GetPermissions(from, &p), 0);
  ASSERT_EQ(platform::SetPermissions(to, p), 0);
  // The expectation is read back from the source file, not written as a constant, because on POSIX
  // the hidden mark set above is not kept by a name without a dot.
  uint8_t want = 0, got = 0;
  platform::GetAttributes(from, &want);
  platform::GetAttributes(to, &got);
  EXPECT_EQ(got & (platform::kAttrReadOnly | platform::kAttrHidden),
            want & (platform::kAttrReadOnly | platform::kAttrHidden));
}

TEST_F(PlatformTest, ModificationTimeRoundTrips) {
  const std::string name = Write("stamped", "x");
  // The stamps are opaque: start from one the system gave, moved back by a
  // year and an hour and set to fractions that the coarser clock of the two
  // (Win32: 100 ns) holds.
  platform::Handle h = -1;
  ASSERT_EQ(platform::OpenExisting(name, platform::kRead, &h), 0);
  platform::FileTime now;
  ASSERT_EQ(platform::GetFileTime(h, &now), 0);
  platform::CloseFile(h);
  // The fractions are multiples of 100 ns: 123456700 is 1234567 steps, and 999999900 is 9999999
  // steps, the last one before a full second. Rounding that one up would carry into the seconds
  // and fail the comparison.
  const platform::FileTime stamps[] = {
      {now.seconds - 365 * 86400, 0}, {now.seconds - 3600, 123456700}, {now.seconds - 1, 999999900}};
  for (const platform::FileTime& t : stamps) {
    SCOPED_TRACE(t.nanoseconds);
    ASSERT_EQ(platform::SetFileTime(name, t), 0);
    // Opened anew for each stamp, so the time is read from the file and not from a handle that was
    // open before the change.
    ASSERT_EQ(platform::OpenExisting(name, platform::kRead, &h), 0);
    platform::FileTime back;
    EXPECT_EQ(platform::GetFileTime(h, &back), 0);
    platform::CloseFile(h);
    EXPECT_EQ(back.seconds, t.seconds);
    EXPECT_EQ(back.nanoseconds, t.nanoseconds);
  }
  EXPECT_NE(platform::SetFileTime(Path("missing"), stamps[0]), 0);
}

TEST_F(PlatformTest, WhatStatSees) {
  Write("five", "12345");
  fs::create_directory(Path("sub"));
  struct Case {
    std::string name;
    bool exists, directory, regular;
    // -1 means that the size is not compared, as for directories and devices.
    int64_t size;
  } cases[] = {
      {Path("five"), true, false, true, 5},
      {Path("sub"), true, true, false, -1},
      {Path("missing"), false, false, false, -1},
      {"", false, false, false, -1},
#ifdef _WIN32
      {"NUL", false, false, false, -1},
      {Path("con.txt"), false, false, false, -1},
      {Path("five*"), false, false, false, -1},
#else
      {"/dev/null", true, false, false, -1},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileStat st = platform::Stat(c.name);
    if (c.exists) {
      // Something may exist and be neither kind, as /dev/null does. For rows without a file, the
      // test asks only that neither kind is reported, which is what keeps device names and
      // wildcards on Win32 from passing as files.
      EXPECT_TRUE(st.exists);
    } else {
      EXPECT_FALSE(st.is_directory || st.is_regular);
    }
    EXPECT_EQ(st.is_directory, c.directory);
    EXPECT_EQ(st.is_regular, c.regular);
    if (c.size >= 0) {
      EXPECT_EQ(st.size, c.size);
    }
  }
}

TEST_F(PlatformTest, DirectoryEntriesAndFirstMatch) {
  // The sizes 1, 2 and 3 are all different, so a size alone tells which file a pattern matched.
  Write("a.txt", "1");
  Write("b.txt", "22");
  Write("c.log", "333");
  fs::create_directory(Path("empty"));
  EXPECT_TRUE(platform::DirectoryHasEntries(dir_.string()));
  EXPECT_TRUE(platform::DirectoryHasEntries(Path("empty")));  // "." is an entry
  EXPECT_FALSE(platform::DirectoryHasEntries(Path("missing")));
  EXPECT_EQ(platform::FirstMatchSize(Path("c.log")), 3);
  EXPECT_EQ(platform::FirstMatchSize(Path("*.log")), 3);
  EXPECT_EQ(platform::FirstMatchSize(Path("c.?og")), 3);
  // Which of the two .txt files comes first depends on the order of the directory, so either size
  // is right.
  int64_t txt = platform::FirstMatchSize(Path("*.txt"));
  EXPECT_TRUE(txt == 1 || txt == 2) << txt;
  EXPECT_EQ(platform::FirstMatchSize(Path("*.zip")), -1);
  EXPECT_EQ(platform::FirstMatchSize(Path("missing")), -1);
}

TEST_F(PlatformTest, ListPlainFilesShowsOnlyPlainFiles) {
  Write("a.txt", "1");
  // An empty file with a blank in its name is still a plain file and must be listed.
  Write("b c.zip", "");
  fs::create_directory(Path("sub"));
  // Must show up when "sub" itself is listed and not in the list of its parent.
  Write("sub/inner.txt", "2");
  fs::create_directory(Path("empty"));
  // Gives the error together with the sorted names, since directory order is unspecified. The
  // callback returns true to go on: with most = 1 the first name makes the size 1, 1 < 1 is false,
  // and the listing ends after one name.
  auto list = [](const std::string& dir, size_t most = 100) {
    std::vector<std::string> names;
    int error = platform::ListPlainFiles(dir, [&](std::string_view name) {
      names.emplace_back(name);
      return names.size() < most;
    });
    std::sort(names.begin(), names.end());
    return std::make_pair(error, names);
  };
  EXPECT_EQ(list(dir_.string()), std::make_pair(0, std::vector<std::string>{"a.txt", "b c.zip"}));
  EXPECT_EQ(list(dir_.string() + "/"), std::make_pair(0, std::vector<std::string>{"a.txt", "b c.zip"}));
  EXPECT_EQ(list(Path("sub")), std::make_pair(0, std::vector<std::string>{"inner.txt"}));
  EXPECT_EQ(list(Path("empty")), std::make_pair(0, std::vector<std::string>{}));
  EXPECT_EQ(list(dir_.string(), 1).second.size(), 1u);  // stops when told
  EXPECT_NE(list(Path("missing")).first, 0);
  // A plain file given as the directory is an error, not an empty list.
  EXPECT_NE(list(Path("a.txt")).first, 0);
}

TEST_F(PlatformTest, ListDirectoriesShowsOnlyDirectories) {
  Write("a.txt", "1");
  fs::create_directory(Path("de"));
  fs::create_directory(Path("fr"));
  // A level further down, so it has to be missing from the list of the top directory.
  fs::create_directory(Path("fr/LC_MESSAGES"));
  Write("de/inner.txt", "2");
  if (!kWin32) {
    // A link counts by what it leads to: "de_AT" reaches a directory and is listed, while the link
    // to a file and the one to nothing are not.
    fs::create_directory_symlink(Path("de"), Path("de_AT"));
    fs::create_symlink(Path("a.txt"), Path("file-link"));
    fs::create_symlink(Path("gone"), Path("dangling"));
  }
  auto list = [](const std::string& dir, size_t most = 100) {
    std::vector<std::string> names;
    int error = platform::ListDirectories(dir, [&](std::string_view name) {
      names.emplace_back(name);
      return names.size() < most;
    });
    std::sort(names.begin(), names.end());
    return std::make_pair(error, names);
  };
  const std::vector<std::string> expected =
      kWin32 ? std::vector<std::string>{"de", "fr"} : std::vector<std::string>{"de", "de_AT", "fr"};
  EXPECT_EQ(list(dir_.string()), std::make_pair(0, expected));
  EXPECT_EQ(list(dir_.string() + "/"), std::make_pair(0, expected));
  EXPECT_EQ(list(Path("fr")), std::make_pair(0, std::vector<std::string>{"LC_MESSAGES"}));
  EXPECT_EQ(list(Path("de")), std::make_pair(0, std::vector<std::string>{}));
  EXPECT_EQ(list(dir_.string(), 1).second.size(), 1u);  // stops when told
  EXPECT_NE(list(Path("missing")).first, 0);
  EXPECT_NE(list(Path("a.txt")).first, 0);
}

TEST(PlatformCharsets, ConvertsWholeTextsOnly) {
  struct Case {
    const char* from;
    const char* to;
    std::string text, converted;  // converted empty: refused
  };
  // In the first row the Latin-1 byte BB, bits 10111011, becomes C2 BB in UTF-8: the top two bits
  // go into the first byte and the lower six into the second. The KOI8-R and CP1251 rows start
  // from different bytes, F3 and D1, and must reach the same letter, D0 A1.
  const std::vector<Case> table = {
      {"ISO-8859-1", "UTF-8", "\xbbname\xab", "\xc2\xbbname\xc2\xab"},
      {"iso-8859-2", "UTF-8", "\xb1", "\xc4\x85"},
      {"KOI8-R", "UTF-8", "\xf3", "\xd0\xa1"},
      {"CP1251", "UTF-8", "\xd1", "\xd0\xa1"},
      {"UTF-8", "ISO-8859-1", "\xc2\xbb", "\xbb"},
      {"UTF-8", "UTF-8", "plain", "plain"},
      {"UTF-8", "ISO-8859-1", "\xd0\xa1", ""},  // no such letter in Latin-1
      {"UTF-8", "ISO-8859-1", "bad \xc2", ""},    // cut short
      {"no-such-charset", "UTF-8", "x", ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + c.text);
    // Filled beforehand, so a refused conversion has to clear the output and may not leave old or
    // partly converted text.
    std::string out = "old";
    int error = platform::ConvertCharset(c.from, c.to, c.text, &out);
    EXPECT_EQ(error == 0, !c.converted.empty());
    EXPECT_EQ(out, c.converted);
  }
  std::string out = "old";
  // An empty text converts successfully to an empty one. It cannot be a row of the table, where an
  // empty result stands for a refusal.
  EXPECT_EQ(platform::ConvertCharset("ISO-8859-1", "UTF-8", "", &out), 0);
  EXPECT_EQ(out, "");
}

TEST_F(PlatformTest, DirectoriesAndPaths) {
  EXPECT_EQ(platform::MakeDirectory(Path("made")), 0);
  EXPECT_TRUE(fs::is_directory(Path("made")));
  EXPECT_NE(platform::MakeDirectory(Path("made")), 0);
  // Only the last part of a path is created; missing parents are an error.
  EXPECT_NE(platform::MakeDirectory(Path("no/such/parent")), 0);

  const std::string cwd = platform::CurrentDirectory();
  EXPECT_EQ(fs::path(cwd), fs::current_path());
  const std::string sep = kWin32 ? "\\" : "/";
  // A current directory that is the root already ends in a separator: "/" must give "/a/b" and
  // "/tmp" must give "/tmp/a/b". The slash inside the relative name is kept as given on both
  // systems.
  EXPECT_EQ(platform::FullPath("a/b"), cwd + (cwd.back() == sep[0] ? "" : sep) + "a/b");
  EXPECT_EQ(platform::FullPath(dir_.string()), dir_.string());
#ifdef _WIN32
  // A rooted name lacks only the drive, so the first two characters of the current directory, such
  // as "C:", go in front of it.
  EXPECT_EQ(platform::FullPath("\\rooted"), cwd.substr(0, 2) + "\\rooted");
  EXPECT_EQ(platform::FullPath("\\\\server\\share\\f"), "\\\\server\\share\\f");
#endif

  const std::string self = platform::OwnProgramPath("fallback");
  EXPECT_TRUE(platform::Stat(self).is_regular) << self;
  // A path that FullPath leaves unchanged is already absolute; the relative "fallback" would get
  // the current directory put in front and fail here.
  EXPECT_EQ(platform::FullPath(self), self);
}

TEST_F(PlatformTest, Environment) {
  EXPECT_FALSE(platform::GetEnv("PATH").empty());
  // An unset variable and an empty name both give "", so this call cannot tell unset from empty.
  EXPECT_EQ(platform::GetEnv("NORVEX_SURELY_UNSET_VARIABLE"), "");
  EXPECT_EQ(platform::GetEnv(""), "");
}

// Started programs: a copy of the show_args tool in the test's directory,
// which is the current one.
class RunProgramTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Needs dir_, so the base SetUp has to run first.
    fs::copy_file(test_util::BuildPath(NORVEX_SHOW_ARGS), Path(test_util::ProgramName("show_args")));
    // Makes the test's directory current, which program_ depends on to find the copied tool.
    in_dir_.emplace(dir_);
    test_util::SetEnv("NORVEX_SHOW_ARGS_OUT", Path("args.out"));
    test_util::SetEnv("NORVEX_PROBE", "inherited");
  }
  void TearDown() override {
    // Has to come before the base TearDown, because Win32 refuses to remove a directory that is
    // current.
    in_dir_.reset();
    PlatformTest::TearDown();
  }
  /// What the tool wrote, or "" when it did not run.
  std::string Shown() {
    std::string shown = Read("args.out");
    // Removing the file makes an empty result after the next run mean that the tool did not run,
    // and not that an old output was read again.
    fs::remove(Path("args.out"));
    return shown;
  }
  /// The lines the tool writes after its arguments.
  static std::string Tail(const std::string& probe = "inherited", const std::string& added = "unset") {
    // The defaults match what SetUp leaves in the environment: NORVEX_PROBE is "inherited" and
    // NORVEX_NEW is not set. The job line is expected on Win32 only.
    return "probe=" + probe + " new=" + added + "\n" + (kWin32 ? "job=yes\n" : "");
  }
  // On POSIX a name with a slash is started as it stands, with no search through PATH.
  const std::string program_ = kWin32 ? "show_args" : "./show_args";
  // As a member it is constructed before SetUp changes the variables and destroyed only after
  // TearDown.
  test_util::SavedEnv saved_{"NORVEX_SHOW_ARGS_OUT", "NORVEX_PROBE", "NORVEX_NEW", "COMSPEC"};
  // Optional so that TearDown can end it early; as a plain member it would live until after the
  // directory is deleted.
  std::optional<test_util::InDirectory> in_dir_;
};

// Each argument arrives as exactly that text: blanks, quotes, backslashes,
// and on Win32 what the interpreter would take for an operator, a variable
// or a second command.
TEST_F(RunProgramTest, EveryArgumentArrivesWhole) {
  // NORVEX_PROBE is set to "inherited" and PATH is set as well, so an expanded variable would show
  // up as changed text in the output.
  const std::vector<std::string> args = {
      "-x",          "a b",         "\tt\t",          "it's \"q\"",  "",
      "--foo=bar",   "\xd1\x84 \xff", "x>>log",       "a&echo b",    "c|d",
      "(p)",         "%PATH%",      "%NORVEX_PROBE%", "100%",        "%%",
      "%a b%",       "a^b",         "!NORVEX_PROBE!", "trailing\\",  "back\\\\\"slash",
      "\"quoted & safe\"", "a\"b&c\"d", "\\\\server\\share", ";,=",  "a\" & echo broken & \"b",
      "\"%PATH%\"",  "\"",          "\\\"",           "^",           "a<in>b",
  };
  platform::ProgramRun run = platform::RunProgram(program_, args, {});
  EXPECT_EQ(run.start_error, 0);
  EXPECT_EQ(run.exit_status, 0);
  std::string expected;
  // The tool writes one bracketed line for each argument, so an empty argument gives "[]" and a
  // lost or split one is noticed.
  for (const std::string& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(Shown(), expected + Tail());
  // Only the tool itself may be left, since Shown has already removed args.out. If "x>>log" or
  // "a<in>b" were taken as a redirection, an extra file would show here.
  EXPECT_EQ(Listing(), (std::set<std::string>{test_util::ProgramName("show_args")}));
}

TEST_F(RunProgramTest, TheEnvironmentChanges) {
  struct Case {
    const char* what;
    // Each change is a name, a value and a flag for removal. The flag is what separates "remove"
    // from "set empty", as both rows carry an empty value.
    std::vector<platform::EnvChange> changes;
    std::string probe, added;
  } cases[] = {
      {"none", {}, "inherited", "unset"},
      {"set a new one", {{"NORVEX_NEW", "v=1 2", false}}, "inherited", "v=1 2"},
      {"replace", {{"NORVEX_PROBE", "other", false}}, "other", "unset"},
      {"remove", {{"NORVEX_PROBE", "", true}}, "unset", "unset"},
      {"set empty", {{"NORVEX_PROBE", "", false}}, "", "unset"},
      {"the last change counts", {{"NORVEX_PROBE", "", true}, {"NORVEX_PROBE", "back", false}}, "back", "unset"},
      {"removing a missing one", {{"NORVEX_NEW", "", true}}, "inherited", "unset"},
      // Win32 takes names without regard to case
      {"another case", {{"norvex_probe", "lower", false}}, kWin32 ? "lower" : "inherited", "unset"},
  };
  // No row undoes its changes: they reach only the started program, so each one begins from the
  // same inherited environment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ProgramRun run = platform::RunProgram(program_, {"a"}, c.changes);
    EXPECT_EQ(run.start_error, 0);
    EXPECT_EQ(Shown(), "[a]\n" + Tail(c.probe, c.added));
  }
  // our own environment is as it was
  EXPECT_EQ(platform::GetEnv("NORVEX_PROBE"), "inherited");
  EXPECT_EQ(platform::GetEnv("NORVEX_NEW"), "");
}

// The call returns once the program has ended (its exit status is known only
// then); one that cannot be started says why and runs nothing.
TEST_F(RunProgramTest, WaitsForTheEndAndTellsTheStatus) {
  // 200 lies above 127; a status passed on as a signed byte would come back as -56.
  for (int status : {0, 3, 200}) {
    platform::ProgramRun run =
        platform::RunProgram(program_, {}, {{"NORVEX_SHOW_STATUS", std::to_string(status), false}});
    EXPECT_EQ(run.start_error, 0);
    EXPECT_EQ(run.exit_status, status);
    EXPECT_EQ(Shown(), Tail());
  }
  platform::ProgramRun run = platform::RunProgram("norvex-no-such-program-here", {"x"}, {});
  EXPECT_EQ(run.start_error, kWin32 ? 2 : ENOENT);  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(Shown(), "");
}

// Programs started without waiting run side by side; each end is told once,
// with its own status, and a wait with a time limit returns when it passes.
TEST_F(RunProgramTest, StartedProgramsEndOneByOne) {
  std::vector<platform::StartedProgram> programs;
  for (int status : {3, 4, 5}) {
    // The programs run at the same time, so each one gets an output file of its own, named after
    // its status.
    programs.push_back(platform::StartProgram(
        program_, {std::to_string(status)},
        {{"NORVEX_SHOW_STATUS", std::to_string(status), false},
         {"NORVEX_SHOW_ARGS_OUT", Path("args." + std::to_string(status)), false}}));
    EXPECT_EQ(programs.back().start_error, 0);
  }
  std::set<int> seen;
  for (int i = 0; i < 3; ++i) {
    platform::ProgramRun run;
    // The result is an index into programs, and -1 as the time limit waits without one. The order
    // of the ends is open, so the set seen shows that three different programs were reported.
    const int which = platform::WaitForAnyProgram(programs, -1, &run);
    ASSERT_GE(which, 0);
    EXPECT_EQ(run.start_error, 0);
    // The statuses were handed out in order from 3, so index 1 must end with status 4.
    EXPECT_EQ(run.exit_status, which + 3);
    // An id of -1 marks an entry whose end has been told, which keeps later waits from reporting
    // it again.
    EXPECT_EQ(programs[static_cast<size_t>(which)].id, -1);
    seen.insert(which);
  }
  EXPECT_EQ(seen.size(), 3u);
  for (int status : {3, 4, 5})
    EXPECT_EQ(Read("args." + std::to_string(status)), "[" + std::to_string(status) + "]\n" + Tail());
  platform::ProgramRun run;
  // Each entry is marked as told, so even a wait without a limit returns -1 instead of blocking.
  EXPECT_EQ(platform::WaitForAnyProgram(programs, -1, &run), -1);

  // a program that sleeps a second cannot have ended within 50 ms
  programs.assign(1, platform::StartProgram(program_, {}, {{"NORVEX_SHOW_SLEEP", "1", false}}));
  ASSERT_EQ(programs[0].start_error, 0);
  EXPECT_EQ(platform::WaitForAnyProgram(programs, 50, &run), -1);
  // -1 is the answer both for a time limit that passed and for nothing left to wait for. The id
  // that is still set tells that the program runs on and can be waited for again, as the next wait
  // does.
  EXPECT_NE(programs[0].id, -1);
  EXPECT_EQ(platform::WaitForAnyProgram(programs, -1, &run), 0);
  EXPECT_EQ(run.exit_status, 0);

  // one that cannot be started runs nothing and needs no wait
  platform::StartedProgram missing = platform::StartProgram("norvex-no-such-program-here", {}, {});
  if (kWin32) {  // the interpreter runs and tells it on its end
    ASSERT_EQ(missing.start_error, 0);
    programs.assign(1, missing);
    EXPECT_EQ(platform::WaitForAnyProgram(programs, -1, &run), 0);
    EXPECT_EQ(run.start_error, 2);  // ERROR_FILE_NOT_FOUND
  } else {
    EXPECT_EQ(missing.start_error, ENOENT);
    EXPECT_EQ(missing.id, -1);
  }
}

// Sets or (with null) removes a variable for the rest of the test.
void SetVariable(const char* name, const char* value) {
  if (value) test_util::SetEnv(name, value);
  else test_util::UnsetEnv(name);
}

TEST(PlatformSettingsPlaces, UserPlaceThenTheSystemOne) {
  struct Case {
    const char* what;
    const char* first_variable;
    const char* second_variable;
    // In order of preference: the user's file first, then the system's.
    std::vector<std::string> places;
  };
#ifdef _WIN32
  const char* first = "APPDATA";
  const char* second = "ProgramData";
  // Each variable stands for its own place, so one that is unset or relative drops only that
  // place. With neither set the list is empty.
  const std::vector<Case> cases = {
      {"both set", "C:\\Users\\u\\AppData\\Roaming", "C:\\ProgramData",
       {"C:\\Users\\u\\AppData\\Roaming\\norvex\\norvex.ctl", "C:\\ProgramData\\norvex\\norvex.ctl"}},
      {"final separator kept single", "D:\\roam\\", "\\\\server\\data",
       {"D:\\roam\\norvex\\norvex.ctl", "\\\\server\\data\\norvex\\norvex.ctl"}},
      {"relative user place left out", "roaming", "C:\\ProgramData", {"C:\\ProgramData\\norvex\\norvex.ctl"}},
      {"neither set", nullptr, nullptr, {}},
  };
#else
  // HOME is used only when XDG_CONFIG_HOME is missing or relative. The place under /etc depends on
  // no variable and is therefore in each row.
  const char* first = "XDG_CONFIG_HOME";
  const char* second = "HOME";
  const std::vector<Case> cases = {
      {"XDG place", "/xdg", "/home/u", {"/xdg/norvex/norvex.ctl", "/etc/norvex.ctl"}},
      {"relative XDG place, HOME's", "xdg", "/home/u/", {"/home/u/.config/norvex/norvex.ctl", "/etc/norvex.ctl"}},
      {"no XDG place, HOME's", nullptr, "/home/u", {"/home/u/.config/norvex/norvex.ctl", "/etc/norvex.ctl"}},
      {"no absolute HOME", nullptr, "home", {"/etc/norvex.ctl"}},
  };
#endif
  test_util::SavedEnv saved{first, second};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables are set or removed for each row, so none of them sees a value left by the row
    // before or by the caller's environment.
    SetVariable(first, c.first_variable);
    SetVariable(second, c.second_variable);
    EXPECT_EQ(platform::SettingsFilePlaces("norvex", "norvex.ctl"), c.places);
  }
}

TEST(PlatformClock, LocalTimeIsUtcMovedByTheOffset) {
  platform::LocalTime t = platform::Now();
  const int64_t utc = platform::UtcSeconds();
  const int32_t offset = platform::UtcOffsetNow();
  EXPECT_GE(t.year, 2020u);
  EXPECT_GE(t.month, 1u);
  EXPECT_LE(t.month, 12u);
  EXPECT_GE(t.day, 1u);
  EXPECT_LE(t.day, 31u);
  EXPECT_LE(t.hour, 23u);
  EXPECT_LE(t.minute, 59u);
  // 60 is allowed for a leap second.
  EXPECT_LE(t.second, 60u);
  EXPECT_LE(std::abs(offset), 14 * 3600);
  // The time of day by the local clock and by UTC plus the offset, a
  // second or two apart at most (the two were read one after the other).
  const int64_t day = 86400;
  const int64_t local_seconds = t.hour * 3600 + t.minute * 60 + t.second;
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again to stay within 0 to 86399.
  const int64_t from_utc = ((utc + offset) % day + day) % day;
  // The distance is taken around midnight both ways and the shorter one counts. With local 86399
  // and from_utc 1, one way gives 2 and the other 86398, so the clocks are 2 seconds apart.
  const int64_t apart = std::min((from_utc - local_seconds + day) % day, (local_seconds - from_utc + day) % day);
  EXPECT_LE(apart, 2) << local_seconds << " " << from_utc;
  // The wall clock in milliseconds agrees with the one in seconds.
  const int64_t ms = static_cast<int64_t>(platform::TickCount());
  // Read after utc, so it can only be equal or a little later; this also requires both clocks to
  // count from the same start.
  EXPECT_GE(ms / 1000, utc);
  EXPECT_LE(ms / 1000, utc + 2);
}

TEST(PlatformClock, SleepWaitsAtLeastTheTime) {
  // Zero and negative times return without a real wait; a negative one read as unsigned would
  // sleep for weeks.
  for (int32_t ms : {0, -5}) {
    auto start = std::chrono::steady_clock::now();
    platform::SleepMs(ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << ms;
  }
  auto start = std::chrono::steady_clock::now();
  platform::SleepMs(60);
  // Measured with the steady clock, which a change of the wall clock does not move. The 5 ms below
  // the requested 60 allow for timers that are coarser than a millisecond.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
}

#ifndef NORVEX_SANITIZE
// Volatile makes the compiler read the values at run time; with known constants it could work out
// or drop the faulting operation.
volatile int g_zero = 0;
volatile int g_one = 1;
// Stays false, but since it is volatile the compiler has to assume that the recursion in Deep can
// end.
volatile bool g_bottom = false;
// The pointer itself is volatile, not the int it points to, so its null value is not known at
// compile time.
int* volatile g_null = nullptr;

// Recurses until the stack runs out. pad is read after the inner call returns, so the call is not
// in tail position and cannot be turned into a loop. Each level holds at least 1024 bytes, so an 8
// MiB stack ends within 8192 levels.
int Deep(int n) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(n);
  if (g_bottom) return n;
  return Deep(n + 1) + pad[0];
}

// Passes the error number out as the exit status. _Exit skips destructors and atexit functions,
// which should not run in a process that has just faulted. The numbers used here are below 256 and
// so fit the eight bits that POSIX keeps of a status.
[[noreturn]] void ExitWithError(int error, uintptr_t) { std::_Exit(error); }

// Each fault reaches the handler with its run-time error number.
TEST(PlatformFaults, ReachTheHandlerWithTheirNumbers) {
  // In this style the child starts the test binary afresh and runs up to the death test, instead
  // of going on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    // Lambdas that capture nothing convert to plain function pointers.
    void (*fault)();
    int error;
  } cases[] = {
      {"write through a null pointer", [] { *g_null = 1; }, 216},
      {"integer division by zero", [] { g_zero = g_one / g_zero; }, 200},
      // Linux sees a stack overflow as a bad memory access.
      {"stack overflow", [] { g_zero = Deep(0); }, kWin32 ? 202 : 216},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          platform::CatchFatalFaults(ExitWithError);
          c.fault();
        },
        ::testing::ExitedWithCode(c.error), "");
  }
}
#endif

}  // namespace
