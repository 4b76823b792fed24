#include "commands/wget_log.h"

#include <memory>

#include "commands/log_lines.h"
#include "regex/regexp.h"
#include "support/strings.h"

namespace {

/// A compiled pattern, or none when its text is empty. The latest line it
/// matched must stay alive while its groups are taken.
class Pattern {
 public:
  explicit Pattern(const std::string& text) {
    if (!text.empty()) re_ = std::make_unique<RegExp>(text.c_str());
  }
  bool matches(std::string_view line) {
    if (!re_ || !re_->exec(line, false)) return false;
    line_ = line;
    return true;
  }
  /// A template's text on the latest match.
  std::string cut(const std::string& templ) const { return re_->subText(templ.c_str()); }
  /// Group n (from 1) of the latest match; empty when it took no part.
  std::string group(int n) const {
    size_t start = 0, end = 0;
    if (!re_->group(n, start, end)) return std::string();
    return std::string(line_.substr(start, end - start));
  }

 private:
  std::unique_ptr<RegExp> re_;
  std::string_view line_;
};

/// The patterns in the order in which a line is tried.
struct Patterns {
  explicit Patterns(const WgetLogPatterns& p)
      : retry_url(p.retry_url),
        url(p.url),
        downloaded(p.downloaded),
        brief_downloaded(p.brief_downloaded),
        brief_url(p.brief_url),
        invalid_url(p.invalid_url),
        already_there(p.already_there),
        redirected(p.redirected),
        fully_retrieved(p.fully_retrieved),
        http_error(p.http_error),
        refused(p.refused),
        host_not_found(p.host_not_found),
        timed_out(p.timed_out),
        read_error(p.read_error),
        connect_failed(p.connect_failed) {}
  Pattern retry_url, url, downloaded, brief_downloaded, brief_url, invalid_url, already_there;
  // Of use only while a download has no outcome.
  Pattern redirected, fully_retrieved, http_error, refused, host_not_found, timed_out, read_error, connect_failed;
};

class Reader {
 public:
  Reader(const WgetLogPatterns& settings, WgetLogSink& sink) : settings_(settings), p_(settings), sink_(sink) {}

  void line(std::string_view text, int64_t offset) {
    if (text.empty()) return;
    if (p_.retry_url.matches(text)) return retry(offset);
    if (p_.url.matches(text)) return url(offset);
    if (p_.downloaded.matches(text)) return saved();
    if (p_.brief_downloaded.matches(text)) return briefSaved(offset);
    if (p_.brief_url.matches(text)) return begin(p_.brief_url.group(1), p_.brief_url.group(1), offset);
    if (p_.invalid_url.matches(text)) {
      std::string u = p_.invalid_url.group(1);
      begin(u, u, offset);
      current_.outcome = OutcomeKind::kInvalidUrl;
      return end();
    }
    if (p_.already_there.matches(text)) return alreadyThere();
    if (!open()) return;
    if (p_.redirected.matches(text)) {
      following_ = true;
      return;
    }
    if (p_.fully_retrieved.matches(text)) return settle(OutcomeKind::kAlreadyComplete);
    if (p_.http_error.matches(text)) {
      current_.http_code = p_.http_error.group(1);
      current_.http_text = p_.http_error.group(2);
      return settle(OutcomeKind::kHttpError);
    }
    if (p_.refused.matches(text)) return settle(OutcomeKind::kRefused);
    if (p_.host_not_found.matches(text)) return settle(OutcomeKind::kHostNotFound);
    if (p_.timed_out.matches(text)) return settle(OutcomeKind::kTimedOut);
    if (p_.read_error.matches(text)) return settle(OutcomeKind::kReadError);
    if (p_.connect_failed.matches(text)) return settle(OutcomeKind::kConnectFailed);
  }

  /// The end of the log.
  void finish() { end(); }

 private:
  /// A download that has begun and has no outcome yet.
  bool open() const { return active_ && current_.outcome == OutcomeKind::kNone; }

  void begin(std::string url, std::string description, int64_t offset) {
    end();
    active_ = true;
    current_.url = std::move(url);
    current_.description = std::move(description);
    current_.outcome = OutcomeKind::kNone;
    current_.http_code.clear();
    current_.http_text.clear();
    current_.path.clear();
    current_.offset = offset;
  }

