// The outcome reader: the state machine of wget_log.h over the lines the
// scanner hands on, and the plain line-by-line reading it is held against.
#include "wgetlog/wget_log.h"

#include <bit>
#include <string>

#include "wgetlog/keys.h"
#include "wgetlog/patterns.h"
#include "wgetlog/scanner.h"

namespace wgetlog {

namespace {

/// The state machine of the table in wget_log.h: takes the lines, tells
/// the sink what they say.
class Reader {
 public:
  Reader(const WgetLogPatterns& settings, Patterns& p, WgetLogSink& sink) : settings_(settings), p_(p), sink_(sink) {}

  /// A line of the log; `may` has the bit of each pattern that may match
  /// it. The patterns that may, of those the state tries, are tried in the
  /// order of their slots; the first that matches tells what the line is.
  void line(std::string_view text, int64_t offset, uint32_t may) {
    for (uint32_t m = may & p_.begins[open() ? 1 : 0][static_cast<unsigned char>(text[0])]; m != 0; m &= m - 1) {
      const int slot = std::countr_zero(m);
      if (p_.by_slot[slot]->matches(text)) return take(slot, offset);
    }
  }

  /// The end of the log.
  void finish() { end(); }

 private:
  /// A download that has begun and has no outcome yet.
  bool open() const { return active_ && current_.outcome == OutcomeKind::kNone; }

  /// The line is of the pattern in the slot, which matched it last.
  void take(int slot, int64_t offset) {
    switch (slot) {
      case Patterns::kRetryUrl: return retry(offset);
      case Patterns::kUrl: return url(offset);
      case Patterns::kDownloaded: return saved();
      case Patterns::kBriefDownloaded: return briefSaved(offset);
      case Patterns::kBriefUrl: return begin(p_.brief_url.group(1), p_.brief_url.group(1), offset);
      case Patterns::kAlreadyThere: return alreadyThere();
      case Patterns::kInvalidUrl:
        begin(p_.invalid_url.group(1), p_.invalid_url.group(1), offset);
        current_.outcome = OutcomeKind::kInvalidUrl;
        return end();
      case Patterns::kRedirected:
        following_ = true;
        return;
      case Patterns::kFullyRetrieved:
      case Patterns::kNotModified: return settle(OutcomeKind::kAlreadyComplete);
      case Patterns::kHttpError:
        current_.http_code.assign(p_.http_error.group(1));
        current_.http_text.assign(p_.http_error.group(2));
        return settle(OutcomeKind::kHttpError);
      case Patterns::kRefused: return settle(OutcomeKind::kRefused);
      case Patterns::kHostNotFound: return settle(OutcomeKind::kHostNotFound);
      case Patterns::kTimedOut: return settle(OutcomeKind::kTimedOut);
      case Patterns::kReadError: return settle(OutcomeKind::kReadError);
      case Patterns::kConnectFailed: return settle(OutcomeKind::kConnectFailed);
      case Patterns::kCannotWrite:
        current_.http_code.clear();
        current_.http_text.assign(p_.cannot_write.group(2));
        return settle(OutcomeKind::kCannotWrite);
    }
  }

  // The texts go into the room the download's fields already have.
  void begin(std::string_view url, std::string_view description, int64_t offset) {
    end();
    active_ = true;
    current_.url.assign(url);
    if (settings_.url_keys) current_.url_key.assign(UrlKeyInto(url, &key_room_));
    current_.description.assign(description);
    current_.outcome = OutcomeKind::kNone;
    current_.http_code.clear();
    current_.http_text.clear();
    current_.path.clear();
    current_.offset = offset;
    sink_.began(current_);
  }

  void end() {
    if (active_) sink_.ended(current_);
    active_ = false;
    following_ = false;
  }

  void settle(OutcomeKind kind) { current_.outcome = kind; }

  void retry(int64_t offset) {
    if (!active_) return begin(p_.retry_url.group(1), p_.retry_url.group(1), offset);
    current_.outcome = OutcomeKind::kNone;
    current_.http_code.clear();
    current_.http_text.clear();
    following_ = false;
  }

