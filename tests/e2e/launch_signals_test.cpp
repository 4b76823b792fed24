// /launch and stop signals that come close together, and the program a
// LaunchCommand names: the real GNU Wget against the tests' own server on
// 127.0.0.1, held in the middle of a file while the signals come.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

/// The wget the launches start (in the Win32 runs the stand-in).
const std::string kWget = WgetProgram();

/// Fast and independent of the user's wgetrc and proxies; one try per pass.
const std::string kWgetOptions =
    " --no-config --no-proxy --force-directories --input-file=@InFile --tries=1 --timeout=10"
    " --directory-prefix=files --continue --wait=0 --waitretry=0 --append-output=@LogFile";

std::string BigFile() {
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 17 + i / 5) % 253);
  return bytes;
}

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// A Wget that takes no notice of stop signals, as a slow one would not: a
/// shell in front of it notes each SIGTERM in "asked" and waits on.
constexpr char kDeafWget[] =
    "#!/bin/sh\n"
    "trap 'touch asked' TERM\n"
    "(trap '' INT TERM HUP; exec \"$WGET\" \"$@\") &\n"
    "while :; do wait $! && exit 0; kill -0 $! 2>/dev/null || exit 1; done\n";

class LaunchSignalsTest : public ::testing::Test {
 protected:
  LaunchSignalsTest() : run_(dir_ / "run"), server_(dir_ / "site") {}

  void SetUp() override {
    fs::create_directories(run_);
    Site("a.txt", "hello\n");
    Site("big.bin", BigFile());
    Site("b.txt", "second file\n");
    server_.Start();
  }
  void TearDown() override {
    server_.Release();
    server_.Stop();
  }

  void Site(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("site/" + path), bytes); }
  std::string Url(const std::string& path) { return server_.BaseUrl() + path; }
  std::string Saved(const std::string& path) {
    return run_ + "/files/" + HostDirectory("127.0.0.1", server_.port()) + "/" + path;
  }
  std::string Run(const std::string& file) { return run_ + "/" + file; }

  void Control(const std::string& program) {
    WriteFile(Run("norvex.ctl"), "LaunchDelay 0\nLaunchCommand " + program + kWgetOptions + "\n");
  }
  /// a.txt, then big.bin, held by the server after its first 64 KiB, then
  /// b.txt, which Wget never reaches while big.bin is held.
  void ListWithAHeldFile() {
    WriteFile(Run("list"), Url("a.txt") + "\n" + Url("big.bin") + "\n" + Url("b.txt") + "\n");
    server_.HoldOnce("/big.bin", 65536);
  }
  RunOptions Options() {
    RunOptions o;
    o.cwd = run_;
    o.env = {{"LC_ALL", "C"}, {"WGET", WgetPath()}};
    o.unset_env = {"LANGUAGE"};
    o.timeout_seconds = 60;
    return o;
  }
  /// Waits until Wget has begun to save big.bin, which the server holds.
  ProcessInfo WaitMidDownload(int norvex) {
    ProcessInfo wget = WaitForChild(norvex, 20);
    EXPECT_TRUE(server_.WaitUntilHeld(20));
    EXPECT_TRUE(WaitFor([&] { return SizeOf(Saved("big.bin")) > 0; }, 20));
    return wget;
  }
  /// What a launch stopped by signal sig during big.bin leaves: a.txt
  /// described, big.bin and b.txt kept in the rest, no working file or
  /// lock, and nothing of Wget left.
  void ExpectStoppedCleanly(const RunResult& r, int sig, const ProcessInfo& wget) {
    ASSERT_NE(wget.pid, 0) << "Wget never started";
    EXPECT_EQ(r.exit_code, 128 + sig) << r.out;
    EXPECT_TRUE(EndsWith(r.out, "\r\nmake descriptions of exist files in [list.log]:\r\n"
                                "descripting log file [list.log]... \r\ndone!\r\n"
                                "force downloading(tm) stopped by signal " +
                                    std::to_string(sig) + "!\r\n2 url(s) still missing, kept in [list.rest]\r\n"))
        << r.out;
    EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
    EXPECT_EQ(ReadFile(Run("list.rest")), Url("big.bin") + "\n" + Url("b.txt") + "\n");
    EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\n");
    for (const char* f : {"list.temp", "list.temp.rest", "list.lock"}) EXPECT_FALSE(Exists(Run(f))) << f;
    EXPECT_TRUE(Exists(Run("list.log")));
    EXPECT_TRUE(WaitFor([&] { return !GroupAlive(wget.group); }, 5));
    EXPECT_EQ(server_.RequestCount("/b.txt"), 0);
  }

  TempDir dir_;
  std::string run_;
  HttpServer server_;
};

