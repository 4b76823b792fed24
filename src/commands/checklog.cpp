// /checklog <logname> <filelist>: the report of what a Wget log saved, and
// the list's lines that are still to fetch, written to list + RestExt.
#include "commands/checklog.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/log_lines.h"
#include "commands/log_settings.h"
#include "commands/wget_log.h"
#include "macro/macro.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/handover.h"
#include "support/platform.h"
#include "support/replace.h"
#include "support/stream.h"
#include "support/strings.h"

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
  uint32_t http : 26 = 0;   ///< kHttpError: 1 + index of the code and text
  OutcomeKind lastKind() const { return static_cast<OutcomeKind>(last); }
};
static_assert(sizeof(UrlFate) == 4);
static_assert(static_cast<uint32_t>(OutcomeKind::kConnectFailed) < 16, "an outcome in four bits");

/// The fates of URLs by key.
class FateTable {
 public:
  UrlFate& operator[](std::string_view key) {
    bool added = false;
    uint32_t n = keys_.insert(key, &added);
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

/// What a log says: the fate of every URL, the names saved, already there or
/// already complete (for the lines whose URL the log never names), and the
/// figures of the report.
class LogSummary : public WgetLogSink {
 public:
  LogSummary(const ShortString& log_name, int64_t since) : log_name_(log_name), since_(since) {}

  void saved(std::string_view path, std::string_view size, const Download*) override {
    if (!path.empty()) {
      names.add(path);
      ++count;
    }
    total = SaturatingAdd(total, StrToInt64(size));
  }
  void present(std::string_view path) override { names.add(path); }
  void ended(const Download& d) override {
    UrlFate& fate = fates[d.url_key];
    fate.done = fate.done || IsDone(d.outcome);
    fate.last = static_cast<uint32_t>(d.outcome) & 15;
    fate.http = d.outcome == OutcomeKind::kHttpError ? httpIndex(d.http_code, d.http_text) : 0;
    fate.lately = d.offset >= since_;
    // Complete before Wget ran: nothing saved, but nothing left to fetch.
    if (d.outcome == OutcomeKind::kAlreadyComplete) addName(DecodedFileNameKey(d.url));
    if (d.outcome == OutcomeKind::kAlreadyThere) names.add(d.path);
  }
  void longLine(int64_t number) override {
    WriteOut(ShortString(kCrLf) + "line [#" + LongToStr(number) + "] of [" + log_name_ + "] is longer than " +
             LongToStr(static_cast<int64_t>(kLongLineMax)) + " bytes: passed over;");
  }

  /// What the log says of the URL whose key (UrlKey) is given, or null.
  const UrlFate* fateOf(std::string_view url_key) const { return fates.find(url_key); }

  FateTable fates;
  DownloadedNames names;
  int64_t count = 0;
  int64_t total = 0;
  std::vector<std::pair<std::string, std::string>> http;  // the HTTP errors met: code and text

 private:
  // Past the most that UrlFate::http holds, the last kind stands for the
  // later ones (no log holds so many kinds of error).
  uint32_t httpIndex(const std::string& code, const std::string& text) {
    std::string key = code;
    key += '\0';
    key += text;
    const auto [at, added] = http_kinds_.try_emplace(std::move(key), static_cast<uint32_t>(http.size() + 1));
    if (!added) return at->second;
    if (http.size() + 1 >= kHttpKinds) {
      http_kinds_.erase(at);
      return static_cast<uint32_t>(http.size());
    }
    http.emplace_back(code, text);
    return static_cast<uint32_t>(http.size());
  }

  // An empty name (a URL ending in '/') would match every such line.
  void addName(const ShortString& key) {
    if (!key.empty()) names.addKey(key);
  }

  static constexpr size_t kHttpKinds = size_t{1} << 26;
  std::unordered_map<std::string, uint32_t> http_kinds_;  // code '\0' text: 1 + index in http
  ShortString log_name_;
  int64_t since_;
  std::string key_;  // room for the keys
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
      const auto& [code, text] = summary.http[fate.http - 1];
      return code + " " + text;
    }
    case OutcomeKind::kInvalidUrl: return "no url";
    case OutcomeKind::kRefused: return "connection refused";
    case OutcomeKind::kHostNotFound: return "host not found";
    case OutcomeKind::kTimedOut: return "timed out";
    case OutcomeKind::kReadError: return "read error";
    case OutcomeKind::kConnectFailed: return "connection failed";
    default: return "unfinished";
  }
}

