#include "output/output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "settings/settings.h"
#include "support/testing/test_util.h"

namespace {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDefaults(); }
  void TearDown() override {
    OutLogName = "";
    FreeSettings();
  }
  test_util::TempDir temp_{"norvex-output-"};
  test_util::InDirectory in_dir_{temp_.path()};
};

// Texts of any length reach the console and the launch's log whole, short
// strings as ever.
TEST_F(OutputTest, TextsOfAnyLengthGoOutWhole) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "[" + std::to_string(i) + "]";
  ASSERT_GT(text.size(), 600u);
  test_util::CaptureStdout();
  WriteOut(text);
  WriteOut(ShortString("short") + kCrLf);
  EXPECT_EQ(test_util::CapturedStdout(), text + "short\r\n");

  OutLogName = "list.log";
  Settings.WriteToLog = true;
  test_util::CaptureStdout();
  WriteOut(text);
  AppendToLaunchLog(std::string(text.rbegin(), text.rend()));
  EXPECT_EQ(test_util::CapturedStdout(), "");
  std::ifstream in("list.log", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), text + std::string(text.rbegin(), text.rend()));
}

}  // namespace