// Two signals 1 ms apart, as a Ctrl+C pressed twice: the first reaches
// Wget, the second kills its group, and the launch still checks the log,
// keeps what is missing and describes what was saved.
TEST_F(LaunchSignalsTest, TwoSignalsAMillisecondApartStopTheLaunchCleanly) {
  // Wine turns a SIGINT into the console's Ctrl+C event and ends a program
  // outright on SIGTERM.
  const int sig = kWin32Build ? SIGINT : SIGTERM;
  Control(kWget);
  ListWithAHeldFile();
  ProcessInfo wget;
  RunOptions o = Options();
  o.while_running = [&](int pid) {
    wget = WaitMidDownload(pid);
    ::kill(pid, sig);
    ::usleep(1000);
    ::kill(pid, sig);
  };
  RunResult r = e2e::Run({"/launch", "list"}, o);
  ExpectStoppedCleanly(r, sig, wget);
}

// As `timeout` stops a program: one signal to it and one to its process
// group, at once. norvex leads a group of its own here (setsid), so that
// the group's signal reaches it and not the tests; Wget's own group gets
// only what norvex passes on.
TEST_F(LaunchSignalsTest, SignalToNorvexAndToItsGroupAtOnceStopTheLaunchCleanly) {
  if (kWin32Build) GTEST_SKIP() << "Wine ends a program outright on SIGTERM";
  const std::string setsid = FindOnPath("setsid");
  if (setsid.empty()) GTEST_SKIP() << "no setsid on PATH";
  Control(kWget);
  ListWithAHeldFile();
  ProcessInfo wget;
  int norvex_group = 0;
  RunOptions o = Options();
  o.program = setsid;
  o.while_running = [&](int pid) {
    wget = WaitMidDownload(pid);
    for (const ProcessInfo& p : Processes())
      if (p.pid == pid) norvex_group = p.group;
    if (norvex_group != pid) return;  // not a group of its own: nothing sent
    ::kill(pid, SIGTERM);
    ::kill(-pid, SIGTERM);
  };
  // setsid runs norvex in its own process (it forks only for a group leader).
  RunResult r = e2e::Run({NorvexBinary(), "/launch", "list"}, o);
  ASSERT_NE(norvex_group, 0);
  ASSERT_EQ(norvex_group, wget.parent) << "norvex did not lead a group of its own";
  EXPECT_NE(wget.group, norvex_group);
  ExpectStoppedCleanly(r, SIGTERM, wget);
}

// A Wget that takes no notice of the first signal is killed by the second,
// and the launch then finishes as after any stop, with the first signal's
// number.
TEST_F(LaunchSignalsTest, SecondSignalKillsAWgetThatIgnoresTheFirst) {
  if (kWin32Build)
    GTEST_SKIP() << "a stop ends Wget's job at once on Win32 (no program there takes a request to end): "
                    "no Wget is left to ignore the first";
  WriteFile(Run("deaf-wget"), kDeafWget);
  ::chmod(Run("deaf-wget").c_str(), 0755);
  Control("./deaf-wget");
  ListWithAHeldFile();
  ProcessInfo wget;
  bool went_on = false;
  RunOptions o = Options();
  o.while_running = [&](int pid) {
    wget = WaitMidDownload(pid);
    ::kill(pid, SIGTERM);
    // passed on and noted by the shell: Wget goes on
    if (!WaitFor([&] { return Exists(Run("asked")); }, 20)) return;
    went_on = GroupAlive(wget.group) && server_.Holding();
    ::kill(pid, SIGINT);
  };
  RunResult r = e2e::Run({"/launch", "list"}, o);
  EXPECT_TRUE(went_on);
  ExpectStoppedCleanly(r, SIGTERM, wget);
}

