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
    if (text.empty()) return;
    re_ = std::make_unique<RegExp>(text.c_str());
    for (int c = 0; c < 256; ++c) refused_[c] = re_->refusesFirstByte(static_cast<unsigned char>(c), false);
  }
  /// Whether a line that begins with the byte may match at all.
  bool mayBegin(unsigned char c) const { return re_ && !refused_[c]; }
  bool matches(std::string_view line) {
    // Most lines are refused by their first byte, without a call.
    if (!re_ || refused_[line.empty() ? 0 : static_cast<unsigned char>(line[0])]) return false;
    if (!re_->exec(line, false)) return false;
    line_ = line;
    return true;
  }
  /// A template's text on the latest match, into out.
  void cut(const std::string& templ, std::string& out) const {
    // A template of one group is that group's text: taken without a copy.
    if (templ.size() == 2 && templ[0] == '\\' && templ[1] >= '0' && templ[1] <= '9') {
      out.assign(group(templ[1] - '0' + 1));
      return;
    }
    out = re_->subText(templ.c_str());
  }
  /// Group n (from 1) of the latest match; empty when it took no part.
  std::string_view group(int n) const {
    size_t start = 0, end = 0;
    if (!re_->group(n, start, end)) return std::string_view();
    return line_.substr(start, end - start);
  }

 private:
  std::unique_ptr<RegExp> re_;
  bool refused_[256] = {};  // the engine refuses lines beginning with the byte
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
        already_there(p.already_there),
        redirected(p.redirected),
        fully_retrieved(p.fully_retrieved),
        http_error(p.http_error),
        refused(p.refused),
        host_not_found(p.host_not_found),
        timed_out(p.timed_out),
        read_error(p.read_error),
        connect_failed(p.connect_failed),
        invalid_url(p.invalid_url) {
    const Pattern* all[] = {&retry_url, &url, &downloaded, &brief_downloaded, &brief_url, &already_there,
                            &redirected, &fully_retrieved, &http_error, &refused, &host_not_found,
                            &timed_out, &read_error, &connect_failed, &invalid_url};
    for (int c = 0; c < 256; ++c)
      for (const Pattern* p : all) any_may_begin[c] = any_may_begin[c] || p->mayBegin(static_cast<unsigned char>(c));
  }
  Pattern retry_url, url, downloaded, brief_downloaded, brief_url, already_there;
  // Of use only while a download is open.
  Pattern redirected, fully_retrieved, http_error, refused, host_not_found, timed_out, read_error, connect_failed;
  // Of use only while none is.
  Pattern invalid_url;
  /// Some pattern may match a line that begins with the byte.
  bool any_may_begin[256] = {};
};

class Reader {
 public:
  Reader(const WgetLogPatterns& settings, WgetLogSink& sink) : settings_(settings), p_(settings), sink_(sink) {}

