// Every file a command writes, run through every step of writing that can
// fail: the old file keeps its bytes and mode, no new file is left beside
// it, and the command says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "command_test_util.h"
#include "support/fault_seam.h"
#include "support/files.h"

namespace {

using command_test::CommandSettingsTest;
using command_test::kSaved;
using command_test::kUrl;

struct Writer {
  const char* what;
  std::string output;                   // the file written
  std::string old_bytes;                // what it held before, when it was there
  std::function<void()> setup;          // the inputs
  std::function<int()> run;             // 0 when the writer reports success
  std::string ending;                   // how the command's output ends when the writing fails
  std::string written_over_old;         // the output's bytes after a success over the old file
  std::string written_new;              // the same where there was no old file
  bool keeps_old_mode = true;           // a copy takes its source's mode instead
};

class WritersTest : public CommandSettingsTest {
 protected:
  void TearDown() override {
    DisarmFileFaults();
    CommandSettingsTest::TearDown();
  }
  /// Runs a command and keeps what it printed.
  int Capture(const std::function<void()>& command) {
    test_util::CaptureStdout();
    command();
    printed_ = test_util::CapturedStdout();
    return 0;
  }
  /// Every file below the current directory with its bytes and mode.
  static std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
      std::string name = e.path().lexically_relative(".").generic_string();
      std::string what = "mode " + std::to_string(test_util::ModeOf(name));
      if (std::filesystem::is_regular_file(std::filesystem::symlink_status(name))) what += ": " + Read(name);
      files[name] = what;
    }
    return files;
  }
  static void EmptyTheDirectory() {
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
  }
  std::string printed_;
};

/// The mode of an old output as the build keeps it: 0640 (Win32 keeps only
/// that the owner may write).
const unsigned kOldMode = test_util::kWin32 ? 0666u : 0640u;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(WritersTest, EveryWriterThroughEveryFailure) {
  const Writer writers[] = {
      {"the rest file of /checklog", "list.rest", "old contents\n",
       [] {
         Write("log", kSaved);
         Write("list", "http://h/a.zip\nhttp://h/b.zip\n");
       },
       [this] { return Capture([] { CheckLog("log", "list"); }); },
       "processing [list] to [list.rest]... \r\ncannot write [list.rest]!\r\n", "http://h/b.zip\n", "http://h/b.zip\n"},
      {"the validated file of /validate", "list.valid", "old contents\n", [] { Write("list", "http://h/a b\n"); },
       [this] { return Capture([] { Validate("list"); }); },
       "validating [list] -> [list.valid]... \r\ncannot write [list.valid]!\r\n", "http://h/a%20b\n",
       "http://h/a%20b\n"},
      {"a description file of /descript", "d/descript.ion", "old.zip from before\r\n",
       [] {
         std::filesystem::create_directories("d");
         Write("d/a.zip", "zip");
         Write("log", std::string(kUrl) + kSaved);
       },
       [this] { return Capture([] { Descript("log"); }); },
       "cannot write [d/descript.ion]!\r\n" "cannot save [d/descript.ion] ass desciption file!\r\ndone!\r\n",
       "a.zip http://h/a.zip\r\nold.zip from before\r\n", "a.zip http://h/a.zip\r\n"},
      {"the working copy of /launch", "list.temp", "old contents\n", [] { Write("list", "http://h/a.zip\n"); },
       [] { return FileCopy("list", "list.temp", false); }, "", "http://h/a.zip\n", "http://h/a.zip\n", false},
  };
  struct Fault {
    const char* what;
    FileStep step;
    int nth;  // 0: none
  } faults[] = {
      {"no fault", FileStep::kWrite, 0},      {"a failed write", FileStep::kWrite, 1},
      {"a failed sync", FileStep::kSync, 1},  {"a failed close", FileStep::kClose, 1},
      {"a failed rename", FileStep::kRename, 1},
  };
  for (const Writer& w : writers) {
    for (bool old_exists : {true, false}) {
      for (const Fault& f : faults) {
        SCOPED_TRACE(std::string(w.what) + ", " + f.what + (old_exists ? ", over an old file" : ", no old file"));
        EmptyTheDirectory();
        w.setup();
        if (old_exists) {
          Write(w.output, w.old_bytes);
          test_util::SetMode(w.output, 0640);
        }
        const auto before = Snapshot();
        printed_.clear();
        if (f.nth) ArmFileFault(f.step, f.nth, ENOSPC);
        int result = w.run();
        DisarmFileFaults();
        if (f.nth == 0) {
          // The fixture does write when nothing fails.
          EXPECT_EQ(result, 0);
          EXPECT_TRUE(w.ending.empty() || !EndsWith(printed_, w.ending)) << printed_;
          EXPECT_EQ(Read(w.output), old_exists ? w.written_over_old : w.written_new);
          if (old_exists) {
            EXPECT_EQ(ModeOf(w.output), w.keeps_old_mode ? kOldMode : ModeOf("list"));
          }
          continue;
        }
        EXPECT_EQ(Snapshot(), before);
        if (w.ending.empty()) {
          EXPECT_EQ(result, ENOSPC);
        } else {
          EXPECT_TRUE(EndsWith(printed_, w.ending)) << printed_;
        }
      }
    }
  }
}

}  // namespace
