// /launch <filelist>: Wget over a working copy of the list, pass after pass,
// each time with the lines still missing, until none is left, the break
// file turns up or a stop signal comes; then the descriptions of everything
// fetched, and the lines still missing kept beside the list.
#include <chrono>
#include <iterator>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "commands/checklog.h"
#include "commands/commands.h"
#include "commands/give_up.h"
#include "macro/macro.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/command_line.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/replace.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

/// The files of one launch, all named after the list.
struct LaunchFiles {
  ShortString list;
  ShortString work;     ///< Wget's input, replaced after every pass
  ShortString log;      ///< Wget's log of all passes (and our messages)
  ShortString rest;     ///< what /checklog leaves of the working copy
  ShortString stop;     ///< made by the user to end the loop
  ShortString lock;     ///< held while the launch runs
  ShortString missing;  ///< the lines still missing when the launch ends
};

LaunchFiles NameFiles(const ShortString& list) {
  LaunchFiles f;
  f.list = list;
  f.work = list + Settings.TempExt;
  f.log = list + Settings.LogExt;
  f.rest = f.work + Settings.RestExt;
  f.stop = list + Settings.BreakExt;
  // The lock goes with the list itself, whatever name leads to it (a
  // symbolic link, another spelling of its path).
  std::string target;
  const bool resolved = platform::ResolveLinks(list.str(), &target) == 0 && target.size() + 5 <= ShortString::kMax;
  f.lock = (resolved ? ShortString(target) : list) + ".lock";
  f.missing = list + Settings.RestExt;
  return f;
}

/// A name as an argument of Wget: one that starts with '-' would be read as
/// an option.
std::string AsArgument(const ShortString& name) {
  return name[0] == '-' ? "./" + name.str() : name.str();
}

/// A name cut at 255 bytes may lose its extension, and a link or another
/// spelling may lead to the same file: the list or a working file would then
/// be rewritten or deleted. The names as Wget gets them must keep their
/// ends too.
bool NamesClash(const LaunchFiles& f) {
  const ShortString* names[] = {&f.list, &f.work, &f.log, &f.rest, &f.stop, &f.lock, &f.missing};
  for (size_t i = 0; i < std::size(names); ++i)
    for (size_t j = i + 1; j < std::size(names); ++j)
      if (IsSameFile(*names[i], *names[j])) return true;
  return AsArgument(f.work).size() > ShortString::kMax || AsArgument(f.log).size() > ShortString::kMax;
}

/// The text expanded with "@InFile" and "@LogFile" defined, whole (no cut).
std::string ExpandForLaunch(const LaunchFiles& f, const std::string& text) {
  MacroEngine* engine = CreateMacroEngine();
  DefineMacro(*engine, "@InFile", AsArgument(f.work), 0);
  DefineMacro(*engine, "@LogFile", AsArgument(f.log), 0);
  LongText expanded;
  if (!text.empty()) expanded.chars = text;
  ExpandLongText(*engine, expanded);
  DestroyMacroEngine(engine);
  return std::string(expanded.view());
}

/// What one pass runs: LaunchCommand is cut into words first and each word
/// expanded on its own, so a name stays inside the argument where its macro
/// stands, whatever bytes it holds.
struct WgetCommand {
  std::string shown;  ///< the whole command expanded, as the message shows it
  std::string program;
  std::vector<std::string> args;
};

WgetCommand BuildCommand(const LaunchFiles& f) {
  WgetCommand c;
  c.shown = ExpandForLaunch(f, Settings.LaunchCommand);
  ParsedCommand words = ParseCommandLine(Settings.LaunchCommand);
  c.program = ExpandForLaunch(f, words.program);
  for (const std::string& word : words.args) c.args.push_back(ExpandForLaunch(f, word));
  return c;
}

/// Wget must write its log in English, its rates with a decimal point, for
/// its lines to be recognised. Only those two categories change: the rest
/// of the user's locale stays, so saved names keep the bytes it gives them.
std::vector<platform::EnvChange> EnglishMessages() {
  static const char* const kCategories[] = {
      "LC_CTYPE", "LC_NUMERIC", "LC_TIME",      "LC_COLLATE",     "LC_MONETARY",       "LC_PAPER",
      "LC_NAME",  "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
  };
  std::vector<platform::EnvChange> changes;
  std::string all = platform::GetEnv("LC_ALL");
  if (!all.empty()) {
    changes.push_back({"LC_ALL", "", true});
    for (const char* category : kCategories) changes.push_back({category, all, false});
  }
  changes.push_back({"LC_MESSAGES", "C", false});
  changes.push_back({"LC_NUMERIC", "C", false});
  changes.push_back({"LANGUAGE", "", true});
  return changes;
}

