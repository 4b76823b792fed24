// /launch ends by itself, and never counts a URL done that Wget did not
// fetch: the real GNU Wget against the tests' own server on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kWget = WgetProgram();

/// One try a pass, no pause of Wget's own; extra options before the log's.
std::string WgetCommand(const std::string& extra = "", const std::string& folder = "files") {
  return kWget + " --no-config --no-proxy --force-directories --input-file=@InFile --tries=1 --timeout=10" +
         " --directory-prefix=" + folder + " --continue --wait=0 --waitretry=0 " + extra +
         (extra.empty() ? "" : " ") + "--append-output=@LogFile";
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class LaunchEndsTest : public ::testing::Test {
 protected:
  LaunchEndsTest() : run_(dir_ / "run"), server_(dir_ / "site") {}

  void SetUp() override {
    WriteFile(run_ + "/.keep", "");
    Site("a.txt", "hello\n");
    server_.Start();
  }
  void TearDown() override { server_.Stop(); }

  void Site(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("site/" + path), bytes); }
  std::string Url(const std::string& path) { return server_.BaseUrl() + path; }
  std::string Saved(const std::string& path, const std::string& folder = "files") {
    return run_ + "/" + folder + "/" + HostDirectory("127.0.0.1", server_.port()) + "/" + path;
  }
  std::string Run(const std::string& file) { return run_ + "/" + file; }
  void Control(const std::string& extra = "", const std::string& command = WgetCommand(), int delay = 0) {
    WriteFile(Run("norvex.ctl"), "LaunchDelay " + std::to_string(delay) + "\nLaunchCommand " + command + "\n" + extra);
  }
  std::string Lines(const std::vector<std::string>& urls) {
    std::string text;
    for (const auto& u : urls) text += u + "\n";
    return text;
  }
  RunOptions Options() {
    RunOptions o;
    o.cwd = run_;
    o.env = {{"LC_ALL", "C"}};
    o.unset_env = {"LANGUAGE"};
    o.timeout_seconds = 90;
    return o;
  }
  RunResult Launch(const std::string& list = "list") { return e2e::Run({"/launch", list}, Options()); }

  TempDir dir_;
  std::string run_;
  HttpServer server_;
};

// A port that refuses is no permanent error, but it ends too: given up
// after GiveUpTransientAfter passes, with its reason.
TEST_F(LaunchEndsTest, ARefusedPortIsGivenUpAfterItsPasses) {
  const std::string refused = "http://127.0.0.1:1/x.zip";
  WriteFile(Run("list"), Lines({Url("a.txt"), refused}));
  Control("GiveUpTransientAfter 3\n");
  RunResult r = Launch();
  EXPECT_EQ(Count(r.out, "running ["), 3u) << r.out;
  EXPECT_NE(r.out.find("pass 1: 1 of 2 done, 1 missing (connection refused 1)\r\n"
                       "\r\nmake descriptions of exist files in [list.log]:\r\n"
                       "descripting log file [list.log]... \r\ndone!\r\ndelaying [0ms]...done\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("pass 3: 1 of 2 done, 0 missing, 1 given up\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("force downloading(tm) done!\r\n1 url(s) given up, kept in [list.failed]\r\n")) << r.out;
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(Run("list.failed")), refused + "\tconnection refused\n");
  EXPECT_FALSE(Exists(Run("list.rest")));
  EXPECT_FALSE(Exists(Run("list.temp")));
}

