// /launch <filelist>: Wget over a working copy of the list, pass after pass,
// each time with the lines still missing, until none is left, the break
// file turns up or a stop signal comes; then the descriptions of everything
// fetched, and the lines still missing kept beside the list.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "commands/checklog.h"
#include "commands/commands.h"
#include "commands/give_up.h"
#include "commands/job_split.h"
#include "commands/log_follower.h"
#include "commands/log_settings.h"
#include "macro/macro.h"
#include "output/output.h"
#include "output/progress.h"
#include "settings/settings.h"
#include "support/command_line.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/replace.h"
#include "support/stream.h"
#include "support/strings.h"
#include "wgetlog/wget_log.h"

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
std::string AsArgument(std::string_view name) {
  return !name.empty() && name[0] == '-' ? "./" + std::string(name) : std::string(name);
}

/// The working list or log of job n of a pass, beside the launch's own.
std::string JobFileName(const ShortString& name, int32_t n) { return name.str() + "." + std::to_string(n); }

/// A name cut at 255 bytes may lose its extension, and a link or another
/// spelling may lead to the same file: the list or a working file would then
/// be rewritten or deleted. The names as Wget gets them must keep their
/// ends too.
bool NamesClash(const LaunchFiles& f) {
  const ShortString* names[] = {&f.list, &f.work, &f.log, &f.rest, &f.stop, &f.lock, &f.missing};
  for (size_t i = 0; i < std::size(names); ++i)
    for (size_t j = i + 1; j < std::size(names); ++j)
      if (IsSameFile(*names[i], *names[j])) return true;
  if (Settings.LaunchJobs > 1) {
    // The files of the jobs, and the longest of their names.
    for (int32_t n = 1; n <= Settings.LaunchJobs; ++n) {
      const std::string job[] = {JobFileName(f.work, n), JobFileName(f.log, n)};
      for (const std::string& name : job) {
        if (AsArgument(name).size() > ShortString::kMax) return true;
        for (const ShortString* other : names)
          if (IsSameFile(name, *other)) return true;
      }
    }
  }
  return AsArgument(f.work).size() > ShortString::kMax || AsArgument(f.log).size() > ShortString::kMax;
}

