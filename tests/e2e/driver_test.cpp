// The program's start, usage text, argument walk and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

// Tests compare the output as a whole, so spelling, line ends and the order of lines all count
// here.
const char kUsage[] =
    "usage: norvex <params> <params> <params> ...\r\n"
    "params: \r\n"
    "/checklog <logname> <filelist> - remove downloaded files from filelist;\r\n"
    "/validate <filelist> - validate filelist (non ascii to %XX);\r\n"
    "/descript <logname> - move urls of dowloaded files to files.bbs;\r\n"
    "/launch <filename> - launch wget to force downloading(tm);\r\n";

const char kHelpStart[] =
    "usage: norvex <command> <operands> [<command> <operands>]...\r\n"
    "       norvex --help | --version\r\n"
    "norvex - keeps Wget's URL lists, logs and file descriptions in order\r\n"
    "\r\n"
    "commands, carried out left to right, keys in any letter case:\r\n"
    "  /checklog <logname> <filelist>  writes the lines of filelist whose files the\r\n"
    "                                  log does not report saved to filelist.rest\r\n"
    "  /validate <filelist>            writes filelist.valid, a copy with %XX for\r\n"
    "                                  every character a URL may not hold\r\n"
    "  /descript <logname>             files the URL of every file the log reports\r\n"
    "                                  saved in the descript.ion of its directory\r\n"
    "  /launch <filename>              runs wget over the list until nothing is\r\n"
    "                                  missing, then describes what it saved\r\n"
    "\r\n"
    "options:\r\n"
    "  --help     shows this help and exits\r\n"
    "  --version  shows the version, copyright and licence and exits\r\n"
    "\r\n"
    "the control file is the first of these that exists:\r\n";

// --help: the places are those that a run without a control file names, in
// the same order; the bug address is the build's.
std::string Help() {
  const std::string not_found = ConfigNotFound(NorvexBinary());
  const std::string open = "configuration file [", close = "] not found";
  std::string places;
  for (size_t at = not_found.find(open); at != std::string::npos; at = not_found.find(open, at)) {
    at += open.size();
    const size_t end = not_found.find(close, at);
    places += "  " + not_found.substr(at, end - at) + "\r\n";
  }
  return kHelpStart + places +
         "\r\n"
         "exit status: 0 done, 1 the control file cannot be loaded, 2 a command failed,\r\n"
         "128+N stopped by signal N.\r\n"
         "\r\n"
         "Report bugs to: " NORVEX_BUG_ADDRESS "\r\n";
}

// The binary's own directory has no norvex.ctl in the build tree.
std::string NoConfig(const TempDir&) { return ConfigNotFound(NorvexBinary()); }

TEST(Driver, NoArgumentsPrintsBannerAndUsage) {
  TempDir dir;
  // A control file that could not be loaded would end the run with code 1:
  // without arguments it is never read.
  WriteFile(dir / "norvex.ctl", "garbage line\n");
  // A run without arguments prints no line about the control file, so the expected text is the
  // banner followed directly by the usage.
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
  // A run that met an unknown key did not do what it was asked.
  EXPECT_EQ(r.exit_code, 2);
}

TEST(Driver, KeysInAnyCase) {
  TempDir dir;
  // The missing list makes each spelling answer with the command's own message and write no file,
  // so one directory serves all four runs. A spelling that was not recognised would give two
  // "invalid command line key" lines instead.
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
  // The list exists, so list.valid would be here if the second /validate had been taken as a key.
  EXPECT_FALSE(Exists(dir / "list.valid"));
}

TEST(Driver, OneOperandShortEndsTheWalk) {
  TempDir dir;
  // /checklog takes two operands. The absent second one is taken as empty and shows as [], the
  // command still runs, and its missing log makes the exit code 2.
  RunResult r = RunNorvex(dir.path(), {"/checklog", "a"});
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) +
                       "\r\nchecking log [a] in filelist []:\r\n"
                       "log [a] not found!\r\n");
  EXPECT_EQ(r.exit_code, 2);
}

