// What the log says of every URL, with the real GNU Wget (found on PATH)
// against the tests' own server on 127.0.0.1: the rest lists of /checklog,
// the descriptions of /descript and the passes of /launch.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

// Each test fills a site directory, has real Wget fetch a URL list into a log, and compares the
// files the program then writes with exact expected text. The /checklog and /descript tests call
// Wget() themselves and hand over the finished log, while the /launch tests write a control file
// with Control() and let the program start the fetches. All runs share one working directory, so
// list, log and rest names are relative to it. Site files, redirects and server faults must be set
// up before the fetch that meets them.
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // Stepping one character on, not a whole needle, counts overlapping matches too: "aa" is found
  // twice in "aaa".
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class OutcomesTest : public ::testing::Test {
 protected:
  OutcomesTest() : run_(dir_ / "run"), server_(dir_ / "site") {}
  void SetUp() override {
    wget_ = FindOnPath("wget");
    // A fatal failure here skips the test body, but googletest still calls TearDown, so Stop()
    // then runs on a server that was never started.
    ASSERT_FALSE(wget_.empty()) << "no wget on PATH";
    // The run directory has to exist before it can serve as a working directory, and writing a
    // file into it takes care of that.
    WriteFile(run_ + "/.keep", "");
    server_.Start();
  }
  void TearDown() override { server_.Stop(); }

  void Site(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("site/" + path), bytes); }
  std::string Url(const std::string& path) { return server_.BaseUrl() + path; }
  /// Where a launch's Wget puts a fetched path (in the Win32 runs the
  /// stand-in, which saves as Wget for Windows).
  std::string Saved(const std::string& path) {
    return run_ + "/files/" + HostDirectory("127.0.0.1", server_.port()) + "/" + path;
  }
  /// Where this host's Wget puts it.
  std::string HostSaved(const std::string& path) {
    return run_ + "/files/127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
  }
  std::string Run(const std::string& file) { return run_ + "/" + file; }
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
  }
  /// One Wget run over a list file, appending to the log.
  void Wget(const std::string& list, const std::string& log, const std::vector<std::string>& more = {}) {
    RunOptions o;
    o.cwd = run_;
    o.program = wget_;
    o.timeout_seconds = 60;
    // Two tries let Wget resume a transfer that breaks off, and --continue makes a repeated fetch
    // of a complete file log "already fully retrieved". The zero waits keep retries quick. Wget's
    // exit code is not checked, since a 404 in the list makes it nonzero.
    std::vector<std::string> args = {"--no-config",  "--no-proxy",          "--force-directories",
                                     "--tries=2",    "--timeout=10",        "--directory-prefix=files",
                                     "--continue",   "--wait=0",            "--waitretry=0",
                                     "--input-file=" + list, "--append-output=" + log};
    args.insert(args.end(), more.begin(), more.end());
    // The qualification is needed: inside the fixture, Run names the member that builds a path and
    // hides the function that starts a process.
    e2e::Run(args, o);
  }
  RunResult Norvex(const std::vector<std::string>& args) {
    RunOptions o;
    o.cwd = run_;
    o.timeout_seconds = 60;
    return e2e::Run(args, o);
  }
  /// A launch control file: no pause, one try per pass.
  void Control(const std::string& extra = "") {
    // (In the Win32 runs the launches start the stand-in.)
    WriteFile(Run("norvex.ctl"), "LaunchDelay 0\nLaunchCommand " + WgetProgram() +
                                     " --no-config --no-proxy --force-directories --input-file=@InFile --tries=1"
                                     " --timeout=10 --directory-prefix=files --continue --wait=0 --waitretry=0"
                                     " --append-output=@LogFile\n" +
                                     extra);
  }
  // A launch checks its log against the working copy list.temp and leaves the remainder in
  // list.temp.rest, whereas a direct /checklog on "list" writes list.rest. The report is the
  // totals line without its line end.
  static std::string CheckLogLines(const std::string& report) {
    return "\r\nchecking log [list.log] in filelist [list.temp]:\r\nreading log file [list.log]... \r\n" + report +
           "\r\nprocessing [list.temp] to [list.temp.rest]... done!\r\n";
  }

  // Must stay declared before run_ and server_: members are initialized in declaration order, and
  // both are built from paths inside this directory.
  TempDir dir_;
  std::string run_;
  HttpServer server_;
  std::string wget_;
};