/// An answer that will not change by asking again.
bool IsPermanent(const LogSummary& summary, const UrlFate& fate) {
  if (fate.lastKind() == OutcomeKind::kHostNotFound || fate.lastKind() == OutcomeKind::kInvalidUrl) return true;
  if (fate.lastKind() != OutcomeKind::kHttpError) return false;
  const std::string& code = summary.http[fate.http - 1].first;
  return code.size() == 3 && code[0] == '4' && code != "408" && code != "429";
}

/// Whether a list line is still to fetch, and why. A line whose URL the log
/// names is done when one of that URL's downloads left nothing to fetch; a
/// line whose URL it never names is done when its file-name part, as it
/// stands or percent-decoded, names a file of the log.
bool Missing(LogSummary& summary, std::string_view line, std::string_view url_key, MissingLine* missing) {
  const UrlFate* fate = summary.fateOf(url_key);
  if (!fate) {
    std::string_view url = ListLineUrl(line);
    ShortString key = FileNameKey(url);
    ShortString decoded = DecodedFileNameKey(url);
    if ((!key.empty() && summary.names.contains(key)) || (!decoded.empty() && summary.names.contains(decoded)))
      return false;
    missing->reason = "not in the log";
    missing->permanent = false;
    missing->lately = false;
    return true;
  }
  if (fate->done) return false;
  missing->reason = Reason(summary, *fate);
  missing->permanent = IsPermanent(summary, *fate);
  missing->lately = fate->lately;
  return true;
}

void Failed(const ShortString& message) {
  WriteOut(message);
  NoteCommandFailed();
}

/// Lines of the list as read, with the key of each one's URL.
struct ListBatch {
  struct Line {
    uint32_t at, size;          // in bytes
    uint32_t key_at, key_size;  // in bytes (within the line) or in keys
    bool own_key;
    bool blank;
  };
  std::string bytes, keys;
  std::vector<Line> lines;
  int64_t too_long = 0;  // the number of a line too long, after the lines
  bool last = false;     // the list ends after it

  std::string_view line(const Line& l) const { return std::string_view(bytes.data() + l.at, l.size); }
  std::string_view key(const Line& l) const {
    return std::string_view((l.own_key ? bytes : keys).data() + l.key_at, l.key_size);
  }
};

/// Reads the list on a thread of its own, and works out the keys of its
/// lines on kKeyers more (each the next batch not taken yet), a few batches
/// ahead of the lines being looked up, which come in the list's order. The
/// list is the reading thread's until the last batch is taken.
class ListAhead {
 public:
  // The room is made here, so that the threads seldom allocate.
  explicit ListAhead(BufferedStream& list) : list_(list) {
    for (ListBatch& b : batches_) {
      b.bytes.reserve(kBatchBytes + 256);
      b.lines.reserve(kBatchBytes / 32);
      free_.give(&b);
    }
    line_.reserve(256);
    if (Processors() > 1) start();
  }
  ~ListAhead() {
    if (reading_.joinable()) reading_.join();
    for (std::thread& t : keying_) t.join();
  }
  /// The next batch, in the list's order; every one up to the last is to
  /// be taken, and given back. With one processor it is read here.
  ListBatch* next() {
    if (!reading_.joinable()) {
      fill(&batches_[0]);
      std::string room;
      key(&batches_[0], room);
      return &batches_[0];
    }
    return work_.take();
  }
  void giveBack(ListBatch* b) {
    if (reading_.joinable()) free_.give(b);
  }

