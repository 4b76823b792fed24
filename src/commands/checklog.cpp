// /checklog <logname> <filelist>: the report of what a Wget log saved, and
// the list's lines that are still to fetch, written to list + RestExt.
#include "commands/checklog.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/log_settings.h"
#include "macro/macro.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/replace.h"
#include "support/stream.h"
#include "support/strings.h"
#include "wgetlog/key_table.h"
#include "wgetlog/keys.h"
#include "wgetlog/wget_log.h"

namespace {

constexpr char kLf[] = "\n";
/// The most URLs the fates' table is made for before a log is read.
constexpr int64_t kFatesMade = 400000;
/// The buffers of the list and of the rest file: few reads and writes.
constexpr size_t kListBuffer = size_t{64} << 10;

/// What the log says of one URL, over all its downloads.
/// Four bytes: there is one for every URL of a log.
struct UrlFate {
  uint32_t done : 1 = 0;    ///< one of its downloads left nothing to fetch
  uint32_t lately : 1 = 0;  ///< its latest download began at or after `since`
  uint32_t last : 4 = 0;    ///< the latest outcome (OutcomeKind)
  uint32_t error : 26 = 0;  ///< kHttpError, kCannotWrite: 1 + index of the code and text
  OutcomeKind lastKind() const { return static_cast<OutcomeKind>(last); }
};
static_assert(sizeof(UrlFate) == 4);
static_assert(static_cast<uint32_t>(OutcomeKind::kCannotWrite) < 16, "an outcome in four bits");

/// The fates of URLs by key.
class FateTable {
 public:
  /// The fate of the URL of that key and KeyTable::HashOf.
  UrlFate& at(std::string_view key, uint32_t hash) {
    bool added = false;
    uint32_t n = keys_.insert(key, hash, &added);
    UrlFate& fate = fates_[n];
    if (added) fate = UrlFate();
    return fate;
  }
  /// A list names its URLs in about the order the log does: the key after
  /// the one found last is tried first.
  const UrlFate* find(std::string_view key) const {
    const uint32_t n = keys_.findFrom(after_last_, key);
    if (n == KeyTable::kNone) return nullptr;
    after_last_ = n + 1;
    return &fates_.at(n);
  }
  void reserve(uint32_t urls) { keys_.reserve(urls); }
  /// The fate of a URL of that hash is asked for soon.
  void prefetch(uint32_t hash) const { keys_.prefetch(hash); }

 private:
  KeyTable keys_;  // inserted only: no two alike
  KeyedValues<UrlFate> fates_;
  mutable uint32_t after_last_ = 0;
};

int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

/// What a log says: the fate of every URL, the names of the files it saved
/// while it named no URL yet (a log that names none is read by file names),
/// the files it found already there without naming their URL (-nc), and the
/// figures of the report.
class LogSummary : public WgetLogSink {
 public:
  LogSummary(const ShortString& log_name, int64_t since) : log_name_(log_name), since_(since) {}

