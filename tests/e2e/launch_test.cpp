// /launch with the real GNU Wget against the tests' own server on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

/// The wget the launches start (in the Win32 runs the stand-in).
const std::string kWget = WgetProgram();

/// Fast and independent of the user's wgetrc and proxies; one try per pass,
/// so a failed file waits for the next pass.
std::string WgetCommand() {
  // Running() looks for "@InFile" and "@LogFile" in this string and puts the real names there, so
  // both must stay in it; without one of them its replace() would throw.
  return kWget +
         " --no-config --no-proxy --force-directories --input-file=@InFile --tries=1 --timeout=10"
         " --directory-prefix=files --continue --wait=0 --waitretry=0 --append-output=@LogFile";
}

// The search goes on one byte after each hit, so overlapping hits count too: "aa" stands twice in
// "aaa".
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// In nanoseconds, so that a rewrite within the same second as the old stamp would show as well.
int64_t MTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The cast comes before the product so that it is worked out in 64 bits: the 1000000000 seconds
  // List() sets become 10^18, which still fits.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Each test gets a fresh directory with "site" for the server and "run" as the launch's working
// directory. A test writes the settings with Control() and the URLs with List(), starts norvex
// with Launch(), and compares its whole output with text put together from Prefix(), Running(),
// CheckLogLines() and DescriptLines(). What it left on disk and what the server was asked for are
// checked after that.
class LaunchTest : public ::testing::Test {
 protected:
  LaunchTest() : run_(dir_ / "run"), server_(dir_ / "site") {}

  void SetUp() override {
    // From here on the run directory exists, as the launch needs it for its working directory.
    WriteFile(run_ + "/.keep", "");
    Site("a.txt", "hello\n");
    Site("b.txt", "second file\n");
    Site("sub/c.txt", "in a subdirectory\n");
    server_.Start();
  }
  // No test here makes the server hold an answer, so nothing has to be released before the stop.
  void TearDown() override { server_.Stop(); }

  void Site(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("site/" + path), bytes); }
  std::string Url(const std::string& path) { return server_.BaseUrl() + path; }
  /// Where Wget puts a fetched path.
  std::string Saved(const std::string& path) {
    // This follows from two of Wget's options: --directory-prefix gives "files", and
    // --force-directories adds a directory for the host and then the path of the URL.
    return run_ + "/files/" + HostDirectory("127.0.0.1", server_.port()) + "/" + path;
  }
  std::string Run(const std::string& file) { return run_ + "/" + file; }

  /// "@InFile" and "@LogFile" are unknown while the control file is read,
  /// so they reach the setting as written (an "@@" would survive as "@@").
  void Control(const std::string& extra = "", int delay = 0) {
    // The extra settings come after the command on lines of their own, so a caller ends each of
    // them with a line feed.
    WriteFile(Run("norvex.ctl"), "LaunchDelay " + std::to_string(delay) + "\nLaunchCommand " +
                                     WgetCommand() + "\n" + extra);
  }
  /// A list of URLs on this server, LF ends, with an old time stamp.
  void List(const std::vector<std::string>& paths, const std::string& name = "list") {
    std::string text;
    for (const auto& p : paths) text += Url(p) + "\n";
    WriteFile(Run(name), text);
    // A stamp far in the past makes any later write to the list visible: it would bring the time
    // up to the present, and the comparison of MTime() before and after would fail.
    struct utimbuf old = {1000000000, 1000000000};
    ::utime(Run(name).c_str(), &old);
  }
  RunResult Launch(const std::map<std::string, std::string>& env = {}) {
    RunOptions o;
    o.cwd = run_;
    o.env = env;
    o.timeout_seconds = 60;
    return e2e::Run({"/launch", "list"}, o);
  }
  static std::string Prefix() { return Banner() + "reading configuration file [norvex.ctl]...done!\r\n"; }
  // The same text is expected for each pass: what is still missing takes the place of list.temp,
  // so the command never changes. The lengths 7 and 8 are those of "@InFile" and "@LogFile".
  std::string Running() {
    std::string cmd = WgetCommand();
    cmd.replace(cmd.find("@InFile"), 7, "list.temp");
    cmd.replace(cmd.find("@LogFile"), 8, "list.log");
    return "running [" + cmd + "]...\r\n";
  }
  // The report is the one line that differs between passes; it is given without its line end,
  // which is added here.
  static std::string CheckLogLines(const std::string& report) {
    return "\r\nchecking log [list.log] in filelist [list.temp]:\r\n"
           "reading log file [list.log]... \r\n" +
           report +
           "\r\n"
           "processing [list.temp] to [list.temp.rest]... done!\r\n";
  }
  static std::string DescriptLines() {
    return "\r\nmake descriptions of exist files in [list.log]:\r\n"
           "descripting log file [list.log]... \r\n"
           "done!\r\n";
  }
  // The log is the one file of these that has to stay. list.rest is left to the tests, since a
  // launch that stops early keeps it on purpose.
  void ExpectWorkingFilesGone() {
    EXPECT_FALSE(Exists(Run("list.temp")));
    EXPECT_FALSE(Exists(Run("list.temp.rest")));
    EXPECT_FALSE(Exists(Run("list.break")));
    EXPECT_FALSE(Exists(Run("list.lock")));
    EXPECT_TRUE(Exists(Run("list.log")));
  }

  // The order matters: members are initialised as they are declared, and both run_ and server_ are
  // built from dir_.
  TempDir dir_;
  std::string run_;
  HttpServer server_;
};

