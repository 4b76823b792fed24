// Starting a program through the interpreter, locks and the system's error
// texts on the Win32 side of the door.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/platform.h"
#include "support/testing/test_util.h"

namespace {

namespace fs = std::filesystem;

// Each test runs inside its own temporary directory with a copy of the helper program, so bare
// names such as "l.lock" and "args.out" mean files there. The order of the members matters: they
// are destroyed from the last to the first, so the directory goes before the saved variables do.
class PlatformWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    in_dir_.emplace(dir_.path());
    fs::copy_file(test_util::BuildPath(NORVEX_SHOW_ARGS), "show_args.exe");
    // The helper reports the arguments it was given in this file; the tests read it back as
    // "args.out".
    test_util::SetEnv("NORVEX_SHOW_ARGS_OUT", dir_ / "args.out");
  }
  // Leaves the directory before dir_ is destroyed: Win32 does not remove a directory that is a
  // process's current one.
  void TearDown() override { in_dir_.reset(); }
  // Binary, so that line ends are compared as they are on disk. A file that cannot be opened reads
  // as an empty string.
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  test_util::SavedEnv saved_{"NORVEX_SHOW_ARGS_OUT", "COMSPEC", "NORVEX_LOCK_DIR"};
  test_util::TempDir dir_{"norvex-win32-"};
  std::optional<test_util::InDirectory> in_dir_;
};

// A word that begins with a redirection is the interpreter's: the output
// goes to the file the rest of the word (or the next word) names, whatever
// it holds, and the program never sees it.
TEST_F(PlatformWin32, RedirectionsTheUserWroteAreTheInterpreters) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {"append", {"a", ">>out.txt"}, "out.txt"},
      {"append to a name with blanks", {"a", ">>out put & more.txt"}, "out put & more.txt"},
      {"a name with what looks like variables", {"a", ">>%PATH% and %%x%.txt"}, "%PATH% and %%x%.txt"},
      {"the name as the next word", {"a", ">>", "next word.txt"}, "next word.txt"},
      {"standard output by number", {"a", "1>>one.txt"}, "one.txt"},
      {"the error output joined to it", {"a", ">>both.txt", "2>&1"}, "both.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old line shows that the output was appended: a file made anew would hold "shown\n"
    // alone.
    test_util::WriteFile(c.file, "before\n");
    platform::ProgramRun run = platform::RunProgram("show_args", c.args, {});
    EXPECT_EQ(run.start_error, 0);
    EXPECT_EQ(Read(c.file), "before\nshown\n");
    // Only "a" reaches the program; the redirection, its file name and "2>&1" are gone from the
    // arguments.
    EXPECT_EQ(Read("args.out"), "[a]\nprobe=unset new=unset\njob=yes\n");
    fs::remove(c.file);
  }
  // ">" makes the file anew
  test_util::WriteFile("new.txt", "before\n");
  platform::RunProgram("show_args", {">new.txt"}, {});
  EXPECT_EQ(Read("new.txt"), "shown\n");
}

// The interpreter takes a '/' for a switch; the program is found all the
// same, named with either slash.
TEST_F(PlatformWin32, ProgramsNamedWithAPath) {
  fs::create_directories("sub dir");
  fs::copy_file("show_args.exe", "sub dir\\tool.exe");
  // Between them the four names cover both slashes, a name with and without ".exe", and a
  // directory with a blank in it.
  for (const char* program : {"./show_args", ".\\show_args.exe", "sub dir/tool", "sub dir\\tool.exe"}) {
    SCOPED_TRACE(program);
    platform::ProgramRun run = platform::RunProgram(program, {"x"}, {});
    EXPECT_EQ(run.start_error, 0);
    EXPECT_EQ(Read("args.out"), "[x]\nprobe=unset new=unset\njob=yes\n");
    // Without this a run that started nothing could pass on the report of the run before it.
    fs::remove("args.out");
  }
}

TEST_F(PlatformWin32, WhatTheInterpreterCannotCarryIsRefused) {
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    int error;
  } cases[] = {
      {"a line end ends the interpreter's command", "show_args", {"a\nb"}, ERROR_INVALID_PARAMETER},
      {"a carriage return too", "show_args", {"a\rb"}, ERROR_INVALID_PARAMETER},
      {"in the program's name", "show_args\n", {}, ERROR_INVALID_PARAMETER},
      {"a quote in a redirection's file", "show_args", {">>a\"b"}, ERROR_INVALID_NAME},
      {"no program", "", {"a"}, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    platform::ProgramRun run = platform::RunProgram(c.program, c.args, {});
    EXPECT_EQ(run.start_error, c.error) << c.what;
  }
  // The interpreter is found through COMSPEC, so without it even a program that is there cannot be
  // started.
  test_util::UnsetEnv("COMSPEC");
  EXPECT_EQ(platform::RunProgram("show_args", {}, {}).start_error, ERROR_ENVVAR_NOT_FOUND);
  // The helper would have left its report had one of the refused calls started it.
  EXPECT_FALSE(fs::exists("args.out"));
}

TEST_F(PlatformWin32, ErrorTextsAreTheSystemsWithoutTheFinalStop) {
  for (int error : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    const std::string text = platform::ErrorText(error);
    EXPECT_FALSE(text.empty()) << error;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
  }
  EXPECT_NE(platform::ErrorText(ERROR_FILE_NOT_FOUND), platform::ErrorText(ERROR_ACCESS_DENIED));
  // A number the system has no text for falls back to the number in decimal: 0x3fffffff is
  // 1073741823.
  EXPECT_EQ(platform::ErrorText(0x3fffffff), "error 1073741823");
}

