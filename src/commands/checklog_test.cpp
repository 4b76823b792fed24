// CheckLog with settings other than the defaults.
#include "commands/command_test_util.h"

#include <string>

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
  EXPECT_EQ(RunCheckLog(),
            "\r\nchecking log [log] in filelist [list]:\r\nreading log file [log]... \r\n0 0\r\n"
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