 private:
  static constexpr int kBatches = 4;
  static constexpr int kKeyers = 2;
  static_assert(kBatches <= static_cast<int>(WorkRing<ListBatch>::kRoom), "room for every batch");
  // A batch holds at least one line, at most this many bytes after it.
  static constexpr size_t kBatchBytes = size_t{32} << 10;

  // The threads, as many as will start; none, and the list is read in turn.
  void start() {
    try {
      for (int k = 0; k < kKeyers; ++k) {
        keying_.emplace_back([this] {
          platform::BlockSignalsOfThread();
          std::string room;
          uint32_t n = 0;
          while (ListBatch* b = work_.work(&n)) {
            key(b, room);
            work_.done(n, b);
          }
        });
      }
    } catch (const std::system_error&) {
    }
    if (keying_.empty()) return;
    try {
      reading_ = std::thread([this] {
        platform::BlockSignalsOfThread();
        for (bool last = false; !last;) {
          ListBatch* b = free_.take();
          fill(b);
          last = b->last;
          work_.give(b, last);
        }
      });
    } catch (const std::system_error&) {
      work_.close();
      for (std::thread& t : keying_) t.join();
      keying_.clear();
    }
  }

  /// Reads the next lines into the batch.
  void fill(ListBatch* b) {
    b->bytes.clear();
    b->lines.clear();
    b->too_long = 0;
    while (list_.status() == 0 && b->bytes.size() < kBatchBytes) {
      bool too_long = false;
      ReadStreamLine(&list_, line_, kLongLineMax, &too_long);
      ++number_;
      if (too_long) {
        b->too_long = number_;
        break;
      }
      // A batch stays far below 4 GiB: a line is at most kLongLineMax.
      b->lines.push_back(
          {static_cast<uint32_t>(b->bytes.size()), static_cast<uint32_t>(line_.size()), 0, 0, false, false});
      b->bytes += line_;
    }
    b->last = b->too_long != 0 || list_.status() != 0;
  }

  /// Tells the blank lines of the batch, and the key of each other one's URL.
  static void key(ListBatch* b, std::string& room) {
    b->keys.clear();
    for (ListBatch::Line& l : b->lines) {
      const std::string_view text = b->line(l);
      l.blank = IsBlank(text);
      if (l.blank) continue;
      const std::string_view key = UrlKeyInto(text, &room);
      l.key_size = static_cast<uint32_t>(key.size());
      l.own_key = key.data() >= text.data() && key.data() <= text.data() + text.size();
      if (l.own_key) {
        l.key_at = static_cast<uint32_t>(key.data() - b->bytes.data());
      } else {
        l.key_at = static_cast<uint32_t>(b->keys.size());
        b->keys += key;
      }
    }
  }

  BufferedStream& list_;
  std::string line_;    // the reading's
  int64_t number_ = 0;  // lines read
  ListBatch batches_[kBatches];
  Handover<ListBatch> free_;
  WorkRing<ListBatch> work_;
  std::vector<std::thread> keying_;
  std::thread reading_;
};

}  // namespace