ShortString ErrorReason(int error) {
  return error > 0 ? ShortString(": ") + platform::ErrorText(error) : ShortString();
}

/// Takes off a UTF-8 byte-order mark at the start of the working copy,
/// which Wget would read as part of the first URL. Whole or not at all.
void DropByteOrderMark(const ShortString& work) {
  std::string bytes;
  {
    BufferedStream in(work.str(), kModeReadShared, kStreamBuffer);
    for (unsigned char c = in.readByte(); in.status() == 0; c = in.readByte()) bytes += static_cast<char>(c);
    if (!in.atEnd() || bytes.compare(0, 3, "\xef\xbb\xbf") != 0) return;
  }
  FileReplacement out;
  if (out.begin(work) != 0) return;
  WriteStreamTexts(out.stream(), std::string_view(bytes).substr(3), "");
  out.commit();
}

/// Where Wget saves: the folder its -P or --directory-prefix names, else
/// the current one.
std::string DownloadFolder(const WgetCommand& c) {
  std::string folder;
  for (size_t i = 0; i < c.args.size(); ++i) {
    const std::string& a = c.args[i];
    if (a.rfind("--directory-prefix=", 0) == 0) {
      folder = a.substr(19);
    } else if ((a == "--directory-prefix" || a == "-P") && i + 1 < c.args.size()) {
      folder = c.args[++i];
    } else if (a.size() > 2 && a[0] == '-' && a[1] == 'P') {
      folder = a.substr(2);
    }
  }
  return folder.empty() ? std::string(".") : folder;
}

/// The lock of a download folder: one launch saves into it at a time.
std::string FolderLockName(const std::string& folder) {
  const bool ends = !folder.empty() && std::string_view(kPathSeparators).find(folder.back()) != std::string_view::npos;
  return folder + (ends ? "" : "/") + ".norvex.lock";
}

/// Why the passes ended.
enum class LoopEnd {
  kComplete,     ///< every URL done or given up
  kBreak,        ///< the break file
  kSignal,       ///< a stop signal
  kTimeLimit,    ///< LaunchTimeLimit passed
  kLocalError,   ///< Wget could not write its files
  kMoveFailed,   ///< the rest could not take the working copy's place
  kStartFailed,  ///< Wget could not be started
  kCheckFailed,  ///< the log could not be checked
  kNotUnderstood,  ///< no line of the log is a Wget line
};

/// The pause between passes; the break file and a stop signal end it early,
/// and the loop with it.
std::optional<LoopEnd> Pause(const LaunchFiles& f) {
  constexpr int32_t kSliceMs = 250;  // the break file is looked for four times a second
  Say("delaying [", LongToStr(Settings.LaunchDelay), "ms]...");
  for (int32_t left = Settings.LaunchDelay; left > 0; left -= kSliceMs) {
    DelayMs(left < kSliceMs ? left : kSliceMs);
    if (platform::StopSignal() != 0) {
      Say("stopped by signal ", LongToStr(platform::StopSignal()), kCrLf);
      return LoopEnd::kSignal;
    }
    if (FileExists(f.stop)) {
      Say("stopped by [", f.stop, "]", kCrLf);
      return LoopEnd::kBreak;
    }
  }
  Say("done", kCrLf);
  return std::nullopt;
}

using Clock = std::chrono::steady_clock;

