/*
 * Turns the command line into a run of commands and an exit code. Options are looked for first and
 * answered without a banner or a control file; otherwise the banner is written, the control file
 * is read and the arguments are walked from left to right, each key taking its operands with it.
 * Commands return nothing to the walk: a failure is noted elsewhere and asked for at the end, so
 * one failed command does not stop the next. The settings must have their defaults before the
 * control file is applied, and are freed on each path that returns from here.
 */
#include "driver/driver.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "diag/diagnostics.h"
#include "driver/configuration.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/platform.h"
#include "support/strings.h"

namespace {

// Kept apart from 1, the code with which ReadConfiguration ends the program, so a script can tell
// the two cases apart.
constexpr int kExitCommandFailed = 2;

constexpr char kNameAndVersion[] = "norvex v0.2";
constexpr char kCredit[] = "norvex - keeps Wget's URL lists, logs and file descriptions in order";

void WriteBanner() {
  Say(kCrLf, kNameAndVersion, kCrLf);
  Say(kCredit, "\r\n\n");
}

// The address for bug reports, set by whoever builds the program.
#ifndef NORVEX_BUG_ADDRESS
#define NORVEX_BUG_ADDRESS "the norvex developers"
#endif

// --help: the usual layout, one line a call.
constexpr const char* kHelpCommands[] = {
    "usage: norvex <command> <operands> [<command> <operands>]...",
    "       norvex --help | --version",
    kCredit,
    "",
    "commands, carried out left to right, keys in any letter case:",
    "  /checklog <logname> <filelist>  writes the lines of filelist whose files the",
    "                                  log does not report saved to filelist.rest",
    "  /validate <filelist>            writes filelist.valid, a copy with %XX for",
    "                                  every character a URL may not hold",
    "  /descript <logname>             files the URL of every file the log reports",
    "                                  saved in the descript.ion of its directory",
    "  /launch <filename>              runs wget over the list until nothing is",
    "                                  missing, then describes what it saved",
    "",
    "options:",
    "  --help     shows this help and exits",
    "  --version  shows the version, copyright and licence and exits",
    "",
    "the control file is the first of these that exists:",
};
constexpr const char* kHelpEnd[] = {
    "",
    "exit status: 0 done, 1 the control file cannot be loaded, 2 a command failed,",
    "128+N stopped by signal N.",
    "",
    "Report bugs to: " NORVEX_BUG_ADDRESS,
};

// The first line is the name and version alone, so a script can read it without skipping anything.
constexpr const char* kVersionLines[] = {
    kNameAndVersion,
    "Copyright (c) 2026-2027 the norvex developers",
    "License: MIT <https://opensource.org/licenses/MIT>",
    "This is free software: you are free to change and redistribute it.",
    "There is NO WARRANTY, to the extent permitted by law.",
};

void WriteLines(const char* const* lines, size_t count) {
  for (size_t i = 0; i < count; ++i) Say(lines[i], kCrLf);
}

void WriteHelp(const std::string& argv0) {
  WriteLines(kHelpCommands, std::size(kHelpCommands));
  // The names come from the same function that the reader searches with, so the help shows the
  // places for this user's environment. They follow the heading that ends kHelpCommands.
  for (const ShortString& place : ControlFilePlaces(argv0)) Say("  ", place, kCrLf);
  WriteLines(kHelpEnd, std::size(kHelpEnd));
}

void WriteUsage() {
  Say("usage: norvex <params> <params> <params> ...", kCrLf, "params: ", kCrLf);
  Say("/checklog <logname> <filelist> - remove downloaded files from filelist;", kCrLf);
  Say("/validate <filelist> - validate filelist (non ascii to %XX);", kCrLf);
  Say("/descript <logname> - move urls of dowloaded files to files.bbs;", kCrLf);
  Say("/launch <filename> - launch wget to force downloading(tm);", kCrLf);
}

// How many operands follow a command key; -1 for no key.
int OperandCount(const ShortString& argument) {
  // The key is upper-cased for the comparison, so any letter case works. The counts must agree
  // with how far RunNorvex moves for the same key, or the two walks would take different arguments
  // for keys.
  ShortString key = UpStr(argument);
  if (key == "/CHECKLOG") return 2;
  if (key == "/VALIDATE" || key == "/DESCRIPT" || key == "/LAUNCH") return 1;
  return -1;
}

enum class Option { kNone, kHelp, kVersion };

// The first --help or --version standing where a key may stand; operands
// keep their meaning (/validate --help validates a list named --help).
Option FindOption(int count, char** argv) {
  // Takes the same steps as the walk in RunNorvex. For /validate --help --version the key at 1
  // claims the argument at 2, so the walk goes on at 3 and finds --version.
  for (long i = 1; i <= count; ++i) {
    std::string_view argument = argv[i] ? argv[i] : "";
    // Options are compared exactly, unlike keys: --HELP is not one and is later reported as an
    // invalid key.
    if (argument == "--help") return Option::kHelp;
    if (argument == "--version") return Option::kVersion;
    // The -1 of an unknown word counts as 0 here, so just that word is passed over.
    i += std::max(OperandCount(ShortString(argument)), 0);
  }
  return Option::kNone;
}

}  // namespace

int RunNorvex(int argc, char** argv) {
  InitDiagnostics();
  // Taken before the settings are filled; FreeSettings in turn comes before ReportMemoryLeak at
  // the end.
  MarkMemoryBaseline();
  SetDefaults();
  // With an argc of 0 this is -1: the loops do not run and the usage is shown.
  int count = argc - 1;
  // Answered alone, with no banner, so that the first line is the answer.
  Option option = FindOption(count, argv);
  if (option != Option::kNone) {
    if (option == Option::kHelp) WriteHelp(argv[0] ? argv[0] : "");
    else WriteLines(kVersionLines, std::size(kVersionLines));
    FreeSettings();
    return 0;
  }
  WriteBanner();
  if (count <= 0) {
    WriteUsage();
    FreeSettings();
    return 0;
  }
  // Read only once there is something to carry out, as this may end the program; help, version and
  // usage work even with a control file that cannot be loaded.
  ReadConfiguration(argv[0] ? argv[0] : "");

  // An operand past the last argument is the empty text.
  auto arg = [&](long i) { return i <= count ? ShortString(argv[i]) : ShortString(); };
  for (long i = 1; i <= count; ++i) {
    ShortString key = UpStr(arg(i));
    if (key == "/CHECKLOG") {
      CheckLog(arg(i + 1), arg(i + 2));
      // Together with the loop's own step this lands on the next key. The operands are skipped
      // even when missing: /checklog a calls CheckLog with an empty second name and then ends the
      // walk.
      i += 2;
    } else if (key == "/VALIDATE") {
      Validate(arg(i + 1));
      i += 1;
    } else if (key == "/DESCRIPT") {
      Descript(arg(i + 1));
      i += 1;
    } else if (key == "/LAUNCH") {
      Launch(arg(i + 1));
      i += 1;
      // Stopped by a signal: the user wants the run to end.
      if (platform::StopSignal() != 0) break;
    } else {
      // A cron job must be able to tell that this ran nothing.
      Say("invalid command line key - [", arg(i), "], skipped;", kCrLf);
      NoteCommandFailed();
    }
  }
  FreeSettings();
  ReportMemoryLeak();
  // A signal outranks failed commands: after an interrupt, signal 2, the result is 130 even if a
  // command had failed before.
  if (platform::StopSignal() != 0) return 128 + platform::StopSignal();
  return AnyCommandFailed() ? kExitCommandFailed : 0;
}
