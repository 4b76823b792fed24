// /checklog <logname> <filelist>: the report of what a Wget log saved, and
// the list's lines that are still to fetch, written to list + RestExt.
#include <cstdint>
#include <memory>

#include "commands/commands.h"
#include "commands/log_lines.h"
#include "macro/macro.h"
#include "output/output.h"
#include "regex/regexp.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/replace.h"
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

void ReadLog(BufferedStream& log, LogSummary& summary) {
  RegExp downloaded(Settings.Downloaded.c_str());
  RegExp url(Settings.Url.c_str());
  RegExp fully(Settings.FullyRetrieved.c_str());
  ShortString line;
  ShortString last_url;
  while (log.status() == 0) {
    ReadStreamLine(&log, line);
    if (downloaded.exec(line, false)) {
      ShortString path = UnescapeWgetPath(downloaded.sub(Settings.FilePathName.c_str()));
      if (!path.empty()) {
        summary.names.add(path);
        ++summary.count;
      }
      summary.total += StrToInt64(downloaded.sub(Settings.FileSize.c_str()));
    } else if (url.exec(line, false)) {
      last_url = url.sub(Settings.UrlFileName.c_str());
    } else if (!last_url.empty() && fully.exec(line, false)) {
      // Complete before Wget ran: nothing saved, but nothing left to fetch.
      summary.names.addKey(DecodedFileNameKey(last_url));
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
  // Also through a link or another spelling, or when a name cut at 255 bytes
  // loses its extension.
  const ShortString rest_name = list_name + ShortString(Settings.RestExt);
  for (const ShortString* input : {&log_name, &list_name}) {
    if (IsSameFile(rest_name, *input)) {
      WriteOut("output [" + rest_name + "] is the same file as input [" + *input + "]!" + kCrLf);
      NoteCommandFailed();
      return;
    }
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

  WriteOut("processing [" + list_name + "] to [" + rest_name + "]... ");
  BufferedStream list(list_name.str(), kModeReadShared, kStreamBuffer);
  if (list.status() != 0) {
    WriteOut(ShortString(kCrLf) + "cannot open [" + list_name + "] for reading with no locking!" + kCrLf);
    return;
  }
  // The rest file is whole or as it was: a rest file that lacks lines would
  // lose URLs once it replaces a list.
  FileReplacement rest;
  if (rest.begin(rest_name) != 0) {
    WriteOut(ShortString(kCrLf) + "cannot open [" + rest_name + "] for reading with locking!" + kCrLf);
    NoteCommandFailed();
    return;
  }
  ShortString line;
  while (list.status() == 0) {
    ReadStreamLine(&list, line);
    if (line.empty() || IsDone(summary.names, line)) continue;
    WriteStreamTexts(rest.stream(), line.view(), kLf);
  }
  if (rest.commit() != 0) {
    WriteOut(ShortString(kCrLf) + "cannot write [" + rest_name + "]!" + kCrLf);
    NoteCommandFailed();
    return;
  }
  WriteOut(ShortString("done!") + kCrLf);
}