/// Runs the passes until every URL is done or given up, the break file
/// exists, a stop signal came, the time limit passed, Wget could not write
/// its files or cannot be started, or the log cannot be checked, holds no
/// Wget line, or its rest cannot take the working copy's place. *why gets
/// the reason of a local error.
LoopEnd RunPasses(const LaunchFiles& f, Progress& progress, std::string* why) {
  const Clock::time_point started = Clock::now();
  for (int pass = 1;; ++pass) {
    progress.startPass(pass);
    WgetCommand command = BuildCommand(f);
    Say("running [", command.shown, "]...", kCrLf);
    // What Wget appends from here on is this pass.
    const int64_t since = FileSizeOf(f.log) > 0 ? FileSizeOf(f.log) : 0;
    platform::ProgramRun run = platform::RunProgram(command.program, command.args, EnglishMessages());
    if (run.start_error != 0) {
      Say("cannot start [", command.program, "]", ErrorReason(run.start_error), kCrLf);
      NoteCommandFailed();
      return LoopEnd::kStartFailed;
    }
    CheckFigures figures;
    CheckOptions check;
    check.since = since;
    check.urls_only = true;
    check.keep = [&](const MissingLine& m) { return progress.keep(m); };
    if (!CheckLogWith(f.log, f.work, check, &figures)) {
      if (platform::StopSignal() != 0) return LoopEnd::kSignal;
      NoteCommandFailed();
      return LoopEnd::kCheckFailed;
    }
    progress.passDone(pass, figures);
    // Another pass would be read no better.
    if (!figures.understood) return LoopEnd::kNotUnderstood;
    // What this pass saved is described now: a launch stopped later, or
    // one that runs for days, has described all it saved so far.
    DescriptFrom(f.log, since);
    if (FileExists(f.rest) && FileSizeOf(f.rest) == 0) {
      FileErase(f.rest);
      return LoopEnd::kComplete;
    }
    if (!progress.localError().empty()) {
      *why = progress.localError();
      return LoopEnd::kLocalError;
    }
    if (platform::StopSignal() != 0) return LoopEnd::kSignal;
    if (FileExists(f.stop)) {
      Say("stopped by [", f.stop, "]", kCrLf);
      return LoopEnd::kBreak;
    }
    if (Settings.LaunchTimeLimitMs > 0 &&
        Clock::now() - started >= std::chrono::milliseconds(Settings.LaunchTimeLimitMs)) {
      return LoopEnd::kTimeLimit;
    }
    if (FileMove(f.rest, f.work) != 0) {
      Say("unable to rename [", f.rest, "] -> [", f.work, "]. exiting...", kCrLf);
      NoteCommandFailed();
      return LoopEnd::kMoveFailed;
    }
    // Only a server that may answer otherwise later is worth the wait.
    if (progress.allPermanent()) continue;
    if (std::optional<LoopEnd> stopped = Pause(f)) return *stopped;
  }
}

/// Non-empty lines of a file; -1 when it cannot be read.
int64_t CountLines(const ShortString& name) {
  if (!FileExists(name)) return -1;
  BufferedStream in(name.str(), kModeReadShared, kStreamBuffer);
  if (in.status() != 0) return -1;
  int64_t count = 0;
  std::string line;
  while (in.status() == 0) {
    ReadStreamLine(&in, line, kLongLineMax);
    if (!line.empty()) ++count;
  }
  return in.failed() ? -1 : count;
}

/// Keeps the lines still missing in the list's rest file, from the rest of
/// the last pass when it wrote one, else from the working copy, and says
/// how many and where; the working files go. Returns their count (-1 when
/// unknown).
int64_t KeepMissing(const LaunchFiles& f, LoopEnd end) {
  const ShortString from = FileExists(f.rest) ? f.rest : f.work;
  int64_t count = end == LoopEnd::kComplete ? 0 : CountLines(from);
  if (count == 0) {
    FileErase(f.rest);
    FileErase(f.work);
    FileErase(f.missing);
    return 0;
  }
  ShortString kept = from;
  if (count > 0 && FileMove(from, f.missing) == 0) kept = f.missing;
  if (!(kept == f.work)) FileErase(f.work);
  if (count > 0) Say(LongToStr(count), " url(s) still missing, kept in [", kept, "]", kCrLf);
  if (count < 0) Say("urls still missing, left in [", kept, "]", kCrLf);
  return count;
}