TEST_F(LaunchTest, EverythingInTheFirstPass) {
  server_.NoContentLength("/sub/c.txt");  // Wget reads it to the close
  Control();
  List({"a.txt", "sub/c.txt"});
  const std::string list_bytes = ReadFile(Run("list"));
  const int64_t list_time = MTime(Run("list"));

  RunResult r = Launch();
  // The total is 6 bytes of a.txt and 18 of sub/c.txt, so the file sent without a length is
  // counted by what arrived.
  EXPECT_EQ(r.out, Prefix() + "\r\nlaunch wget to [list]...\r\n" + Running() +
                       CheckLogLines("24 bytes in 2 files complete downloads;") + "pass 1: 2 of 2 done, 0 missing\r\n" +
                       DescriptLines() + "force downloading(tm) done!\r\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFile(Saved("a.txt")), "hello\n");
  EXPECT_EQ(ReadFile(Saved("sub/c.txt")), "in a subdirectory\n");
  // Each directory gets a description file of its own, naming just the files saved in it.
  EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\n");
  EXPECT_EQ(ReadFile(Saved("sub/descript.ion")), "c.txt " + Url("sub/c.txt") + "\r\n");
  EXPECT_EQ(server_.RequestCount("/a.txt"), 1);
  EXPECT_EQ(server_.RequestCount("/sub/c.txt"), 1);
  ExpectWorkingFilesGone();
  // The launch works on a copy, so the user's list keeps both its bytes and its time.
  EXPECT_EQ(ReadFile(Run("list")), list_bytes);
  EXPECT_EQ(MTime(Run("list")), list_time);
}

TEST_F(LaunchTest, FailedPathIsFetchedInTheNextPass) {
  server_.FailOnce("/b.txt");
  std::string work_in_second_pass;
  // The hook looks at the working copy while the second pass is running, as it is gone once the
  // launch has ended.
  server_.SetRequestHook([&](const std::string& path) {
    if (path == "/b.txt" && server_.RequestCount("/b.txt") == 2) work_in_second_pass = ReadFile(Run("list.temp"));
  });
  Control("", 5);
  List({"a.txt", "b.txt", "sub/c.txt"});
  const std::string list_bytes = ReadFile(Run("list"));

  RunResult r = Launch();
  // The second check reports 36 bytes in 3 files, though that pass fetched just the 12 of b.txt,
  // because the log it reads holds both passes. The pass line likewise counts against the 3 URLs
  // of the whole list and not the one left over.
  EXPECT_EQ(r.out, Prefix() + "\r\nlaunch wget to [list]...\r\n" + Running() +
                       CheckLogLines("24 bytes in 2 files complete downloads;") +
                       "pass 1: 2 of 3 done, 1 missing (503 Service Unavailable 1)\r\n" + DescriptLines() +
                       "delaying [5ms]...done\r\n" +
                       Running() + CheckLogLines("36 bytes in 3 files complete downloads;") +
                       "pass 2: 3 of 3 done, 0 missing\r\n" + DescriptLines() + "force downloading(tm) done!\r\n");
  // Only the failed URL is left for Wget in the second pass, which is why a.txt is requested once
  // in all.
  EXPECT_EQ(work_in_second_pass, Url("b.txt") + "\n");
  EXPECT_EQ(server_.RequestCount("/a.txt"), 1);
  EXPECT_EQ(server_.RequestCount("/b.txt"), 2);
  // the log holds both passes, and the descriptions come from both
  const std::string log = ReadFile(Run("list.log"));
  EXPECT_EQ(Count(log, "--  " + Url("b.txt")), 2u);
  EXPECT_EQ(Count(log, "ERROR 503"), 1u);
  EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\nb.txt " + Url("b.txt") + "\r\n");
  EXPECT_EQ(ReadFile(Saved("sub/descript.ion")), "c.txt " + Url("sub/c.txt") + "\r\n");
  ExpectWorkingFilesGone();
  EXPECT_EQ(ReadFile(Run("list")), list_bytes);
}

// The break file appears while the second pass is under way. That pass is still checked and
// described, and the launch stops before another delay, keeping the missing URL in list.rest and
// removing the break file.
TEST_F(LaunchTest, BreakFileEndsTheLoopOfAPathThatNeverComes) {
  server_.FailAlways("/bad.txt");
  server_.SetRequestHook([&](const std::string& path) {
    if (path == "/bad.txt" && server_.RequestCount("/bad.txt") == 2) WriteFile(Run("list.break"), "stop\n");
  });
  Control();
  List({"a.txt", "bad.txt"});

  RunResult r = Launch();
  EXPECT_EQ(r.out, Prefix() + "\r\nlaunch wget to [list]...\r\n" + Running() +
                       CheckLogLines("6 bytes in 1 files complete downloads;") +
                       "pass 1: 1 of 2 done, 1 missing (503 Service Unavailable 1)\r\n" + DescriptLines() +
                       "delaying [0ms]...done\r\n" + Running() + CheckLogLines("6 bytes in 1 files complete downloads;") +
                       "pass 2: 1 of 2 done, 1 missing (503 Service Unavailable 1)\r\n" + DescriptLines() +
                       "stopped by [list.break]\r\n" +
                       "force downloading(tm) stopped by [list.break]!\r\n1 url(s) still missing, kept in [list.rest]\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(server_.RequestCount("/bad.txt"), 2);
  EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\n");
  EXPECT_EQ(ReadFile(Run("list.rest")), Url("bad.txt") + "\n");
  ExpectWorkingFilesGone();
}

TEST_F(LaunchTest, MessagesGoIntoTheLogBetweenWgetsLines) {
  server_.FailOnce("/b.txt");
  Control("WriteToLog yes\n");
  List({"a.txt", "b.txt"});

  RunResult r = Launch();
  // With WriteToLog on, only the lines written before the setting takes effect reach the output.
  EXPECT_EQ(r.out, Prefix());
  const std::string log = ReadFile(Run("list.log"));
  // "launch wget to [" went into the log that the launch then deleted
  EXPECT_EQ(log.find("launch wget to ["), std::string::npos);
  // The pieces must come in this order, but other text, such as the pass lines, may stand between
  // them.
  std::vector<std::string> order = {
      Running(), "--  " + Url("a.txt"), "ERROR 503", CheckLogLines("6 bytes in 1 files complete downloads;"),
      DescriptLines(), "delaying [0ms]...done\r\n", Running(), "--  " + Url("b.txt"), "saved [12/12]",
      CheckLogLines("18 bytes in 2 files complete downloads;"), DescriptLines(), "force downloading(tm) done!\r\n"};
  EXPECT_EQ(log.rfind(Running(), 0), 0u) << log;
  size_t at = 0;
  for (const auto& piece : order) {
    // Each search starts where the last piece ended, so a piece listed twice, such as Running(),
    // has to be found a second time further on.
    size_t found = log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << piece << "\n" << log;
    at = found + piece.size();
  }
  // Nothing may follow the final message.
  EXPECT_EQ(at, log.size());
  EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\nb.txt " + Url("b.txt") + "\r\n");
  ExpectWorkingFilesGone();
}

// With --continue Wget asks again for files it already has, finds them complete and saves nothing.
// The launch has to take that as done, or it would loop, and must not describe the files a second
// time.
TEST_F(LaunchTest, SecondLaunchOverFetchedFilesEndsAfterOnePass) {
  Control();
  List({"a.txt", "sub/c.txt"});
  Launch();
  ASSERT_EQ(ReadFile(Saved("a.txt")), "hello\n");
  const std::string descriptions = ReadFile(Saved("descript.ion"));

  RunResult r = Launch();
  EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "delaying ["), 0u) << r.out;
  EXPECT_NE(r.out.find("force downloading(tm) done!\r\n"), std::string::npos);
  const std::string log = ReadFile(Run("list.log"));
  EXPECT_EQ(Count(log, "The file is already fully retrieved; nothing to do."), 2u) << log;
  // No line of the first launch is left either: a launch begins with a new log.
  EXPECT_EQ(Count(log, " saved ["), 0u) << log;
  EXPECT_EQ(server_.RequestCount("/a.txt"), 2);
  EXPECT_EQ(ReadFile(Saved("a.txt")), "hello\n");
  EXPECT_EQ(ReadFile(Saved("descript.ion")), descriptions);
  ExpectWorkingFilesGone();
}

