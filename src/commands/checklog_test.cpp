// CheckLog with settings other than the defaults.
#include "commands/command_test_util.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/checklog.h"
#include "commands/give_up.h"
#include "commands/commands.h"
#include "settings/settings.h"

namespace {

using command_test::CommandSettingsTest;
using command_test::kSaved;
using command_test::kUrl;

TEST_F(CommandSettingsTest, CheckLogTemplatesAndExtension) {
  Write("log", std::string(kSaved) + kSaved);
  Write("list", "http://h/a.zip\nhttp://h/b.zip\n");
  Settings.FileSize = "\\1x";  // not a number: counts 0, the file still counts
  Settings.Report = "[@filescount|@filessize]";
  // The extension is appended to the whole list name, so the rest of "list" is written to
  // "list.left" and the closing message names that file.
  Settings.RestExt = ".left";
  EXPECT_EQ(RunCheckLog(),
            "\r\nchecking log [log] in filelist [list]:\r\nreading log file [log]... \r\n[2|0]\r\n"
            "processing [list] to [list.left]... done!\r\n");
  EXPECT_EQ(Read("list.left"), "http://h/b.zip\n");
}

// A setting that is no valid regular expression does not stop the command. Its lines simply go
// unrecognised, the report shows zeros, and with nothing proved done every URL of the list is
// still to fetch.
TEST_F(CommandSettingsTest, CheckLogPatternThatDoesNotCompile) {
  Write("log", kSaved);
  // The blank line in the middle is not carried over: the rest file expected below holds the two
  // URLs without a gap.
  Write("list", "http://h/a.zip\n\nhttp://h/b.zip\n");
  Settings.Downloaded = "(unclosed";
  Settings.Report = "@filescount @filessize";
  // With the only pattern it could match broken, no line of the log is known.
  EXPECT_EQ(RunCheckLog(),
            "\r\nchecking log [log] in filelist [list]:\r\nreading log file [log]... \r\n"
            "no Wget line recognised in [log]\r\n0 0\r\n"
            "processing [list] to [list.rest]... done!\r\n");
  EXPECT_EQ(Read("list.rest"), "http://h/a.zip\nhttp://h/b.zip\n");
}

// Here the log does name a URL, and the line after it is matched by the user's own pattern instead
// of Wget's English wording. That marks the URL above it as done without any saved line.
TEST_F(CommandSettingsTest, CheckLogOwnFullyRetrievedPattern) {
  Write("log", std::string(kUrl) + "nichts zu tun\n");
  Write("list", "http://h/a.zip\nhttp://h/b.zip\n");
  Settings.FullyRetrieved = "^nichts zu tun$";
  Settings.Report = "@filescount @filessize";
  RunCheckLog();
  EXPECT_EQ(Read("list.rest"), "http://h/b.zip\n");
}

}  // namespace

