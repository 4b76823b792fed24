// Descript with settings other than the defaults.
#include "commands/command_test_util.h"

#include <filesystem>
#include <string>

#include "commands/commands.h"
#include "settings/settings.h"

namespace {

using command_test::CommandSettingsTest;
using command_test::kSaved;
using command_test::kUrl;

// With HiddenFilesBBS off, a description file that already exists keeps its mode when rewritten,
// and one made by the run gets the mode of a new file.
TEST_F(CommandSettingsTest, DescriptWithoutHiddenKeepsAttributes) {
  std::filesystem::create_directory("d");
  std::filesystem::create_directory("n");
  Write("d/a.zip", "x");
  Write("n/a.zip", "x");
  Write("d/descript.ion", "old.zip o\r\n");
  // Read-only but still to be updated: the run must add an entry here and leave 0444 in place. n
  // gets no such file, so its descript.ion is created.
  test_util::SetMode("d/descript.ion", 0444);
  Write("log", std::string(kUrl) + kSaved + "2026-12-22 01:47:30 (1 KB/s) - 'n/a.zip' saved [6/6]\n");
  Settings.HiddenFilesBBS = false;
  EXPECT_EQ(RunDescript(), "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\ndone!\r\n");
  // The new entry goes ahead of the old one, which is kept.
  EXPECT_EQ(Read("d/descript.ion"), "a.zip http://h/a.zip\r\nold.zip o\r\n");
  EXPECT_EQ(ModeOf("d/descript.ion"), 0444u);
  EXPECT_EQ(ModeOf("n/descript.ion"), test_util::NewFileMode());
}

TEST_F(CommandSettingsTest, DescriptOwnFileNameAndOneThatCannotBeSaved) {
  std::filesystem::create_directory("d");
  Write("d/a.zip", "x");
  Write("log", std::string(kUrl) + kSaved);
  Settings.FilesBBSName = "files.bbs";
  RunDescript();
  EXPECT_EQ(Read("d/files.bbs"), "a.zip http://h/a.zip\r\n");

  // A directory of the description file's path is a plain file.
  Write("d/sub", "plain");
  // The name is joined to the directory of the downloaded file, giving d/sub/files.bbs, which
  // cannot be created under a plain file. The run reports that and still reaches "done!".
  Settings.FilesBBSName = "sub/files.bbs";
  EXPECT_EQ(RunDescript(),
            "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\n"
            "cannot write [d/sub/files.bbs]!\r\n" "cannot save [d/sub/files.bbs] ass desciption file!\r\ndone!\r\n");
  EXPECT_EQ(Read("d/sub"), "plain");
}

TEST_F(CommandSettingsTest, DescriptOwnTemplates) {
  std::filesystem::create_directory("d");
  Write("d/a.zip", "x");
  Write("log", "URL http://h/a.zip\nGOT d/a.zip\nGOT d/missing.zip\n");
  Settings.Url = "^URL (.+)$";
  Settings.UrlFileName = "from \\0";
  Settings.Downloaded = "^GOT (.+)$";
  EXPECT_EQ(RunDescript(),
            "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\n"
            "downloaded file [d/missing.zip] not found;\r\ndone!\r\n");
  // Only the file that exists is described; d/missing.zip is reported and adds no entry.
  EXPECT_EQ(Read("d/descript.ion"), "a.zip from http://h/a.zip\r\n");
}

}  // namespace
