// CheckLog with settings other than the defaults.
#include "commands/command_test_util.h"

#include <string>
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
  Settings.RestExt = ".left";
  EXPECT_EQ(RunCheckLog(),
            "\r\nchecking log [log] in filelist [list]:\r\nreading log file [log]... \r\n[2|0]\r\n"
            "processing [list] to [list.left]... done!\r\n");
  EXPECT_EQ(Read("list.left"), "http://h/b.zip\n");
}

TEST_F(CommandSettingsTest, CheckLogPatternThatDoesNotCompile) {
  Write("log", kSaved);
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

std::string U(const std::string& url) { return "--2026-12-22 01:47:30--  " + url + "\n"; }
const std::string k404 = "2026-12-22 01:47:30 ERROR 404: Not Found.\n";
const std::string k408 = "2026-12-22 01:47:30 ERROR 408: Request Timeout.\n";
const std::string k503 = "2026-12-22 01:47:30 ERROR 503: Service Unavailable.\n";

TEST_F(CommandSettingsTest, MissingLinesAndTheirReasons) {
  const std::string first_pass = U("http://h/gone") + k404 + U("http://h/busy") + k503;
  const std::string log = first_pass + U("http://h/slow") + k408 + U("http://h/again") + k404 + U("http://h/nohost") +
                          "Resolving nohost (nohost)... failed: Name or service not known.\n" +
                          "list: Invalid URL just:words: Unsupported scheme 'just'\n" + U("http://h/cut") +
                          "Length: 5\n";
  Write("log", log);
  Write("list",
        "http://h/gone\nhttp://h/busy\nhttp://h/slow\nhttp://h/again\nhttp://h/nohost\njust:words\n"
        "http://h/cut\nhttp://h/never\n \t\n");
  std::vector<std::string> seen;
  CheckFigures figures;
  testing::internal::CaptureStdout();
  CheckOptions options;
  options.since = static_cast<int64_t>(first_pass.size());
  options.keep = [&](const MissingLine& m) {
    seen.push_back(std::string(m.line) + "|" + m.reason + "|" + (IsPermanent(m.kind, m.http_code) ? "p" : "-") +
                   (m.lately ? "l" : "-"));
    return m.line != "http://h/again";
  };
  bool ok = CheckLogWith("log", "list", options, &figures);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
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
