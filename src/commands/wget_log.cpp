#include "commands/wget_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/log_lines.h"
#include "regex/regexp.h"
#include "support/handover.h"
#include "support/platform.h"
#include "support/strings.h"

namespace {

/// A compiled pattern, or none when its text is empty. The latest line it
/// matched must stay alive while its groups are taken.
class Pattern {
 public:
  explicit Pattern(const std::string& text) {
    if (text.empty()) return;
    re_ = std::make_unique<RegExp>(text.c_str());
    filter_ = &re_->prefilter(false);
    // A literal that holds a line end is in no line.
    const bool never = filter_->never || filter_->literal.find_first_of("\r\n") != std::string::npos;
    for (int c = 0; c < 256; ++c) refused_[c] = never || !filter_->mayBegin(static_cast<unsigned char>(c));
    usable_ = !never;
  }
  /// Whether the pattern may match any line at all.
  bool usable() const { return usable_; }
  /// What exec() refuses a line for (usable() patterns only).
  const RegExpFilter& filter() const { return *filter_; }
  /// The pattern's place among all of them.
  int slot() const { return slot_; }
  void setSlot(int slot) { slot_ = slot; }
  /// Whether a line that begins with the byte may match at all.
  bool mayBegin(unsigned char c) const { return re_ && !refused_[c]; }
  /// Whether the pattern matches the line (a usable() pattern, and a line
  /// that begins as mayBegin() takes).
  bool matches(std::string_view line) {
    // The filter's test is cheaper called here than through exec().
    if (!filter_->admits(line) || !re_->execAdmitted(line, false)) return false;
    line_ = line;
    kept_ = false;
    return true;
  }
  /// The first groups of the latest match, as offsets into the line: a
  /// start past the line's size for a group that took no part.
  static constexpr int kKept = 3;
  using Kept = std::array<uint32_t, 2 * kKept>;
  void keep(Kept& kept) const {
    for (int n = 1; n <= kKept; ++n) {
      size_t start = 0, end = 0;
      const bool part = re_->group(n, start, end);
      kept[2 * (n - 1)] = part ? static_cast<uint32_t>(start) : UINT32_MAX;
      kept[2 * (n - 1) + 1] = part ? static_cast<uint32_t>(end) : 0;
    }
  }
  /// The pattern matched the line (as another copy of it found), with
  /// these first groups: they are read from here, the others by matching
  /// again.
  void matched(std::string_view line, const Kept& kept) {
    line_ = line;
    kept_ = true;
    kept_groups_ = kept;
  }
  /// A template's text on the latest match, into out.
  void cut(const std::string& templ, std::string& out) { out.assign(text(templ, out)); }
  /// The same as a view: of the line for a template of one group, else of
  /// room, which gets the text.
  std::string_view text(const std::string& templ, std::string& room) {
    if (templ.size() == 2 && templ[0] == '\\' && templ[1] >= '0' && templ[1] <= '9') return group(templ[1] - '0' + 1);
    again();
    room = re_->subText(templ.c_str());
    return room;
  }
  /// Group n (from 1) of the latest match; empty when it took no part.
  std::string_view group(int n) {
    if (kept_ && n <= kKept) {
      const uint32_t start = kept_groups_[2 * (n - 1)];
      if (start > line_.size()) return std::string_view();
      return line_.substr(start, kept_groups_[2 * (n - 1) + 1] - start);
    }
    again();
    size_t start = 0, end = 0;
    if (!re_->group(n, start, end)) return std::string_view();
    return line_.substr(start, end - start);
  }

 private:
  /// Makes the match that another copy found this one's own.
  void again() {
    if (!kept_) return;
    kept_ = false;
    re_->execAdmitted(line_, false);
  }