  void line(std::string_view text, int64_t offset) {
    // A line no pattern can match changes nothing.
    if (text.empty() || !p_.any_may_begin[static_cast<unsigned char>(text[0])]) return;
    if (p_.retry_url.matches(text)) return retry(offset);
    if (p_.url.matches(text)) return url(offset);
    if (p_.downloaded.matches(text)) return saved();
    if (p_.brief_downloaded.matches(text)) return briefSaved(offset);
    if (p_.brief_url.matches(text)) return begin(p_.brief_url.group(1), p_.brief_url.group(1), offset);
    if (p_.already_there.matches(text)) return alreadyThere();
    if (!open()) {
      if (p_.invalid_url.matches(text)) {
        begin(p_.invalid_url.group(1), p_.invalid_url.group(1), offset);
        current_.outcome = OutcomeKind::kInvalidUrl;
        end();
      }
      return;
    }
    if (p_.redirected.matches(text)) {
      following_ = true;
      return;
    }
    if (p_.fully_retrieved.matches(text)) return settle(OutcomeKind::kAlreadyComplete);
    if (p_.http_error.matches(text)) {
      current_.http_code.assign(p_.http_error.group(1));
      current_.http_text.assign(p_.http_error.group(2));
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

  // The texts go into the room the download's fields already have.
  void begin(std::string_view url, std::string_view description, int64_t offset) {
    end();
    active_ = true;
    current_.url.assign(url);
    current_.description.assign(description);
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
    description_.clear();
    if (!settings_.url_description.empty()) p_.url.cut(settings_.url_description, description_);
    begin(p_.url.group(1), description_, offset);
  }

  void saved() {
    p_.downloaded.cut(settings_.path_text, text_);
    std::string path = UnescapeWgetPath(text_);
    p_.downloaded.cut(settings_.size_text, text_);
    if (active_) {
      current_.outcome = OutcomeKind::kSaved;
      current_.path.assign(path);
    }
    sink_.saved(path, text_, active_ ? &current_ : nullptr);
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
  Patterns p_;
  WgetLogSink& sink_;
  Download current_;
  std::string description_, text_;  // room for the texts cut from a line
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

// Writes the text with its escapes made alike (the host lower-cased as
// well) at out, which has room for three bytes a byte; returns the end.
char* PutNormalEscapes(char* out, std::string_view text, bool lower) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    char c = *p;
    if (c != '%') {
      *out++ = lower ? Lower(c) : c;
      ++p;
      continue;
    }
    int hi, lo;
    if (end - p >= 3 && (hi = HexDigitValue(p[1])) >= 0 && (lo = HexDigitValue(p[2])) >= 0) {
      unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
      if (KeepsEscape(b)) {
        *out++ = '%';
        *out++ = kHexDigits[hi];
        *out++ = kHexDigits[lo];
      } else {
        *out++ = lower ? Lower(static_cast<char>(b)) : static_cast<char>(b);
      }
      p += 3;
    } else {
      *out++ = '%';
      *out++ = '2';
      *out++ = '5';
      ++p;
    }
  }
  return out;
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

namespace {

// Whether the URL is in the form UrlKey gives already: a lower-case scheme
// and "://", a host (and port) without capitals, '@', ':' or '%', and a
// path that starts with '/' and holds no '%'. Most URLs of a log are.
bool IsKeyAlready(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && url[i] >= 'a' && url[i] <= 'z') ++i;
  if (i == 0 || url.substr(i, 3) != "://") return false;
  for (i += 3; i < url.size() && url[i] != '/'; ++i) {
    char c = url[i];
    if ((c >= 'A' && c <= 'Z') || c == '@' || c == ':' || c == '%' || c == '?') return false;
  }
  if (i == url.size()) return false;
  return url.find('%', i) == std::string_view::npos;
}

}  // namespace

std::string_view UrlKeyInto(std::string_view url, std::string* key) {
  url = ListLineUrl(url);
  if (IsKeyAlready(url)) return url;
  // Room for the worst: every byte as "%25", a scheme and a '/' added.
  key->resize(url.size() * 3 + 8);
  char* const start = key->data();
  char* out = start;
  // The scheme: the letters before "://", when no '/', '?' or '@' comes
  // first.
  std::string_view scheme = "http";
  size_t i = 0;
  while (i < url.size() && url[i] != ':' && url[i] != '/' && url[i] != '?' && url[i] != '@') ++i;
  if (i > 0 && url.substr(i, 3) == "://") {
    scheme = url.substr(0, i);
    url.remove_prefix(i + 3);
  }
  for (char c : scheme) *out++ = Lower(c);
  const std::string_view lower_scheme(start, scheme.size());
  *out++ = ':';
  *out++ = '/';
  *out++ = '/';
  size_t path_at = 0;
  while (path_at < url.size() && url[path_at] != '/' && url[path_at] != '?') ++path_at;
  std::string_view authority = url.substr(0, path_at);
  std::string_view rest = url.substr(path_at);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port == DefaultPort(lower_scheme)) authority = authority.substr(0, colon);
  }
  out = PutNormalEscapes(out, authority, true);
  if (rest.empty() || rest.front() != '/') *out++ = '/';
  out = PutNormalEscapes(out, rest, false);
  key->resize(static_cast<size_t>(out - start));
  return *key;
}

std::string UrlKey(std::string_view url) {
  std::string key;
  return std::string(UrlKeyInto(url, &key));
}