// The parameter is the LC_ALL the launch runs under; the results must be the same for each value.
class LaunchLocaleTest : public LaunchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LaunchLocaleTest, EscapedAndCyrillicNamesAreDescribed) {
  const std::string cyrillic = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt";  // "файл.txt" in UTF-8
  Site("my file.txt", "blank in the name\n");
  Site(cyrillic, "cyrillic\n");
  Control();
  WriteFile(Run("list"), Url("my%20file.txt") + "\n" + Url(cyrillic) + "\n");

  RunResult r = Launch({{"LC_ALL", GetParam()}});
  EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "delaying ["), 0u) << r.out;
  // The 18 bytes of the name with a blank and the 9 of the Cyrillic one: both log entries were
  // matched to their lines in the list, in spite of the escapes.
  EXPECT_NE(r.out.find(CheckLogLines("27 bytes in 2 files complete downloads;")), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(Saved(AsHostSees(cyrillic))), "cyrillic\n");
  const std::string descriptions = ReadFile(Saved("descript.ion"));
  // Wget writes the address it asked for: the Cyrillic name percent-escaped
  EXPECT_EQ(descriptions, "\"my file.txt\" " + Url("my%20file.txt") + "\r\n" + cyrillic + " " +
                              Url(UrlEncode(cyrillic)) + "\r\n")
      << descriptions;
  EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
  ExpectWorkingFilesGone();
}

