#include "support/command_line_posix.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/platform.h"

namespace {

namespace fs = std::filesystem;

using platform::ResolveProgram;

class CommandLineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("norvex-cmdline-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    old_path_ = platform::GetEnv("PATH");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  /// Writes a file relative to the test directory; mode as given.
  void Write(const std::string& name, const std::string& bytes, mode_t mode) {
    fs::create_directories(fs::path(name).parent_path().empty() ? fs::path(".") : fs::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << bytes;
    ::chmod(name.c_str(), mode);
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path old_cwd_;
  fs::path dir_;
  std::string old_path_;
};

TEST_F(CommandLineFiles, ResolveProgramTable) {
  Write("d1/prog", "", 0755);
  Write("d2/prog", "", 0755);
  Write("d1/tool", "", 0755);
  Write("d3/tool", "", 0644);  // present but not executable
  fs::create_directories("d1/sub");
  fs::create_directories("sub");
  Write("here", "", 0644);  // in the current directory, not executable
  Write("prog", "", 0755);  // in the current directory, executable
  struct Case {
    std::string program, path, expected;
  } cases[] = {
      {"prog", "d1:d2", "d1/prog"},
      {"prog", "d2:d1", "d2/prog"},
      {"prog", "missing:d2", "d2/prog"},
      {"prog", "::d2:", "d2/prog"},  // empty entries are skipped
      {"prog", "d1/", "d1/prog"},
      {"tool", "d3:d1", "d1/tool"},
      {"tool", "d3", ""},
      {"sub", "d1", ""},  // directories are no programs
      {"nothing", "d1:d2:d3", ""},
      {"prog", "", ""},
      {"prog", ":", ""},
      {"", "d1", ""},
      // a bare name is never taken from the current directory
      {"here", "d1", ""},
      {"prog", "d2", "d2/prog"},
      {"prog", "d3", ""},
      // unless PATH names it
      {"prog", ".:d2", "./prog"},
      // a name with a directory part is taken as given
      {"d2/prog", "d1", "d2/prog"},
      {"./here", "", "./here"},
      {"./prog", "d1", "./prog"},
      // a name with a directory part is never searched for
      {"d1/nothing", "d1:d2", ""},
      {"x/prog", "d1", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveProgram(c.program, c.path), c.expected) << c.program << " in [" << c.path << "]";
  }
  std::string absolute = (dir_ / "d2/prog").string();
  EXPECT_EQ(ResolveProgram(absolute, ""), absolute);
  EXPECT_EQ(ResolveProgram("prog", (dir_ / "d1").string()), (dir_ / "d1/prog").string());
}

}  // namespace
