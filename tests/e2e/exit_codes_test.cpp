// Exit codes: 0 when every command did its job, 2 when one could not (its
// message says why); every command of the command line runs all the same.
// (A /launch that ends with URLs missing, or by a signal: launch tests.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Followed directly by SavedLine, this makes the log's record of one download: the URL comes from
// this line, the local path from the next.
std::string UrlLine(const std::string& url) { return "--2026-12-22 01:47:30--  " + url + "\n"; }
std::string SavedLine(const std::string& path) {
  return "2026-12-22 01:47:30 (677 KB/s) - '" + path + "' saved [1/1]\n";
}

// One row of the table: setup fills an empty directory, args are run there, and the remaining
// fields say what must be seen afterwards.
struct Case {
  const char* what;
  std::function<void(const std::string& dir)> setup;
  std::vector<std::string> args;
  // Mode 0 does not stop root from reading, so such a row proves something only when run as
  // another user.
  bool as_nobody;  // a file that root could open anyway
  int exit_code;
  // Searched for with "\r\n" appended, so it must reach the end of a line but may start inside
  // one; a "\r\n" within it makes it span two lines.
  std::string message;    // a line the run prints
  // Empty means that nothing is checked, not that no file may exist.
  std::string produced;   // a file a later command of the line wrote
};

// Makes no directories itself: for a name such as x/a.zip it relies on WriteFile.
void Files(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) WriteFile(dir + "/" + name, bytes);
}
// A directory given the name of an output file, such as list.rest, makes writing that file fail
// whatever the user's rights, so those rows need no change of user.
std::function<void(const std::string&)> With(std::vector<std::pair<std::string, std::string>> files,
                                             std::vector<std::string> directories = {},
                                             std::vector<std::string> unreadable = {}) {
  // Captured by copy, because the parameters are gone by the time the test loop calls this.
  return [=](const std::string& dir) {
    Files(dir, files);
    for (const auto& d : directories) fs::create_directories(dir + "/" + d);
    // Comes last: chmod needs the file to exist, and a file of mode 0 could no longer be filled by
    // an ordinary user.
    for (const auto& u : unreadable) ::chmod((dir + "/" + u).c_str(), 0);
  };
}

// Reports only a.zip of the two URLs in kList as saved. /checklog goes by the log alone, so its
// rows pass without x/a.zip on disk, while /descript fails when that file is absent.
const std::string kLog = UrlLine("http://h/a.zip") + SavedLine("x/a.zip");
const std::string kList = "http://h/a.zip\nhttp://h/b.zip\n";

