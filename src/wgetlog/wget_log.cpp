// The outcome reader: the state machine of wget_log.h over the lines the
// scanner hands on, and the plain line-by-line reading it is held against.
#include "wgetlog/wget_log.h"

#include <bit>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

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
  void finish() {
    sink_.logEnded();
    end();
    // What is still in flight ends in the order it began.
    while (!jobs_.empty()) close(jobs_.begin()->first);
  }

 private:
  /// A download that has begun and has no outcome yet, or one of Wget2's
  /// in flight: the outcome patterns are tried.
  bool open() const { return opened() || !jobs_.empty(); }
  /// A download of Wget 1.x that has begun and has no outcome yet.
  bool opened() const { return active_ && current_.outcome == OutcomeKind::kNone; }

  /// The line is of the pattern in the slot, which matched it last.
  void take(int slot, int64_t offset) {
    // Wget 1.x's outcomes go to its current download; Wget2's lines name
    // their own.
    if (slot >= Patterns::kRedirected && slot != Patterns::kInvalidUrl && !opened()) return wget2Outcome(slot);
    switch (slot) {
      case Patterns::kRetryUrl: return retry(offset);
      case Patterns::kUrl: return url(offset);
      case Patterns::kDownloaded: return saved();
      case Patterns::kBriefDownloaded: return briefSaved(offset);
      case Patterns::kBriefUrl: return begin(p_.brief_url.group(1), p_.brief_url.group(1), offset);
      case Patterns::kAlreadyThere: return alreadyThere();
      case Patterns::kThreadUrl: return threadUrl(offset);
      case Patterns::kSaving: return saving();
      case Patterns::kHttpResponse: return response();
      case Patterns::kAddedUrl: return added();
      case Patterns::kResolveFailed: return unresolved(offset);
      case Patterns::kTransferFailed: return transferFailed();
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
    const ShortString name = FileNameKey(path);
    if (opened() && DecodedFileNameKey(current_.url) == name) {
      current_.path = path;
      return settle(OutcomeKind::kAlreadyThere);
    }
    // Wget2: the latest download in flight that names the file.
    for (auto at = jobs_.rbegin(); at != jobs_.rend(); ++at) {
      Job& job = at->second;
      if (job.d.outcome == OutcomeKind::kNone && !job.following && names(job, name)) {
        job.d.path = path;
        job.d.outcome = OutcomeKind::kAlreadyThere;
        return;
      }
    }
    sink_.present(path);
  }

  // Wget2 runs downloads side by side: "[n] Downloading 'URL' ..." begins
  // one on thread n; the lines after it name their URL ("HTTP response 200
  // OK [URL]") or none ("Saving 'PATH'", written when the answer's head
  // has come, before the body; the response line follows once the body is
  // in). A download in flight is a job; it ends (began, saved, ended, one
  // after the other) once its outcome is known, or at the end of the log.
  struct Job {
    Download d;
    std::string at;          // the URL its lines name: a redirect's target once added
    std::string thread;      // of its latest Downloading line
    bool following = false;  // answered 3xx: goes on under its target
    bool held = false;       // has its outcome, but a line after it may change it (416)
  };

  void threadUrl(int64_t offset) {
    end();
    const std::string_view thread = p_.thread_url.group(1);
    const std::string_view url = p_.thread_url.group(2);
    // The download the thread ran before is over, if its outcome is known.
    if (auto was = by_thread_.find(std::string(thread)); was != by_thread_.end()) {
      auto job = jobs_.find(was->second);
      if (job != jobs_.end() && job->second.held) close(was->second);
    }
    // A redirect's target goes on as the download it came from.
    if (auto target = by_url_.find(std::string(url)); target != by_url_.end()) {
      Job& job = jobs_.at(target->second);
      if (job.following) {
        job.following = false;
        job.thread.assign(thread);
        by_thread_[job.thread] = target->second;
        latest_ = target->second;
        return;
      }
    }
    const uint64_t id = ++serial_;
    Job& job = jobs_[id];
    job.d.url.assign(url);
    if (settings_.url_keys) job.d.url_key.assign(UrlKeyInto(url, &key_room_));
    if (!settings_.url_description.empty()) job.d.description.assign(url);
    job.d.offset = offset;
    job.at.assign(url);
    job.thread.assign(thread);
    by_url_[job.at] = id;
    by_thread_[job.thread] = id;
    latest_ = id;
  }

  /// "Saving 'PATH'": of a download in flight, the one its response will
  /// name.
  void saving() {
    if (!jobs_.empty()) savings_.emplace_back(p_.saving.group(1));
  }

  /// "HTTP response 200 OK [URL]": 2xx the file is in, under the path of a
  /// Saving line; 304 it is as new here; 3xx a redirect; else an error.
  void response() {
    auto found = by_url_.find(std::string(p_.http_response.group(3)));
    if (found == by_url_.end()) return;
    const uint64_t id = found->second;
    Job& job = jobs_.at(id);
    const std::string_view code = p_.http_response.group(1);
    if (job.d.outcome != OutcomeKind::kNone) return close(id);  // -nc: there already
    if (code == "304") {
      job.d.outcome = OutcomeKind::kAlreadyComplete;
    } else if (code.size() == 3 && code[0] == '3') {
      job.following = true;
      redirected_ = id;
      return;
    } else if (code.size() == 3 && (code[0] == '2' || code[0] == '1')) {
      if (!takeSaving(job)) return close(id);
      job.d.outcome = OutcomeKind::kSaved;
    } else {
      job.d.outcome = OutcomeKind::kHttpError;
      job.d.http_code.assign(code);
      job.d.http_text.assign(p_.http_response.group(2));
      // With --continue a whole file is answered 416, then "already fully
      // retrieved".
      if (code == "416") {
        job.held = true;
        retrieved_.push_back(id);
        return;
      }
    }
    close(id);
  }

  /// Whether the file name of the path is that of the job's URL, or of the
  /// target it went on under.
  static bool names(const Job& job, const ShortString& name) {
    if (name.empty()) return false;
    return DecodedFileNameKey(job.d.url) == name || FileNameKey(job.d.url) == name ||
           (job.at != job.d.url && (DecodedFileNameKey(job.at) == name || FileNameKey(job.at) == name));
  }

  /// The path of the Saving line that belongs to the job: the oldest one
  /// whose file name is that of the job's URL (or its redirect's origin);
  /// else the oldest that names no other download in flight; else the
  /// oldest.
  bool takeSaving(Job& job) {
    if (savings_.empty()) return false;
    auto pick = savings_.end();
    for (auto at = savings_.begin(); at != savings_.end() && pick == savings_.end(); ++at)
      if (names(job, FileNameKey(*at))) pick = at;
    for (auto at = savings_.begin(); at != savings_.end() && pick == savings_.end(); ++at) {
      const ShortString name = FileNameKey(*at);
      bool other = false;
      for (const auto& [id, j] : jobs_) other = other || (&j != &job && names(j, name));
      if (!other) pick = at;
    }
    if (pick == savings_.end()) pick = savings_.begin();
    std::string_view raw = *pick;
    if (raw.find('\\') != std::string_view::npos) {
      UnescapeWgetPath(raw, &path_);
      job.d.path = path_;
    } else {
      job.d.path.assign(raw);
    }
    savings_.erase(pick);
    return true;
  }

  /// "Adding URL: TARGET" after a 3xx: the redirect's target.
  void added() {
    auto found = jobs_.find(redirected_);
    redirected_ = 0;
    if (found == jobs_.end() || !found->second.following) return;
    Job& job = found->second;
    forget(found->first, job);
    job.at.assign(p_.added_url.group(1));
    by_url_[job.at] = found->first;
  }

  /// "Failed to resolve HOST (...)": Wget2 writes no Downloading line for
  /// such a URL (but for one that was in flight).
  void unresolved(int64_t offset) {
    const std::string host = UrlHost(p_.resolve_failed.group(1));
    std::vector<uint64_t> failed;
    for (auto& [id, job] : jobs_)
      if (job.d.outcome == OutcomeKind::kNone && !job.following && UrlHost(job.at) == host) failed.push_back(id);
    for (uint64_t id : failed) {
      jobs_.at(id).d.outcome = OutcomeKind::kHostNotFound;
      close(id);
    }
    sink_.unresolved(p_.resolve_failed.group(1), offset);
  }

  /// "Failed to write 220 bytes (111: Connection refused)": a connect that
  /// failed goes to the download begun last that has begun no file (that no
  /// pending Saving path names), a read that failed (group 2) to the one
  /// begun last that has; else to the one begun last, of those in flight
  /// without an outcome. Group 3, the system's error number (Linux's, or
  /// Winsock's), tells a refused connection and a timeout.
  void transferFailed() {
    const bool read = !p_.transfer_failed.group(2).empty();
    auto waiting = [&](const Job& job) { return job.d.outcome == OutcomeKind::kNone && !job.following; };
    auto begun = [&](const Job& job) {
      for (const std::string& path : savings_)
        if (names(job, FileNameKey(path))) return true;
      return false;
    };
    uint64_t pick = 0, fallback = 0;
    // The download begun last first: a redirect's target goes on under the
    // older number of its origin.
    if (auto last = jobs_.find(latest_); last != jobs_.end() && waiting(last->second)) {
      fallback = latest_;
      if (begun(last->second) == read) pick = latest_;
    }
    for (auto at = jobs_.rbegin(); at != jobs_.rend() && pick == 0; ++at) {
      if (!waiting(at->second)) continue;
      if (fallback == 0) fallback = at->first;
      if (begun(at->second) == read) pick = at->first;
    }
    if (pick == 0) pick = fallback;
    if (pick == 0) return;
    const std::string_view error = p_.transfer_failed.group(3);
    OutcomeKind kind = read ? OutcomeKind::kReadError : OutcomeKind::kConnectFailed;
    if (error == "111" || error == "10061") kind = OutcomeKind::kRefused;
    if (error == "110" || error == "10060") kind = OutcomeKind::kTimedOut;
    jobs_.at(pick).d.outcome = kind;
    close(pick);
  }

  /// Wget 1.x's outcome lines while Wget2 runs downloads.
  void wget2Outcome(int slot) {
    if (slot != Patterns::kFullyRetrieved) return;
    // The thread that answered 416 says so next: the oldest 416 still
    // waiting is the one.
    auto found = jobs_.end();
    while (found == jobs_.end() && !retrieved_.empty()) {
      found = jobs_.find(retrieved_.front());
      retrieved_.pop_front();
    }
    if (found == jobs_.end()) return;
    Download& d = found->second.d;
    d.outcome = OutcomeKind::kAlreadyComplete;
    d.http_code.clear();
    d.http_text.clear();
    close(found->first);
  }

  /// The job's URL and thread no longer lead to it.
  void forget(uint64_t id, const Job& job) {
    if (auto at = by_url_.find(job.at); at != by_url_.end() && at->second == id) by_url_.erase(at);
  }

  /// The job ends: the sink hears of it whole.
  void close(uint64_t id) {
    auto found = jobs_.find(id);
    if (found == jobs_.end()) return;
    Job& job = found->second;
    forget(id, job);
    if (job.held) std::erase(retrieved_, id);
    if (auto at = by_thread_.find(job.thread); at != by_thread_.end() && at->second == id) by_thread_.erase(at);
    // A file it began to save and never finished names it no more.
    if (job.d.outcome != OutcomeKind::kSaved) {
      for (auto at = savings_.begin(); at != savings_.end(); ++at) {
        if (names(job, FileNameKey(*at))) {
          savings_.erase(at);
          break;
        }
      }
    }
    sink_.began(job.d);
    if (job.d.outcome == OutcomeKind::kSaved) sink_.saved(job.d.path, std::string_view(), &job.d);
    sink_.ended(job.d);
    jobs_.erase(found);
  }

  const WgetLogPatterns& settings_;
  Patterns& p_;
  WgetLogSink& sink_;
  Download current_;
  std::string description_, text_, path_, size_;  // room for the texts cut from a line
  std::string key_room_;
  std::map<uint64_t, Job> jobs_;  // Wget2's in flight, by the order they began
  std::unordered_map<std::string, uint64_t> by_url_;     // Job::at
  std::unordered_map<std::string, uint64_t> by_thread_;  // the latest job of each thread
  std::deque<std::string> savings_;  // Saving paths no response has taken yet
  uint64_t serial_ = 0;
  uint64_t latest_ = 0;      // the job begun last
  uint64_t redirected_ = 0;  // answered 3xx last: "Adding URL" names its target
  std::deque<uint64_t> retrieved_;  // answered 416, waiting for "already fully retrieved"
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
