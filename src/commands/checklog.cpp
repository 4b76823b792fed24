// /checklog <logname> <filelist>: the report of what a Wget log saved, and
// the list's lines that are still to fetch, written to list + RestExt.
#include <cstdint>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "commands/log_lines.h"
#include "driver/output.h"
#include "driver/settings.h"
#include "macro/macro.h"
#include "regex/regexp.h"
#include "support/files.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

constexpr char kLf[] = "\n";

/// What a log says: the names saved or already complete, and the figures.
struct LogSummary {
  DownloadedNames names;
  int32_t count = 0;
  int64_t total = 0;
};

/// The URL of the last line that matched Url, worked out only when it is
/// asked for: most logs never ask, and exec is the dear part of reading.
class LastUrl {
 public:
  explicit LastUrl(RegExp& url) : url_(url) { pending_.reserve(kPending); }
  /// A line that may match Url, newer than every line offered before.
  void offer(const ShortString& line) {
    pending_.push_back(line);
    if (pending_.size() == kPending) resolve();
  }
  /// The line did match: its URL is the last one.
  void set(const ShortString& url) {
    pending_.clear();
    last_ = url;
  }
  const ShortString& get() {
    resolve();
    return last_;
  }

 private:
  static constexpr size_t kPending = 64;
  void resolve() {
    // The newest line that matches wins; the older ones no longer count.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
      if (url_.exec(*it, false)) {
        last_ = url_.sub(Settings.UrlFileName.c_str());
        break;
      }
    }
    pending_.clear();
  }

  RegExp& url_;
  std::vector<ShortString> pending_;
  ShortString last_;
};

void ReadLog(BufferedStream& log, LogSummary& summary) {
  RegExp downloaded(Settings.Downloaded.c_str());
  RegExp url(Settings.Url.c_str());
  RegExp fully(Settings.FullyRetrieved.c_str());
  const LinePrefilter may_download(Settings.Downloaded), may_url(Settings.Url), may_fully(Settings.FullyRetrieved);
  LastUrl last_url(url);
  // Complete before Wget ran: nothing saved, but nothing left to fetch.
  auto fully_retrieved = [&](const ShortString& line) {
    if (!last_url.get().empty() && fully.exec(line, false)) summary.names.addKey(DecodedFileNameKey(last_url.get()));
  };
  ShortString line;
  while (log.status() == 0) {
    ReadStreamLine(&log, line);
    if (may_download.mayMatch(line) && downloaded.exec(line, false)) {
      ShortString path = UnescapeWgetPath(downloaded.sub(Settings.FilePathName.c_str()));
      if (!path.empty()) {
        summary.names.add(path);
        ++summary.count;
      }
      summary.total += StrToInt64(downloaded.sub(Settings.FileSize.c_str()));
    } else if (!may_url.mayMatch(line)) {
      if (may_fully.mayMatch(line)) fully_retrieved(line);
    } else if (!may_fully.mayMatch(line)) {
      // Either a URL line or nothing: which one can wait.
      last_url.offer(line);
    } else if (url.exec(line, false)) {
      last_url.set(url.sub(Settings.UrlFileName.c_str()));
    } else {
      fully_retrieved(line);
    }
  }
}

ShortString ExpandReport(const LogSummary& summary) {
  MacroEngine* engine = CreateMacroEngine();
  DefineMacro(*engine, "@filescount", LongToStr(summary.count).view(), 0);
  DefineMacro(*engine, "@filessize", LongToStr(summary.total).view(), 0);
  ShortString report(Settings.Report);
  ExpandText(*engine, report);
  DestroyMacroEngine(engine);
  return report;
}

/// A list line is done when its file-name part, as it stands or
/// percent-decoded, names a file of the log.
bool IsDone(DownloadedNames& names, const ShortString& line) {
  return names.contains(FileNameKey(line)) || names.contains(DecodedFileNameKey(line));
}

}  // namespace

void CheckLog(const ShortString& log_name, const ShortString& list_name) {
  WriteOut(ShortString(kCrLf) + "checking log [" + log_name + "] in filelist [" + list_name + "]:" + kCrLf);
  if (!FileExists(log_name)) {
    WriteOut("log [" + log_name + "] not found!" + kCrLf);
    return;
  }
  if (!FileExists(list_name)) {
    WriteOut("filelist [" + list_name + "] not found!" + kCrLf);
    return;
  }
  if (UpStr(list_name) == UpStr(log_name)) {
    WriteOut("invalid user: [" + log_name + "] == [" + list_name + "], please check brains!" + kCrLf);
    return;
  }

  WriteOut("reading log file [" + log_name + "]... ");
  LogSummary summary;
  {
    BufferedStream log(log_name.str(), kModeReadShared, kStreamBuffer);
    if (log.status() != 0) {
      WriteOut(ShortString(kCrLf) + "cannot open [" + log_name + "] for reading with no locking!" + kCrLf);
      return;
    }
    ReadLog(log, summary);
    WriteOut(ShortString(kCrLf) + ExpandReport(summary) + kCrLf);
  }

  const ShortString rest_name = list_name + ShortString(Settings.RestExt);
  WriteOut("processing [" + list_name + "] to [" + rest_name + "]... ");
  BufferedStream list(list_name.str(), kModeReadShared, kStreamBuffer);
  if (list.status() != 0) {
    WriteOut(ShortString(kCrLf) + "cannot open [" + list_name + "] for reading with no locking!" + kCrLf);
    return;
  }
  // A name cut at 255 bytes may leave no room for the extension: the list
  // itself must never be emptied.
  if (rest_name == list_name) {
    WriteOut(ShortString(kCrLf) + "cannot open [" + rest_name + "] for reading with locking!" + kCrLf);
    return;
  }
  CreateEmptyFile(rest_name);
  bool written = false;
  {
    BufferedStream rest(rest_name.str(), kModeWriteExclusive, kStreamBuffer);
    if (rest.status() != 0) {
      WriteOut(ShortString(kCrLf) + "cannot open [" + rest_name + "] for reading with locking!" + kCrLf);
      return;
    }
    ShortString line;
    while (list.status() == 0) {
      ReadStreamLine(&list, line);
      if (line.empty() || IsDone(summary.names, line)) continue;
      WriteStreamTexts(&rest, line.view(), kLf);
    }
    rest.flush();
    written = rest.status() == 0;
  }
  if (!written) {
    // A rest file that lacks lines would lose URLs once it replaces a list.
    FileErase(rest_name);
    WriteOut(ShortString(kCrLf) + "cannot write [" + rest_name + "]!" + kCrLf);
    return;
  }
  WriteOut(ShortString("done!") + kCrLf);
}