/// The launch itself, with the lock held. earlier_log: the log of a launch
/// that died before its end is there.
void RunLaunch(const LaunchFiles& f, bool earlier_log) {
  if (earlier_log) {
    // Its files would never be described once the log is gone.
    Say("found [", f.log, "] of a launch that did not finish;", kCrLf);
    DescriptFrom(f.log, 0);
  }
  FileErase(f.rest);  // an old rest must not pass for this launch's
  // A working copy left read-only (of a read-only list) would not be replaced.
  if (FileExists(f.work)) SetFileAttr(f.work, platform::kAttrArchive);
  int copied = FileCopy(f.list, f.work, false);
  if (copied != 0) {
    Say("unable to copy [", f.list, "] -> [", f.work, "]", ErrorReason(copied), ". exiting...", kCrLf);
    NoteCommandFailed();
    return;
  }
  // The copy takes the list's attributes: read-only it could be neither
  // replaced by the rest of a pass nor erased at the end.
  SetFileAttr(f.work, platform::kAttrArchive);
  DropByteOrderMark(f.work);
  // Two launches saving into one folder would write into the same files.
  const std::string folder = DownloadFolder(BuildCommand(f));
  const std::string folder_lock = FolderLockName(folder);
  platform::LockHandle saving;
  int64_t holder = 0;
  MakeFileDirs(folder_lock);
  if (int locked = platform::TakeLock(folder_lock, &saving, &holder)) {
    if (locked == -1) {
      ShortString pid = holder > 0 ? " (pid " + LongToStr(holder) + ")" : ShortString();
      Say("another launch is saving into [", folder, "]", pid, ". exiting...", kCrLf);
    } else {
      Say("cannot lock [", folder_lock, "]", ErrorReason(locked), ". exiting...", kCrLf);
    }
    FileErase(f.work);
    NoteCommandFailed();
    return;
  }
  FileErase(f.log);

  Progress progress(f.list);
  std::string why;
  LoopEnd end = RunPasses(f, progress, &why);
  FileErase(f.stop);
  // The end line says why the passes ended; a failure has said it already.
  // The last message says what is missing, so it comes after the end line.
  if (platform::StopSignal() != 0) {
    Say("force downloading(tm) stopped by signal ", LongToStr(platform::StopSignal()), "!", kCrLf);
  } else {
    switch (end) {
      case LoopEnd::kComplete: Say("force downloading(tm) done!", kCrLf); break;
      case LoopEnd::kBreak: Say("force downloading(tm) stopped by [", f.stop, "]!", kCrLf); break;
      case LoopEnd::kTimeLimit:
        Say("force downloading(tm) stopped: the launch time limit passed!", kCrLf);
        break;
      case LoopEnd::kLocalError:
        Say("force downloading(tm) stopped: ", why, "!", kCrLf);
        NoteCommandFailed();
        break;
      case LoopEnd::kNotUnderstood:
        Say("force downloading(tm) stopped: no Wget line recognised in [", f.log, "]!", kCrLf);
        NoteCommandFailed();
        break;
      default: break;
    }
  }
  progress.finish();
  // A launch that fetched everything leaves no list of URLs given up before.
  if (end == LoopEnd::kComplete && progress.givenUp() == 0) FileErase(progress.failedName());
  if (KeepMissing(f, end) != 0) NoteCommandFailed();
  platform::ReleaseLock(folder_lock, &saving);
}

}  // namespace

void Launch(const ShortString& list_name) {
  LaunchFiles f = NameFiles(list_name);
  const std::string start = std::string(kCrLf) + "launch wget to [" + f.list.str() + "]..." + std::string(kCrLf);
  if (NamesClash(f)) {
    // Without a log name of its own the launch writes nowhere but here.
    WriteOut(start);
    Say("unable to open [", f.work, "]. exiting...", kCrLf);
    NoteCommandFailed();
    return;
  }
  if (!FileExists(f.list)) {
    OutLogName = f.log;
    WriteOut(start);
    // OutLogName stays: later messages of this run follow it.
    Say("unable to open [", f.list, "]. exiting...", kCrLf);
    NoteCommandFailed();
    return;
  }
  // Taken before anything is written: a second launch of the list must not
  // touch the first one's files, its log included.
  platform::LockHandle lock;
  int64_t holder = 0;
  int locked = platform::TakeLock(f.lock.str(), &lock, &holder);
  if (locked != 0) {
    WriteOut(start);
    if (locked == -1) {
      ShortString pid = holder > 0 ? " (pid " + LongToStr(holder) + ")" : ShortString();
      Say("another launch of [", f.list, "] is running", pid, ". exiting...", kCrLf);
    } else {
      Say("cannot lock [", f.lock, "]", ErrorReason(locked), ". exiting...", kCrLf);
    }
    NoteCommandFailed();
    return;
  }
  // Looked for before the first message, which may go into a new log.
  const bool earlier_log = lock.was_left && FileExists(f.log);
  OutLogName = f.log;
  WriteOut(start);
  platform::CatchStopSignals();
  RunLaunch(f, earlier_log);
  // Still caught: a later signal must not end us with the lock file left.
  platform::ReleaseLock(f.lock.str(), &lock);
  platform::ReleaseStopSignals();
  OutLogName.clear();
}
