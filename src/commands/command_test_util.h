// The fixture of the command tests that change settings.
#ifndef NORVEX_COMMANDS_COMMAND_TEST_UTIL_H_
#define NORVEX_COMMANDS_COMMAND_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "commands/commands.h"
#include "settings/settings.h"
#include "support/testing/test_util.h"

namespace command_test {

/// Runs a command in a fresh directory of its own, with the default settings.
class CommandSettingsTest : public ::testing::Test {
 protected:
  // The defaults are set anew for each test, so a test names only the settings it is about.
  void SetUp() override {
    temp_ = std::make_unique<test_util::TempDir>("commands_test-");
    dir_ = temp_->str();
    in_dir_ = std::make_unique<test_util::InDirectory>(temp_->path());
    SetDefaults();
  }
  // in_dir_ was built from the path of temp_, so it is let go first, while the directory object
  // still exists.
  void TearDown() override {
    FreeSettings();
    in_dir_.reset();
    temp_.reset();
  }
  // Binary mode keeps line ends as given, and the temporary stream closes at the end of the
  // statement, so a command run next finds the whole file.
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, just as an empty file does.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned ModeOf(const std::string& path) { return test_util::ModeOf(path); }
  // Both names are relative, so they mean the files a test wrote in its own directory.
  std::string RunCheckLog() {
    test_util::CaptureStdout();
    CheckLog("log", "list");
    return test_util::CapturedStdout();
  }
  std::string RunDescript() {
    test_util::CaptureStdout();
    Descript("log");
    return test_util::CapturedStdout();
  }

  std::unique_ptr<test_util::TempDir> temp_;
  std::unique_ptr<test_util::InDirectory> in_dir_;
  std::string dir_;
};

inline const char kSaved[] = "2026-12-22 01:47:30 (1 KB/s) - 'd/a.zip' saved [6/6]\n";
inline const char kUrl[] = "--2026-12-22 01:47:30--  http://h/a.zip\n";

}  // namespace command_test

#endif  // NORVEX_COMMANDS_COMMAND_TEST_UTIL_H_