// Whether the process is stopped (state T in /proc/PID/stat).
bool Stopped(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// Only a third signal ends norvex at once, Wget's group killed. The second
// and third are sent while norvex is stopped, so that both come before it
// can do anything more (the lower number, SIGHUP, is taken first).
TEST_F(LaunchSignalsTest, ThirdSignalEndsNorvexAtOnce) {
  if (kWin32Build) GTEST_SKIP() << "Wine ends a program outright on SIGTERM and SIGHUP";
  WriteFile(Run("deaf-wget"), kDeafWget);
  ::chmod(Run("deaf-wget").c_str(), 0755);
  Control("./deaf-wget");
  ListWithAHeldFile();
  ProcessInfo wget;
  RunOptions o = Options();
  o.while_running = [&](int pid) {
    wget = WaitMidDownload(pid);
    ::kill(pid, SIGTERM);
    if (!WaitFor([&] { return Exists(Run("asked")); }, 20)) return;
    ::kill(pid, SIGSTOP);
    // Stopped for certain: a signal sent before the stop takes hold would be
    // taken before it.
    if (!WaitFor([&] { return Stopped(pid); }, 20)) return;
    ::kill(pid, SIGINT);
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGCONT);
  };
  RunResult r = e2e::Run({"/launch", "list"}, o);
  ASSERT_NE(wget.pid, 0);
  EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out;
  EXPECT_EQ(Count(r.out, "force downloading(tm)"), 0u) << r.out;
  EXPECT_EQ(Count(r.out, "checking log"), 0u) << r.out;
  EXPECT_FALSE(Exists(Run("list.rest")));
  EXPECT_TRUE(WaitFor([&] { return !GroupAlive(wget.group); }, 5));
}

// Two signals while norvex itself works (here in the pause after a pass,
// no Wget running): both are only noted, the first one counts, and the
// launch finishes as after one. They are sent while norvex is stopped, so
// that both come before it goes on (the lower number, SIGINT, first).
TEST_F(LaunchSignalsTest, TwoSignalsDuringThePauseStopTheLaunchCleanly) {
  if (kWin32Build) GTEST_SKIP() << "Wine ends a program outright on SIGTERM";
  server_.FailAlways("/b.txt");
  WriteFile(Run("norvex.ctl"), "LaunchDelay 60000\nLaunchCommand " + kWget + kWgetOptions + "\n");
  WriteFile(Run("list"), Url("a.txt") + "\n" + Url("b.txt") + "\n");
  RunOptions o = Options();
  o.timeout_seconds = 30;  // far below the pause: a stop not seen fails the run
  o.while_running = [&](int pid) {
    // the pause has begun once the rest took the working copy's place
    if (!WaitFor([&] { return ReadFile(Run("list.temp")) == Url("b.txt") + "\n"; }, 20)) return;
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
  };
  RunResult r = e2e::Run({"/launch", "list"}, o);
  EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.out;
  EXPECT_NE(r.out.find("delaying [60000ms]...stopped by signal 2\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "delaying [60000ms]...stopped by signal 2\r\n"
                              "force downloading(tm) stopped by signal 2!\r\n"
                              "1 url(s) still missing, kept in [list.rest]\r\n"))
      << r.out;
  EXPECT_EQ(ReadFile(Run("list.rest")), Url("b.txt") + "\n");
  EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\n");
  for (const char* f : {"list.temp", "list.temp.rest", "list.lock"}) EXPECT_FALSE(Exists(Run(f))) << f;
}

// A bare program name is looked up on PATH only: a file named wget in the
// working directory (one a download could leave there) is never run, nor
// does it keep the real one from running.
TEST_F(LaunchSignalsTest, WgetInTheWorkingDirectoryIsNotRun) {
  if (kWin32Build) GTEST_SKIP() << "on Win32 the current directory comes first, by the system's own rule";
  const std::string wget_dir = fs::path(WgetPath()).parent_path().string();
  struct Case {
    const char* what;
    mode_t mode;
  } cases[] = {{"an executable script", 0755}, {"a file that is not executable", 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Run("files"));
    fs::remove(Run("marker"));
    WriteFile(Run("wget"), "#!/bin/sh\ntouch marker\nexit 0\n");
    ::chmod(Run("wget").c_str(), c.mode);
    Control("wget");
    WriteFile(Run("list"), Url("a.txt") + "\n" + Url("b.txt") + "\n");
    RunOptions o = Options();
    // the current directory stands nowhere in it
    o.env["PATH"] = wget_dir + ":/usr/bin:/bin";
    RunResult r = e2e::Run({"/launch", "list"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(Exists(Run("marker")));
    EXPECT_EQ(r.out.find("cannot start"), std::string::npos) << r.out;
    EXPECT_TRUE(EndsWith(r.out, "force downloading(tm) done!\r\n")) << r.out;
    EXPECT_EQ(ReadFile(Saved("a.txt")), "hello\n");
    EXPECT_EQ(ReadFile(Saved("b.txt")), "second file\n");
    EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\nb.txt " + Url("b.txt") + "\r\n");
    EXPECT_FALSE(Exists(Run("list.lock")));
  }
}

}  // namespace
}  // namespace e2e