// Test names may hold only letters, digits and underscores, so "C.UTF-8" cannot serve as one and
// is mapped to "Utf8".
INSTANTIATE_TEST_SUITE_P(Locales, LaunchLocaleTest, ::testing::Values("C", "C.UTF-8"),
                         [](const auto& info) { return std::string(info.param) == "C" ? "C" : "Utf8"; });

// No server is needed below: these paths never reach Wget. (A Wget that
// cannot be started: launch_unattended_test.cpp.)

TEST_F(LaunchTest, MissingListLeavesTheLogNameSet) {
  Control("WriteToLog yes\n");
  RunOptions o;
  o.cwd = run_;
  // The second command follows a launch that failed at once; its message lands in nolist.log too,
  // which shows that the log stays in use after the failure.
  RunResult r = e2e::Run({"/launch", "nolist", "/validate", "nolist"}, o);
  EXPECT_EQ(r.out, Prefix());
  EXPECT_EQ(ReadFile(Run("nolist.log")), CrLf({"", "launch wget to [nolist]...", "unable to open [nolist]. exiting...",
                                               "", "filelist [nolist] not found!"}));
  EXPECT_FALSE(Exists(Run("nolist.temp")));
}

TEST_F(LaunchTest, ListNameWithoutRoomForItsExtensions) {
  // Names are cut at 255 bytes: at 255 every derived name falls onto the
  // list itself, at 250 the rest file falls onto the working copy.
  auto cut = [](const std::string& s) { return s.substr(0, 255); };
  Control();
  // With 250 bytes, ".temp" just fits at 255, while ".temp.rest" would make 260 and is cut back to
  // that same name.
  for (size_t length : {255u, 250u}) {
    const std::string name(length, 'l');
    WriteFile(Run(name), Url("a.txt") + "\n");
    RunOptions o;
    o.cwd = run_;
    RunResult r = e2e::Run({"/launch", name}, o);
    // The messages hold the names whole.
    EXPECT_EQ(r.out, Prefix() + "\r\nlaunch wget to [" + name + "]...\r\n" + "unable to open [" +
                         cut(name + ".temp") + "]. exiting...\r\n")
        << length;
    // Going on would have written over the list itself in the 255 case, so it has to come through
    // unchanged.
    EXPECT_EQ(ReadFile(Run(name)), Url("a.txt") + "\n");
    // At 255 bytes the cut names are the list's own name, which of course exists.
    if (length < 255) {
      EXPECT_FALSE(Exists(Run(cut(name + ".temp"))));
      EXPECT_FALSE(Exists(Run(cut(name + ".log"))));
    }
  }
  EXPECT_EQ(server_.TotalRequests(), 0);
}

}  // namespace
}  // namespace e2e
