// The fixture of the command tests that change settings.
#ifndef NORVEX_COMMANDS_COMMAND_TEST_UTIL_H_
#define NORVEX_COMMANDS_COMMAND_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/commands.h"
#include "settings/settings.h"

namespace command_test {

/// Runs a command in a fresh directory of its own, with the default settings.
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
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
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

inline const char kSaved[] = "2026-12-22 01:47:30 (1 KB/s) - 'd/a.zip' saved [6/6]\n";
inline const char kUrl[] = "--2026-12-22 01:47:30--  http://h/a.zip\n";

}  // namespace command_test

#endif  // NORVEX_COMMANDS_COMMAND_TEST_UTIL_H_

