// /descript <logname>: every file the log reports as saved gets the URL it
// came from as its description, in the description file of its directory
// (the describer of desclist/describer.h holds and saves them, each under
// its lock). /launch describes what each pass added to its log, from the
// offset where the pass began. Paths and messages are taken whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "commands/commands.h"
#include "commands/log_settings.h"
#include "desclist/describer.h"
#include "desclist/desclist.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/stream.h"
#include "support/strings.h"
#include "wgetlog/wget_log.h"

namespace {

/// The name as a message shows it: line ends as Wget logs them.
std::string Shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

/// Describes every saved file of the log, with the description of the URL
/// it was given as.
class Describing : public WgetLogSink {
 public:
  /// told: the paths an earlier reading of the log told of, which this one
  /// does not tell of again; the paths it tells of are added.
  Describing(const ShortString& log_name, Describer& describer, std::unordered_set<std::string>& told)
      : log_name_(log_name), describer_(describer), told_(told), earlier_(told.size()) {}

  void saved(std::string_view path, std::string_view, const Download* owner) override {
    signs.recognised = true;
    // A file saved before any URL line has no description.
    if (!owner || owner->description.empty()) return;
    const std::string& description = owner->description;
    // Paths of any length: one the system cannot take is not found.
    const std::string_view directory = WholeSeparatorDirectory(path);
    describer_.enter(directory);
    const std::string_view name = path.substr(directory.size());
    if (!describer_.exists(path, name)) {
      if (!tell(path)) return;
      WriteOut("downloaded file [" + std::string(path) + "] not found;" + std::string(kCrLf));
      NoteCommandFailed();
      return;
    }
    std::string why;
    if (!CanHoldName(name, &why)) {
      if (!tell(path)) return;
      WriteOut("downloaded file [" + Shown(path) + "] not described, " + why + ";" + std::string(kCrLf));
      NoteCommandFailed();
      return;
    }
    describer_.describe(name, description);
  }
  void present(std::string_view) override { signs.recognised = true; }
  void began(const Download&) override { signs.recognised = true; }
  void ended(const Download& d) override { signs.unfinished |= d.outcome == OutcomeKind::kNone; }
  void unresolved(std::string_view, int64_t) override { signs.recognised = true; }
  void longLine(int64_t number) override {
    WriteOut("line [#" + LongToStr(number).str() + "] of [" + log_name_.str() + "] is longer than " +
             LongToStr(static_cast<int64_t>(kLongLineMax)).str() + " bytes: passed over;" + std::string(kCrLf));
  }

  LogSigns signs;

 private:
  ShortString log_name_;
  /// Whether to tell of the path: not when an earlier reading did.
  bool tell(std::string_view path) {
    if (earlier_ > 0 && told_.count(std::string(path))) return false;
    if (earlier_ == 0) told_.emplace(path);
    return true;
  }

  Describer& describer_;
  std::unordered_set<std::string>& told_;
  const size_t earlier_;  // paths the earlier readings told of
};

/// Reads the file from the offset to its end; false at a read error.
bool ReadsToItsEnd(const ShortString& name, int64_t from) {
  platform::Handle h = -1;
  if (name.empty() || platform::OpenExisting(name.str(), platform::kRead, &h, platform::kDenyNone) != 0) return false;
  int error = 0;
  const bool whole = platform::SeekFile(h, from, 0, &error) >= 0 && ReadToEnd(h) == 0;
  platform::CloseFile(h);
  return whole;
}

/// DescriptFrom; tell_not_understood: a log none of whose lines is a Wget
/// line says so (the /descript command, not /launch).
void DescribeLog(const ShortString& log_name, int64_t from, bool tell_not_understood) {
  // Every message is whole, however long the names in it.
  const std::string crlf(kCrLf);
  const std::string name = log_name.str();
  WriteOut(crlf + "make descriptions of exist files in [" + name + "]:" + crlf);
  if (!FileExists(log_name)) {
    WriteOut("log [" + name + "] not found!" + crlf);
    NoteCommandFailed();
    return;
  }
  WriteOut("descripting log file [" + name + "]... " + crlf);
  BufferedStream log(name, kModeReadShared, kStreamBuffer);
  if (log.status() != 0) {
    WriteOut(crlf + "cannot open [" + name + "] for reading with no locking!" + crlf);
    NoteCommandFailed();
    return;
  }
  // A log that cannot be read to its end describes nothing: it is read
  // through once before anything is written.
  if (!ReadsToItsEnd(log_name, from)) {
    WriteOut("cannot read [" + name + "]!" + crlf);
    NoteCommandFailed();
    return;
  }
  Describer describer(Settings.FilesBBSName, Settings.HiddenFilesBBS,
                      [&crlf](const std::string& file, const std::string& why) {
                        // The writers' own report, then the describe command's.
                        WriteOut("cannot write [" + file + "]" + (why.empty() ? "!" : ": " + why) + crlf);
                        WriteOut("cannot save [" + file + "] ass desciption file!" + crlf);
                        NoteCommandFailed();
                      });
  // A log read again (in another language) describes what it adds; what
  // is described already stays as it is.
  std::unordered_set<std::string> told;
  auto pass = [&](const WgetLogPatterns& p, BufferedStream& in, LogSigns* signs) {
    Describing describing(log_name, describer, told);
    const bool whole = ReadWgetLog(in, p, describing);
    *signs = describing.signs;
    return whole;
  };
  const LogReading reading = ReadLogInLanguages(log, name, from, PatternsOfSettings(), true, pass);
  if (reading == LogReading::kReadError) {
    // Failing only on the second reading, nothing held is saved.
    WriteOut("cannot read [" + name + "]!" + crlf);
    NoteCommandFailed();
    return;
  }
  if (reading == LogReading::kNotUnderstood && tell_not_understood) {
    WriteOut("no Wget line recognised in [" + name + "]" + crlf);
    NoteCommandFailed();
  }
  describer.finish();
  WriteOut("done!" + crlf);
}

}  // namespace

void Descript(const ShortString& log_name) { DescribeLog(log_name, 0, true); }

void DescriptFrom(const ShortString& log_name, int64_t from) { DescribeLog(log_name, from, false); }
