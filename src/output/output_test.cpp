#include "output/output.h"
#include "output/progress.h"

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

TEST(ProgressTextTest, Figures) {
  struct Case {
    PassFigures f;
    int64_t done_at_start, elapsed_ms;
    const char* text;
  };
  const Case cases[] = {
      {{1, 0, 10, 0, 0}, 0, 0, "pass 1: 0 of 10 done, 0 failed, 0 B"},
      {{1, 0, 10, 0, 0}, 0, 500, "pass 1: 0 of 10 done, 0 failed, 0 B, 0 B/s"},
      // 2 of 8 left, 6 done in 60 s: 20 s more.
      {{2, 8, 10, 0, 3 << 20}, 2, 60000, "pass 2: 8 of 10 done, 0 failed, 3.0 MB, 51.2 KB/s, under 1 min left"},
      {{1, 340, 1000, 3, 6553600}, 0, 90000, "pass 1: 340 of 1000 done, 3 failed, 6.2 MB, 71.1 KB/s, 3 min left"},
      {{3, 1, 10000, 0, 1536}, 0, 3600000, "pass 3: 1 of 10000 done, 0 failed, 1.5 KB, 0 B/s, 9999 h 0 min left"},
      // Nothing left but the failed: no time left.
      {{1, 7, 10, 3, 100}, 0, 1000, "pass 1: 7 of 10 done, 3 failed, 100 B, 100 B/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.f, c.done_at_start, c.elapsed_ms), c.text);
}

// On a terminal the status line is rewritten in place, at most four times a
// second, and taken off before any other message.
TEST_F(OutputTest, StatusLineOnATerminal) {
  test_util::CaptureStdout();
  {
    ProgressLine line(true);
    line.begin(0, 1000);
    line.update({1, 1, 4, 0, 10}, 1000);
    line.update({1, 2, 4, 0, 20}, 1100);  // too soon
    line.update({1, 3, 4, 0, 30}, 1250);
    WriteOut("a message\r\n");
    line.update({1, 3, 4, 1, 30}, 1300);  // too soon again
    line.update({1, 4, 4, 0, 40}, 1500);
  }
  EXPECT_EQ(test_util::CapturedStdout(),
            "\rpass 1: 1 of 4 done, 0 failed, 10 B"
            "\rpass 1: 3 of 4 done, 0 failed, 30 B, 120 B/s, under 1 min left"
            "\r" + std::string(62, ' ') + "\r"
            "a message\r\n"
            "\rpass 1: 4 of 4 done, 0 failed, 40 B, 80 B/s"
            "\r" + std::string(43, ' ') + "\r");
}

// A shorter status line covers the longer one before it with spaces.
TEST_F(OutputTest, ShorterStatusCoversTheLonger) {
  test_util::CaptureStdout();
  ShowStatus("long status");
  ShowStatus("short");
  ClearStatus();
  ClearStatus();
  EXPECT_EQ(test_util::CapturedStdout(), "\rlong status\rshort      \r     \r");
}

// Without a terminal a line a minute, never a status line; in the launch's
// log too when WriteToLog sends the messages there.
TEST_F(OutputTest, ALineAMinuteWithoutATerminal) {
  test_util::SavedEnv saved({"NORVEX_PROGRESS_MS"});
  test_util::UnsetEnv("NORVEX_PROGRESS_MS");
  test_util::CaptureStdout();
  {
    ProgressLine line(false);
    line.begin(0, 0);
    line.update({1, 1, 2, 0, 0}, 59999);
    line.update({1, 1, 2, 0, 6000}, 60000);
    line.update({1, 2, 2, 0, 6000}, 100000);
  }
  EXPECT_EQ(test_util::CapturedStdout(), "pass 1: 1 of 2 done, 0 failed, 5.9 KB, 100 B/s, 1 min left\r\n");

  test_util::SetEnv("NORVEX_PROGRESS_MS", "100");
  OutLogName = "list.log";
  Settings.WriteToLog = true;
  test_util::CaptureStdout();
  {
    ProgressLine line(true);
    line.begin(0, 0);
    line.update({1, 0, 2, 0, 0}, 50);
    line.update({1, 1, 2, 0, 0}, 100);
  }
  EXPECT_EQ(test_util::CapturedStdout(), "\rpass 1: 0 of 2 done, 0 failed, 0 B, 0 B/s\r" + std::string(41, ' ') + "\r");
  EXPECT_EQ(test_util::ReadFile("list.log"), "pass 1: 1 of 2 done, 0 failed, 0 B, 0 B/s, under 1 min left\r\n");
}

}  // namespace