namespace {

// Builds the line with which Wget begins a download. The error lines below carry no URL of their
// own, so in these logs each is placed right after the U() line it belongs to.
std::string U(const std::string& url) { return "--2026-12-22 01:47:30--  " + url + "\n"; }
const std::string k404 = "2026-12-22 01:47:30 ERROR 404: Not Found.\n";
const std::string k408 = "2026-12-22 01:47:30 ERROR 408: Request Timeout.\n";
const std::string k503 = "2026-12-22 01:47:30 ERROR 503: Service Unavailable.\n";

TEST_F(CommandSettingsTest, MissingLinesAndTheirReasons) {
  // Kept apart because its length is the `since` offset: these two downloads begin before it, and
  // all later ones begin at or after it.
  const std::string first_pass = U("http://h/gone") + k404 + U("http://h/busy") + k503;
  const std::string log = first_pass + U("http://h/slow") + k408 + U("http://h/again") + k404 + U("http://h/nohost") +
                          "Resolving nohost (nohost)... failed: Name or service not known.\n" +
                          "list: Invalid URL just:words: Unsupported scheme 'just'\n" + U("http://h/cut") +
                          "Length: 5\n";
  Write("log", log);
  // Eight lines count as listed. The ninth holds just a space and a tab, so it is neither counted
  // nor handed to `keep`, nor does it reach the rest file.
  Write("list",
        "http://h/gone\nhttp://h/busy\nhttp://h/slow\nhttp://h/again\nhttp://h/nohost\njust:words\n"
        "http://h/cut\nhttp://h/never\n \t\n");
  std::vector<std::string> seen;
  CheckFigures figures;
  testing::internal::CaptureStdout();
  CheckOptions options;
  options.since = static_cast<int64_t>(first_pass.size());
  options.keep = [&](const MissingLine& m) {
    // Marks each line with "p" for a permanent failure and "l" for a recent one. The HTTP code is
    // needed beside the kind because 404 counts as permanent while 408 and 503 do not. The text of
    // the view is copied, so `seen` does not depend on what the check keeps alive.
    seen.push_back(std::string(m.line) + "|" + m.reason + "|" + (IsPermanent(m.kind, m.http_code) ? "p" : "-") +
                   (m.lately ? "l" : "-"));
    // Returning false leaves the line out of the rest file, though the callback has still seen it.
    // That is why `seen` has eight entries while `missing` is 7.
    return m.line != "http://h/again";
  };
  bool ok = CheckLogWith("log", "list", options, &figures);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  // The order is that of the list, not of the log. A URL the log never mentions has no download to
  // date it, so it is not marked recent even though `since` is set.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "http://h/gone|404 Not Found|p-", "http://h/busy|503 Service Unavailable|--",
                      "http://h/slow|408 Request Timeout|-l", "http://h/again|404 Not Found|pl",
                      "http://h/nohost|host not found|pl", "just:words|no url|pl", "http://h/cut|unfinished|-l",
                      "http://h/never|not in the log|--"}));
  EXPECT_EQ(figures.listed, 8);
  EXPECT_EQ(figures.missing, 7);
  EXPECT_EQ(Read("list.rest"),
            "http://h/gone\nhttp://h/busy\nhttp://h/slow\nhttp://h/nohost\njust:words\nhttp://h/cut\nhttp://h/never\n");
}

// The last word on a.zip is a 404, so a check going by the latest outcome alone would fetch it
// again. For b.zip the success comes second, after a 503.
TEST_F(CommandSettingsTest, AnyDownloadOfAUrlThatWasSavedMakesItDone) {
  // Fetched once, failed later (or the other way round): done either way.
  Write("log", U("http://h/a.zip") + "2026-12-22 01:47:30 (1 KB/s) - 'a.zip' saved [1/1]\n" + U("http://h/a.zip") +
                   k404 + U("http://h/b.zip") + k503 + U("http://h/b.zip") +
                   "\n    The file is already fully retrieved; nothing to do.\n");
  Write("list", "http://h/a.zip\nhttp://h/b.zip\n");
  RunCheckLog();
  EXPECT_EQ(Read("list.rest"), "");
}

}  // namespace

