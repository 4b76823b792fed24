// Descript with settings other than the defaults.
#include "commands/command_test_util.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "settings/settings.h"
#include "support/fault_seam.h"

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

/// A log of Wget saving each file after its URL line.
std::string LogOf(const std::vector<std::string>& paths) {
  std::string log;
  for (const std::string& p : paths)
    log += "--2026-12-22 01:47:30--  http://h/" + p + "\n2026-12-22 01:47:30 (1 KB/s) - '" + p + "' saved [1/1]\n";
  return log;
}

// Files saved in the current directory, as a list fetched without a
// download folder leaves them: every one described, one save.
TEST_F(CommandSettingsTest, DescriptFilesOfTheCurrentDirectory) {
  for (int files : {17, 100, 1000}) {
    SCOPED_TRACE(files);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
      paths.push_back("f" + std::to_string(i) + ".zip");
      Write(paths.back(), "x");
    }
    std::filesystem::remove("descript.ion");
    Write("log", LogOf(paths));
    const int64_t renames = FileStepCount(FileStep::kRename);
    EXPECT_EQ(RunDescript(), "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\ndone!\r\n");
    EXPECT_EQ(FileStepCount(FileStep::kRename) - renames, 1);
    const std::string described = Read("descript.ion");
    EXPECT_EQ(static_cast<int>(std::count(described.begin(), described.end(), '\n')), files);
    EXPECT_NE(described.find("f16.zip http://h/f16.zip\r\n"), std::string::npos);
  }
}

// A log that goes round 17, 40 and 100 directories, a file in each at a
// time: each description file is saved once.
TEST_F(CommandSettingsTest, DescriptRoundManyDirectories) {
  for (int dirs : {17, 40, 100}) {
    SCOPED_TRACE(dirs);
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
      for (int d = 0; d < dirs; ++d) {
        const std::string dir = "r" + std::to_string(dirs) + "/d" + std::to_string(d);
        std::filesystem::create_directories(dir);
        paths.push_back(dir + "/f" + std::to_string(i) + ".zip");
        Write(paths.back(), "x");
      }
    }
    Write("log", LogOf(paths));
    const int64_t renames = FileStepCount(FileStep::kRename);
    RunDescript();
    EXPECT_EQ(FileStepCount(FileStep::kRename) - renames, dirs);
    for (int d = 0; d < dirs; ++d) {
      const std::string dir = "r" + std::to_string(dirs) + "/d" + std::to_string(d);
      EXPECT_EQ(Read(dir + "/descript.ion"), "f0.zip http://h/" + dir + "/f0.zip\r\nf1.zip http://h/" + dir +
                                                 "/f1.zip\r\nf2.zip http://h/" + dir + "/f2.zip\r\nf3.zip http://h/" +
                                                 dir + "/f3.zip\r\nf4.zip http://h/" + dir + "/f4.zip\r\n");
    }
  }
}

// A log read from a byte offset, as /launch reads what each pass added: the
// files saved from there are described, with the messages about them; a
// saved line whose URL line lies before the offset has no description.
TEST_F(CommandSettingsTest, DescriptFromAnOffset) {
  std::filesystem::create_directory("d");
  Write("d/a.zip", "x");
  Write("d/b.zip", "x");
  const std::string url_b = "--2026-12-22 01:47:30--  http://h/b.zip\n";
  const std::string first = std::string(kUrl) + kSaved;
  const std::string second = url_b + "2026-12-22 01:47:30 (1 KB/s) - 'd/b.zip' saved [6/6]\n" +
                             "2026-12-22 01:47:30 (1 KB/s) - 'd/gone.zip' saved [6/6]\n";
  Write("log", first + second);
  const std::string head = "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\n";
  const std::string gone = "downloaded file [d/gone.zip] not found;\r\n";
  const int64_t size = static_cast<int64_t>(first.size() + second.size());
  struct Case {
    int64_t from;
    std::string messages;
    std::string described;  // empty: no description file
  } cases[] = {
      {0, gone, "a.zip http://h/a.zip\r\nb.zip http://h/b.zip\r\n"},
      {static_cast<int64_t>(first.size()), gone, "b.zip http://h/b.zip\r\n"},
      {static_cast<int64_t>(first.size() + url_b.size()), "", ""},
      {size, "", ""},
      {size + 100, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    std::filesystem::remove("d/descript.ion");
    test_util::CaptureStdout();
    DescriptFrom("log", c.from);
    EXPECT_EQ(test_util::CapturedStdout(), head + c.messages + "done!\r\n");
    EXPECT_EQ(std::filesystem::exists("d/descript.ion"), !c.described.empty());
    if (!c.described.empty()) {
      EXPECT_EQ(Read("d/descript.ion"), c.described);
    }
  }

  // Pass after pass: each part once, the file's entries kept.
  std::filesystem::remove("d/descript.ion");
  Write("log", first);
  test_util::CaptureStdout();
  DescriptFrom("log", 0);
  Write("log", first + second);
  DescriptFrom("log", static_cast<int64_t>(first.size()));
  test_util::CapturedStdout();
  EXPECT_EQ(Read("d/descript.ion"), "a.zip http://h/a.zip\r\nb.zip http://h/b.zip\r\n");
}

}  // namespace

namespace {

const std::string kWget2Logs =
    std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../../tests/data/wget2-logs/";

// The real Wget2 logs: every file saved is described once, with the URL the
// list gave (a redirect's origin); a file found there already or as new
// (-nc, --continue, -N) is not described again.
TEST_F(CommandSettingsTest, Wget2LogsDescribeEachFileOnce) {
  const std::string h = "http://127.0.0.1:36315/pub/";
  const std::string s = "http://127.0.0.1:39763/pub/";
  const std::string two = "a.txt " + h + "a.txt\r\nb.bin " + h + "b.bin\r\n";
  struct Case {
    const char* log;
    std::vector<std::string> files;
    std::string described;
  } cases[] = {
      {"fetch.log", {"a.txt", "moved.txt"}, "a.txt " + h + "a.txt\r\nmoved.txt " + h + "moved.txt\r\n"},
      {"nc.log", {"a.txt", "b.bin"}, two},
      {"nc-plain.log", {"a.txt", "b.bin"}, two},
      {"N.log", {"a.txt", "b.bin"}, two},
      {"slow.log", {"f1.bin", "f2.bin", "f3.bin", "moved.txt", "slow1.bin", "slow2.bin", "slow3.bin"},
       "f1.bin " + s + "f1.bin\r\nf2.bin " + s + "f2.bin\r\nf3.bin " + s + "f3.bin\r\nmoved.txt " + s +
           "moved.txt\r\nslow1.bin " + s + "slow1.bin\r\nslow2.bin " + s + "slow2.bin\r\nslow3.bin " + s +
           "slow3.bin\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    std::filesystem::remove_all("files");
    std::filesystem::create_directories("files/127.0.0.1/pub");
    for (const std::string& name : c.files) Write("files/127.0.0.1/pub/" + name, "x");
    const std::string log = Read(kWget2Logs + c.log);
    ASSERT_FALSE(log.empty());
    Write("log", log);
    const std::string out = RunDescript();
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;
    EXPECT_EQ(Read("files/127.0.0.1/pub/descript.ion"), c.described);
  }
}

}  // namespace