  void end() {
    if (active_) sink_.ended(current_);
    active_ = false;
    following_ = false;
  }

  void settle(OutcomeKind kind) { current_.outcome = kind; }

  void retry(int64_t offset) {
    if (!active_) {
      std::string u = p_.retry_url.group(1);
      return begin(u, u, offset);
    }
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
    std::string description = settings_.url_description.empty() ? std::string() : p_.url.cut(settings_.url_description);
    begin(p_.url.group(1), std::move(description), offset);
  }

  void saved() {
    std::string path = UnescapeWgetPath(p_.downloaded.cut(settings_.path_text));
    std::string size = p_.downloaded.cut(settings_.size_text);
    if (active_) {
      current_.outcome = OutcomeKind::kSaved;
      current_.path = path;
    }
    sink_.saved(path, size, active_ ? &current_ : nullptr);
  }

  void briefSaved(int64_t offset) {
    std::string u = p_.brief_downloaded.group(1);
    begin(u, u, offset);
    current_.outcome = OutcomeKind::kSaved;
    current_.path = p_.brief_downloaded.group(3);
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
  Patterns p_;
  WgetLogSink& sink_;
  Download current_;
  bool active_ = false;     // current_ has begun and not yet ended
  bool following_ = false;  // a redirect was announced: the next URL line is its target
};

}  // namespace

bool IsDone(OutcomeKind kind) {
  return kind == OutcomeKind::kSaved || kind == OutcomeKind::kAlreadyComplete || kind == OutcomeKind::kAlreadyThere;
}

bool ReadWgetLog(BufferedStream& log, const WgetLogPatterns& patterns, WgetLogSink& sink) {
  Reader reader(patterns, sink);
  std::string line;
  int64_t number = 0;
  while (log.status() == 0) {
    int64_t offset = log.position();
    bool too_long = false;
    ReadStreamLine(&log, line, kLongLineMax, &too_long);
    ++number;
    if (too_long) {
      sink.longLine(number);
      continue;
    }
    reader.line(line, offset);
  }
  reader.finish();
  return !log.failed();
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Bytes whose escape means something else than the byte itself.
bool KeepsEscape(unsigned char c) {
  return c != 0 && std::string_view(";/?:@&=+$,%#").find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendNormalEscapes(std::string& out, std::string_view text, bool lower) {
  for (size_t i = 0; i < text.size(); ++i) {
    int hi, lo;
    if (text[i] == '%' && i + 2 < text.size() && (hi = HexDigitValue(text[i + 1])) >= 0 && (lo = HexDigitValue(text[i + 2])) >= 0) {
      unsigned char c = static_cast<unsigned char>(hi * 16 + lo);
      if (KeepsEscape(c)) {
        out += '%';
        out += kHexDigits[hi];
        out += kHexDigits[lo];
      } else {
        out += lower ? Lower(static_cast<char>(c)) : static_cast<char>(c);
      }
      i += 2;
    } else if (text[i] == '%') {
      out += "%25";
    } else {
      out += lower ? Lower(text[i]) : text[i];
    }
  }
}

std::string_view DefaultPort(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

}  // namespace

std::string_view ListLineUrl(std::string_view line) {
  if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
  return line;
}

std::string UrlKey(std::string_view url) {
  url = ListLineUrl(url);
  std::string key;
  key.reserve(url.size() + 8);
  std::string_view scheme = "http";
  size_t mark = url.find("://");
  if (mark != std::string_view::npos && mark > 0 &&
      url.substr(0, mark).find_first_of("/?@") == std::string_view::npos) {
    scheme = url.substr(0, mark);
    url.remove_prefix(mark + 3);
  }
  for (char c : scheme) key += Lower(c);
  key += "://";
  size_t path_at = url.find_first_of("/?");
  std::string_view authority = url.substr(0, path_at);
  std::string_view rest = path_at == std::string_view::npos ? std::string_view() : url.substr(path_at);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    std::string lower_scheme = key.substr(0, key.size() - 3);
    if (port.empty() || port == DefaultPort(lower_scheme)) authority = authority.substr(0, colon);
  }
  AppendNormalEscapes(key, authority, true);
  if (rest.empty() || rest.front() != '/') key += '/';
  AppendNormalEscapes(key, rest, false);
  return key;
}