  std::unique_ptr<RegExp> re_;
  const RegExpFilter* filter_ = nullptr;
  bool usable_ = false;
  int slot_ = 0;
  bool refused_[256] = {};  // the engine refuses lines beginning with the byte
  std::string_view line_;
  bool kept_ = false;  // the latest match is in kept_groups_, not in re_
  Kept kept_groups_{};
};

/// Every pattern may match the line.
constexpr uint32_t kAnyPattern = ~uint32_t{0};

/// The patterns in the order in which a line is tried.
struct Patterns {
  static constexpr int kCount = 15;
  /// The slots, in the order in which a line is tried.
  enum Slot {
    kRetryUrl, kUrl, kDownloaded, kBriefDownloaded, kBriefUrl, kAlreadyThere, kRedirected, kFullyRetrieved,
    kHttpError, kRefused, kHostNotFound, kTimedOut, kReadError, kConnectFailed, kInvalidUrl,
  };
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
    Pattern* all[kCount] = {&retry_url, &url, &downloaded, &brief_downloaded, &brief_url, &already_there,
                            &redirected, &fully_retrieved, &http_error, &refused, &host_not_found,
                            &timed_out, &read_error, &connect_failed, &invalid_url};
    for (int i = 0; i < kCount; ++i) all[i]->setSlot(i);
    // The patterns tried on a line while a download is open, and while none is.
    const Pattern* always[] = {&retry_url, &url, &downloaded, &brief_downloaded, &brief_url, &already_there};
    const Pattern* open_only[] = {&redirected, &fully_retrieved, &http_error, &refused,
                                  &host_not_found, &timed_out, &read_error, &connect_failed};
    for (const Pattern* p : always) {
      if (p->usable()) tried[0].push_back(p), tried[1].push_back(p);
    }
    for (const Pattern* p : open_only) {
      if (p->usable()) tried[1].push_back(p);
    }
    if (invalid_url.usable()) tried[0].push_back(&invalid_url);
    for (int open = 0; open < 2; ++open) {
      for (const Pattern* p : tried[open]) {
        for (int c = 0; c < 256; ++c) {
          if (p->mayBegin(static_cast<unsigned char>(c))) begins[open][c] |= uint32_t{1} << p->slot();
        }
      }
    }
    for (int c = 0; c < 256; ++c) begins_either[c] = begins[0][c] | begins[1][c];
    for (Pattern* p : all) {
      by_slot[p->slot()] = p;
      for (size_t k = 1; k < kPlaces; ++k) {
        for (int c = 0; c < 256; ++c) {
          if (!p->usable() || p->filter().mayStand(k, static_cast<unsigned char>(c))) places[k][c] |= uint32_t{1} << p->slot();
        }
      }
    }
  }
  Pattern retry_url, url, downloaded, brief_downloaded, brief_url, already_there;
  // Of use only while a download is open.
  Pattern redirected, fully_retrieved, http_error, refused, host_not_found, timed_out, read_error, connect_failed;
  // Of use only while none is.
  Pattern invalid_url;
  /// The patterns that may match a line: [0] while no download is open,
  /// [1] while one is.
  std::vector<const Pattern*> tried[2];
  /// [open][c]: the bit of each pattern of tried[open] that may match a
  /// line beginning with c.
  uint32_t begins[2][256] = {};
  /// [c]: begins[0][c] | begins[1][c].
  uint32_t begins_either[256] = {};
  /// [k][c]: the bit of each pattern that may match a line whose byte at
  /// offset k is c (no NUL before it).
  static constexpr size_t kPlaces = RegExpFilter::kPlaces;
  uint32_t places[kPlaces][256] = {};
  Pattern* by_slot[kCount] = {};
  /// The slots tried first on every line, whatever the state: the line is
  /// of the first of them that matches.
  static constexpr uint32_t kFirst = (uint32_t{1} << (kAlreadyThere + 1)) - 1;
  /// Whether a line of the slot begins a download with its group 1 (when
  /// it begins one).
  static bool BeginsWithGroup1(int slot) {
    return slot == kRetryUrl || slot == kUrl || slot == kBriefDownloaded || slot == kBriefUrl;
  }
  /// The bit of each pattern that may match the line in either state, by
  /// its first byte and the bytes after it, as far as the places go.
  uint32_t screen(std::string_view line) const {
    uint32_t may = begins_either[static_cast<unsigned char>(line[0])];
    const size_t to = std::min(line.size(), kPlaces);
    for (size_t k = 1; may != 0 && k < to; ++k) {
      const unsigned char c = static_cast<unsigned char>(line[k]);
      if (c == 0) break;
      may &= places[k][c];
    }
    return may;
  }
  /// The first match among kFirst on a line that begins as *may allows,
  /// or -1; the first groups in *kept. With none, *may keeps only the
  /// others whose literals the line holds.
  int firstMatch(std::string_view line, uint32_t* may, Pattern::Kept* kept) {
    const uint32_t begun = *may & begins_either[static_cast<unsigned char>(line[0])];
    for (uint32_t m = begun & kFirst; m != 0; m &= m - 1) {
      const int slot = std::countr_zero(m);
      if (by_slot[slot]->matches(line)) {
        by_slot[slot]->keep(*kept);
        return slot;
      }
    }
    uint32_t left = begun & ~kFirst;
    for (uint32_t m = left; m != 0; m &= m - 1) {
      const int slot = std::countr_zero(m);
      if (!by_slot[slot]->filter().admits(line)) left &= ~(uint32_t{1} << slot);
    }
    *may = left;
    return -1;
  }
};

