// Following a Wget log while it grows, with the default settings' patterns.
#include "commands/log_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "commands/command_test_util.h"
#include "commands/log_settings.h"
#include "support/testing/test_util.h"

namespace {

using command_test::CommandSettingsTest;

const std::string kLog =
    "--2026-12-22 01:47:30--  http://h/a.txt\n"
    "HTTP request sent, awaiting response... 200 OK\n"
    "2026-12-22 01:47:30 (677 KB/s) - 'files/h/a.txt' saved [6/6]\n"
    "\n"
    "--2026-12-22 01:47:30--  http://h/big.bin\n"
    "HTTP request sent, awaiting response... 206 Partial Content\n"
    "     0K .......... .......... 50%  249M 0s\n"
    "    50K .......... .......... 100%  249M 0s\n"
    "2026-12-22 01:47:31 (427 MB/s) - 'files/h/big.bin' saved [300000/300000]\n"
    "\n"
    "--2026-12-22 01:47:31--  http://h/missing.zip\n"
    "HTTP request sent, awaiting response... 404 Not Found\n"
    "2026-12-22 01:47:31 ERROR 404: Not Found.\n"
    "\n"
    "--2026-12-22 01:47:31--  http://h/whole.zip\n"
    "HTTP request sent, awaiting response... 416 Requested Range Not Satisfiable\n"
    "\n"
    "    The file is already fully retrieved; nothing to do.\n"
    "\n";

// However the log is cut as Wget writes it, in the middle of lines too,
// each URL done is counted once and every byte saved once: a, big.bin and
// whole.zip done, 300006 bytes.
TEST_F(CommandSettingsTest, FollowingAGrowingLogCountsEachDoneOnce) {
  WgetLogReader reader(PatternsOfSettings());
  for (size_t step : {1, 7, 40, 200, 100000}) {
    SCOPED_TRACE(step);
    Write("log", "");
    LogFollower follower;
    std::vector<int64_t> done_seen;
    for (size_t written = 0; written < kLog.size();) {
      written = std::min(kLog.size(), written + step);
      Write("log", kLog.substr(0, written));
      follower.follow(reader, "log");
      done_seen.push_back(follower.done());
      // nothing is counted before the line that shows it is whole
      if (written < kLog.find("saved [6/6]\n") + 12) {
        EXPECT_EQ(follower.done(), 0) << written;
      }
    }
    EXPECT_EQ(follower.done(), 3);
    EXPECT_EQ(follower.failed(), 1);  // missing.zip
    EXPECT_EQ(follower.bytes(), 300006);
    EXPECT_TRUE(std::is_sorted(done_seen.begin(), done_seen.end()));
  }
}

const std::string kWget2Logs =
    std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../../tests/data/wget2-logs/";

// Wget2's threads end their downloads in any order, and it writes no sizes:
// followed in steps, each URL still counts once, its bytes those of the
// file on disk.
TEST_F(CommandSettingsTest, FollowingWget2sThreads) {
  const std::string log = test_util::ReadFile(kWget2Logs + "threads.log");
  ASSERT_FALSE(log.empty());
  test_util::WriteFile("files/127.0.0.1/pub/f1.bin", std::string(1000, 'x'));
  test_util::WriteFile("files/127.0.0.1/pub/moved.txt", "moved");
  WgetLogReader reader(PatternsOfSettings());
  for (size_t step : {1, 33, 100, 100000}) {
    SCOPED_TRACE(step);
    Write("log", "");
    LogFollower follower;
    for (size_t written = 0; written < log.size();) {
      written = std::min(log.size(), written + step);
      Write("log", log.substr(0, written));
      follower.follow(reader, "log");
    }
    EXPECT_EQ(follower.done(), 7);  // f1 to f6, and moved.txt
    EXPECT_EQ(follower.failed(), 1);
    EXPECT_EQ(follower.bytes(), 1005);
  }
}

// A download that ends with no outcome before the log's end is not read
// again; one that fails and is then fetched counts as done, not failed.
TEST_F(CommandSettingsTest, FollowingCountsTheLatestFate) {
  const std::string log =
      "--2026-12-22 01:47:30--  http://h/odd.zip\n"
      "Something no pattern knows.\n"
      "--2026-12-22 01:47:30--  http://h/a.txt\n"
      "2026-12-22 01:47:31 ERROR 503: Service Unavailable.\n"
      "--2026-12-22 01:47:31--  http://h/a.txt\n"
      "2026-12-22 01:47:31 (677 KB/s) - 'files/h/a.txt' saved [6/6]\n";
  WgetLogReader reader(PatternsOfSettings());
  Write("log", log.substr(0, log.find("2026-12-22 01:47:31 (")));
  LogFollower follower;
  follower.follow(reader, "log");
  EXPECT_EQ(follower.done(), 0);
  EXPECT_EQ(follower.failed(), 1);
  Write("log", log);
  follower.follow(reader, "log");
  EXPECT_EQ(follower.done(), 1);
  EXPECT_EQ(follower.failed(), 0);
  EXPECT_EQ(follower.bytes(), 6);
  // Lines added behind: odd.zip, long ended with no outcome, is not read again.
  const std::string more = "--2026-12-22 01:47:32--  http://h/odd.zip\n";
  Write("log", log + more);
  follower.follow(reader, "log");
  Write("log", log + more + "2026-12-22 01:47:32 (1 KB/s) - 'files/h/odd.zip' saved [9/9]\n");
  follower.follow(reader, "log");
  EXPECT_EQ(follower.done(), 2);
  EXPECT_EQ(follower.bytes(), 15);
}

// Followed from an offset: only what stands behind it counts.
TEST_F(CommandSettingsTest, FollowingStartsWhereTold) {
  WgetLogReader reader(PatternsOfSettings());
  Write("log", kLog);
  LogFollower follower;
  follower.startAt(static_cast<int64_t>(kLog.find("--2026-12-22 01:47:31--  http://h/missing.zip")));
  follower.follow(reader, "log");
  EXPECT_EQ(follower.done(), 1);  // whole.zip
  EXPECT_EQ(follower.bytes(), 0);
  follower.follow(reader, "no-such-log");  // a log not yet made: nothing
  EXPECT_EQ(follower.done(), 1);
}

}  // namespace
