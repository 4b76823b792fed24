// Starting a program, stop signals and locks on the Linux side of the door.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/platform.h"

namespace {

namespace fs = std::filesystem;

class PlatformPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("norvex-platform-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    old_path_ = platform::GetEnv("PATH");
  }
  void TearDown() override {
    platform::ReleaseStopSignals();
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  static void Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    if (!fs::path(name).parent_path().empty()) fs::create_directories(fs::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << bytes;
    ::chmod(name.c_str(), mode);
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  /// Waits up to ten seconds for a file to appear.
  static bool AppearsSoon(const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(name)) return true;
      ::usleep(10 * 1000);
    }
    return false;
  }
  /// A process of its own that sends this one the signal `times` times,
  /// 100 ms apart, once the file appears (and nothing when it does not).
  static pid_t SignalWhenAppears(const std::string& name, int sig, int times = 1) {
    const pid_t target = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (AppearsSoon(name)) {
      for (int i = 0; i < times; ++i) {
        if (times > 1) ::usleep(100 * 1000);
        ::kill(target, sig);
      }
    }
    ::_exit(0);
  }
  static void Reap(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  fs::path old_cwd_;
  fs::path dir_;
  std::string old_path_;
};

// A directory is synced by name, the current one as ""; one that is not
// there, or no directory, is an error.
TEST_F(PlatformPosix, DirectoriesAreSyncedByName) {
  EXPECT_EQ(platform::SyncDirectory((dir_).string()), 0);
  EXPECT_EQ(platform::SyncDirectory(""), 0);
  EXPECT_EQ(platform::SyncDirectory((dir_ / "missing").string()), ENOENT);
  std::ofstream((dir_ / "plain").string()) << "x";
  EXPECT_EQ(platform::SyncDirectory((dir_ / "plain").string()), ENOTDIR);
}

// Writes its arguments one a line, some variables, its input and whether
// its process group is its own, to args.out.
constexpr char kProbe[] =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "  printf 'probe=%s set=%s\\n' \"${NORVEX_PROBE-unset}\" \"${NORVEX_NEW-unset}\"\n"
    "  printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\"\n"
    "  pgrp=$(cut -d' ' -f5 /proc/$$/stat)\n"
    "  [ \"$pgrp\" = $$ ] && echo own-group || echo group=$pgrp\n"
    "} > args.out\n"
    "exit 3\n";

TEST_F(PlatformPosix, RunProgramPassesEveryArgumentWholeAndWaits) {
  // PATH will begin with an empty entry, which stands for the current directory. No probe lies
  // there, so the search has to go on to bin.
  Write("bin/probe", kProbe, 0755);
  ::setenv("PATH", (":" + (dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  ::setenv("NORVEX_PROBE", "inherited", 1);
  // Arguments that a shell or careless quoting would split, drop or act on: blanks, tabs, both
  // quotes, an empty one, a byte that is not UTF-8 and a redirection. Each must come back as one
  // bracketed line.
  const std::vector<std::string> args = {"-x", "a b", "\tt\t", "it's \"q\"", "", "--foo=bar", "\xd1\x84 \xff", ">>log"};
  platform::ProgramRun run = platform::RunProgram("probe", args, {});
  ::unsetenv("NORVEX_PROBE");
  EXPECT_EQ(run.start_error, 0);
  EXPECT_EQ(run.exit_status, 3);
  // the script has finished when the call returns
  EXPECT_EQ(Read("args.out"),
            "[-x]\n[a b]\n[\tt\t]\n[it's \"q\"]\n[]\n[--foo=bar]\n[\xd1\x84 \xff]\n[>>log]\n"
            "probe=inherited set=unset\nstdin=/dev/null\nown-group\n");
}

TEST_F(PlatformPosix, RunProgramChangesTheEnvironment) {
  Write("probe", kProbe, 0755);
  // In a change the last member tells removal from setting. The script prints "unset" just for a
  // variable that does not exist, so removing gives "probe=unset" while setting to empty gives
  // "probe=".
  struct Case {
    const char* what;
    std::vector<platform::EnvChange> changes;
    const char* line;
  } cases[] = {
      {"none", {}, "probe=inherited set=unset"},
      {"set a new one", {{"NORVEX_NEW", "v=1 2", false}}, "probe=inherited set=v=1 2"},
      {"replace", {{"NORVEX_PROBE", "other", false}}, "probe=other set=unset"},
      {"remove", {{"NORVEX_PROBE", "", true}}, "probe=unset set=unset"},
      {"set empty", {{"NORVEX_PROBE", "", false}}, "probe= set=unset"},
      {"the last change counts", {{"NORVEX_PROBE", "", true}, {"NORVEX_PROBE", "back", false}}, "probe=back set=unset"},
      {"removing a missing one", {{"NORVEX_NEW", "", true}}, "probe=inherited set=unset"},
  };
  ::setenv("NORVEX_PROBE", "inherited", 1);
  for (const Case& c : cases) {
    // Without this, a run that failed to start would be judged by the output of the case before
    // it.
    fs::remove("args.out");
    platform::RunProgram("./probe", {}, c.changes);
    const std::string out = Read("args.out");
    // With no arguments the line with the variables comes first. An empty file gives an empty
    // string here, since a missing newline makes substr take everything.
    EXPECT_EQ(out.substr(0, out.find('\n')), c.line) << c.what;
  }
  ::unsetenv("NORVEX_PROBE");
  // our own environment is as it was
  EXPECT_EQ(platform::GetEnv("NORVEX_NEW"), "");
}

// A bare name is looked up on PATH alone: a file of that name in the
// current directory (one Wget saved there) never runs in its place. A name
// with a directory part is that file.
TEST_F(PlatformPosix, RunProgramLooksUpABareNameOnPathOnly) {
  Write("bin/probe", kProbe, 0755);
  Write("probe", "#!/bin/sh\necho wrong > args.out\n", 0755);
  ::setenv("PATH", (dir_ / "bin").string().c_str(), 1);
  platform::RunProgram("probe", {"one"}, {});
  EXPECT_EQ(Read("args.out").substr(0, 6), "[one]\n");
  fs::remove("args.out");
  platform::RunProgram("./probe", {"one"}, {});
  EXPECT_EQ(Read("args.out"), "wrong\n");
  // Not on PATH, it is not found at all.
  ::setenv("PATH", (dir_ / "nowhere").string().c_str(), 1);
  fs::remove("args.out");
  EXPECT_EQ(platform::RunProgram("probe", {"one"}, {}).start_error, ENOENT);
  EXPECT_FALSE(fs::exists("args.out"));
}

TEST_F(PlatformPosix, ProgramsThatCannotStartSayWhy) {
  Write("plain", "#!/bin/sh\necho ran > args.out\n", 0644);           // not executable
  Write("badinterp", "#!/no/such/shell\necho ran > args.out\n", 0755);  // its interpreter is missing
  fs::create_directories("adir");
  Write("bin/other", "#!/bin/sh\necho ran > args.out\n", 0755);
  ::setenv("PATH", (dir_ / "bin").string().c_str(), 1);
  Write("bin/plain", "#!/bin/sh\necho ran > args.out\n", 0644);
  Write("bin/badinterp", "#!/no/such/shell\necho ran > args.out\n", 0755);
  struct Case {
    const char* program;
    int error;
  } cases[] = {
      {"nosuchprogram", ENOENT}, {"./nosuchprogram", ENOENT}, {"/no/such/dir/wget", ENOENT},
      {"./plain", EACCES},       {"./badinterp", ENOENT},     {"badinterp", ENOENT},
      {"./adir", ENOENT},        {"adir", ENOENT},            {"", ENOENT},
      // not executable on PATH: no program of that name there
      {"plain", ENOENT},
  };
  for (const Case& c : cases) {
    platform::ProgramRun run = platform::RunProgram(c.program, {"a"}, {});
    EXPECT_EQ(run.start_error, c.error) << c.program;
  }
  EXPECT_FALSE(fs::exists("args.out"));
  EXPECT_EQ(platform::ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(platform::ErrorText(EACCES), "Permission denied");
}

TEST_F(PlatformPosix, ExitStatusOfAProgramEndedBySignal) {
  Write("selfkill", "#!/bin/sh\nkill -KILL $$\n", 0755);
  platform::ProgramRun run = platform::RunProgram("./selfkill", {}, {});
  EXPECT_EQ(run.start_error, 0);
  // The shell's convention for a death by signal, here 128 + 9 = 137. It is an exit status, not a
  // start error.
  EXPECT_EQ(run.exit_status, 128 + SIGKILL);
}

// Notes the signal its group got (the sleep ends with it), then ends.
constexpr char kWaiter[] =
    "#!/bin/sh\n"
    "trap 'echo TERM > got; exit 0' TERM\n"
    "trap 'echo INT > got; exit 0' INT\n"
    "trap 'echo HUP > got; exit 0' HUP\n"
    "touch started\n"
    "sleep 20\n"
    "echo slept > got\n";

TEST_F(PlatformPosix, StopSignalIsNotedAndPassedOnToTheProgramsGroup) {
  Write("waiter", kWaiter, 0755);
  struct Case {
    int sig;
    const char* got;  // a hang-up reaches the program as a request to end
  } cases[] = {{SIGTERM, "TERM\n"}, {SIGINT, "INT\n"}, {SIGHUP, "TERM\n"}};
  for (const Case& c : cases) {
    fs::remove("started");
    fs::remove("got");
    platform::CatchStopSignals();
    EXPECT_EQ(platform::StopSignal(), 0);
    const pid_t sender = SignalWhenAppears("started", c.sig);
    platform::ProgramRun run = platform::RunProgram("./waiter", {}, {});
    Reap(sender);
    platform::ReleaseStopSignals();
    EXPECT_EQ(platform::StopSignal(), c.sig);
    EXPECT_EQ(run.exit_status, 0) << c.sig;
    EXPECT_EQ(Read("got"), c.got) << c.sig;
  }
}

// Programs started side by side: a stop signal reaches every one's group,
// the second kills them all.
TEST_F(PlatformPosix, StopSignalsReachEveryStartedProgram) {
  Write("job",
        "#!/bin/sh\ntrap 'echo $1 > got.$1; exit 7' TERM\n"
        "touch ready.$1\nwhile :; do sleep 1; done\n",
        0755);
  platform::CatchStopSignals();
  std::vector<platform::StartedProgram> jobs;
  for (const char* n : {"1", "2", "3"}) jobs.push_back(platform::StartProgram("./job", {n}, {}));
  for (const platform::StartedProgram& j : jobs) ASSERT_EQ(j.start_error, 0);
  for (const char* n : {"1", "2", "3"})
    while (!fs::exists(std::string("ready.") + n)) ::usleep(5 * 1000);
  platform::ProgramRun run;
  EXPECT_EQ(platform::WaitForAnyProgram(jobs, 0, &run), -1);  // none ends by itself
  ::kill(::getpid(), SIGTERM);
  std::set<int> ended;
  for (int i = 0; i < 3; ++i) {
    int which = platform::WaitForAnyProgram(jobs, -1, &run);
    ASSERT_GE(which, 0);
    ended.insert(which);
    EXPECT_EQ(run.exit_status, 7);
    EXPECT_EQ(Read("got." + std::to_string(which + 1)), std::to_string(which + 1) + "\n");
  }
  EXPECT_EQ(ended.size(), 3u);
  EXPECT_EQ(platform::WaitForAnyProgram(jobs, -1, &run), -1);  // nothing left to wait for

  // Stubborn ones: the second signal kills every group.
  Write("stubborn", "#!/bin/sh\ntrap 'touch asked.$1' TERM\ntouch up.$1\nwhile :; do sleep 1; done\n", 0755);
  platform::CatchStopSignals();
  jobs.clear();
  for (const char* n : {"1", "2"}) jobs.push_back(platform::StartProgram("./stubborn", {n}, {}));
  for (const char* n : {"1", "2"})
    while (!fs::exists(std::string("up.") + n)) ::usleep(5 * 1000);
  ::kill(::getpid(), SIGTERM);
  for (const char* n : {"1", "2"})
    while (!fs::exists(std::string("asked.") + n)) ::usleep(5 * 1000);
  ::kill(::getpid(), SIGINT);
  for (int i = 0; i < 2; ++i) {
    ASSERT_GE(platform::WaitForAnyProgram(jobs, -1, &run), 0);
    EXPECT_EQ(run.exit_status, 128 + SIGKILL);
  }
  platform::ReleaseStopSignals();
  EXPECT_EQ(platform::StopSignal(), SIGTERM);
}

TEST_F(PlatformPosix, StopSignalsBeforeTheStartReachTheProgramAtOnce) {
  Write("late", "#!/bin/sh\nsleep 3\necho ran > args.out\n", 0755);
  struct Case {
    std::vector<int> signals;
    int status;  // one asks the program to end, two kill it
  } cases[] = {{{SIGINT}, 128 + SIGINT}, {{SIGINT, SIGTERM}, 128 + SIGKILL}};
  for (const Case& c : cases) {
    platform::CatchStopSignals();
    for (int sig : c.signals) ::kill(::getpid(), sig);
    EXPECT_EQ(platform::StopSignal(), SIGINT);
    platform::ProgramRun run = platform::RunProgram("./late", {}, {});
    EXPECT_EQ(run.exit_status, c.status) << c.signals.size();
    EXPECT_FALSE(fs::exists("args.out"));
  }
  // a new catch forgets the old signals
  platform::CatchStopSignals();
  EXPECT_EQ(platform::StopSignal(), 0);
  ::kill(::getpid(), SIGHUP);
  EXPECT_EQ(platform::StopSignal(), SIGHUP);
}

// Two signals are only noted (the first is kept); the third ends the
// program at once with its own number.
TEST_F(PlatformPosix, ThirdStopSignalEndsAtOnce) {
  EXPECT_EXIT(
      {
        platform::CatchStopSignals();
        ::kill(::getpid(), SIGTERM);
        ::kill(::getpid(), SIGINT);
        if (platform::StopSignal() != SIGTERM) std::exit(1);
        ::kill(::getpid(), SIGHUP);
        std::exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "");
  EXPECT_EXIT(
      {
        platform::CatchStopSignals();
        ::kill(::getpid(), SIGTERM);
        ::kill(::getpid(), SIGTERM);
        std::exit(platform::StopSignal() == SIGTERM ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
  // released, the signals end the program as before
  EXPECT_EXIT(
      {
        platform::CatchStopSignals();
        platform::ReleaseStopSignals();
        ::kill(::getpid(), SIGTERM);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// The program takes no notice of the first signal (its sleeps end with it,
// and it notes each in "asked"; its background sleep ignores it); the second, sent once the first has
// reached it, kills its group, and RunProgram returns with the first signal
// still the one noted.
TEST_F(PlatformPosix, SecondStopSignalKillsTheProgramsGroupAndReturns) {
  Write("stubborn",
        "#!/bin/sh\ntrap 'touch asked' TERM INT HUP\necho $$ > pid\n"
        "(trap '' TERM INT HUP; exec sleep 30) & echo $! > child\nwhile :; do sleep 1; done\n",
        0755);
  platform::CatchStopSignals();
  const pid_t first = SignalWhenAppears("child", SIGTERM);
  const pid_t second = SignalWhenAppears("asked", SIGINT);
  platform::ProgramRun run = platform::RunProgram("./stubborn", {}, {});
  Reap(first);
  Reap(second);
  EXPECT_EQ(run.start_error, 0);
  EXPECT_EQ(run.exit_status, 128 + SIGKILL);
  EXPECT_EQ(platform::StopSignal(), SIGTERM);
  ASSERT_TRUE(fs::exists("asked"));
  // The whole group went, the sleep in the background too (killed, it may
  // linger a moment as a zombie for init to reap).
  const pid_t group = std::stoi(Read("pid"));
  const pid_t child = std::stoi(Read("child"));
  auto gone = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    stat >> id >> name >> state;
    return !stat || state == "Z";
  };
  bool all_gone = false;
  for (int i = 0; i < 500 && !all_gone; ++i) {
    all_gone = gone(group) && gone(child);
    if (!all_gone) ::usleep(10 * 1000);
  }
  EXPECT_TRUE(all_gone);
  ::kill(-group, SIGKILL);  // whatever the result, nothing is left behind
}

TEST_F(PlatformPosix, SignalIgnoredAtStartStaysIgnored) {
  struct sigaction old;
  ::sigaction(SIGHUP, nullptr, &old);
  ::signal(SIGHUP, SIG_IGN);
  // Has to leave a signal alone that was ignored beforehand, as under nohup; the hang-up sent next
  // is then neither noted nor deadly.
  platform::CatchStopSignals();
  ::kill(::getpid(), SIGHUP);
  EXPECT_EQ(platform::StopSignal(), 0);
  Write("probe", "#!/bin/sh\ngrep SigIgn /proc/$$/status > args.out\n", 0755);
  platform::RunProgram("./probe", {}, {});
  platform::ReleaseStopSignals();
  ::sigaction(SIGHUP, &old, nullptr);
  // the program gets it ignored too (bit 0 of the mask is SIGHUP)
  std::string line = Read("args.out");
  ASSERT_GE(line.size(), 2u);
  // The label "SigIgn:" contains none of the characters searched for, so the first match starts
  // the hexadecimal mask. A mask ending in 1, for example, gives 1 after the AND.
  EXPECT_EQ((std::stoul(line.substr(line.find_first_of("0123456789abcdef")), nullptr, 16) & 1u), 1u) << line;
}

// A link, a pipe or a socket is never listed as a plain file, whatever it
// leads to: the caller looks at such names one by one.
TEST_F(PlatformPosix, ListPlainFilesLeavesOutLinksAndSpecialFiles) {
  Write("d/plain.zip", "x");
  Write("d/other.zip", "y");
  fs::create_directory("d/sub");
  // A link's target is resolved from the link's own directory, so this one leads to d/plain.zip.
  fs::create_symlink("plain.zip", "d/link.zip");
  fs::create_symlink("missing.zip", "d/dangling.zip");
  ASSERT_EQ(::mkfifo("d/fifo", 0644), 0);
  ASSERT_EQ(::link("d/other.zip", "d/hard.zip"), 0);
  std::vector<std::string> names;
  ASSERT_EQ(platform::ListPlainFiles("d/", [&](std::string_view n) {
              names.emplace_back(n);
              return true;
            }),
            0);
  // A directory is read in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"hard.zip", "other.zip", "plain.zip"}));
  // A link names the identity of what it leads to; a hard link is that file.
  platform::FileIdentity plain, link, other, hard;
  ASSERT_TRUE(platform::IdentityOf("d/plain.zip", &plain));
  ASSERT_TRUE(platform::IdentityOf("d/link.zip", &link));
  ASSERT_TRUE(platform::IdentityOf("d/other.zip", &other));
  ASSERT_TRUE(platform::IdentityOf("d/hard.zip", &hard));
  EXPECT_EQ(plain, link);
  EXPECT_EQ(other, hard);
  EXPECT_FALSE(plain == other);
  platform::FileIdentity none;
  // A dangling link leads to no file, so there is no identity to give.
  EXPECT_FALSE(platform::IdentityOf("d/dangling.zip", &none));
  // The empty name is the current directory.
  fs::current_path("d");
  names.clear();
  EXPECT_EQ(platform::ListPlainFiles("", [&](std::string_view n) {
              names.emplace_back(n);
              return true;
            }),
            0);
  EXPECT_EQ(names.size(), 3u);
  fs::current_path(dir_);
}

TEST_F(PlatformPosix, LockIsTakenOnceAndReleased) {
  platform::LockHandle first;
  int64_t holder = -5;
  ASSERT_EQ(platform::TakeLock("l.lock", &first, &holder), 0);
  EXPECT_FALSE(first.was_left);
  EXPECT_EQ(Read("l.lock"), std::to_string(::getpid()) + "\n");

  platform::LockHandle second;
  // Refused even within one process, so the lock belongs to the open file and not to the process.
  // The -1 means held by someone; failures give a positive errno instead.
  EXPECT_EQ(platform::TakeLock("l.lock", &second, &holder), -1);
  EXPECT_EQ(holder, ::getpid());
  EXPECT_EQ(second.handle, -1);
  // The refused attempt must not touch the file, or the holder's pid would be lost.
  EXPECT_EQ(Read("l.lock"), std::to_string(::getpid()) + "\n");

  platform::ReleaseLock("l.lock", &first);
  EXPECT_FALSE(fs::exists("l.lock"));
  ASSERT_EQ(platform::TakeLock("l.lock", &second, &holder), 0);
  // The release removed the file, so the second lock starts from a new one.
  EXPECT_FALSE(second.was_left);
  platform::ReleaseLock("l.lock", &second);
}

TEST_F(PlatformPosix, LockOfADeadHolderIsTaken) {
  pid_t child = ::fork();
  // The child leaves through _exit, which skips the fixture's cleanup and so keeps the directory
  // for the parent. The kernel drops the lock with the process, but the file with the child's pid
  // stays.
  if (child == 0) {
    platform::LockHandle lock;
    int64_t holder = 0;
    ::_exit(platform::TakeLock("l.lock", &lock, &holder) == 0 ? 0 : 1);  // dies holding it
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read("l.lock"), std::to_string(child) + "\n");
  platform::LockHandle lock;
  int64_t holder = 0;
  ASSERT_EQ(platform::TakeLock("l.lock", &lock, &holder), 0);
  EXPECT_TRUE(lock.was_left);
  EXPECT_EQ(Read("l.lock"), std::to_string(::getpid()) + "\n");
  platform::ReleaseLock("l.lock", &lock);
}

TEST_F(PlatformPosix, LockHolders) {
  struct Case {
    const char* what;
    std::string content;
    bool hold;          // another open file holds it
    bool remove_after;  // and that file is then removed from its name
    int result;
    int64_t holder;
  } cases[] = {
      {"a holder without a pid", "", true, false, -1, 0},
      {"a holder with garbage", "garbage\n", true, false, -1, 0},
      {"a holder with a pid", "4242\n", true, false, -1, 4242},
      {"a left file with a pid", "4242\n", false, false, 0, 0},
      // a holder whose file is gone holds nothing that counts
      {"a holder of a removed file", "4242\n", true, true, 0, 0},
  };
  for (const Case& c : cases) {
    fs::remove("l.lock");
    Write("l.lock", c.content);
    // A second open of the file plays the other holder: flock locks of separate opens conflict
    // even inside one process.
    int fd = ::open("l.lock", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (c.hold) {
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    }
    // The lock lives on in a file without a name, so TakeLock creates a new one and was_left is
    // false.
    if (c.remove_after) fs::remove("l.lock");
    platform::LockHandle lock;
    // A value no case expects, so the check shows that TakeLock sets the holder in every case:
    // 4242 where a pid could be read from a held file, otherwise 0.
    int64_t holder = -5;
    EXPECT_EQ(platform::TakeLock("l.lock", &lock, &holder), c.result) << c.what;
    EXPECT_EQ(holder, c.holder) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(lock.was_left, !c.remove_after) << c.what;
      EXPECT_EQ(Read("l.lock"), std::to_string(::getpid()) + "\n") << c.what;
    } else {
      EXPECT_EQ(Read("l.lock"), c.content) << c.what;
    }
    platform::ReleaseLock("l.lock", &lock);
    ::close(fd);
  }
}

// A name that is a symbolic link is refused, wherever it leads: nothing is
// made, truncated or locked there.
TEST_F(PlatformPosix, LockNameThatIsALinkIsRefused) {
  Write("target", "keep\n");
  fs::create_directories("dir");
  struct Case {
    const char* what;
    const char* leads_to;
  } cases[] = {{"a link to a file", "target"}, {"a dangling link", "made"}, {"a link into a directory", "dir/made"}};
  for (const Case& c : cases) {
    fs::remove("l.lock");
    fs::create_symlink(c.leads_to, "l.lock");
    platform::LockHandle lock;
    int64_t holder = -5;
    EXPECT_EQ(platform::TakeLock("l.lock", &lock, &holder, 100), ELOOP) << c.what;
    EXPECT_EQ(lock.handle, -1) << c.what;
    EXPECT_TRUE(fs::is_symlink("l.lock")) << c.what;
  }
  EXPECT_EQ(Read("target"), "keep\n");
  EXPECT_FALSE(fs::exists("made"));
  EXPECT_FALSE(fs::exists("dir/made"));
}

namespace {

/// A process of its own that takes the lock, says so by a file "held", and
/// lets it go 300 ms after a file "go" appears; its pid.
pid_t HoldLockUntilGo(const std::string& name) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  platform::LockHandle lock;
  int64_t holder = 0;
  if (platform::TakeLock(name, &lock, &holder) != 0) ::_exit(1);
  std::ofstream("held") << "x";
  for (int i = 0; i < 1000 && !fs::exists("go"); ++i) ::usleep(10 * 1000);
  ::usleep(300 * 1000);
  platform::ReleaseLock(name, &lock);
  ::_exit(0);
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A held lock is waited for as long as asked, and taken when its holder
// lets it go within that time.
TEST_F(PlatformPosix, HeldLockIsWaitedFor) {
  const pid_t child = HoldLockUntilGo("l.lock");
  ASSERT_TRUE(AppearsSoon("held"));
  platform::LockHandle lock;
  int64_t holder = 0;
  EXPECT_EQ(platform::TakeLock("l.lock", &lock, &holder), -1);
  EXPECT_EQ(holder, child);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::TakeLock("l.lock", &lock, &holder, 100), -1);
  EXPECT_GE(MsSince(start), 100);
  EXPECT_EQ(holder, child);
  EXPECT_EQ(lock.handle, -1);
  // Let go 300 ms after "go": a wait that began at "go" takes it then.
  std::ofstream("go") << "x";
  start = std::chrono::steady_clock::now();
  ASSERT_EQ(platform::TakeLock("l.lock", &lock, &holder, 20000), 0);
  EXPECT_GE(MsSince(start), 250);
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(Read("l.lock"), std::to_string(::getpid()) + "\n");
  platform::ReleaseLock("l.lock", &lock);
  Reap(child);
}

// A stop signal noted ends the wait.
TEST_F(PlatformPosix, StopSignalEndsTheWaitForALock) {
  const pid_t child = HoldLockUntilGo("l.lock");
  ASSERT_TRUE(AppearsSoon("held"));
  platform::CatchStopSignals();
  ::kill(::getpid(), SIGTERM);
  platform::LockHandle lock;
  int64_t holder = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::TakeLock("l.lock", &lock, &holder, 60000), -1);
  EXPECT_LT(MsSince(start), 30000);
  EXPECT_EQ(holder, child);
  std::ofstream("go") << "x";
  Reap(child);
}

TEST_F(PlatformPosix, LockThatCannotBeMadeSaysWhy) {
  platform::LockHandle lock;
  int64_t holder = 0;
  EXPECT_EQ(platform::TakeLock("no/such/dir/l.lock", &lock, &holder), ENOENT);
  fs::create_directories("d.lock");
  // A directory in the place of the lock file is reported as an error and not as a lock held by
  // another.
  EXPECT_EQ(platform::TakeLock("d.lock", &lock, &holder), EISDIR);
  EXPECT_EQ(lock.handle, -1);
}

}  // namespace