class Reader {
 public:
  Reader(const WgetLogPatterns& settings, Patterns& p, WgetLogSink& sink) : settings_(settings), p_(p), sink_(sink) {}

  /// A line of the log; `may` has the bit (of slot()) of each pattern that
  /// may match it. The patterns that may, of those the state tries, are
  /// tried in the order of their slots; the first that matches tells what
  /// the line is.
  void line(std::string_view text, int64_t offset, uint32_t may = kAnyPattern) {
    if (text.empty()) return;
    for (uint32_t m = may & begins(static_cast<unsigned char>(text[0])); m != 0; m &= m - 1) {
      const int slot = std::countr_zero(m);
      if (p_.by_slot[slot]->matches(text)) return take(slot, offset);
    }
  }

  /// line(), for a line whose patterns of every state (Patterns::kFirst)
  /// were tried already: `first` is the slot of the one that matched, with
  /// its first groups, or -1 when none did.
  /// `key`, unless null, is the UrlKey of group 1 of the match.
  void lineTried(std::string_view text, int64_t offset, uint32_t may, int first, const Pattern::Kept& kept,
                 const std::string_view* key) {
    if (first >= 0) {
      p_.by_slot[first]->matched(text, kept);
      key_hint_ = key;
      take(first, offset);
      key_hint_ = nullptr;
      return;
    }
    line(text, offset, may & ~Patterns::kFirst);
  }

  /// The end of the log.
  void finish() { end(); }

  /// A download that has begun and has no outcome yet.
  bool open() const { return active_ && current_.outcome == OutcomeKind::kNone; }
  /// The bit of each pattern tried now that may match a line beginning
  /// with c.
  uint32_t begins(unsigned char c) const { return p_.begins[open() ? 1 : 0][c]; }

 private:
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
      case Patterns::kFullyRetrieved: return settle(OutcomeKind::kAlreadyComplete);
      case Patterns::kHttpError:
        current_.http_code.assign(p_.http_error.group(1));
        current_.http_text.assign(p_.http_error.group(2));
        return settle(OutcomeKind::kHttpError);
      case Patterns::kRefused: return settle(OutcomeKind::kRefused);
      case Patterns::kHostNotFound: return settle(OutcomeKind::kHostNotFound);
      case Patterns::kTimedOut: return settle(OutcomeKind::kTimedOut);
      case Patterns::kReadError: return settle(OutcomeKind::kReadError);
      case Patterns::kConnectFailed: return settle(OutcomeKind::kConnectFailed);
    }
  }

  // The texts go into the room the download's fields already have.
  void begin(std::string_view url, std::string_view description, int64_t offset) {
    end();
    active_ = true;
    current_.url.assign(url);
    if (settings_.url_keys) current_.url_key.assign(key_hint_ ? *key_hint_ : UrlKeyInto(url, &key_room_));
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
  const std::string_view* key_hint_ = nullptr;  // the key of group 1 of the line at hand, when known
  bool active_ = false;     // current_ has begun and not yet ended
  bool following_ = false;  // a redirect was announced: the next URL line is its target
};

}  // namespace

bool IsDone(OutcomeKind kind) {
  return kind == OutcomeKind::kSaved || kind == OutcomeKind::kAlreadyComplete || kind == OutcomeKind::kAlreadyThere;
}