  void saved(std::string_view path, std::string_view size, const Download*) override {
    signs.recognised = true;
    if (!path.empty()) {
      if (!named_urls) names.add(path);
      ++count;
    }
    if (size.empty() && !path.empty()) {
      // Wget2 writes no size: the file's own, where norvex runs.
      const int64_t on_disk = FileSizeOf(path);
      if (on_disk > 0) total = SaturatingAdd(total, on_disk);
      return;
    }
    total = SaturatingAdd(total, StrToInt64(size));
  }
  void present(std::string_view path) override {
    signs.recognised = true;
    if (!named_urls) names.add(path);
    there.add(path);
  }
  // By the time the download ends, its slot is at hand. A download ends
  // before the next begins.
  void began(const Download& d) override {
    named_urls = true;
    signs.recognised = true;
    hash_ = KeyTable::HashOf(d.url_key);
    fates.prefetch(hash_);
  }
  void ended(const Download& d) override {
    UrlFate& fate = fates.at(d.url_key, hash_);
    fate.done = fate.done || IsDone(d.outcome);
    fate.last = static_cast<uint32_t>(d.outcome) & 15;
    const bool texted = d.outcome == OutcomeKind::kHttpError || d.outcome == OutcomeKind::kCannotWrite;
    fate.error = texted ? errorIndex(d.http_code, d.http_text) : 0;
    fate.lately = d.offset >= since_;
    signs.unfinished |= d.outcome == OutcomeKind::kNone;
  }
  void unresolved(std::string_view host, int64_t offset) override {
    signs.recognised = true;
    int64_t& at = unresolved_hosts[UrlHost(host)];
    at = std::max(at, offset);
  }
  void longLine(int64_t number) override {
    Say(kCrLf, "line [#", LongToStr(number), "] of [", log_name_, "] is longer than ", LongToStr(static_cast<int64_t>(kLongLineMax)), " bytes: passed over;");
  }

  int64_t since() const { return since_; }
  /// What the log says of the URL whose key (UrlKey) is given, or null.
  const UrlFate* fateOf(std::string_view url_key) const { return fates.find(url_key); }

  FateTable fates;
  bool named_urls = false;  // a download has begun
  DownloadedNames names;    // saved or there, while no URL was named
  DownloadedNames there;    // already there, with no URL named for them
  // Hosts Wget2 could not resolve, without naming their URLs: the offset of
  // the latest such line.
  std::unordered_map<std::string, int64_t> unresolved_hosts;
  int64_t count = 0;
  int64_t total = 0;
  LogSigns signs;
  // The HTTP errors met (code and text), and the reasons files could not be
  // written (no code).
  std::vector<std::pair<std::string, std::string>> errors;

 private:
  // Past the most that UrlFate::error holds, the last kind stands for the
  // later ones (no log holds so many kinds of error).
  uint32_t errorIndex(const std::string& code, const std::string& text) {
    std::string key = code;
    key += '\0';
    key += text;
    const auto [at, added] = error_kinds_.try_emplace(std::move(key), static_cast<uint32_t>(errors.size() + 1));
    if (!added) return at->second;
    if (errors.size() + 1 >= kErrorKinds) {
      error_kinds_.erase(at);
      return static_cast<uint32_t>(errors.size());
    }
    errors.emplace_back(code, text);
    return static_cast<uint32_t>(errors.size());
  }