  void url(int64_t offset) {
    if (active_ && following_) {
      following_ = false;
      return;
    }
    std::string_view description;
    if (!settings_.url_description.empty()) description = p_.url.text(settings_.url_description, description_);
    begin(p_.url.group(1), description, offset);
  }

  void saved() {
    const std::string_view raw = p_.downloaded.text(settings_.path_text, text_);
    std::string_view path = raw;
    if (raw.find('\\') != std::string_view::npos) {
      UnescapeWgetPath(raw, &path_);
      path = path_;
    }
    const std::string_view size = p_.downloaded.text(settings_.size_text, size_);
    if (active_) {
      current_.outcome = OutcomeKind::kSaved;
      current_.path.assign(path);
    }
    sink_.saved(path, size, active_ ? &current_ : nullptr);
  }

  void briefSaved(int64_t offset) {
    begin(p_.brief_downloaded.group(1), p_.brief_downloaded.group(1), offset);
    current_.outcome = OutcomeKind::kSaved;
    current_.path.assign(p_.brief_downloaded.group(3));
    sink_.saved(current_.path, p_.brief_downloaded.group(2), &current_);
    end();
  }

  void alreadyThere() {
    std::string path = UnescapeWgetPath(p_.already_there.group(1));
    if (open() && DecodedFileNameKey(current_.url) == FileNameKey(path)) {
      current_.path = path;
      return settle(OutcomeKind::kAlreadyThere);
    }
    sink_.present(path);
  }

  const WgetLogPatterns& settings_;
  Patterns& p_;
  WgetLogSink& sink_;
  Download current_;
  std::string description_, text_, path_, size_;  // room for the texts cut from a line
  std::string key_room_;
  bool active_ = false;     // current_ has begun and not yet ended
  bool following_ = false;  // a redirect was announced: the next URL line is its target
};

/// Hands the lines the scanner screened to the reader.
class Lines : public LineSink {
 public:
  Lines(Reader& reader, WgetLogSink& sink) : reader_(reader), sink_(sink) {}
  void line(std::string_view text, int64_t offset, uint32_t may) override { reader_.line(text, offset, may); }
  void longLine(int64_t number) override { sink_.longLine(number); }

 private:
  Reader& reader_;
  WgetLogSink& sink_;
};

}  // namespace

}  // namespace wgetlog

bool IsDone(OutcomeKind kind) {
  return kind == OutcomeKind::kSaved || kind == OutcomeKind::kAlreadyComplete || kind == OutcomeKind::kAlreadyThere;
}

struct WgetLogReader::Compiled {
  explicit Compiled(const WgetLogPatterns& p) : settings(p), patterns(settings) {}
  const WgetLogPatterns settings;
  wgetlog::Patterns patterns;
};

WgetLogReader::WgetLogReader(const WgetLogPatterns& patterns) : compiled_(std::make_unique<Compiled>(patterns)) {}
WgetLogReader::~WgetLogReader() = default;

bool WgetLogReader::read(BufferedStream& log, WgetLogSink& sink, size_t block, size_t long_line) {
  wgetlog::Reader reader(compiled_->settings, compiled_->patterns, sink);
  wgetlog::Lines lines(reader, sink);
  wgetlog::LineScanner(log, compiled_->patterns, block, long_line).run(lines);
  reader.finish();
  return !log.failed();
}

bool WgetLogReader::readByLines(BufferedStream& log, WgetLogSink& sink, size_t long_line) {
  wgetlog::Reader reader(compiled_->settings, compiled_->patterns, sink);
  std::string line;
  int64_t number = 0;
  while (log.status() == 0) {
    int64_t offset = log.position();
    bool too_long = false;
    ReadStreamLine(&log, line, long_line, &too_long);
    ++number;
    if (too_long) {
      sink.longLine(number);
      continue;
    }
    if (!line.empty()) reader.line(line, offset, wgetlog::kAnyPattern);
  }
  reader.finish();
  return !log.failed();
}

bool ReadWgetLog(BufferedStream& log, const WgetLogPatterns& patterns, WgetLogSink& sink) {
  return WgetLogReader(patterns).read(log, sink);
}
