// /launch <filelist>: Wget over a working copy of the list, pass after pass,
// each time with the lines still missing, until none is left or the break
// file turns up; then the descriptions of everything fetched.
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "commands/checklog.h"
#include "commands/commands.h"
#include "macro/macro.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/replace.h"
#include "support/stream.h"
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

constexpr char kFailedExt[] = ".failed";

/// The working copy: the list without a UTF-8 byte-order mark in front,
/// which Wget would take as part of the first URL.
void CopyList(const LaunchFiles& f) {
  FileCopy(f.list, f.work, false);
  std::string bytes;
  {
    BufferedStream in(f.work.str(), kModeReadShared, kStreamBuffer);
    for (unsigned char c = in.readByte(); in.status() == 0; c = in.readByte()) bytes += static_cast<char>(c);
    if (!in.atEnd() || bytes.compare(0, 3, "\xef\xbb\xbf") != 0) return;
  }
  // Whole or not at all: else the copy keeps its mark.
  FileReplacement work;
  if (work.begin(f.work) != 0) return;
  WriteStreamTexts(work.stream(), std::string_view(bytes).substr(3), "");
  work.commit();
}

/// What the checks of one launch found: the line after each pass, and the
/// URLs given up on (written to L + ".failed").
class Progress {
 public:
  explicit Progress(const LaunchFiles& f) : failed_name_(f.list + kFailedExt) {}

  /// The check's say on a missing line; false when the launch gives it up.
  bool keep(const MissingLine& m) {
    std::string line(m.line);
    if (m.lately) {
      if (m.permanent) ++strikes_[line];
      else strikes_.erase(line);
    }
    auto strike = strikes_.find(line);
    if (Settings.GiveUpAfter > 0 && strike != strikes_.end() && strike->second >= Settings.GiveUpAfter &&
        giveUp(line, m.reason)) {
      strikes_.erase(strike);
      return false;
    }
    count(m.reason);
    return true;
  }

  /// "pass 3: 118 of 120 done, 2 missing (404 Not Found 1, connection refused 1)".
  void passDone(int pass, const CheckFigures& figures) {
    if (pass == 1) listed_ = figures.listed + given_up_;
    int64_t done = listed_ - figures.missing - given_up_;
    std::string text = "pass " + std::to_string(pass) + ": " + std::to_string(done) + " of " +
                       std::to_string(listed_) + " done, " + std::to_string(figures.missing) + " missing";
    std::string tail = given_up_ > 0 ? ", " + std::to_string(given_up_) + " given up" : std::string();
    if (!reasons_.empty()) {
      // The line is a short string: reasons that do not fit give way to "...".
      const size_t room = ShortString::kMax - 2 - tail.size() - 1;
      text += " (";
      for (size_t i = 0; i < reasons_.size(); ++i) {
        std::string item = (i ? ", " : "") + reasons_[i].first + " " + std::to_string(reasons_[i].second);
        if (text.size() + item.size() > room - 5) {
          text += i ? ", ..." : "...";
          break;
        }
        text += item;
      }
      text += ")";
    }
    WriteOut(ShortString(text + tail) + kCrLf);
    reasons_.clear();
  }

  /// The last words of a launch: what was given up, what is still missing,
  /// and where each of them is.
  void finish(int64_t missing, const ShortString& where) const {
    if (given_up_ > 0)
      WriteOut(LongToStr(given_up_) + " given up, listed in [" + failed_name_ + "];" + kCrLf);
    if (missing > 0) WriteOut(LongToStr(missing) + " still missing, listed in [" + where + "];" + kCrLf);
  }

 private:
  void count(const std::string& reason) {
    for (auto& r : reasons_) {
      if (r.first == reason) {
        ++r.second;
        return;
      }
    }
    reasons_.emplace_back(reason, 1);
  }

  /// Writes L + ".failed" anew with every line this launch gave up and its
  /// reason; a line that cannot be written there stays in the list.
  bool giveUp(const std::string& line, const std::string& reason) {
    std::string text = failed_ + line + "\t" + reason + "\n";
    FileReplacement out;
    if (out.begin(failed_name_) != 0 || (WriteStreamTexts(out.stream(), text, ""), out.commit() != 0)) {
      WriteOut("cannot write [" + failed_name_ + "]!" + kCrLf);
      NoteCommandFailed();
      return false;
    }
    failed_ = std::move(text);
    ++given_up_;
    return true;
  }

  ShortString failed_name_;
  std::map<std::string, int32_t> strikes_;  // passes in a row with a permanent error
  std::vector<std::pair<std::string, int64_t>> reasons_;  // of this pass, in the order met
  int64_t listed_ = 0;
  int64_t given_up_ = 0;
  std::string failed_;  // what L + ".failed" holds
};

/// Where the lines still missing at the end of a launch are kept: L +
/// RestExt, moved there from the file that holds them.
ShortString KeepMissing(const LaunchFiles& f, const ShortString& holder) {
  const ShortString kept = f.list + ShortString(Settings.RestExt);
  if (kept == f.list || FileMove(holder, kept) != 0) return holder;
  return kept;
}

/// Runs the passes; returns when nothing is left to fetch, the break file
/// exists or the rest file cannot take the working copy's place. Gives how
/// many lines are still missing, and sets where they are.
int64_t RunPasses(const LaunchFiles& f, Progress& progress, ShortString* where) {
  for (int pass = 1;; ++pass) {
    ShortString command = ExpandLaunchCommand(f);
    WriteOut("running [" + command + "]..." + kCrLf);
    // What Wget appends from here on is this pass.
    const int64_t since = FileSizeOf(f.log) > 0 ? FileSizeOf(f.log) : 0;
    platform::RunCommandLine(command.str());
    CheckFigures figures;
    const bool checked =
        CheckLogWith(f.log, f.work, since, [&](const MissingLine& m) { return progress.keep(m); }, &figures);
    if (checked) progress.passDone(pass, figures);
    if (checked && figures.missing == 0) {
      FileErase(f.rest);
      return 0;
    }
    // Unchecked, the working copy holds what is still to fetch.
    const ShortString& holder = checked ? f.rest : f.work;
    const int64_t missing = checked ? figures.missing : CountListLines(f.work);
    if (FileExists(f.stop)) {
      *where = KeepMissing(f, holder);
      return missing;
    }
    if (!checked || FileMove(f.rest, f.work) != 0) {
      WriteOut("unable to rename [" + f.rest + "] -> [" + f.work + "]. exiting..." + kCrLf);
      *where = KeepMissing(f, holder);
      return missing;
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
  CopyList(f);
  FileErase(f.log);
  Progress progress(f);
  ShortString where;
  const int64_t missing = RunPasses(f, progress, &where);
  Descript(f.log);
  FileErase(f.work);
  FileErase(f.stop);
  progress.finish(missing, where);
  WriteOut(ShortString("force downloading(tm) done!") + kCrLf);
  OutLogName.clear();
}