  static constexpr size_t kErrorKinds = size_t{1} << 26;
  std::unordered_map<std::string, uint32_t> error_kinds_;  // code '\0' text: 1 + index in errors
  ShortString log_name_;
  int64_t since_;
  uint32_t hash_ = 0;  // of the download that began last
};

ShortString ExpandReport(const LogSummary& summary) {
  MacroEngine* engine = CreateMacroEngine();
  DefineMacro(*engine, "@filescount", LongToStr(summary.count).view(), 0);
  DefineMacro(*engine, "@filessize", LongToStr(summary.total).view(), 0);
  ShortString report(Settings.Report);
  ExpandText(*engine, report);
  DestroyMacroEngine(engine);
  return report;
}

bool IsBlank(std::string_view line) {
  return ListLineUrl(line).empty() && line.find('#') == std::string_view::npos;
}

std::string Reason(const LogSummary& summary, const UrlFate& fate) {
  switch (fate.lastKind()) {
    case OutcomeKind::kHttpError: {
      const auto& [code, text] = summary.errors[fate.error - 1];
      return code + " " + text;
    }
    case OutcomeKind::kInvalidUrl: return "no url";
    case OutcomeKind::kRefused: return "connection refused";
    case OutcomeKind::kHostNotFound: return "host not found";
    case OutcomeKind::kTimedOut: return "timed out";
    case OutcomeKind::kReadError: return "read error";
    case OutcomeKind::kConnectFailed: return "connection failed";
    case OutcomeKind::kCannotWrite: return "cannot write: " + summary.errors[fate.error - 1].second;
    default: return "unfinished";
  }
}

/// Whether a list line is still to fetch, and why. A line whose URL the log
/// names is done when one of that URL's downloads left nothing to fetch. A
/// line whose URL it never names is done when its file-name part, as it
/// stands or percent-decoded, names a file that Wget found already there
/// without naming a URL (-nc); or, in a log that names no URL at all and
/// unless urls_only, a file the log saved.
bool Missing(LogSummary& summary, bool urls_only, std::string_view line, std::string_view url_key,
             MissingLine* missing) {
  const UrlFate* fate = summary.fateOf(url_key);
  if (!fate) {
    std::string_view url = ListLineUrl(line);
    ShortString key = FileNameKey(url);
    ShortString decoded = DecodedFileNameKey(url);
    DownloadedNames& names = urls_only || summary.named_urls ? summary.there : summary.names;
    if ((!key.empty() && names.contains(key)) || (!decoded.empty() && names.contains(decoded))) return false;
    missing->http_code = {};
    missing->write_error = {};
    if (!summary.unresolved_hosts.empty()) {
      if (auto host = summary.unresolved_hosts.find(UrlHost(url)); host != summary.unresolved_hosts.end()) {
        missing->reason = "host not found";
        missing->kind = OutcomeKind::kHostNotFound;
        missing->lately = host->second >= summary.since();
        return true;
      }
    }
    missing->reason = "not in the log";
    missing->kind = OutcomeKind::kNone;
    missing->lately = false;
    return true;
  }
  if (fate->done) return false;
  missing->reason = Reason(summary, *fate);
  missing->kind = fate->lastKind();
  missing->http_code = fate->lastKind() == OutcomeKind::kHttpError ? std::string_view(summary.errors[fate->error - 1].first)
                                                                    : std::string_view();
  missing->write_error = fate->lastKind() == OutcomeKind::kCannotWrite
                             ? std::string_view(summary.errors[fate->error - 1].second)
                             : std::string_view();
  missing->lately = fate->lately;
  return true;
}

void Failed(std::string_view message) {
  WriteOut(message);
  NoteCommandFailed();
}

}  // namespace