bool CheckLogWith(const ShortString& log_name, const ShortString& list_name, int64_t since, const KeepMissing& keep,
                  CheckFigures* figures) {
  WriteOut(ShortString(kCrLf) + "checking log [" + log_name + "] in filelist [" + list_name + "]:" + kCrLf);
  if (!FileExists(log_name)) {
    WriteOut("log [" + log_name + "] not found!" + kCrLf);
    NoteCommandFailed();
    return false;
  }
  if (!FileExists(list_name)) {
    WriteOut("filelist [" + list_name + "] not found!" + kCrLf);
    NoteCommandFailed();
    return false;
  }
  if (UpStr(list_name) == UpStr(log_name)) {
    WriteOut("invalid user: [" + log_name + "] == [" + list_name + "], please check brains!" + kCrLf);
    NoteCommandFailed();
    return false;
  }
  // Also through a link or another spelling, or when a name cut at 255 bytes
  // loses its extension.
  const ShortString rest_name = list_name + ShortString(Settings.RestExt);
  for (const ShortString* input : {&log_name, &list_name}) {
    if (IsSameFile(rest_name, *input)) {
      WriteOut("output [" + rest_name + "] is the same file as input [" + *input + "]!" + kCrLf);
      NoteCommandFailed();
      return false;
    }
  }

  WriteOut("reading log file [" + log_name + "]... ");
  LogSummary summary(log_name, since);
  // Wget writes some hundreds of bytes a URL: the fates' table is made
  // about the size it will reach (no bigger than 2.5 MB), not grown there.
  summary.fates.reserve(static_cast<uint32_t>(std::clamp<int64_t>(FileSizeOf(log_name.view()) / 256, 0, kFatesMade)));
  {
    BufferedStream log(log_name.str(), kModeReadShared, kStreamBuffer);
    if (log.status() != 0) {
      WriteOut(ShortString(kCrLf) + "cannot open [" + log_name + "] for reading with no locking!" + kCrLf);
      NoteCommandFailed();
      return false;
    }
    // What was read before a read error is not the whole log.
    WgetLogPatterns patterns = PatternsOfSettings();
    patterns.url_description.clear();  // no descriptions here
    patterns.url_keys = true;
    if (!ReadWgetLog(log, patterns, summary)) {
      Failed(ShortString(kCrLf) + "cannot read [" + log_name + "]!" + kCrLf);
      return false;
    }
    WriteOut(ShortString(kCrLf) + ExpandReport(summary) + kCrLf);
  }

  WriteOut("processing [" + list_name + "] to [" + rest_name + "]... ");
  BufferedStream list(list_name.str(), kModeReadShared, kListBuffer);
  if (list.status() != 0) {
    WriteOut(ShortString(kCrLf) + "cannot open [" + list_name + "] for reading with no locking!" + kCrLf);
    NoteCommandFailed();
    return false;
  }
  // The rest file is whole or as it was: a rest file that lacks lines would
  // lose URLs once it replaces a list.
  FileReplacement rest(kListBuffer);
  if (rest.begin(rest_name) != 0) {
    WriteOut(ShortString(kCrLf) + "cannot open [" + rest_name + "] for reading with locking!" + kCrLf);
    NoteCommandFailed();
    return false;
  }
  CheckFigures counted;
  ShortString failure;
  MissingLine missing;
  {
    ListAhead ahead(list);
    for (bool last = false; !last;) {
      ListBatch* b = ahead.next();
      for (const ListBatch::Line& l : b->lines) {
        if (l.blank) continue;
        ++counted.listed;
        const std::string_view line = b->line(l);
        if (!Missing(summary, line, b->key(l), &missing)) continue;
        missing.line = line;
        if (keep && !keep(missing)) continue;
        ++counted.missing;
        WriteStreamTexts(rest.stream(), line, kLf);
      }
      if (b->too_long != 0) {
        // Cut, it would name another URL in the rest file.
        failure = ShortString(kCrLf) + "line [#" + LongToStr(b->too_long) + "] of [" + list_name +
                  "] is longer than " + LongToStr(static_cast<int64_t>(kLongLineMax)) + " bytes!" + kCrLf;
      }
      last = b->last;
      ahead.giveBack(b);
    }
  }
  // What was read before a read error is not the whole list.
  if (failure.empty() && list.failed()) failure = ShortString(kCrLf) + "cannot read [" + list_name + "]!" + kCrLf;
  if (!failure.empty()) {
    rest.abandon();
    Failed(failure);
    return false;
  }
  if (rest.commit() != 0) {
    Failed(ShortString(kCrLf) + "cannot write [" + rest_name + "]!" + kCrLf);
    return false;
  }
  WriteOut(ShortString("done!") + kCrLf);
  if (figures) *figures = counted;
  return true;
}

void CheckLog(const ShortString& log_name, const ShortString& list_name) {
  CheckLogWith(log_name, list_name, 0, nullptr, nullptr);
}