// What a lock file holds while this process has the lock: its id in decimal and a line feed.
std::string Pid() { return std::to_string(::GetCurrentProcessId()) + "\n"; }

TEST_F(PlatformWin32, LockIsTakenOnceAndReleased) {
  platform::LockHandle first;
  int64_t holder = -5;
  ASSERT_EQ(platform::TakeLock("l.lock", &first, &holder), 0);
  EXPECT_FALSE(first.was_left);
  EXPECT_EQ(Read("l.lock"), Pid());

  // A second opener, in this process too, does not get it.
  platform::LockHandle second;
  // -1 means that another holder has the lock, as opposed to a system error code; holder then gets
  // the id read from the file.
  EXPECT_EQ(platform::TakeLock("l.lock", &second, &holder), -1);
  EXPECT_EQ(holder, ::GetCurrentProcessId());
  EXPECT_EQ(second.handle, -1);
  EXPECT_EQ(Read("l.lock"), Pid());

  // What the file holds is read as the holder's id, garbage as none.
  test_util::WriteFile("l.lock", "garbage\n");
  EXPECT_EQ(platform::TakeLock("l.lock", &second, &holder), -1);
  EXPECT_EQ(holder, 0);
  test_util::WriteFile("l.lock", "4242\n");
  EXPECT_EQ(platform::TakeLock("l.lock", &second, &holder), -1);
  EXPECT_EQ(holder, 4242);

  // Releasing removes the file as well, which is why the next taker finds nothing left behind and
  // was_left stays false.
  platform::ReleaseLock("l.lock", &first);
  EXPECT_EQ(first.handle, -1);
  EXPECT_FALSE(fs::exists("l.lock"));
  ASSERT_EQ(platform::TakeLock("l.lock", &second, &holder), 0);
  EXPECT_FALSE(second.was_left);
  platform::ReleaseLock("l.lock", &second);
}

TEST_F(PlatformWin32, LockOfADeadHolderIsTaken) {
  // The child runs this test anew: it takes the parent's directory.
  if (platform::GetEnv("NORVEX_LOCK_DIR").empty()) test_util::SetEnv("NORVEX_LOCK_DIR", dir_.str());
  // A full name is needed because the child's own SetUp moves it to another directory, where a
  // bare "l.lock" would be a different file.
  const std::string name = (fs::path(platform::GetEnv("NORVEX_LOCK_DIR")) / "l.lock").string();
  // In this style the child is a new process that goes through the test from its start. It
  // inherits NORVEX_LOCK_DIR, finds it set and keeps the parent's directory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::LockHandle lock;
        int64_t holder = 0;
        std::_Exit(platform::TakeLock(name, &lock, &holder) == 0 ? 0 : 1);  // dies holding it
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::exists(name));
  // The file still names the dead child, so what follows is a takeover and not a first taking.
  EXPECT_NE(Read(name), Pid());
  platform::LockHandle lock;
  int64_t holder = 0;
  ASSERT_EQ(platform::TakeLock(name, &lock, &holder), 0);
  // was_left tells this case from a lock whose file was not there before.
  EXPECT_TRUE(lock.was_left);
  EXPECT_EQ(Read(name), Pid());
  platform::ReleaseLock(name, &lock);
}

// A held lock (here by another handle of this process) is waited for as
// long as asked, and no longer once a stop is noted.
TEST_F(PlatformWin32, HeldLockIsWaitedFor) {
  platform::LockHandle first;
  int64_t holder = 0;
  ASSERT_EQ(platform::TakeLock("l.lock", &first, &holder), 0);
  platform::LockHandle second;
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(platform::TakeLock("l.lock", &second, &holder, 150), -1);
  EXPECT_GE(::GetTickCount64() - start, 140u);  // the tick is coarse
  EXPECT_EQ(holder, ::GetCurrentProcessId());
  EXPECT_EQ(second.handle, -1);
  platform::ReleaseLock("l.lock", &first);
  ASSERT_EQ(platform::TakeLock("l.lock", &second, &holder, 150), 0);
  EXPECT_EQ(holder, 0);
  platform::ReleaseLock("l.lock", &second);
}

// A name that is a symbolic link is refused, wherever it leads.
TEST_F(PlatformWin32, LockNameThatIsALinkIsRefused) {
  test_util::WriteFile("target", "keep\n");
  struct Case {
    const char* what;
    const char* leads_to;
  } cases[] = {{"a link to a file", "target"}, {"a dangling link", "made"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("l.lock");
    std::string why;
    if (!test_util::MakeSymlink(c.leads_to, "l.lock", &why)) GTEST_SKIP() << why;
    const DWORD a = ::GetFileAttributesA("l.lock");
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
      GTEST_SKIP() << "this system shows the link as no link";
    platform::LockHandle lock;
    int64_t holder = -5;
    EXPECT_EQ(platform::TakeLock("l.lock", &lock, &holder), ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_EQ(lock.handle, -1);
  }
  EXPECT_EQ(Read("target"), "keep\n");
  EXPECT_FALSE(fs::exists("made"));
}

TEST_F(PlatformWin32, LockThatCannotBeMadeSaysWhy) {
  platform::LockHandle lock;
  int64_t holder = 0;
  // Missing directories are not made for a lock; the system's own error comes back.
  EXPECT_EQ(platform::TakeLock("no\\such\\dir\\l.lock", &lock, &holder), ERROR_PATH_NOT_FOUND);
  // A directory standing under the lock's name cannot be opened as the lock file, and the handle
  // stays -1.
  fs::create_directories("d.lock");
  EXPECT_EQ(platform::TakeLock("d.lock", &lock, &holder), ERROR_ACCESS_DENIED);
  EXPECT_EQ(lock.handle, -1);
}

}  // namespace