namespace {

constexpr size_t kNone = std::string_view::npos;

/// The byte that makes a line end of two with c.
char PartnerOf(char c) { return c == kCR ? kLF : kCR; }

/// A block of the log as the scanner leaves it for the reader: the lines
/// in it that a pattern may match, and those passed over for their length.
struct Block {
  /// A line [start, start + size) of buf as the scanner cut it; a long line
  /// has only its number (start, and size above it).
  struct Line {
    enum Kind : uint8_t { kPlain, kWhole, kLong };  // kWhole: the last, without an end: not screened
    uint32_t start;
    uint32_t size;
    Kind kind;
  };
  /// A line that a pattern may match, or a long line, as the matchers
  /// leave it for the reader.
  struct Piece {
    uint32_t start;
    uint32_t size;
    uint32_t may;  ///< the bit of each pattern that may match it
    int32_t first;  ///< what Patterns::firstMatch gave, with the groups kept
    Pattern::Kept kept;
    /// UrlKey of group 1 of a first match that begins a download, when
    /// asked for: in the line (from key_at) or in the block's keys.
    uint32_t key_at, key_size;
    bool key_in_line, keyed;

    /// first of a long line.
    static constexpr int32_t kLong = -2;
    int64_t number() const { return static_cast<int64_t>(uint64_t{size} << 32 | start); }
  };
  static Line Long(int64_t number) {
    return {static_cast<uint32_t>(number), static_cast<uint32_t>(static_cast<uint64_t>(number) >> 32), Line::kLong};
  }
  std::unique_ptr<char[]> buf;
  size_t cap = 0;
  int64_t base = 0;  ///< the log offset of buf[0]
  std::vector<Line> lines;
  std::vector<Piece> pieces;
  std::string keys;
  bool last = false;  ///< nothing comes after
};

/// Where the scanner takes empty blocks from and leaves full ones.
class BlockExchange {
 public:
  virtual ~BlockExchange() = default;
  virtual Block* take() = 0;
  virtual void leave(Block* block) = 0;
};

/// Reads a log in big blocks and cuts them into lines, as the line reader
/// would: every line that is not empty is left in its block (MatchFirst
/// passes over those no pattern may match, by their first bytes), those
/// longer than the bound as such, with their numbers. A line that goes on
/// past its block is carried into the next one.
class BlockScanner {
 public:
  BlockScanner(BufferedStream& log, BlockExchange& exchange, size_t block,
               size_t long_line)
      : log_(log),
        exchange_(exchange),
        // Places in a block fit in 32 bits.
        block_(std::clamp<size_t>(block, 1, size_t{1} << 30)),
        long_(std::min<size_t>(long_line, size_t{1} << 30)),
        most_(long_ + block_ + 8),
        cap_(block_) {}

  void run() {
    block_at_ = exchange_.take();
    fit(*block_at_, cap_);
    block_at_->base = log_.position();
    buf_ = block_at_->buf.get();
    for (;;) {
      if (pos_ == len_) {
        if (end_) break;
        refill();
        continue;
      }
      if (carry_) {
        // The line before ended with the last byte of the block before.
        if (buf_[pos_] == PartnerOf(carry_)) ++pos_;
        carry_ = 0;
        continue;
      }
      if (skipping_) {
        skipRest();
        continue;
      }
      everyLine();
    }
    block_at_->last = true;
    exchange_.leave(block_at_);
  }

 private:
  /// Gives the block room for cap bytes.
  static void fit(Block& b, size_t cap) {
    b.lines.clear();
    b.pieces.clear();
    b.keys.clear();
    b.last = false;
    if (b.cap >= cap) return;
    b.buf.reset(new char[cap]);
    b.cap = cap;
  }

  /// The first CR or LF at or after from, or kNone.
  size_t endOf(size_t from) {
    if (from < len_ && buf_[from] == kLF) return from;  // an empty line, without a call
    if (cr_ == kNone || cr_ < from) {
      const void* c = std::memchr(buf_ + from, kCR, len_ - from);
      cr_ = c ? static_cast<size_t>(static_cast<const char*>(c) - buf_) : len_;
    }
    const void* lf = std::memchr(buf_ + from, kLF, cr_ - from);
    if (lf) return static_cast<size_t>(static_cast<const char*>(lf) - buf_);
    return cr_ < len_ ? cr_ : kNone;
  }

