// /launch <filelist>: Wget over a working copy of the list, pass after pass,
// each time with the lines still missing, until none is left or the break
// file turns up; then the descriptions of everything fetched.
#include <iterator>

#include "commands/commands.h"
#include "macro/macro.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/strings.h"

namespace {

/// The files of one launch, all named after the list.
struct LaunchFiles {
  ShortString list;
  ShortString work;   ///< Wget's input, replaced after every pass
  ShortString log;    ///< Wget's log of all passes (and our messages)
  ShortString rest;   ///< what /checklog leaves of the working copy
  ShortString stop;   ///< made by the user to end the loop
};

LaunchFiles NameFiles(const ShortString& list) {
  LaunchFiles f;
  f.list = list;
  f.work = list + Settings.TempExt;
  f.log = list + Settings.LogExt;
  f.rest = f.work + Settings.RestExt;
  f.stop = list + Settings.BreakExt;
  return f;
}

/// A name cut at 255 bytes may lose its extension, and a link or another
/// spelling may lead to the same file: the list or a working file would then
/// be rewritten or deleted.
bool NamesClash(const LaunchFiles& f) {
  const ShortString* names[] = {&f.list, &f.work, &f.log, &f.rest, &f.stop};
  for (size_t i = 0; i < std::size(names); ++i)
    for (size_t j = i + 1; j < std::size(names); ++j)
      if (IsSameFile(*names[i], *names[j])) return true;
  return false;
}

ShortString ExpandLaunchCommand(const LaunchFiles& f) {
  MacroEngine* engine = CreateMacroEngine();
  DefineMacro(*engine, "@InFile", f.work.view(), 0);
  DefineMacro(*engine, "@LogFile", f.log.view(), 0);
  ShortString command(Settings.LaunchCommand);
  ExpandText(*engine, command);
  DestroyMacroEngine(engine);
  return command;
}

/// Runs the passes; returns when nothing is missing, the break file exists or
/// the rest file cannot take the working copy's place.
void RunPasses(const LaunchFiles& f) {
  for (;;) {
    ShortString command = ExpandLaunchCommand(f);
    WriteOut("running [" + command + "]..." + kCrLf);
    platform::RunCommandLine(command.str());
    CheckLog(f.log, f.work);
    if ((FileExists(f.rest) && FileSizeOf(f.rest) == 0) || FileExists(f.stop)) {
      FileErase(f.rest);
      return;
    }
    if (FileMove(f.rest, f.work) != 0) {
      WriteOut("unable to rename [" + f.rest + "] -> [" + f.work + "]. exiting..." + kCrLf);
      return;
    }
    WriteOut("delaying [" + LongToStr(Settings.LaunchDelay) + "ms]...");
    DelayMs(Settings.LaunchDelay);
    WriteOut(ShortString("done") + kCrLf);
  }
}

}  // namespace

void Launch(const ShortString& list_name) {
  LaunchFiles f = NameFiles(list_name);
  if (NamesClash(f)) {
    // Without a log name of its own the launch writes nowhere but here.
    WriteOut(kCrLf + ShortString("launch wget to [") + f.list + "]..." + kCrLf);
    WriteOut("unable to open [" + f.work + "]. exiting..." + kCrLf);
    NoteCommandFailed();
    return;
  }
  OutLogName = f.log;
  WriteOut(kCrLf + ShortString("launch wget to [") + f.list + "]..." + kCrLf);
  if (!FileExists(f.list)) {
    // OutLogName stays: later messages of this run follow it.
    WriteOut("unable to open [" + f.list + "]. exiting..." + kCrLf);
    return;
  }
  FileCopy(f.list, f.work, false);
  FileErase(f.log);
  RunPasses(f);
  Descript(f.log);
  FileErase(f.work);
  FileErase(f.stop);
  WriteOut(ShortString("force downloading(tm) done!") + kCrLf);
  OutLogName.clear();
}