TEST(ExitCodes, EveryCommandSaysWhetherItDidItsJob) {
  // The two rows that mix a failing and a working command expect 2 and list.valid in either order:
  // a later success does not clear the failure, and a failure does not stop the next command.
  const Case cases[] = {
      {"/checklog: log missing", With({{"list", kList}}), {"/checklog", "nolog", "list"}, false, 2,
       "log [nolog] not found!", ""},
      {"/checklog: list missing", With({{"log", kLog}}), {"/checklog", "log", "nolist"}, false, 2,
       "filelist [nolist] not found!", ""},
      {"/checklog: log and list named alike", With({{"List", kLog}, {"LIST", kList}}), {"/checklog", "List", "LIST"},
       false, 2, "invalid user: [List] == [LIST], please check brains!", ""},
      {"/checklog: log unreadable", With({{"log", kLog}, {"list", kList}}, {}, {"log"}), {"/checklog", "log", "list"},
       true, 2, "cannot open [log] for reading with no locking!", ""},
      {"/checklog: list unreadable", With({{"log", kLog}, {"list", kList}}, {}, {"list"}),
       {"/checklog", "log", "list"}, true, 2, "cannot open [list] for reading with no locking!", ""},
      {"/checklog: rest file cannot be written", With({{"log", kLog}, {"list", kList}}, {"list.rest"}),
       {"/checklog", "log", "list"}, false, 2, "cannot open [list.rest] for reading with locking!", ""},
      {"/checklog: done", With({{"log", kLog}, {"list", kList}}), {"/checklog", "log", "list"}, false, 0,
       "processing [list] to [list.rest]... done!", "list.rest"},
      {"/validate: list missing", With({}), {"/validate", "nolist"}, false, 2, "filelist [nolist] not found!", ""},
      {"/validate: list unreadable", With({{"list", kList}}, {}, {"list"}), {"/validate", "list"}, true, 2,
       "cannot open [list] for reading with no locking!", ""},
      {"/validate: valid file cannot be written", With({{"list", kList}}, {"list.valid"}), {"/validate", "list"},
       false, 2, "cannot open [list.valid] for reading with locking!", ""},
      {"/validate: done", With({{"list", kList}}), {"/validate", "list"}, false, 0,
       "validating [list] -> [list.valid]... done!", "list.valid"},
      {"/descript: log missing", With({}), {"/descript", "nolog"}, false, 2, "log [nolog] not found!", ""},
      {"/descript: log unreadable", With({{"log", kLog}, {"x/a.zip", "a"}}, {}, {"log"}), {"/descript", "log"}, true,
       2, "cannot open [log] for reading with no locking!", ""},
      {"/descript: a saved file is gone", With({{"log", kLog}}, {"x"}), {"/descript", "log"}, false, 2,
       "downloaded file [x/a.zip] not found;", ""},
      {"/descript: description file cannot be saved", With({{"log", kLog}, {"x/a.zip", "a"}}, {"x/descript.ion"}),
       {"/descript", "log"}, false, 2, "cannot write [x/descript.ion]!\r\n" "cannot save [x/descript.ion] ass desciption file!", ""},
      {"/descript: done", With({{"log", kLog}, {"x/a.zip", "a"}}), {"/descript", "log"}, false, 0, "done!",
       "x/descript.ion"},
      {"/launch: list missing", With({}), {"/launch", "nolist"}, false, 2, "unable to open [nolist]. exiting...", ""},
      {"a failure, then a command that works", With({{"list", kList}}), {"/validate", "nolist", "/validate", "list"},
       false, 2, "filelist [nolist] not found!", "list.valid"},
      {"a command that works, then a failure", With({{"list", kList}}), {"/validate", "list", "/descript", "nolog"},
       false, 2, "log [nolog] not found!", "list.valid"},
      {"an unknown key fails the run", With({}), {"/bogus"}, false, 2,
       "invalid command line key - [/bogus], skipped;", ""},
  };
  std::string why;
  // Asked once for the whole table; why then holds the reason printed for each row left out.
  const bool nobody = CanRunAsNobody(&why);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && !nobody) {
      std::cout << "skipped [" << c.what << "]: " << why << "\n";
      // Leaves out this row only, where GTEST_SKIP would end the test and lose the rows after it.
      continue;
    }
    // New for each row, so a list.valid left by one row cannot satisfy the check of another.
    TempDir dir;
    c.setup(dir.path());
    RunOptions o;
    o.cwd = dir.path();
    // Keeps the caller's language settings out of a run whose text is compared.
    o.env = {{"LC_ALL", "C"}};
    o.unset_env = {"LANGUAGE"};
    std::vector<std::string> args = c.args;
    // The other user must be able to enter the directory and create files in it; otherwise the run
    // could fail on the directory instead of on the unreadable file the row is about.
    if (c.as_nobody) {
      ::chmod(dir.path().c_str(), 0777);
      o.program = "/usr/bin/setpriv";
      std::vector<std::string> prefix = AsNobodyArgs("");
      // The prefix goes in front because setpriv takes its own options first and then the command
      // to run: {"/validate", "list"} becomes the prefix words, then /validate, then list.
      args.insert(args.begin(), prefix.begin(), prefix.end());
    }
    RunResult r = e2e::Run(args, o);
    // EXPECT rather than ASSERT, so one failing row does not hide the results of the others.
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_NE(r.out.find(c.message + "\r\n"), std::string::npos) << r.out;
    if (!c.produced.empty()) {
      EXPECT_TRUE(Exists(dir / c.produced)) << c.produced;
    }
  }
}

}  // namespace
}  // namespace e2e