  /// The line [s, e) has ended; it is left for the reader when a pattern
  /// may match it (when `all`, whatever it holds).
  void endLine(size_t s, size_t e, bool all) {
    ++lines_;
    if (e - s > long_) {
      block_at_->lines.push_back(Block::Long(lines_));
    } else if (e > s) {
      // Screened by the matchers (Patterns::screen), but for the last line
      // without an end, which goes to every pattern.
      block_at_->lines.push_back(
          {static_cast<uint32_t>(s), static_cast<uint32_t>(e - s), all ? Block::Line::kWhole : Block::Line::kPlain});
    }
  }

  /// pos_ := past the line end at e (one byte or a pair).
  void pastEnd(size_t e) {
    pos_ = e + 1;
    if (pos_ < len_) {
      if (buf_[pos_] == PartnerOf(buf_[e])) ++pos_;
    } else {
      carry_ = buf_[e];
    }
  }

  /// Every line from pos_ on that ends in the block.
  void everyLine() {
    for (;;) {
      const size_t e = endOf(pos_);
      if (e == kNone) return tail();
      endLine(pos_, e, false);
      pastEnd(e);
      if (pos_ == len_) return;
    }
  }

  /// The line at pos_ does not end in the block.
  void tail() {
    if (!end_) {
      if (len_ - pos_ <= long_) return refill();
      // Too long already: told now, its rest passed over.
      ++lines_;
      block_at_->lines.push_back(Block::Long(lines_));
      skipping_ = true;
      pos_ = len_;
      return;
    }
    endLine(pos_, len_, true);  // the last line, without an end
    pos_ = len_;
  }

  void skipRest() {
    const size_t e = endOf(pos_);
    if (e == kNone) {
      pos_ = len_;
      return;
    }
    skipping_ = false;
    pastEnd(e);
  }

  /// Leaves the block at hand; the bytes from pos_ on begin the next one,
  /// and more are read after them.
  void refill() {
    const size_t carry = len_ - pos_;
    // A line longer than the block, up to the bound and its line end.
    if (carry == cap_ && cap_ < most_) cap_ = std::min(cap_ * 2, most_);
    Block* next = exchange_.take();
    fit(*next, cap_);
    std::memcpy(next->buf.get(), buf_ + pos_, carry);
    next->base = block_at_->base + static_cast<int64_t>(pos_);
    exchange_.leave(block_at_);
    block_at_ = next;
    buf_ = next->buf.get();
    pos_ = 0;
    len_ = carry;
    const size_t n = log_.readSome(buf_ + len_, cap_ - len_);
    if (n == 0) end_ = true;
    len_ += n;
    cr_ = kNone;
  }

