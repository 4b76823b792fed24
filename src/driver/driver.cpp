#include "driver/driver.h"

#include <algorithm>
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

constexpr int kExitCommandFailed = 2;

constexpr char kNameAndVersion[] = "norvex v0.2";
constexpr char kCredit[] = "norvex - keeps Wget's URL lists, logs and file descriptions in order";

void WriteBanner() {
  WriteOut(ShortString(kCrLf) + kNameAndVersion + kCrLf);
  WriteOut(ShortString(kCredit) + "\r\n\n");
}

void WriteUsage() {
  WriteOut(ShortString("usage: norvex <params> <params> <params> ...") + kCrLf + "params: " + kCrLf);
  WriteOut(ShortString("/checklog <logname> <filelist> - remove downloaded files from filelist;") + kCrLf);
  WriteOut(ShortString("/validate <filelist> - validate filelist (non ascii to %XX);") + kCrLf);
  WriteOut(ShortString("/descript <logname> - move urls of dowloaded files to files.bbs;") + kCrLf);
  WriteOut(ShortString("/launch <filename> - launch wget to force downloading(tm);") + kCrLf);
}

// How many operands follow a command key; -1 for no key.
int OperandCount(const ShortString& argument) {
  ShortString key = UpStr(argument);
  if (key == "/CHECKLOG") return 2;
  if (key == "/VALIDATE" || key == "/DESCRIPT" || key == "/LAUNCH") return 1;
  return -1;
}

enum class Option { kNone, kHelp, kVersion };

// The first --help or --version standing where a key may stand; operands
// keep their meaning (/validate --help validates a list named --help).
Option FindOption(int count, char** argv) {
  for (long i = 1; i <= count; ++i) {
    std::string_view argument = argv[i] ? argv[i] : "";
    if (argument == "--help") return Option::kHelp;
    if (argument == "--version") return Option::kVersion;
    i += std::max(OperandCount(ShortString(argument)), 0);
  }
  return Option::kNone;
}

}  // namespace

int RunNorvex(int argc, char** argv) {
  InitDiagnostics();
  MarkMemoryBaseline();
  SetDefaults();
  int count = argc - 1;
  // Answered alone, with no banner, so that the first line is the answer.
  Option option = FindOption(count, argv);
  if (option != Option::kNone) {
    if (option == Option::kHelp) WriteUsage();
    else WriteOut(ShortString(kNameAndVersion) + kCrLf);
    FreeSettings();
    return 0;
  }
  WriteBanner();
  if (count <= 0) {
    WriteUsage();
    FreeSettings();
    return 0;
  }
  ReadConfiguration(argv[0] ? argv[0] : "");

  // An operand past the last argument is the empty text.
  auto arg = [&](long i) { return i <= count ? ShortString(argv[i]) : ShortString(); };
  for (long i = 1; i <= count; ++i) {
    ShortString key = UpStr(arg(i));
    if (key == "/CHECKLOG") {
      CheckLog(arg(i + 1), arg(i + 2));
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
      WriteOut("invalid command line key - [" + arg(i) + "], skipped;" + kCrLf);
      NoteCommandFailed();
    }
  }
  FreeSettings();
  ReportMemoryLeak();
  if (platform::StopSignal() != 0) return 128 + platform::StopSignal();
  return AnyCommandFailed() ? kExitCommandFailed : 0;
}
