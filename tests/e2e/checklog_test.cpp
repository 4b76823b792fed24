// /checklog from the command line: the console bytes and the rest file, on
// real Wget logs and on logs made here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace e2e {
namespace {

const std::string kRealLogs = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../data/wget-logs/";

std::string UrlLine(const std::string& url) { return "--2026-12-22 01:47:30--  " + url + "\n"; }
std::string SavedLine(const std::string& path, const std::string& size) {
  return "2026-12-22 01:47:30 (677 KB/s) - '" + path + "' saved [" + size + "]\n";
}
std::string OldSavedLine(const std::string& path, const std::string& size) {
  return "12:34:56 (1.2 KB/s) - `" + path + "' saved [" + size + "]\n";
}

class CheckLogTest : public ::testing::Test {
 protected:
  std::string Prefix() { return StartWithoutConfig(); }
  /// The whole output of a run that gets through; not_understood: the log
  /// holds no Wget line, and says so.
  std::string Expected(const std::string& log, const std::string& list, const std::string& report,
                       bool not_understood = false) {
    const std::string said = not_understood ? "no Wget line recognised in [" + log + "]\r\n" : "";
    return Prefix() + "\r\nchecking log [" + log + "] in filelist [" + list + "]:\r\nreading log file [" + log +
           "]... \r\n" + said + report + "\r\nprocessing [" + list + "] to [" + list + ".rest]... done!\r\n";
  }
  RunResult Check(const std::string& log, const std::string& list) {
    return RunNorvex(dir_.path(), {"/checklog", log, list});
  }
  TempDir dir_;
};

TEST_F(CheckLogTest, RealLogsInBothLocales) {
  for (const char* log : {"wget-1.21-C.log", "wget-1.21-UTF8.log"}) {
    SCOPED_TRACE(log);
    WriteFile(dir_ / "log", ReadFile(kRealLogs + log));
    WriteFile(dir_ / "list.txt", ReadFile(kRealLogs + "list.txt"));
    RunResult r = Check("log", "list.txt");
    EXPECT_EQ(r.exit_code, 0);
    // readme.txt 6, big.bin 300000, "my file.txt" 7, the Cyrillic name 4,
    // UPPER.ZIP 2 (no total known).
    EXPECT_EQ(r.out, Expected("log", "list.txt", "300,019 bytes in 5 files complete downloads;"));
    // Every URL is in the log: the 404, the 503 (although a readme.txt was
    // saved from another directory) and the refused one stay.
    EXPECT_EQ(ReadFile(dir_ / "list.txt.rest"),
              "http://127.0.0.1:8080/pub/missing.zip\nhttp://127.0.0.1:8080/flaky/pub/readme.txt\n"
              "http://127.0.0.1:1/refused.zip\n");
    EXPECT_EQ(ReadFile(dir_ / "list.txt"), ReadFile(kRealLogs + "list.txt"));
  }
}

TEST_F(CheckLogTest, SizesAndCounts) {
  struct Case {
    const char* what;
    std::string log;
    std::string report;
    bool not_understood = false;
  } cases[] = {
      {"no saved line", "garbage\nmore\n", "0 bytes in 0 files complete downloads;", true},
      {"the early format", OldSavedLine("a/x.zip", "1234/1234") + OldSavedLine("y.zip", "10/10"),
       "1,244 bytes in 2 files complete downloads;"},
      {"a count without a total is taken whole", SavedLine("x", "12345"), "12,345 bytes in 1 files complete downloads;"},
      {"the same file twice", SavedLine("a/x.zip", "5/5") + SavedLine("a/x.zip", "5/5"),
       "10 bytes in 2 files complete downloads;"},
      {"5 GB files and a 10 GB total",
       SavedLine("big1.iso", "5368709120/5368709120") + SavedLine("big2.iso", "5368709120"),
       "10,737,418,240 bytes in 2 files complete downloads;"},
      {"a line cut in the middle", "2026-12-22 01:47:30 (677 KB/s) - 'x' saved [12\n",
       "0 bytes in 0 files complete downloads;", true},
      {"a total past 64 bits stays at the largest",
       SavedLine("a.iso", "9223372036854775807") + SavedLine("b.iso", "9223372036854775807/9223372036854775807"),
       "9,223,372,036,854,775,807 bytes in 2 files complete downloads;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "log", c.log);
    WriteFile(dir_ / "list", "x\n");
    RunResult r = Check("log", "list");
    EXPECT_EQ(r.out, Expected("log", "list", c.report, c.not_understood));
    EXPECT_EQ(r.exit_code, c.not_understood ? 2 : 0);
  }
}

// A log that names no URL is read by file names; one that names any URL
// only by what it says of each URL.
TEST_F(CheckLogTest, WhichListLinesStay) {
  std::string long_a = std::string(64, 'n') + "_one.bin";
  std::string long_b = std::string(64, 'N') + "_two.bin";
  const std::string saved = SavedLine("files/h/a/x.zip", "1/1") + SavedLine("files/h/" + long_a, "1/1") +
                            SavedLine("files/h/my file.txt", "1/1") + SavedLine("files/h/c/c\\\\d.txt", "1/1") +
                            SavedLine("files/h/\\321\\204.zip", "1/1") + SavedLine("files/h/e\\tf.txt", "1/1");
  WriteFile(dir_ / "list",
            "http://h/a/x.zip\r\n"
            "\r\n"
            "http://other/b/X.ZIP\r\n"            // same name, other directory, other case
            "http://h/keep.zip\r\n"
            "http://h/" + long_b + "\r\n"        // agrees in the first 64 characters
            "http://h/my%20file.txt\r\n"         // saved under its decoded name
            "http://h/my file.txt\r\n"           // and the name as it stands
            "http://h/c%5Cd.txt\r\n"             // a backslash, doubled in the log
            "http://h/%D1%84.zip\r\n"            // octal escapes in the log
            "http://h/e%09f.txt\r\n"             // a tab, escaped as \t
            "http://h/done/ready%20made.zip\r\n"  // fully retrieved
            "http://h/my%2520file.txt\r\n"       // decoded once only: stays
            "\r\n"
            "last-without-end");
  struct Case {
    const char* what;
    std::string log;
    std::string report, rest;
  } cases[] = {
      {"no URL named: by file names", saved, "6 bytes in 6 files complete downloads;",
       "http://h/keep.zip\nhttp://h/done/ready%20made.zip\nhttp://h/my%2520file.txt\nlast-without-end\n"},
      {"URLs named: by URL only",
       UrlLine("http://h/a/x.zip") + saved +
           // Already complete: the URL before it names the file.
           UrlLine("http://h/done/ready%20made.zip") + "    The file is already fully retrieved; nothing to do.\n" +
           // Fully retrieved without a URL before it: nothing.
           "    The file is already fully retrieved; nothing to do.\n",
       "6 bytes in 6 files complete downloads;",
       "http://other/b/X.ZIP\nhttp://h/keep.zip\nhttp://h/" + long_b +
           "\nhttp://h/my%20file.txt\nhttp://h/my file.txt\nhttp://h/c%5Cd.txt\nhttp://h/%D1%84.zip\n"
           "http://h/e%09f.txt\nhttp://h/my%2520file.txt\nlast-without-end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "log", c.log);
    RunResult r = Check("log", "list");
    EXPECT_EQ(r.out, Expected("log", "list", c.report));
    EXPECT_EQ(ReadFile(dir_ / "list.rest"), c.rest);
  }
}

TEST_F(CheckLogTest, NamesAndMissingFiles) {
  WriteFile(dir_ / "List", "a\n");
  WriteFile(dir_ / "LIST", "a\n");
  ::mkdir((dir_ / "adir").c_str(), 0755);
  struct Case {
    std::string log, list, tail;
  } cases[] = {
      {"nolog", "nolist", "log [nolog] not found!\r\n"},
      {"adir", "List", "log [adir] not found!\r\n"},
      {"List", "nolist", "filelist [nolist] not found!\r\n"},
      {"List", "adir", "filelist [adir] not found!\r\n"},
      {"List", "LIST", "invalid user: [List] == [LIST], please check brains!\r\n"},
      {"", "", "log [] not found!\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log + " " + c.list);
    RunResult r = Check(c.log, c.list);
    EXPECT_EQ(r.out, Prefix() + "\r\nchecking log [" + c.log + "] in filelist [" + c.list + "]:\r\n" + c.tail);
  }
  EXPECT_FALSE(Exists(dir_ / "LIST.rest"));
  EXPECT_FALSE(Exists(dir_ / "List.rest"));
  // The same file under two spellings is no "invalid user" (as a log it
  // holds no Wget line).
  RunResult r = Check("./List", "List");
  EXPECT_EQ(r.out, Expected("./List", "List", "0 bytes in 0 files complete downloads;", true));
  EXPECT_EQ(ReadFile(dir_ / "List.rest"), "a\n");
}

TEST_F(CheckLogTest, HostileLogs) {
  std::string garbage;
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  std::string nul_line = std::string("2026-12-22 01:47:30 (1 KB/s) - 'a\0b' saved [1/1]\n", 49);
  std::string hidden_after_nul = std::string("x\0", 2) + SavedLine("z.zip", "3/3");
  struct Case {
    const char* what;
    std::string log, report;
    bool not_understood = false;
  } cases[] = {
      {"binary garbage", garbage, "0 bytes in 0 files complete downloads;", true},
      {"a NUL ends what the pattern sees", nul_line + hidden_after_nul, "0 bytes in 0 files complete downloads;", true},
      {"a 1 MB line", std::string(1 << 20, 'x') + "\n" + SavedLine("x.zip", "9/9"),
       "9 bytes in 1 files complete downloads;"},
      {"a saved line past the bound is passed over, and said so", SavedLine("x.zip" + std::string(1 << 20, 'y'), "9/9"),
       "line [#1] of [log] is longer than 1048576 bytes: passed over;\r\n0 bytes in 0 files complete downloads;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "log", c.log);
    WriteFile(dir_ / "list", "http://h/x.zip\n");
    RunResult r = Check("log", "list");
    EXPECT_EQ(r.exit_code, c.not_understood ? 2 : 0);
    EXPECT_EQ(r.out, Expected("log", "list", c.report, c.not_understood));
  }
}

TEST_F(CheckLogTest, ListLinesOfAnyLength) {
  // A signed link of 300 bytes, a name of 300 bytes: written back whole.
  const std::string signed_url = "http://h/f.bin?sig=" + std::string(281, 's');
  const std::string long_name = "http://h/" + std::string(291, 'n');
  WriteFile(dir_ / "log", UrlLine("http://h/a.zip") + SavedLine("files/h/a.zip", "1/1"));
  WriteFile(dir_ / "list", "http://h/a.zip\r\n" + signed_url + "\r\n" + long_name + "\n");
  RunResult r = Check("log", "list");
  EXPECT_EQ(r.out, Expected("log", "list", "1 bytes in 1 files complete downloads;"));
  EXPECT_EQ(ReadFile(dir_ / "list.rest"), signed_url + "\n" + long_name + "\n");

  // Past the bound a line cannot be written back whole: the rest file stays
  // as it was.
  WriteFile(dir_ / "list", "http://h/b.zip\n" + std::string((1 << 20) + 1, 'x') + "\nhttp://h/c.zip\n");
  r = Check("log", "list");
  EXPECT_EQ(r.out, Prefix() + "\r\nchecking log [log] in filelist [list]:\r\nreading log file [log]... \r\n" +
                       "1 bytes in 1 files complete downloads;\r\nprocessing [list] to [list.rest]... " +
                       "\r\nline [#2] of [list] is longer than 1048576 bytes!\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(dir_ / "list.rest"), signed_url + "\n" + long_name + "\n");
}

TEST_F(CheckLogTest, ReadErrorsAreNoEnd) {
  // The memory at address 0 of a process cannot be read: the first read of
  // this "log" fails.
  WriteFile(dir_ / "list", "http://h/a.zip\n");
  WriteFile(dir_ / "list.rest", "older rest\n");
  RunResult r = Check("/proc/self/mem", "list");
  EXPECT_EQ(r.out, Prefix() + "\r\nchecking log [/proc/self/mem] in filelist [list]:\r\n" +
                       "reading log file [/proc/self/mem]... \r\ncannot read [/proc/self/mem]!\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(dir_ / "list.rest"), "older rest\n");

  // And as the list (through a link, so that the rest file can be made):
  // the rest file stays as it was.
  ASSERT_EQ(::symlink("/proc/self/mem", (dir_ / "mem").c_str()), 0);
  WriteFile(dir_ / "log", SavedLine("x.zip", "1/1"));
  WriteFile(dir_ / "mem.rest", "older rest\n");
  r = Check("log", "mem");
  EXPECT_EQ(r.out, Prefix() + "\r\nchecking log [log] in filelist [mem]:\r\nreading log file [log]... \r\n" +
                       "1 bytes in 1 files complete downloads;\r\nprocessing [mem] to [mem.rest]... " +
                       "\r\ncannot read [mem]!\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(dir_ / "mem.rest"), "older rest\n");
}

TEST_F(CheckLogTest, RestFileThatCannotBeWritten) {
  WriteFile(dir_ / "log", SavedLine("a.zip", "1/1"));
  WriteFile(dir_ / "list", "http://h/a.zip\nhttp://h/b.zip\n");
  ::mkdir((dir_ / "list.rest").c_str(), 0755);
  RunResult r = Check("log", "list");
  std::string head = Prefix() + "\r\nchecking log [log] in filelist [list]:\r\nreading log file [log]... \r\n" +
                     "1 bytes in 1 files complete downloads;\r\nprocessing [list] to [list.rest]... ";
  EXPECT_EQ(r.out, head + "\r\ncannot open [list.rest] for reading with locking!\r\n");
  ::rmdir((dir_ / "list.rest").c_str());

  // A link to a device: no plain file to replace, and nothing is made in
  // its place (a full disk is shown in writes_test). A link of this host is
  // no Win32 thing: Wine shows the file it names.
  if (!kWin32Build && ::access("/dev/full", W_OK) == 0) {
    ASSERT_EQ(::symlink("/dev/full", (dir_ / "list.rest").c_str()), 0);
    r = Check("log", "list");
    EXPECT_EQ(r.out, head + "\r\ncannot open [list.rest] for reading with locking!\r\n");
    EXPECT_EQ(r.exit_code, 2);
    struct stat st;
    ASSERT_EQ(::lstat((dir_ / "list.rest").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(dir_ / "list"), "http://h/a.zip\nhttp://h/b.zip\n");
  }
}

TEST_F(CheckLogTest, ListNameWithoutRoomForTheExtension) {
  if (kWin32Build) GTEST_SKIP() << "a Win32 path holds at most 259 bytes, the current directory's included";
  // Names are cut at 255 bytes; the messages that hold them are whole.
  auto head = [&](const std::string& name) {
    return Prefix() + "\r\nchecking log [log] in filelist [" + name + "]:\r\n" +
           "reading log file [log]... \r\n0 bytes in 0 files complete downloads;\r\n";
  };
  WriteFile(dir_ / "log", UrlLine("http://h/other.zip"));
  // Cut at 255 bytes, the rest file keeps what fits of the extension...
  std::string name(253, 'l');
  WriteFile(dir_ / name, "http://h/a.zip\n");
  RunResult r = Check("log", name);
  EXPECT_EQ(r.out, head(name) + "processing [" + name + "] to [" + name + ".r]... " + "done!\r\n");
  EXPECT_EQ(ReadFile(dir_ / (name + ".r")), "http://h/a.zip\n");
  // ...and when none of it fits, the list is not emptied in its place: the
  // command stops before it reads anything.
  name = std::string(255, 'm');
  WriteFile(dir_ / name, "http://h/a.zip\n");
  r = Check("log", name);
  EXPECT_EQ(r.out, Prefix() + "\r\nchecking log [log] in filelist [" + name + "]:\r\n" + "output [" + name +
                       "] is the same file as input [" + name + "]!\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(dir_ / name), "http://h/a.zip\n");
}

TEST_F(CheckLogTest, SettingsFromTheControlFile) {
  WriteFile(dir_ / "norvex.ctl", "RestExt .left\nFileSize \\1x\nReport [@filescount|@filessize]\n");
  WriteFile(dir_ / "log", SavedLine("a.zip", "6/6") + SavedLine("c.zip", "7/7"));
  WriteFile(dir_ / "list", "http://h/a.zip\nhttp://h/b.zip\n");
  RunResult r = Check("log", "list");
  // A size that is no number counts 0; the files still count.
  EXPECT_EQ(r.out, Banner() + "reading configuration file [norvex.ctl]...done!\r\n" +
                       "\r\nchecking log [log] in filelist [list]:\r\nreading log file [log]... \r\n[2|0]\r\n" +
                       "processing [list] to [list.left]... done!\r\n");
  EXPECT_EQ(ReadFile(dir_ / "list.left"), "http://h/b.zip\n");
  EXPECT_FALSE(Exists(dir_ / "list.rest"));
}

}  // namespace
}  // namespace e2e