TEST(Driver, CommandsRunLeftToRight) {
  TempDir dir;
  WriteFile(dir / "a", "x y\n");
  // Only the first list exists. The order of the two messages shows the order of the commands, and
  // the banner and the configuration lines appear once for the whole run.
  RunResult r = RunNorvex(dir.path(), {"/validate", "a", "/validate", "b"});
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) + "\r\nvalidating [a] -> [a.valid]... done!\r\n" +
                       "\r\nfilelist [b] not found!\r\n");
  EXPECT_EQ(ReadFile(dir / "a.valid"), "x%20y\n");
}

TEST(Driver, HelpAndVersionAnswerAloneWhereAKeyMayStand) {
  TempDir dir;
  WriteFile(dir / "list", "a b\n");
  WriteFile(dir / "--help", "c d\n");
  WriteFile(dir / "--version", "");  // an empty log
  const std::string version =
      "norvex v0.2\r\n"
      "Copyright (c) 2026-2027 the norvex developers\r\n"
      "License: MIT <https://opensource.org/licenses/MIT>\r\n"
      "This is free software: you are free to change and redistribute it.\r\n"
      "There is NO WARRANTY, to the extent permitted by law.\r\n";
  const std::string help = Help();
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> written;  // files the run makes
  } cases[] = {
      {{"--help"}, help, {}},
      {{"--version"}, version, {}},
      // Nothing else of the command line runs, wherever the option stands.
      {{"/validate", "list", "--help"}, help, {}},
      {{"--version", "/validate", "list"}, version, {}},
      {{"/validate", "list", "x", "--version"}, version, {}},
      // The first one counts.
      {{"--help", "--version"}, help, {}},
      {{"--version", "--help"}, version, {}},
      // Operands keep their meaning: a list named --help is validated.
      {{"/validate", "--help"},
       Banner() + NoConfig(dir) + "\r\nvalidating [--help] -> [--help.valid]... done!\r\n",
       {"--help.valid"}},
      {{"/checklog", "--version", "--help"},
       Banner() + NoConfig(dir) +
           "\r\nchecking log [--version] in filelist [--help]:\r\nreading log file [--version]... \r\n"
           "0 bytes in 0 files complete downloads;\r\nprocessing [--help] to [--help.rest]... done!\r\n",
       {"--help.rest"}},
      // Options are spelled exactly; anything else is a key as before.
      {{"--HELP", "-h", "--version=1", "/validate", "list"},
       Banner() + NoConfig(dir) + "invalid command line key - [--HELP], skipped;\r\n"
                                  "invalid command line key - [-h], skipped;\r\n"
                                  "invalid command line key - [--version=1], skipped;\r\n"
                                  "\r\nvalidating [list] -> [list.valid]... done!\r\n",
       {"list.valid"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const char* outputs[] = {"list.valid", "--help.valid", "--help.rest"};
    for (const char* name : outputs) std::filesystem::remove(dir / name);
    RunResult r = RunNorvex(dir.path(), c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.out.find("invalid command line key") == std::string::npos ? 0 : 2);
    EXPECT_EQ(r.err, "");
    for (const char* name : outputs) {
      bool expected = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
      EXPECT_EQ(Exists(dir / name), expected) << name;
    }
  }
}

TEST(Driver, ArgumentsAreShortStrings) {
  TempDir dir;
  std::string long_arg(300, 'k');
  RunResult r = RunNorvex(dir.path(), {long_arg});
  // The argument is cut at 255 bytes; the message that names it is whole.
  std::string msg = "invalid command line key - [" + long_arg.substr(0, 255) + "], skipped;\r\n";
  EXPECT_EQ(r.out, Banner() + NoConfig(dir) + msg);
}

}  // namespace
}  // namespace e2e