bool CheckLogWith(const ShortString& log_name, const ShortString& list_name, const CheckOptions& options,
                  CheckFigures* figures) {
  const int64_t since = options.since;
  const KeepMissing& keep = options.keep;
  Say(kCrLf, "checking log [", log_name, "] in filelist [", list_name, "]:", kCrLf);
  if (!FileExists(log_name)) {
    Say("log [", log_name, "] not found!", kCrLf);
    NoteCommandFailed();
    return false;
  }
  if (!FileExists(list_name)) {
    Say("filelist [", list_name, "] not found!", kCrLf);
    NoteCommandFailed();
    return false;
  }
  if (UpStr(list_name) == UpStr(log_name)) {
    Say("invalid user: [", log_name, "] == [", list_name, "], please check brains!", kCrLf);
    NoteCommandFailed();
    return false;
  }
  // Also through a link or another spelling, or when a name cut at 255 bytes
  // loses its extension.
  const ShortString rest_name = list_name + ShortString(Settings.RestExt);
  for (const ShortString* input : {&log_name, &list_name}) {
    if (IsSameFile(rest_name, *input)) {
      Say("output [", rest_name, "] is the same file as input [", *input, "]!", kCrLf);
      NoteCommandFailed();
      return false;
    }
  }

  Say("reading log file [", log_name, "]... ");
  // Wget writes some hundreds of bytes a URL: the fates' table is made
  // about the size it will reach (no bigger than 2.5 MB), not grown there.
  const auto fates_made = static_cast<uint32_t>(std::clamp<int64_t>(FileSizeOf(log_name.view()) / 256, 0, kFatesMade));
  std::unique_ptr<LogSummary> read;
  bool understood = true;
  {
    BufferedStream log(log_name.str(), kModeReadShared, kStreamBuffer);
    if (log.status() != 0) {
      Say(kCrLf, "cannot open [", log_name, "] for reading with no locking!", kCrLf);
      NoteCommandFailed();
      return false;
    }
    WgetLogPatterns patterns = PatternsOfSettings();
    patterns.url_description.clear();  // no descriptions here
    patterns.url_keys = true;
    // A log read again (in another language) is read from its start.
    auto pass = [&](const WgetLogPatterns& p, BufferedStream& in, LogSigns* signs) {
      read = std::make_unique<LogSummary>(log_name, since);
      read->fates.reserve(fates_made);
      const bool whole = ReadWgetLog(in, p, *read);
      *signs = read->signs;
      return whole;
    };
    // What was read before a read error is not the whole log.
    const LogReading reading = ReadLogInLanguages(log, log_name.str(), 0, patterns, false, pass);
    if (reading == LogReading::kReadError) {
      Failed(std::string(kCrLf) + "cannot read [" + log_name.str() + "]!" + std::string(kCrLf));
      return false;
    }
    if (reading == LogReading::kNotUnderstood) {
      understood = false;
      Say(kCrLf, "no Wget line recognised in [", log_name, "]");
      NoteCommandFailed();
    }
    Say(kCrLf, ExpandReport(*read), kCrLf);
  }
  LogSummary& summary = *read;

  Say("processing [", list_name, "] to [", rest_name, "]... ");
  BufferedStream list(list_name.str(), kModeReadShared, kListBuffer);
  if (list.status() != 0) {
    Say(kCrLf, "cannot open [", list_name, "] for reading with no locking!", kCrLf);
    NoteCommandFailed();
    return false;
  }
  // The rest file is whole or as it was: a rest file that lacks lines would
  // lose URLs once it replaces a list.
  FileReplacement rest(kListBuffer);
  if (rest.begin(rest_name) != 0) {
    Say(kCrLf, "cannot open [", rest_name, "] for reading with locking!", kCrLf);
    NoteCommandFailed();
    return false;
  }
  CheckFigures counted;
  counted.understood = understood;
  std::string failure;
  MissingLine missing;
  std::string line, key_room;
  for (int64_t number = 1; list.status() == 0; ++number) {
    bool too_long = false;
    ReadStreamLine(&list, line, kLongLineMax, &too_long);
    if (too_long) {
      // Cut, it would name another URL in the rest file.
      failure = std::string(kCrLf) + "line [#" + LongToStr(number).str() + "] of [" + list_name.str() +
                "] is longer than " + LongToStr(static_cast<int64_t>(kLongLineMax)).str() + " bytes!" + std::string(kCrLf);
      break;
    }
    if (IsBlank(line)) continue;
    ++counted.listed;
    if (!Missing(summary, options.urls_only, line, UrlKeyInto(line, &key_room), &missing)) continue;
    missing.line = line;
    if (keep && !keep(missing)) continue;
    ++counted.missing;
    WriteStreamTexts(rest.stream(), line, kLf);
  }
  // What was read before a read error is not the whole list.
  if (failure.empty() && list.failed())
    failure = std::string(kCrLf) + "cannot read [" + list_name.str() + "]!" + std::string(kCrLf);
  if (!failure.empty()) {
    rest.abandon();
    Failed(failure);
    return false;
  }
  if (rest.commit() != 0) {
    Failed(std::string(kCrLf) + "cannot write [" + rest_name.str() + "]!" + std::string(kCrLf));
    return false;
  }
  Say("done!", kCrLf);
  counted.saved_files = summary.count;
  counted.saved_bytes = summary.total;
  if (figures) *figures = counted;
  return true;
}

void CheckLog(const ShortString& log_name, const ShortString& list_name) {
  CheckLogWith(log_name, list_name, CheckOptions(), nullptr);
}