  BufferedStream& log_;
  BlockExchange& exchange_;
  const size_t block_;
  const size_t long_;  // a longer line is passed over
  const size_t most_;  // the largest block: a line at the bound, its end, and a block
  size_t cap_;         // the bytes a block holds now
  Block* block_at_ = nullptr;
  char* buf_ = nullptr;  // its bytes
  size_t len_ = 0;
  size_t pos_ = 0;        // where the next line begins
  int64_t lines_ = 0;     // lines ended before pos_
  bool end_ = false;      // the stream has nothing more
  bool skipping_ = false;  // inside a line too long, told already
  char carry_ = 0;        // the line before ended with this byte, the last of the block
  size_t cr_ = kNone;     // the first CR at or after the last search, len_ for none
};

/// Tries the patterns every line is tried with first on each line of the
/// block that a pattern may match.
void MatchFirst(Block& b, Patterns& patterns, bool url_keys, std::string& room) {
  const char* const buf = b.buf.get();
  b.pieces.clear();
  for (const Block::Line& l : b.lines) {
    if (l.kind == Block::Line::kLong) {
      Block::Piece& piece = b.pieces.emplace_back();
      piece.start = l.start;
      piece.size = l.size;
      piece.first = Block::Piece::kLong;
      continue;
    }
    const std::string_view line(buf + l.start, l.size);
    uint32_t may = l.kind == Block::Line::kWhole ? kAnyPattern : patterns.screen(line);
    if (may == 0) continue;
    Block::Piece& piece = b.pieces.emplace_back();
    piece.start = l.start;
    piece.size = l.size;
    piece.first = patterns.firstMatch(line, &may, &piece.kept);
    piece.may = may;
    piece.keyed = url_keys && Patterns::BeginsWithGroup1(piece.first);
    if (!piece.keyed) continue;
    const uint32_t start = piece.kept[0];
    const std::string_view url = start > line.size() ? std::string_view() : line.substr(start, piece.kept[1] - start);
    const std::string_view key = UrlKeyInto(url, &room);
    piece.key_size = static_cast<uint32_t>(key.size());
    piece.key_in_line = key.data() >= line.data() && key.data() <= line.data() + line.size();
    if (piece.key_in_line) {
      piece.key_at = static_cast<uint32_t>(key.data() - line.data());
    } else {
      piece.key_at = static_cast<uint32_t>(b.keys.size());
      b.keys += key;
    }
  }
}

/// Hands a block's lines to the reader, in order.
void ReadBlock(const Block& b, Reader& reader, WgetLogSink& sink) {
  const char* const buf = b.buf.get();
  for (const Block::Piece& piece : b.pieces) {
    if (piece.first == Block::Piece::kLong) {
      sink.longLine(piece.number());
    } else if (piece.first >= 0 || piece.may != 0) {
      const std::string_view line(buf + piece.start, piece.size);
      std::string_view key;
      if (piece.keyed) key = (piece.key_in_line ? line : std::string_view(b.keys)).substr(piece.key_at, piece.key_size);
      reader.lineTried(line, b.base + static_cast<int64_t>(piece.start), piece.may, piece.first, piece.kept,
                       piece.keyed ? &key : nullptr);
    }
  }
}

/// The reader takes each block as soon as the scanner leaves it, in turn.
class BlocksInTurn : public BlockExchange {
 public:
  BlocksInTurn(Patterns& matching, bool url_keys, Reader& reader, WgetLogSink& sink)
      : matching_(matching), url_keys_(url_keys), reader_(reader), sink_(sink) {}
  Block* take() override {
    Block* b = free_.back();
    free_.pop_back();
    return b;
  }
  void leave(Block* b) override {
    MatchFirst(*b, matching_, url_keys_, room_);
    ReadBlock(*b, reader_, sink_);
    free_.push_back(b);
  }

 private:
  Patterns& matching_;
  const bool url_keys_;
  std::string room_;
  Reader& reader_;
  WgetLogSink& sink_;
  Block blocks_[2];
  std::vector<Block*> free_{&blocks_[0], &blocks_[1]};
};

/// The scanner reads and scans on a thread of its own, kMatchers threads
/// try the first patterns on what it left (each the next block not taken
/// yet), and the reader takes the blocks so done in the log's order: a few
/// blocks go round.
class BlocksAhead : public BlockExchange {
 public:
  static constexpr int kMatchers = 3;
  static constexpr int kBlocks = 8;

  /// The blocks are made here, so that the other threads seldom allocate.
  explicit BlocksAhead(size_t block) {
    for (Block& b : blocks_) {
      b.buf.reset(new char[block]);
      b.cap = block;
      b.lines.reserve(block / 16);
      b.pieces.reserve(block / 64);
      b.keys.reserve(4096);
      free_.give(&b);
    }
  }
  Block* take() override { return free_.take(); }
  void leave(Block* b) override { work_.give(b, b->last); }
  /// Matches blocks until all are taken (a matching thread's side).
  void matchAll(Patterns& matching, bool url_keys) {
    std::string room;
    uint32_t n = 0;
    while (Block* b = work_.work(&n)) {
      MatchFirst(*b, matching, url_keys, room);
      work_.done(n, b);
    }
  }
  /// The next block matched, in order (the reader's side).
  Block* next() { return work_.take(); }
  /// No block comes: the matchers stop (the scanner never started).
  void close() { work_.close(); }
  /// A block the reader is done with.
  void give(Block* b) { free_.give(b); }

 private:
  static_assert(kBlocks <= static_cast<int>(WorkRing<Block>::kRoom), "room for every block");
  Block blocks_[kBlocks];
  Handover<Block> free_;
  WorkRing<Block> work_;
};

/// Blocks this big or bigger are scanned on a thread of their own.
constexpr size_t kAheadBlock = 4096;

}  // namespace

