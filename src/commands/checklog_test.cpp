// CheckLog and Descript with settings other than the defaults.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/commands.h"
#include "driver/settings.h"

namespace {

class CommandSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/commands_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    SetDefaults();
  }
  void TearDown() override {
    FreeSettings();
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::string RunCheckLog() {
    testing::internal::CaptureStdout();
    CheckLog("log", "list");
    return testing::internal::GetCapturedStdout();
  }
  std::string RunDescript() {
    testing::internal::CaptureStdout();
    Descript("log");
    return testing::internal::GetCapturedStdout();
  }

  std::string dir_, old_cwd_;
};

const char kSaved[] = "2026-12-22 01:47:30 (1 KB/s) - 'd/a.zip' saved [6/6]\n";
const char kUrl[] = "--2026-12-22 01:47:30--  http://h/a.zip\n";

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

TEST_F(CommandSettingsTest, DescriptWithoutHiddenKeepsAttributes) {
  mkdir("d", 0755);
  mkdir("n", 0755);
  Write("d/a.zip", "x");
  Write("n/a.zip", "x");
  Write("d/descript.ion", "old.zip o\r\n");
  chmod("d/descript.ion", 0444);
  Write("log", std::string(kUrl) + kSaved + "2026-12-22 01:47:30 (1 KB/s) - 'n/a.zip' saved [6/6]\n");
  Settings.HiddenFilesBBS = false;
  EXPECT_EQ(RunDescript(), "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\ndone!\r\n");
  EXPECT_EQ(Read("d/descript.ion"), "a.zip http://h/a.zip\r\nold.zip o\r\n");
  EXPECT_EQ(ModeOf("d/descript.ion"), 0444u);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf("n/descript.ion"), 0666u & ~mask);
}

TEST_F(CommandSettingsTest, DescriptOwnFileNameAndOneThatCannotBeSaved) {
  mkdir("d", 0755);
  Write("d/a.zip", "x");
  Write("log", std::string(kUrl) + kSaved);
  Settings.FilesBBSName = "files.bbs";
  RunDescript();
  EXPECT_EQ(Read("d/files.bbs"), "a.zip http://h/a.zip\r\n");

  // A directory of the description file's path is a plain file.
  Write("d/sub", "plain");
  Settings.FilesBBSName = "sub/files.bbs";
  EXPECT_EQ(RunDescript(),
            "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\n"
            "cannot save [d/sub/files.bbs] ass desciption file!\r\ndone!\r\n");
  EXPECT_EQ(Read("d/sub"), "plain");
}

TEST_F(CommandSettingsTest, DescriptOwnTemplates) {
  mkdir("d", 0755);
  Write("d/a.zip", "x");
  Write("log", "URL http://h/a.zip\nGOT d/a.zip\nGOT d/missing.zip\n");
  Settings.Url = "^URL (.+)$";
  Settings.UrlFileName = "from \\0";
  Settings.Downloaded = "^GOT (.+)$";
  EXPECT_EQ(RunDescript(),
            "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\n"
            "downloaded file [d/missing.zip] not found;\r\ndone!\r\n");
  EXPECT_EQ(Read("d/descript.ion"), "a.zip from http://h/a.zip\r\n");
}

}  // namespace