// Pairs of URLs that are easy to confuse, with one of each pair missing on the server: the same
// last part in two directories, names that differ only in case, and long names that share their
// first 64 characters. Taking one for the other would drop a missing URL from the rest list.
TEST_F(OutcomesTest, NoFalseDoneInTheRest) {
  const std::string long_a = std::string(64, 'n') + "_one.bin";
  const std::string long_b = std::string(64, 'n') + "_two.bin";
  Site("a/same.txt", "a\n");
  Site("Readme.TXT", "upper\n");
  Site(long_a, "one\n");
  Site("dir/index.html", "index\n");
  const std::vector<std::string> fetched = {Url("a/same.txt"), Url("b/same.txt"), Url("Readme.TXT"),
                                            Url("readme.txt"), Url(long_a),       Url(long_b),
                                            Url("dir/")};
  WriteFile(Run("fetched"), Lines(fetched));
  WriteFile(Run("again"), Lines({Url("dir/")}));
  Wget("fetched", "log");
  // The index is complete now: the second run only says so.
  Wget("again", "log");
  const std::string log = ReadFile(Run("log"));
  // The three are b/same.txt, readme.txt and the "_two" name.
  ASSERT_EQ(Count(log, "ERROR 404: Not Found."), 3u) << log;
  ASSERT_EQ(Count(log, "The file is already fully retrieved; nothing to do."), 1u) << log;

  // A URL the log never names: the name rule decides, and an empty name
  // (the complete "dir/") matches nothing.
  std::vector<std::string> list = fetched;
  list.push_back(Url("other/"));
  WriteFile(Run("list"), Lines(list));
  RunResult r = Norvex({"/checklog", "log", "list"});
  // The bytes are 2 for a/same.txt, 6 for Readme.TXT, 4 for the "_one" file and 6 for the index,
  // 18 in all. The second fetch of "dir/" saves nothing, so it adds nothing.
  EXPECT_NE(r.out.find("18 bytes in 4 files complete downloads;"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(Run("list.rest")), Lines({Url("b/same.txt"), Url("readme.txt"), Url(long_b), Url("other/")}));
}

// Wget logs a normalized URL, so a list line must be matched after the same changes: blanks
// trimmed, fragment dropped, "/" added to a bare host and escapes compared by the bytes they stand
// for.
TEST_F(OutcomesTest, ListLinesMeetTheUrlsWgetLogs) {
  Site("a.txt", "a\n");
  Site("b.txt", "b\n");
  Site("index.html", "root\n");
  const std::string cyrillic = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt";
  Site(cyrillic, "cyrillic\n");
  // Url("") ends in a slash. Without it the line is a bare host, which Wget requests as "/" and
  // saves as index.html.
  const std::string host = Url("").substr(0, Url("").size() - 1);
  // None of these names a saved file by its own last part.
  const std::vector<std::string> list = {" \t" + Url("a.txt") + " \t", Url("b.txt#part"), host, Url("%61.txt"),
                                         Url("%d1%84%D0%B0%d0%b9%d0%bb.txt"), Url("missing.txt")};
  WriteFile(Run("list"), Lines(list));
  Wget("list", "log");
  RunResult r = Norvex({"/checklog", "log", "list"});
  EXPECT_EQ(r.exit_code, 0);
  // "%61" is the letter a, so that line means the same file as the first one, and the mixed-case
  // hex digits spell the eight bytes of the Cyrillic name. Five of the six lines are done.
  EXPECT_EQ(ReadFile(Run("list.rest")), Lines({Url("missing.txt")})) << ReadFile(Run("log"));
}

// Covers two ways a download can stray from a plain one: a redirect, where the log holds a second
// URL, and a broken transfer, where the URL appears again with a try number in front.
TEST_F(OutcomesTest, DescriptionsNameTheUrlGiven) {
  Site("new.txt", "new\n");
  Site("cut.bin", "0123456789abcdefghij");
  server_.Redirect("/old.txt", "/new.txt");
  server_.CutOnce("/cut.bin", 8);
  WriteFile(Run("list"), Lines({Url("old.txt"), Url("cut.bin")}));
  Wget("list", "log");
  const std::string log = ReadFile(Run("log"));
  // These checks on the log make sure that the redirect and the second try really took place;
  // without them the test could pass on a plain download.
  ASSERT_NE(log.find("[following]"), std::string::npos) << log;
  ASSERT_NE(log.find("(try: 2)  " + Url("cut.bin")), std::string::npos) << log;
  ASSERT_EQ(ReadFile(HostSaved("cut.bin")), "0123456789abcdefghij");

  RunResult r = Norvex({"/checklog", "log", "list", "/descript", "log"});
  EXPECT_EQ(ReadFile(Run("list.rest")), "");
  // Wget saves a redirected file under the name first asked for, so the entry is old.txt. The
  // entries stand in name order, not in the list's order, which has old.txt first.
  EXPECT_EQ(ReadFile(HostSaved("descript.ion")), "cut.bin " + Url("cut.bin") + "\r\nold.txt " + Url("old.txt") + "\r\n");
}

TEST_F(OutcomesTest, BriefLogs) {
  Site("a.txt", "a\n");
  Site("new.txt", "new\n");
  server_.Redirect("/old.txt", "/new.txt");
  WriteFile(Run("list"), Lines({Url("a.txt"), Url("missing.txt"), Url("old.txt")}));
  Wget("list", "log", {"--no-verbose"});
  RunResult r = Norvex({"/checklog", "log", "list", "/descript", "log"});
  EXPECT_NE(r.out.find("6 bytes in 2 files complete downloads;"), std::string::npos) << r.out;
  // A brief log names only the target of a redirect: the list's URL is not
  // shown done (its file is described, with the target's URL).
  EXPECT_EQ(ReadFile(Run("list.rest")), Lines({Url("missing.txt"), Url("old.txt")}));
  EXPECT_EQ(ReadFile(HostSaved("descript.ion")), "a.txt " + Url("a.txt") + "\r\nold.txt " + Url("new.txt") + "\r\n");
}

// A byte order mark in front of the first URL and a URL of over 300 characters must both match the
// log at once. If either failed, its URL would count as missing and a second pass would follow.
TEST_F(OutcomesTest, LongUrlAndByteOrderMarkInOnePass) {
  Site("a.txt", "a\n");
  Site("f.bin", "signed\n");
  const std::string signed_url = Url("f.bin?sig=" + std::string(280, 'a'));
  ASSERT_GE(signed_url.size(), 300u);
  const std::string list = "\xef\xbb\xbf" + Url("a.txt") + "\n" + signed_url + "\n";
  WriteFile(Run("list"), list);
  Control();
  RunResult r = Norvex({"/launch", "list"});
  EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
  EXPECT_NE(r.out.find(CheckLogLines("9 bytes in 2 files complete downloads;") + "pass 1: 2 of 2 done, 0 missing\r\n"),
            std::string::npos)
      << r.out;
  // The server counts by path without the query, and one request shows that the long URL was not
  // fetched again.
  EXPECT_EQ(server_.RequestCount("/f.bin"), 1);
  // The launch leaves the user's list as it was, byte order mark included.
  EXPECT_EQ(ReadFile(Run("list")), list);
  // Wget shortens the name; the description holds the whole URL.
  std::string saved_name;
  // The name would be 290 characters with its query, more than the usual limit of 255 for a file
  // name. How it is cut is up to Wget, so only its start is compared.
  for (const auto& e : std::filesystem::directory_iterator(Saved("")))
    if (e.path().filename().string().rfind("f.bin", 0) == 0) saved_name = e.path().filename().string();
  ASSERT_FALSE(saved_name.empty());
  EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\n" + saved_name + " " + signed_url + "\r\n")
      << r.out;
  EXPECT_FALSE(Exists(Run("list.rest")));
}

TEST_F(OutcomesTest, PermanentErrorsAreGivenUp) {
  Site("a.txt", "a\n");
  const std::string unknown = "http://no-such-host.invalid/x.zip";
  WriteFile(Run("list"), Lines({Url("a.txt"), Url("missing.txt"), unknown}));
  Control();  // GiveUpAfter 3, the default
  RunResult r = Norvex({"/launch", "list"});
  // three passes (of a Wget for each of the two hosts)
  EXPECT_EQ(Count(r.out, "checking log ["), 3u) << r.out;
  const std::string reasons = " (404 Not Found 1, host not found 1)\r\n";
  EXPECT_NE(r.out.find("pass 1: 1 of 3 done, 2 missing" + reasons), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pass 2: 1 of 3 done, 2 missing" + reasons), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pass 3: 1 of 3 done, 0 missing, 2 given up\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("force downloading(tm) done!\r\n2 url(s) given up, kept in [list.failed]\r\n")) << r.out;
  // Not every URL came: the run says so.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(Run("list.failed")), Url("missing.txt") + "\t404 Not Found\n" + unknown + "\thost not found\n");
  EXPECT_EQ(server_.RequestCount("/missing.txt"), 3);
  EXPECT_FALSE(Exists(Run("list.rest")));
  EXPECT_FALSE(Exists(Run("list.temp")));
}

TEST_F(OutcomesTest, ProgressAfterEachPass) {
  Site("a.txt", "a\n");
  Site("b.txt", "b\n");
  server_.FailOnce("/b.txt");
  server_.SetRequestHook([&](const std::string& path) {
    if (path == "/missing.txt" && server_.RequestCount("/missing.txt") == 2) WriteFile(Run("list.break"), "stop\n");
  });
  const std::string refused = "http://127.0.0.1:1/x.zip";
  WriteFile(Run("list"), Lines({Url("a.txt"), Url("b.txt"), Url("missing.txt"), refused}));
  Control("GiveUpAfter 2\n");
  RunResult r = Norvex({"/launch", "list"});
  EXPECT_NE(r.out.find(CheckLogLines("2 bytes in 1 files complete downloads;") +
                       "pass 1: 1 of 4 done, 3 missing (503 Service Unavailable 1, 404 Not Found 1, "
                       "connection refused 1)\r\n\r\nmake descriptions of exist files in [list.log]:\r\n"
                       "descripting log file [list.log]... \r\ndone!\r\ndelaying [0ms]...done\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(CheckLogLines("4 bytes in 2 files complete downloads;") +
                       "pass 2: 2 of 4 done, 1 missing (connection refused 1), 1 given up\r\n"
                       "\r\nmake descriptions of exist files in [list.log]:\r\n"
                       "descripting log file [list.log]... \r\ndone!\r\nstopped by [list.break]\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("force downloading(tm) stopped by [list.break]!\r\n"
                              "1 url(s) given up, kept in [list.failed]\r\n"
                              "1 url(s) still missing, kept in [list.rest]\r\n"))
      << r.out;
  EXPECT_EQ(ReadFile(Run("list.failed")), Url("missing.txt") + "\t404 Not Found\n");
  EXPECT_EQ(ReadFile(Run("list.rest")), refused + "\n");
  EXPECT_FALSE(Exists(Run("list.break")));
}

}  // namespace
}  // namespace e2e
