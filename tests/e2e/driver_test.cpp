// The program's start, usage text, argument walk and exit codes.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

const char kUsage[] =
    "usage: norvex <params> <params> <params> ...\r\n"
    "params: \r\n"
    "/checklog <logname> <filelist> - remove downloaded files from filelist;\r\n"
    "/validate <filelist> - validate filelist (non ascii to %XX);\r\n"
    "/descript <logname> - move urls of dowloaded files to files.bbs;\r\n"
    "/launch <filename> - launch wget to force downloading(tm);\r\n";

// The binary's own directory has no norvex.ctl in the build tree.
std::string NoConfig(const TempDir&) { return ConfigNotFound(NorvexBinary()); }

TEST(Driver, NoArgumentsPrintsBannerAndUsage) {
  TempDir dir;
  // A control file that could not be loaded would end the run with code 1:
  // without arguments it is never read.
  WriteFile(dir / "norvex.ctl", "garbage line\n");
  RunResult r = RunNorvex(dir.path(), {});
  EXPECT_EQ(r.out, Banner() + kUsage);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(Driver, UnknownKeysAreReportedAndSkipped) {
  TempDir dir;
  RunResult r = RunNorvex(dir.path(), {"/checklog:", "/check", "x y", ""});
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) +
                       "invalid command line key - [/checklog:], skipped;\r\n"
                       "invalid command line key - [/check], skipped;\r\n"
                       "invalid command line key - [x y], skipped;\r\n"
                       "invalid command line key - [], skipped;\r\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Driver, KeysInAnyCase) {
  TempDir dir;
  for (const char* key : {"/validate", "/VALIDATE", "/Validate", "/vAlIdAtE"}) {
    RunResult r = RunNorvex(dir.path(), {key, "nolist"});
    EXPECT_EQ(r.out, Banner() + NoConfig(dir) + "\r\nfilelist [nolist] not found!\r\n") << key;
  }
}

TEST(Driver, OperandsAreTakenByPosition) {
  TempDir dir;
  WriteFile(dir / "list", "a b\n");
  // A trailing /validate has an empty operand.
  RunResult r = RunNorvex(dir.path(), {"/validate"});
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) + "\r\nfilelist [] not found!\r\n");
  // "/validate" here is the operand of the first /validate, not a key.
  r = RunNorvex(dir.path(), {"/validate", "/validate", "list"});
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) + "\r\nfilelist [/validate] not found!\r\n"
                                              "invalid command line key - [list], skipped;\r\n");
  EXPECT_FALSE(Exists(dir / "list.valid"));
}

TEST(Driver, OneOperandShortEndsTheWalk) {
  TempDir dir;
  RunResult r = RunNorvex(dir.path(), {"/checklog", "a"});
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) +
                       "\r\nchecking log [a] in filelist []:\r\n"
                       "log [a] not found!\r\n");
  EXPECT_EQ(r.exit_code, 2);
}

TEST(Driver, CommandsRunLeftToRight) {
  TempDir dir;
  WriteFile(dir / "a", "x y\n");
  RunResult r = RunNorvex(dir.path(), {"/validate", "a", "/validate", "b"});
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) + "\r\nvalidating [a] -> [a.valid]... done!\r\n" +
                       "\r\nfilelist [b] not found!\r\n");
  EXPECT_EQ(ReadFile(dir / "a.valid"), "x%20y\n");
}

TEST(Driver, ArgumentsAreShortStrings) {
  TempDir dir;
  std::string long_arg(300, 'k');
  RunResult r = RunNorvex(dir.path(), {long_arg});
  std::string msg = "invalid command line key - [" + long_arg.substr(0, 255) + "], skipped;\r\n";
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) + msg.substr(0, 255));
}

}  // namespace
}  // namespace e2e
