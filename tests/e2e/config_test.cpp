// norvex.ctl seen from outside: where it is found, what it changes, and how
// its faults are reported.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <random>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char kDone[] = "reading configuration file [norvex.ctl]...done!\r\n";

// The line of a control file read beside the program, named as the program
// names it.
std::string DoneBeside(const std::string& program) {
  const std::string dir = program.substr(0, program.rfind('/') + 1);
  const std::string name = kWin32Build ? WinePath(dir) + "norvex.ctl" : dir + "norvex.ctl";
  return "reading configuration file [" + name + "]...done!\r\n";
}

std::string NotFound(const std::string& program) { return ConfigNotFound(program); }

std::string WrongLines(const std::vector<int>& lines) {
  std::string out = "reading configuration file [norvex.ctl]...\r\n";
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
  std::string program = bin / ("norvex" + ExeSuffix());
  fs::copy_file(NorvexBinary(), program);
  WriteFile(bin / "norvex.ctl", "ValidatedExt .beside\n");
  RunOptions o;
  o.cwd = dir_.path();
  o.program = program;
  RunResult r = e2e::Run({"/validate", "list"}, o);
  EXPECT_EQ(r.out, Banner() + DoneBeside(program) + Validated("list", ".beside"));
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

// The places after the program's own: the user's (XDG rules) and /etc. Runs
// whose /etc matters see a directory of the test's as /etc, in a mount
// namespace of their own.
class ConfigPlacesTest : public ConfigTest {
 protected:
  enum Place : unsigned { kHere = 1, kBeside = 2, kUser = 4, kEtc = 8 };

  void SetUp() override {
    if (kWin32Build)
      GTEST_SKIP() << "on Win32 these places are under APPDATA and ProgramData, which Wine sets alike for every run "
                      "(the platform's unit tests check them)";
    ConfigTest::SetUp();
    program_ = bin_ / "norvex";
    fs::copy_file(NorvexBinary(), program_);
  }

  // The control file of a place: it names the place in the extension.
  void Put(unsigned places, const std::string& user_file) {
    const std::pair<Place, std::string> files[] = {
        {kHere, dir_ / "norvex.ctl"}, {kBeside, bin_ / "norvex.ctl"}, {kUser, user_file}, {kEtc, etc_ / "norvex.ctl"}};
    const char* ext[] = {".here", ".beside", ".user", ".etc"};
    for (int i = 0; i < 4; ++i) {
      fs::remove(files[i].second);
      if (places & files[i].first) WriteFile(files[i].second, std::string("ValidatedExt ") + ext[i] + "\n");
    }
  }

  RunResult RunWith(RunOptions o, bool own_etc) {
    o.cwd = dir_.path();
    std::vector<std::string> args{"/validate", "list"};
    if (!own_etc) {
      o.program = program_;
      return e2e::Run(args, o);
    }
    o.program = unshare_;
    std::vector<std::string> wrapped{"--mount", "--propagation", "private", "sh", "-c",
                                     "mount --bind \"$0\" /etc && exec \"$@\"", etc_.path(), program_};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return e2e::Run(wrapped, o);
  }

  // Whether this machine lets a run have an /etc of its own.
  bool CanHaveOwnEtc() {
    for (const char* d : {"/usr/bin/unshare", "/bin/unshare", "/usr/sbin/unshare"})
      if (Exists(d)) unshare_ = d;
    if (unshare_.empty()) return false;
    RunResult r = RunWith({}, true);
    return r.exit_code == 0 && r.out.find("reading configuration file") != std::string::npos;
  }

  TempDir bin_, home_, xdg_, etc_;
  std::string program_, unshare_;
};

TEST_F(ConfigPlacesTest, FirstPlaceThatHoldsTheFileIsRead) {
  if (!CanHaveOwnEtc()) GTEST_SKIP() << "no mount namespace here (unshare --mount needs root): /etc cannot be faked";
  const std::string user_file = xdg_ / "norvex/norvex.ctl";
  const std::string beside = DoneBeside(program_);
  const struct {
    unsigned places;
    std::string start;  // the lines before the command's
    std::string ext;
  } cases[] = {
      {kHere | kBeside | kUser | kEtc, kDone, ".here"},
      {kHere | kEtc, kDone, ".here"},
      {kBeside | kUser | kEtc, beside, ".beside"},
      {kBeside | kEtc, beside, ".beside"},
      {kUser | kEtc, "reading configuration file [" + user_file + "]...done!\r\n", ".user"},
      {kEtc, "reading configuration file [/etc/norvex.ctl]...done!\r\n", ".etc"},
      {0, ConfigNotFound(program_, xdg_.path()), ".valid"},
  };
  RunOptions o;
  o.env = {{"XDG_CONFIG_HOME", xdg_.path()}, {"HOME", home_.path()}};
  for (const auto& c : cases) {
    SCOPED_TRACE("places " + std::to_string(c.places));
    Put(c.places, user_file);
    fs::remove(dir_ / ("list" + c.ext));
    RunResult r = RunWith(o, true);
    EXPECT_EQ(r.out, Banner() + c.start + Validated("list", c.ext));
    EXPECT_EQ(ReadFile(dir_ / ("list" + c.ext)), "ab%20cd\n");
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST_F(ConfigPlacesTest, UsersPlaceFollowsTheXdgRules) {
  // Besides the places below, the one a relative XDG_CONFIG_HOME would give.
  WriteFile(dir_ / "rel/norvex/norvex.ctl", "ValidatedExt .relative\n");
  const std::string in_xdg = xdg_ / "norvex/norvex.ctl";
  const std::string in_home = home_ / ".config/norvex/norvex.ctl";
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    std::vector<std::string> files;  // of in_xdg and in_home
    std::string start;
    std::string ext;
  } cases[] = {
      {"XDG_CONFIG_HOME first", {{"XDG_CONFIG_HOME", xdg_.path()}, {"HOME", home_.path()}}, {}, {in_xdg, in_home},
       "reading configuration file [" + in_xdg + "]...done!\r\n", ".xdg"},
      {"a trailing slash", {{"XDG_CONFIG_HOME", xdg_.path() + "/"}, {"HOME", home_.path()}}, {}, {in_xdg},
       "reading configuration file [" + in_xdg + "]...done!\r\n", ".xdg"},
      {"XDG_CONFIG_HOME set: HOME is not looked in", {{"XDG_CONFIG_HOME", xdg_.path()}, {"HOME", home_.path()}}, {},
       {in_home}, ConfigNotFound(program_, xdg_.path()), ".valid"},
      {"unset: HOME's .config", {{"HOME", home_.path()}}, {"XDG_CONFIG_HOME"}, {in_xdg, in_home},
       "reading configuration file [" + in_home + "]...done!\r\n", ".home"},
      {"empty: HOME's .config", {{"XDG_CONFIG_HOME", ""}, {"HOME", home_.path()}}, {}, {in_xdg, in_home},
       "reading configuration file [" + in_home + "]...done!\r\n", ".home"},
      {"relative: HOME's .config", {{"XDG_CONFIG_HOME", "rel"}, {"HOME", home_.path()}}, {}, {in_home},
       "reading configuration file [" + in_home + "]...done!\r\n", ".home"},
      {"unset, and nothing in HOME", {{"HOME", home_.path()}}, {"XDG_CONFIG_HOME"}, {},
       ConfigNotFound(program_, home_.path() + "/.config"), ".valid"},
      {"neither variable: no user's place", {}, {"XDG_CONFIG_HOME", "HOME"}, {}, ConfigNotFound(program_, ""),
       ".valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : {in_xdg, in_home}) fs::remove(f);
    for (const std::string& f : c.files) WriteFile(f, f == in_xdg ? "ValidatedExt .xdg\n" : "ValidatedExt .home\n");
    fs::remove(dir_ / ("list" + c.ext));
    RunOptions o;
    o.env = c.env;
    o.unset_env = c.unset;
    RunResult r = RunWith(o, false);
    EXPECT_EQ(r.out, Banner() + c.start + Validated("list", c.ext));
    EXPECT_TRUE(Exists(dir_ / ("list" + c.ext)));
  }
}

TEST_F(ConfigPlacesTest, AUsersFileIsReportedByItsName) {
  const std::string in_xdg = xdg_ / "norvex/norvex.ctl";
  RunOptions o;
  o.env = {{"XDG_CONFIG_HOME", xdg_.path()}};
  // A directory there is no control file.
  fs::create_directories(in_xdg);
  RunResult r = RunWith(o, false);
  EXPECT_EQ(r.out, Banner() + ConfigNotFound(program_, xdg_.path()) + Validated("list", ".valid"));

  fs::remove(in_xdg);
  WriteFile(in_xdg, "ValidatedExt .xdg\nfoo\n");
  r = RunWith(o, false);
  EXPECT_EQ(r.out, Banner() + "reading configuration file [" + in_xdg + "]...\r\nwrong line [#2] in [" + in_xdg +
                       "];\r\ncheck hands (3 seconds)...\r\ndone!\r\n" + Validated("list", ".xdg"));
}

// The example control file of README.md, between its marker lines, with the
// code block's indent taken off.
std::string ReadmeExample() {
  const std::string file = __FILE__;
  std::string readme = ReadFile(file.substr(0, file.rfind('/')) + "/../../README.md");
  const std::string begin = "<!-- example control file: begin -->\n", end = "<!-- example control file: end -->";
  size_t from = readme.find(begin), to = readme.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  std::string block = readme.substr(from + begin.size(), to - from - begin.size()), out;
  for (size_t at = 0; at < block.size();) {
    size_t eol = block.find('\n', at);
    std::string line = block.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    out += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
    at = eol == std::string::npos ? block.size() : eol + 1;
  }
  return out;
}

// dd/mm/yy of the local clock.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%d/%m/%y", &tm);
  return text;
}

TEST_F(ConfigTest, ReadmeExampleWorksAsWritten) {
  const std::string example = ReadmeExample();
  ASSERT_NE(example.find("@Define"), std::string::npos) << "no example control file between the markers of README.md";
  WriteFile(dir_ / "norvex.ctl", example);
  const std::string logs = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../data/wget-logs/";
  WriteFile(dir_ / "log", ReadFile(logs + "wget-1.21-C.log"));
  WriteFile(dir_ / "list.txt", ReadFile(logs + "list.txt"));
  const std::string pub = "files/127.0.0.1:8080/pub/";
  for (const std::string& f : {pub + "readme.txt", pub + "sub/big.bin", pub + "my file.txt",
                               pub + AsHostSees("\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip"),
                               std::string("files/127.0.0.1:8080/chunked/pub/UPPER.ZIP")}) {
    WriteFile(dir_ / f, "x");
  }

  const std::string before = Today();
  RunResult r = RunNorvex(dir_.path(), {"/checklog", "log", "list.txt", "/descript", "log"});
  const std::string after = Today();
  auto expected = [](const std::string& date) {
    return Banner() + kDone +
           "\r\nchecking log [log] in filelist [list.txt]:\r\n"
           "reading log file [log]... \r\n"
           // readme.txt 6, big.bin 300000, my file.txt 7, the Cyrillic name 4, UPPER.ZIP 2
           "300,019 bytes in 5 files on " + date + "\r\n"
           "processing [list.txt] to [list.txt.rest]... done!\r\n"
           "\r\nmake descriptions of exist files in [log]:\r\n"
           "descripting log file [log]... \r\n"
           "done!\r\n";
  };
  EXPECT_TRUE(r.out == expected(before) || r.out == expected(after)) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "list.txt.rest"),
            "http://127.0.0.1:8080/pub/missing.zip\nhttp://127.0.0.1:8080/flaky/pub/readme.txt\n"
            "http://127.0.0.1:1/refused.zip\n");
  // FilesBBSName files.bbs: the descriptions go there, and no descript.ion is made.
  EXPECT_EQ(ReadFile(dir_ / (pub + "sub/files.bbs")), "big.bin http://127.0.0.1:8080/pub/sub/big.bin\r\n");
  EXPECT_EQ(ReadFile(dir_ / "files/127.0.0.1:8080/chunked/pub/files.bbs"),
            "UPPER.ZIP http://127.0.0.1:8080/chunked/pub/UPPER.ZIP\r\n");
  EXPECT_TRUE(Exists(dir_ / (pub + "files.bbs")));
  EXPECT_FALSE(Exists(dir_ / (pub + "descript.ion")));
  EXPECT_EQ(r.exit_code, 0);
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
    ASSERT_EQ(r.out.rfind(Banner() + "reading configuration file [norvex.ctl]...\r\nwrong line [#1] in [norvex.ctl];\r\n", 0), 0u)
        << r.out.substr(0, 300);
    std::string tail = "check hands (3 seconds)...\r\ndone!\r\n" + Validated("list", ".valid");
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(ReadFile(dir_ / "list.valid"), "ab%20cd\n");
  }
}

}  // namespace
}  // namespace e2e
