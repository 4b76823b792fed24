// norvex.ctl seen from outside: where it is found, what it changes, and how
// its faults are reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char kDone[] = "reading configuration file...done!\r\n";

std::string NotFound(const std::string& program) { return ConfigNotFound(program); }

std::string WrongLines(const std::vector<int>& lines) {
  std::string out = "reading configuration file...\r\n";
  for (int line : lines) out += "wrong line [#" + std::to_string(line) + "] in [norvex.ctl];\r\n";
  return out + "check hands (3 seconds)...\r\ndone!\r\n";
}

std::string Validated(const std::string& list, const std::string& ext) {
  return "\r\nvalidating [" + list + "] -> [" + list + ext + "]... done!\r\n";
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "list", "ab cd\n"); }
  RunResult Validate() { return RunNorvex(dir_.path(), {"/validate", "list"}); }
  TempDir dir_;
};

TEST_F(ConfigTest, SettingsReachTheCommands) {
  WriteFile(dir_ / "norvex.ctl",
            "; symbols and extension of /validate\r\n"
            "@Define @Ext .checked\r\n"
            "validsymbols \"abc \"   ; the blank is kept inside the quotes\r\n"
            "ValidatedExt @Ext\r\n");
  RunResult r = Validate();
  EXPECT_EQ(r.out, Banner() + kDone + Validated("list", ".checked"));
  EXPECT_EQ(ReadFile(dir_ / "list.checked"), "ab c%64\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ConfigTest, MacrosAreEvaluatedWhileReading) {
  WriteFile(dir_ / "norvex.ctl", "ValidatedExt .@LoStr{OUT}@Pad{LEFT|0|3|7}\n");
  RunResult r = Validate();
  EXPECT_EQ(r.out, Banner() + kDone + Validated("list", ".out007"));
  EXPECT_TRUE(Exists(dir_ / "list.out007"));
}

TEST_F(ConfigTest, ReportIsExpandedWhenReadAndAgainWhenUsed) {
  // @@ defers a call to the report; a single @ calls it while reading, when
  // @filescount is still unknown text ("unt" is its last three bytes).
  WriteFile(dir_ / "norvex.ctl",
            "Report [@@Pad{LEFT|0|3|@filescount}] [@filessize] @@UpStr{done} @Pad{LEFT|0|3|@filescount}\n");
  WriteFile(dir_ / "log", "");
  RunResult r = RunNorvex(dir_.path(), {"/checklog", "log", "list"});
  EXPECT_EQ(r.out, Banner() + kDone +
                       "\r\nchecking log [log] in filelist [list]:\r\n"
                       "reading log file [log]... \r\n"
                       "[000] [0] DONE unt\r\n"
                       "processing [list] to [list.rest]... done!\r\n");
  EXPECT_EQ(ReadFile(dir_ / "list.rest"), "ab cd\n");
}

TEST_F(ConfigTest, WrongLinesAreReportedAndTheRestApplies) {
  WriteFile(dir_ / "norvex.ctl", "ValidatedExt .v1\nValidatedExts .v2\n\n; note\nfoo\nValidatedExt .v3\n");
  RunResult r = Validate();
  EXPECT_EQ(r.out, Banner() + WrongLines({2, 5}) + Validated("list", ".v1"));
  EXPECT_TRUE(Exists(dir_ / "list.v1"));
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ConfigTest, NoFileOrADirectoryMeansTheDefaults) {
  RunResult r = Validate();
  EXPECT_EQ(r.out, Banner() + NotFound(NorvexBinary()) + Validated("list", ".valid"));
  EXPECT_EQ(ReadFile(dir_ / "list.valid"), "ab%20cd\n");

  fs::create_directory(dir_ / "norvex.ctl");
  r = Validate();
  EXPECT_EQ(r.out, Banner() + NotFound(NorvexBinary()) + Validated("list", ".valid"));
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ConfigTest, FoundBesideTheProgramWhenNotHere) {
  TempDir bin;
  std::string program = bin / "norvex";
  fs::copy_file(NorvexBinary(), program);
  WriteFile(bin / "norvex.ctl", "ValidatedExt .beside\n");
  RunOptions o;
  o.cwd = dir_.path();
  o.program = program;
  RunResult r = e2e::Run({"/validate", "list"}, o);
  EXPECT_EQ(r.out, Banner() + kDone + Validated("list", ".beside"));
  EXPECT_TRUE(Exists(dir_ / "list.beside"));

  // The current directory comes first.
  WriteFile(dir_ / "norvex.ctl", "ValidatedExt .here\n");
  r = e2e::Run({"/validate", "list"}, o);
  EXPECT_EQ(r.out, Banner() + kDone + Validated("list", ".here"));

  // Neither: the name shown is the one beside the program.
  fs::remove(dir_ / "norvex.ctl");
  fs::remove(bin / "norvex.ctl");
  r = e2e::Run({"/validate", "list"}, o);
  EXPECT_EQ(r.out, Banner() + NotFound(program) + Validated("list", ".valid"));
}

TEST_F(ConfigTest, HostileContentGivesWrongLinesAndTheDefaults) {
  std::mt19937 random(11);
  std::string garbage = "\x01";  // never a blank or comment first line
  for (int i = 0; i < (1 << 20); ++i) garbage += static_cast<char>(random() & 0xff);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"binary garbage", garbage},
      {"a ten-megabyte line", std::string(10 << 20, 'x') + "\n"},
      {"NUL bytes", std::string(4096, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "list.valid");
    WriteFile(dir_ / "norvex.ctl", c.bytes);
    RunResult r = Validate();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.rfind(Banner() + "reading configuration file...\r\nwrong line [#1] in [norvex.ctl];\r\n", 0), 0u)
        << r.out.substr(0, 300);
    std::string tail = "check hands (3 seconds)...\r\ndone!\r\n" + Validated("list", ".valid");
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(ReadFile(dir_ / "list.valid"), "ab%20cd\n");
  }
}

}  // namespace
}  // namespace e2e