/// The text expanded with "@InFile" and "@LogFile" defined, whole (no cut).
std::string ExpandForLaunch(const ShortString& work, const ShortString& log, const std::string& text) {
  MacroEngine* engine = CreateMacroEngine();
  DefineMacro(*engine, "@InFile", AsArgument(work), 0);
  DefineMacro(*engine, "@LogFile", AsArgument(log), 0);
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

/// The command of a Wget over that list, writing that log.
WgetCommand BuildCommand(const ShortString& work, const ShortString& log) {
  WgetCommand c;
  c.shown = ExpandForLaunch(work, log, Settings.LaunchCommand);
  ParsedCommand words = ParseCommandLine(Settings.LaunchCommand);
  c.program = ExpandForLaunch(work, log, words.program);
  for (const std::string& word : words.args) c.args.push_back(ExpandForLaunch(work, log, word));
  return c;
}

WgetCommand BuildCommand(const LaunchFiles& f) { return BuildCommand(f.work, f.log); }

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

/// Hands each non-empty line of a file to each(), byte for byte; false
/// when the file cannot be read whole.
template <typename Each>
bool ForEachListLine(const ShortString& name, Each each) {
  BufferedStream in(name.str(), kModeReadShared, kStreamBuffer);
  if (in.status() != 0) return false;
  std::string line;
  while (in.status() == 0) {
    ReadStreamLine(&in, line, kLongLineMax);
    if (!line.empty()) each(line);
  }
  return !in.failed();
}

/// Non-empty lines of a file; -1 when it cannot be read.
int64_t CountLines(const ShortString& name) {
  int64_t count = 0;
  return FileExists(name) && ForEachListLine(name, [&](const std::string&) { ++count; }) ? count : -1;
}

/// How often a running pass reads its logs and shows how far it is.
constexpr int32_t kProgressEveryMs = 250;

/// What the progress of a pass is reckoned from.
struct PassStart {
  int pass = 0;
  int64_t all = 0;      ///< URLs of the list
  int64_t missing = 0;  ///< of them, still to do as the pass begins
  int64_t failed = 0;   ///< given up before it (its own failures come from the logs)
};

/// The figures of a pass so far, from what its logs show.
PassFigures FiguresOf(const PassStart& start, const std::vector<LogFollower>& followers) {
  PassFigures figures;
  figures.pass = start.pass;
  figures.all = start.all;
  figures.failed = start.failed;
  figures.done = start.all - start.missing - start.failed;
  for (const LogFollower& follower : followers) {
    figures.done += follower.done();
    figures.failed += follower.failed();
    figures.bytes += follower.bytes();
  }
  if (figures.done > figures.all - figures.failed) figures.done = figures.all - figures.failed;
  return figures;
}

/// The non-empty lines of a file, byte for byte; false when it cannot be
/// read whole.
bool ReadListLines(const ShortString& name, std::vector<std::string>* lines) {
  return ForEachListLine(name, [lines](const std::string& line) { lines->push_back(line); });
}

/// Writes the lines, each ending in LF, as the file of that name: 0 or the
/// error code.
int WriteListLines(const std::string& name, const std::vector<std::string>& lines,
                   const std::vector<size_t>& which) {
  FileReplacement out;
  if (int error = out.begin(name)) return error;
  for (size_t i : which) WriteStreamTexts(out.stream(), lines[i], "\n");
  return out.commit(false);
}

/// Appends the whole file to the other: 0 or the error code.
int AppendFileTo(const std::string& from, const ShortString& to) {
  BufferedStream in(from, kModeReadShared, kStreamBuffer);
  if (in.status() != 0) return in.status();
  platform::Handle out = -1;
  if (int error = platform::OpenAppend(to.str(), &out)) return error;
  std::string block(size_t{64} << 10, '\0');
  int error = 0;
  char last = '\n';
  const auto write = [&](const char* bytes, size_t n) {
    if (platform::WriteFile(out, bytes, static_cast<long>(n), &error) != static_cast<long>(n) && error == 0)
      error = -1;
  };
  for (size_t n; error == 0 && (n = in.readSome(block.data(), block.size())) > 0;) {
    write(block.data(), n);
    last = block[n - 1];
  }
  if (error == 0 && in.failed()) error = in.status();
  // A Wget killed in the middle of a line must not join it to the first
  // line of the next log.
  if (error == 0 && last != '\n' && last != '\r') write("\n", 1);
  platform::CloseFile(out);
  return error;
}

/// Whether the command gives each Wget a list and a log of its own (and
/// no one file that all would write): then a pass may run several.
bool CommandTakesJobs(const LaunchFiles& f) {
  const std::string work = JobFileName(f.work, 1), log = JobFileName(f.log, 1);
  const WgetCommand c = BuildCommand(work, log);
  bool has_work = false, has_log = false;
  for (const std::string& a : c.args) {
    if (a == "-O" || a.rfind("--output-document", 0) == 0 || (a.size() > 2 && a[0] == '-' && a[1] == 'O'))
      return false;
    has_work = has_work || a.find(AsArgument(work)) != std::string::npos;
    has_log = has_log || a.find(AsArgument(log)) != std::string::npos;
  }
  return has_work && has_log;
}

/// How the Wgets of a pass went.
struct PassRun {
  int64_t since = 0;     ///< where this pass's lines begin in the log
  bool started = false;  ///< some Wget ran
  bool failed = false;   ///< a Wget could not be started, or a job's list not written (said)
};

/// Starts the Wgets and waits for them all, following their logs; then
/// the jobs' logs are appended to the launch's, one after another. One
/// Wget runs over the working copy and writes the launch's log itself.
PassRun RunWgets(const LaunchFiles& f, const PassStart& start, ProgressLine& line) {
  PassRun result;
  std::vector<std::string> lines;
  std::vector<std::vector<size_t>> split;
  if (Settings.LaunchJobs > 1 && CommandTakesJobs(f) && ReadListLines(f.work, &lines))
    split = SplitAmongJobs(lines, Settings.LaunchJobs, Settings.JobsPerHost);
  const bool jobs = split.size() > 1;

  std::vector<std::string> works, logs;
  if (!jobs) {
    works.push_back(f.work.str());
    logs.push_back(f.log.str());
  }
  for (size_t j = 0; jobs && j < split.size(); ++j) {
    works.push_back(JobFileName(f.work, static_cast<int32_t>(j + 1)));
    logs.push_back(JobFileName(f.log, static_cast<int32_t>(j + 1)));
    FileErase(logs.back());
    if (int error = WriteListLines(works.back(), lines, split[j])) {
      Say("unable to write [", works.back(), "]", ErrorReason(error), kCrLf);
      result.failed = true;
      break;
    }
  }

  std::vector<platform::StartedProgram> programs;
  std::vector<std::string> names;
  for (size_t j = 0; j < works.size() && !result.failed; ++j) {
    if (platform::StopSignal() != 0) break;  // the pass ends; what began is waited for
    const WgetCommand command = BuildCommand(works[j], logs[j]);
    Say("running [", command.shown, "]...", kCrLf);
    // What one Wget appends from here on is this pass.
    if (!jobs) result.since = std::max<int64_t>(FileSizeOf(f.log), 0);
    programs.push_back(platform::StartProgram(command.program, command.args, EnglishMessages()));
    if (programs.back().start_error != 0) {
      Say("cannot start [", command.program, "]", ErrorReason(programs.back().start_error), kCrLf);
      result.failed = true;
      programs.pop_back();
      break;
    }
    names.push_back(command.program);
  }

  // Waits for them all, reading their logs as they grow; on Win32 a
  // program the interpreter did not find is known only by its end.
  WgetLogReader reader(PatternsOfSettings());
  std::vector<LogFollower> followers(programs.size());
  if (!jobs && !followers.empty()) followers[0].startAt(result.since);  // the log holds the earlier passes
  size_t ran = programs.size();
  platform::ProgramRun run;
  for (;;) {
    bool running = false;
    for (const platform::StartedProgram& p : programs) running = running || p.id != -1;
    if (!running) break;
    const int ended = platform::WaitForAnyProgram(programs, kProgressEveryMs, &run);
    if (ended >= 0 && run.start_error != 0) {
      Say("cannot start [", names[static_cast<size_t>(ended)], "]", ErrorReason(run.start_error), kCrLf);
      result.failed = true;
      --ran;
    }
    for (size_t i = 0; i < followers.size(); ++i) followers[i].follow(reader, logs[i]);
    line.update(FiguresOf(start, followers), platform::MonotonicMs());
  }
  result.started = ran > 0;
  if (!jobs) return result;

  // Our messages of the pass stand before its Wgets' lines.
  result.since = std::max<int64_t>(FileSizeOf(f.log), 0);
  for (size_t j = 0; j < works.size(); ++j) {
    if (FileExists(logs[j])) AppendFileTo(logs[j], f.log);
    FileErase(logs[j]);
    FileErase(works[j]);
  }
  return result;
}

/// Runs the passes until every URL is done or given up, the break file
/// exists, a stop signal came, the time limit passed, Wget could not write
/// its files or cannot be started, or the log cannot be checked, holds no
/// Wget line, or its rest cannot take the working copy's place. *why gets
/// the reason of a local error.
LoopEnd RunPasses(const LaunchFiles& f, Progress& progress, std::string* why) {
  const Clock::time_point started = Clock::now();
  int64_t listed = 0;
  ProgressLine line(platform::StdoutIsTerminal());
  for (int pass = 1;; ++pass) {
    progress.startPass(pass);
    PassStart start;
    start.pass = pass;
    start.missing = CountLines(f.work);
    if (start.missing < 0) start.missing = 0;
    if (pass == 1) listed = start.missing;
    start.all = listed;
    start.failed = progress.givenUp();
    line.begin(start.all - start.missing - start.failed, platform::MonotonicMs());
    const PassRun run = RunWgets(f, start, line);
    line.clear();
    if (!run.started) {
      if (!run.failed && platform::StopSignal() != 0) return LoopEnd::kSignal;
      NoteCommandFailed();
      return LoopEnd::kStartFailed;
    }
    const int64_t since = run.since;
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
    if (run.failed) {
      NoteCommandFailed();
      return LoopEnd::kStartFailed;
    }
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

/// Appends the logs of the jobs of a launch that died to its log, and
/// removes the jobs' files.
void GatherJobLogs(const LaunchFiles& f) {
  for (int32_t n = 1; n <= kMaxLaunchJobs; ++n) {
    const std::string log = JobFileName(f.log, n);
    if (FileExists(log)) AppendFileTo(log, f.log);
    FileErase(log);
    FileErase(JobFileName(f.work, n));
  }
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
  // A launch that died in a pass of several Wgets left their logs apart.
  if (lock.was_left) GatherJobLogs(f);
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