namespace {

/// ReadWgetLog through the threads; false when they could not start (and
/// nothing was read). matcher(m) is matcher m's copy of the patterns,
/// taken on its own thread.
bool ReadAhead(BufferedStream& log, Reader& reader, WgetLogSink& sink, size_t block, size_t long_line,
               const std::function<Patterns&(int)>& matcher, bool url_keys) {
  // A stop signal is for the thread that does the work.
  BlocksAhead ahead(block);
  std::vector<std::thread> matching;
  try {
    for (int m = 0; m < BlocksAhead::kMatchers; ++m) {
      matching.emplace_back([&, m] {
        platform::BlockSignalsOfThread();
        ahead.matchAll(matcher(m), url_keys);
      });
    }
  } catch (const std::system_error&) {
    // As many matchers as could start; with none it is read in turn.
  }
  std::thread scanning;
  if (!matching.empty()) {
    try {
      scanning = std::thread([&] {
        platform::BlockSignalsOfThread();
        BlockScanner(log, ahead, block, long_line).run();
      });
    } catch (const std::system_error&) {
    }
  }
  if (!scanning.joinable()) {
    ahead.close();
    for (std::thread& t : matching) t.join();
    return false;
  }
  for (bool last = false; !last;) {
    Block* b = ahead.next();
    ReadBlock(*b, reader, sink);
    last = b->last;
    ahead.give(b);
  }
  scanning.join();
  for (std::thread& t : matching) t.join();
  return true;
}

}  // namespace

struct WgetLogReader::Compiled {
  explicit Compiled(const WgetLogPatterns& p) : settings(p), patterns(settings) {}
  /// Matcher m's copy (a match lives in its pattern), compiled on first use
  /// by the thread that uses it.
  Patterns& matcher(int m) {
    if (!matching[m]) matching[m] = std::make_unique<Patterns>(settings);
    return *matching[m];
  }
  const WgetLogPatterns settings;
  Patterns patterns;
  std::unique_ptr<Patterns> matching[BlocksAhead::kMatchers];
};

WgetLogReader::WgetLogReader(const WgetLogPatterns& patterns) : compiled_(std::make_unique<Compiled>(patterns)) {}
WgetLogReader::~WgetLogReader() = default;

bool WgetLogReader::read(BufferedStream& log, WgetLogSink& sink, size_t block, size_t long_line) {
  Reader reader(compiled_->settings, compiled_->patterns, sink);
  const auto matcher = [this](int m) -> Patterns& { return compiled_->matcher(m); };
  // The stages need a processor each to be worth their threads.
  if (block < kAheadBlock || Processors() < 4 ||
      !ReadAhead(log, reader, sink, block, long_line, matcher, compiled_->settings.url_keys)) {
    BlocksInTurn turn(compiled_->matcher(0), compiled_->settings.url_keys, reader, sink);
    BlockScanner(log, turn, block, long_line).run();
  }
  reader.finish();
  return !log.failed();
}

bool ReadWgetLog(BufferedStream& log, const WgetLogPatterns& patterns, WgetLogSink& sink) {
  return WgetLogReader(patterns).read(log, sink);
}

bool WgetLogReader::readByLines(BufferedStream& log, WgetLogSink& sink, size_t long_line) {
  Reader reader(compiled_->settings, compiled_->patterns, sink);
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
struct HostStops {
  // Nonzero for the bytes that end the host part of a URL already in key
  // form ('/') or show that it is not (the others).
  constexpr HostStops() {
    for (int c = 'A'; c <= 'Z'; ++c) stop[c] = 1;
    for (unsigned char c : {'@', ':', '%', '?', '/'}) stop[c] = 1;
  }
  unsigned char stop[256] = {};
};
constexpr HostStops kHostStops;

// The first byte from i on that kHostStops stops at, or the size: four
// bytes a bound check while four are left.
size_t HostStop(std::string_view url, size_t i) {
  const unsigned char* const p = reinterpret_cast<const unsigned char*>(url.data());
  const unsigned char* const stop = kHostStops.stop;
  for (; url.size() - i >= 4; i += 4) {
    if (stop[p[i]]) return i;
    if (stop[p[i + 1]]) return i + 1;
    if (stop[p[i + 2]]) return i + 2;
    if (stop[p[i + 3]]) return i + 3;
  }
  while (i < url.size() && !stop[p[i]]) ++i;
  return i;
}

bool IsKeyAlready(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && url[i] >= 'a' && url[i] <= 'z') ++i;
  if (i == 0 || url.substr(i, 3) != "://") return false;
  i = HostStop(url, i + 3);
  if (i == url.size() || url[i] != '/') return false;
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