// A URL the log never names is not done because another file of its name
// was saved: README.TXT after readme.txt, which --quota keeps Wget from
// fetching in the first pass.
TEST_F(LaunchEndsTest, AUrlWgetNeverReachedIsFetchedInTheNextPass) {
  if (kWin32Build) GTEST_SKIP() << "the stand-in Wget knows no --quota";
  Site("f/w/readme.txt", "first\n");
  Site("f/big.bin", std::string(100000, 'b'));
  Site("f/z/README.TXT", "second\n");
  WriteFile(Run("list"), Lines({Url("f/w/readme.txt"), Url("f/big.bin"), Url("f/z/README.TXT")}));
  Control("", WgetCommand("--quota=50"));
  RunResult r = Launch();
  EXPECT_NE(r.out.find("pass 1: 2 of 3 done, 1 missing (not in the log 1)\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pass 2: 3 of 3 done, 0 missing\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(server_.RequestCount("/f/z/README.TXT"), 1);
  EXPECT_EQ(ReadFile(Saved("f/z/README.TXT")), "second\n");
  EXPECT_EQ(ReadFile(Saved("f/z/descript.ion")), "README.TXT " + Url("f/z/README.TXT") + "\r\n");
}

// Wget ended in the middle of a file: the file and those behind it are
// fetched by the next pass, not counted done by name.
TEST_F(LaunchEndsTest, WgetKilledInTheMiddleOfAFile) {
  if (kWin32Build) GTEST_SKIP() << "the stand-in Wget is killed otherwise";
  Site("f/w/readme.txt", "first\n");
  Site("f/big.bin", std::string(200000, 'b'));
  Site("f/z/README.TXT", "second\n");
  server_.HoldOnce("/f/big.bin", 1000);
  WriteFile(Run("list"), Lines({Url("f/w/readme.txt"), Url("f/big.bin"), Url("f/z/README.TXT")}));
  Control();
  RunOptions o = Options();
  o.while_running = [&](int pid) {
    ASSERT_TRUE(server_.WaitUntilHeld(30));
    ProcessInfo wget = WaitForChild(pid, 30);
    ASSERT_NE(wget.pid, 0);
    ::kill(wget.pid, SIGKILL);
    server_.Release();
  };
  RunResult r = e2e::Run({"/launch", "list"}, o);
  // Killed outright, Wget may not have written out the saved line of the
  // first file: then that file is fetched again too.
  const bool first_logged = r.out.find("pass 1: 1 of 3 done, 2 missing (unfinished 1, not in the log 1)\r\n") !=
                            std::string::npos;
  const bool first_lost = r.out.find("pass 1: 0 of 3 done, 3 missing (unfinished 1, not in the log 2)\r\n") !=
                          std::string::npos;
  EXPECT_TRUE(first_logged || first_lost) << r.out;
  EXPECT_NE(r.out.find("pass 2: 3 of 3 done, 0 missing\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(server_.RequestCount("/f/z/README.TXT"), 1);
  EXPECT_EQ(ReadFile(Saved("f/big.bin")), std::string(200000, 'b'));
  EXPECT_EQ(ReadFile(Saved("f/z/descript.ion")), "README.TXT " + Url("f/z/README.TXT") + "\r\n");
}

// A download folder on a file system that is full: the launch stops after
// the pass and says why, instead of passing again and again.
TEST_F(LaunchEndsTest, AFullDownloadFolderStopsTheLaunch) {
  if (kWin32Build || ::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  fs::create_directories(Run("small"));
  if (::mount("tmpfs", Run("small").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  Site("big.bin", std::string(300000, 'b'));
  WriteFile(Run("list"), Lines({Url("a.txt"), Url("big.bin")}));
  Control("", WgetCommand("", "small/files"), 60000);
  RunResult r = Launch();
  ::umount2(Run("small").c_str(), MNT_DETACH);
  EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
  EXPECT_NE(r.out.find("pass 1: 1 of 2 done, 1 missing (cannot write: No space left on device 1)\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Count(r.out, "delaying ["), 0u) << r.out;
  EXPECT_EQ(Count(r.out, "done!\r\n1 url(s)"), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with("force downloading(tm) stopped: download folder full: No space left on device!\r\n"
                              "1 url(s) still missing, kept in [list.rest]\r\n"))
      << r.out;
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(Run("list.rest")), Url("big.bin") + "\n");
}

// Two launches that would save into one folder: the second says so and
// touches nothing; a launch of the same list by a link is caught too.
TEST_F(LaunchEndsTest, OneLaunchAFolderAndAList) {
  Site("b.txt", "b\n");
  server_.HoldOnce("/a.txt", 2);
  WriteFile(Run("list"), Lines({Url("a.txt")}));
  WriteFile(Run("other"), Lines({Url("b.txt")}));
  // Under Wine a link of this host is no link but the file it leads to.
  if (!kWin32Build) fs::create_symlink("list", Run("link"));
  Control();
  std::vector<RunResult> second;
  RunOptions o = Options();
  o.while_running = [&](int) {
    ASSERT_TRUE(server_.WaitUntilHeld(30));
    second.push_back(Launch("other"));
    if (!kWin32Build) second.push_back(Launch("link"));
    server_.Release();
  };
  RunResult first = e2e::Run({"/launch", "list"}, o);
  ASSERT_EQ(second.size(), kWin32Build ? 1u : 2u);
  EXPECT_NE(second[0].out.find("another launch is saving into [files] (pid "), std::string::npos) << second[0].out;
  if (!kWin32Build) {
    EXPECT_NE(second[1].out.find("another launch of [link] is running (pid "), std::string::npos) << second[1].out;
  }
  for (const RunResult& r : second) {
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(Count(r.out, "running ["), 0u) << r.out;
  }
  EXPECT_EQ(server_.RequestCount("/b.txt"), 0);
  EXPECT_FALSE(Exists(Run("other.temp")));
  EXPECT_FALSE(Exists(Run("other.log")));
  EXPECT_EQ(first.exit_code, 0) << first.out;
  EXPECT_FALSE(Exists(Run("files/.norvex.lock")));
  // Once the first is done, the other list goes on.
  RunResult later = Launch("other");
  EXPECT_EQ(later.exit_code, 0) << later.out;
  EXPECT_EQ(ReadFile(Saved("b.txt")), "b\n");
}

// The time limit ends a launch after the pass that passes it; a launch
// that completes removes the URLs given up by one before.
TEST_F(LaunchEndsTest, TheTimeLimitAndAnOldFailedList) {
  server_.FailAlways("/busy.txt");
  WriteFile(Run("list"), Lines({Url("a.txt"), Url("busy.txt")}));
  // 0.0001 hours: 360 ms, some passes with their pauses.
  Control("GiveUpTransientAfter 0\nLaunchTimeLimit 0.0001\n", WgetCommand(), 150);
  RunResult r = Launch();
  EXPECT_GE(Count(r.out, "running ["), 1u) << r.out;
  EXPECT_TRUE(r.out.ends_with("force downloading(tm) stopped: the launch time limit passed!\r\n"
                              "1 url(s) still missing, kept in [list.rest]\r\n"))
      << r.out;
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(Run("list.rest")), Url("busy.txt") + "\n");

  WriteFile(Run("list.failed"), Url("gone.txt") + "\t404 Not Found\n");
  WriteFile(Run("list"), Lines({Url("a.txt")}));
  RunResult complete = Launch();
  EXPECT_EQ(complete.exit_code, 0) << complete.out;
  EXPECT_FALSE(Exists(Run("list.failed")));
}

// Every URL still missing failed for good: the next pass comes at once.
TEST_F(LaunchEndsTest, NoPauseWhenEveryMissingUrlFailedForGood) {
  WriteFile(Run("list"), Lines({Url("a.txt"), Url("missing.txt"), Url("missing.txt")}));
  Control("", WgetCommand(), 60000);
  RunResult r = Launch();
  EXPECT_EQ(Count(r.out, "running ["), 3u) << r.out;
  EXPECT_EQ(Count(r.out, "delaying ["), 0u) << r.out;
  // The line listed twice is given up once a pass, both at the third.
  EXPECT_NE(r.out.find("pass 2: 1 of 3 done, 2 missing (404 Not Found 2)\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pass 3: 1 of 3 done, 0 missing, 2 given up\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(Run("list.failed")), Url("missing.txt") + "\t404 Not Found\n" + Url("missing.txt") +
                                              "\t404 Not Found\n");
  EXPECT_EQ(r.exit_code, 2);
}

// URLs given up in the first pass are counted once among those listed.
TEST_F(LaunchEndsTest, GivenUpInTheFirstPassCountsOnce) {
  Site("b.txt", "b\n");
  Site("c.txt", "c\n");
  WriteFile(Run("list"), Lines({Url("a.txt"), Url("gone1.txt"), Url("b.txt"), Url("gone2.txt"), Url("c.txt")}));
  Control("GiveUpAfter 1\n");
  RunResult r = Launch();
  EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
  EXPECT_NE(r.out.find("pass 1: 3 of 5 done, 0 missing, 2 given up\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 2);
}

// Wget -nc names no URL for a file it finds already there: the file's name
// tells that its line is done.
TEST_F(LaunchEndsTest, FilesThatNoClobberFindsThereAreDone) {
  if (kWin32Build) GTEST_SKIP() << "the stand-in Wget knows no --no-clobber";
  Site("b.txt", "b\n");
  WriteFile(Run("list"), Lines({Url("a.txt"), Url("b.txt")}));
  Control("", WgetCommand("--no-clobber").replace(WgetCommand("--no-clobber").find(" --continue"), 11, ""));
  ASSERT_EQ(Launch().exit_code, 0);
  const int requests = server_.TotalRequests();
  RunResult again = Launch();
  EXPECT_NE(again.out.find("pass 1: 2 of 2 done, 0 missing\r\n"), std::string::npos) << again.out;
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(server_.TotalRequests(), requests);
}

}  // namespace
}  // namespace e2e