namespace {

// Cuts this source file's path at its last slash and climbs two levels, so
// src/commands/checklog_test.cpp leads to src/commands/../../tests/data/wget2-logs/.
const std::string kWget2Logs =
    std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../../tests/data/wget2-logs/";

// The real Wget2 logs: the report counts the files it saved, by their size
// on disk, and the rest holds what is missing, with its reason.
TEST_F(CommandSettingsTest, Wget2Logs) {
  const std::string h = "http://127.0.0.1:36315/pub/";
  // The saved paths contain the host but not the port, so the servers on different ports in these
  // logs share this one directory.
  const std::string f = "files/127.0.0.1/pub/";
  const std::string two = h + "a.txt\n" + h + "b.bin\n";
  const std::vector<std::pair<std::string, size_t>> two_files = {{"a.txt", 6}, {"b.bin", 2048}};
  std::string threads_list;
  std::vector<std::pair<std::string, size_t>> threads_files = {{"moved.txt", 32}};
  for (int n = 1; n <= 6; ++n) {
    threads_list += h + "f" + std::to_string(n) + ".bin\n";
    // Sizes run from 1000 to 6000, 21,000 bytes in all; with the 32 of moved.txt that makes the
    // 21,032 bytes in 7 files expected below.
    threads_files.emplace_back("f" + std::to_string(n) + ".bin", 1000 * n);
  }
  threads_list += h + "missing.bin\n" + h + "moved.txt\n";
  const std::string s = "http://127.0.0.1:39763/pub/";
  std::string slow_list;
  for (const char* name : {"slow3.bin", "f1.bin", "slow1.bin", "moved.txt", "f2.bin", "slow2.bin", "missing.bin", "f3.bin"})
    slow_list += s + name + "\n";
  const std::vector<std::pair<std::string, size_t>> slow_files = {
      {"slow1.bin", 100000}, {"slow2.bin", 100000}, {"slow3.bin", 100000}, {"f1.bin", 1000},
      {"f2.bin", 2000},      {"f3.bin", 3000},      {"moved.txt", 32}};
  struct Case {
    const char* log;
    std::string list;
    std::vector<std::pair<std::string, size_t>> files;  // on disk, under f
    // Thousands are separated by commas, as in 6 + 2048 = "2,054".
    std::string report;
    std::vector<std::string> missing;  // line|reason|permanent
  } cases[] = {
      {"fetch.log", h + "a.txt\n" + h + "missing.bin\n" + h + "moved.txt\n", {{"a.txt", 6}, {"moved.txt", 32}},
       "38 bytes in 2 files", {h + "missing.bin|404 Not Found|p"}},
      // A file no longer there still counts, with no bytes.
      {"fetch.log", h + "a.txt\n" + h + "moved.txt\n", {{"a.txt", 6}}, "6 bytes in 2 files", {}},
      {"failed.log", "http://127.0.0.1:50751/pub/r.bin\nhttp://NOHOST.invalid:80/pub/u.bin\nhttp://other.invalid/x\n",
       {}, "0 bytes in 0 files",
       {"http://127.0.0.1:50751/pub/r.bin|connection refused|-", "http://NOHOST.invalid:80/pub/u.bin|host not found|p",
        "http://other.invalid/x|not in the log|-"}},
      {"nc.log", two, two_files, "2,054 bytes in 2 files", {}},
      {"nc-plain.log", two, two_files, "2,054 bytes in 2 files", {}},
      {"N.log", two, two_files, "2,054 bytes in 2 files", {}},
      {"threads.log", threads_list, threads_files, "21,032 bytes in 7 files", {h + "missing.bin|404 Not Found|p"}},
      {"slow.log", slow_list, slow_files, "306,032 bytes in 7 files", {s + "missing.bin|404 Not Found|p"}},
      {"refused-threads.log",
       "http://127.0.0.1:38699/pub/slow1.bin\nhttp://127.0.0.1:43643/pub/r1.bin\nhttp://127.0.0.1:38699/pub/f1.bin\n"
       "http://127.0.0.1:43643/pub/r2.bin\nhttp://127.0.0.1:38699/pub/f2.bin\nhttp://127.0.0.1:43643/pub/r3.bin\n",
       {{"slow1.bin", 100000}, {"f1.bin", 1000}, {"f2.bin", 2000}},
       "103,000 bytes in 3 files",
       {"http://127.0.0.1:43643/pub/r1.bin|connection refused|-", "http://127.0.0.1:43643/pub/r2.bin|connection refused|-",
        "http://127.0.0.1:43643/pub/r3.bin|connection refused|-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    // Cases reuse file names, and the report takes sizes from the disk. Without this, the
    // moved.txt of the first case would still be there for the second, giving 38 bytes instead of
    // 6.
    std::filesystem::remove_all("files");
    std::filesystem::create_directories(f);
    for (const auto& [name, size] : c.files) Write(f + name, std::string(size, 'x'));
    const std::string log = Read(kWget2Logs + c.log);
    // An empty log would make the comparisons below meaningless. ASSERT leaves the whole test, so
    // the remaining cases do not run either.
    ASSERT_FALSE(log.empty());
    Write("log", log);
    Write("list", c.list);
    std::vector<std::string> missing;
    CheckOptions options;
    options.keep = [&](const MissingLine& m) {
      missing.push_back(std::string(m.line) + "|" + m.reason + "|" + (IsPermanent(m.kind, m.http_code) ? "p" : "-"));
      return true;
    };
    test_util::CaptureStdout();
    // The figures may be left out by passing null; this test reads them from the printed report
    // instead.
    EXPECT_TRUE(CheckLogWith("log", "list", options, nullptr));
    const std::string out = test_util::CapturedStdout();
    // The line break in front ties the match to the start of a line; otherwise "6 bytes in 2
    // files" would also be found inside "16 bytes in 2 files".
    EXPECT_NE(out.find("\r\n" + c.report + " complete downloads;\r\n"), std::string::npos) << out;
    EXPECT_EQ(missing, c.missing);
    std::string rest;
    // Rebuilds the expected rest file from the part before the first "|", which works as long as
    // no URL in the cases contains that character. With nothing missing, the rest is expected to
    // be empty.
    for (const std::string& m : c.missing) rest += m.substr(0, m.find('|')) + "\n";
    EXPECT_EQ(Read("list.rest"), rest);
  }
}

}  // namespace
