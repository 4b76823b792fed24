// The patterns of a Wget log compiled, and the tables that screen a line by
// its first bytes before any pattern is tried. Private to src/wgetlog.
//
// Invariant: screening only leaves out patterns that cannot match. A line's
// bit for a pattern is cleared only when the pattern's own engine would
// refuse the line (a first byte an anchored pattern cannot begin with, a
// byte at a place it cannot stand), so trying every pattern on every line
// gives the same kinds.
#ifndef NORVEX_WGETLOG_PATTERNS_H_
#define NORVEX_WGETLOG_PATTERNS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regexp.h"
#include "wgetlog/wget_log.h"

namespace wgetlog {

/// A compiled pattern, or none when its text is empty. The latest line it
/// matched must stay alive while its groups are taken.
///
/// A pattern whose top level is an alternation of two or more ("^a(x)|^b")
/// is compiled whole (one that does not compile recognises no line) and
/// alternative by alternative: a line is tried against each in turn, the
/// first that matches gives the groups, counted from 1 in it. So every
/// alternative is screened and searched by its own literal and anchor.
class Pattern {
 public:
  explicit Pattern(const std::string& text);
  /// Whether the pattern may match any line at all.
  bool usable() const { return usable_; }
  /// Whether a line that begins with the byte may match at all.
  bool mayBegin(unsigned char c) const { return usable_ && !refused_[c]; }
  /// Whether a line whose byte at offset k (0 < k < RegExpFilter::kPlaces)
  /// is c may match, when no NUL comes before it (usable() patterns only).
  bool mayStand(size_t k, unsigned char c) const;
  /// Whether the pattern matches the line (a usable() pattern).
  bool matches(std::string_view line);
  /// The text of a template on the latest match: a view of the line for a
  /// template of one group, else of room, which gets the text.
  std::string_view text(const std::string& templ, std::string& room);
  /// Group n (from 1) of the latest match; empty when it took no part.
  std::string_view group(int n) const;

 private:
  /// One engine for the pattern, or one for each alternative.
  std::vector<std::unique_ptr<RegExp>> engines_;
  struct Tried {
    const RegExpFilter* filter;
    RegExp* engine;
  };
  std::vector<Tried> tried_;  // the engines that may match a line, in order
  RegExp* matched_ = nullptr;  // the engine of the latest match
  bool usable_ = false;
  bool refused_[256] = {};  // every engine refuses lines beginning with the byte
  std::string_view line_;
};

/// Every pattern may match the line.
inline constexpr uint32_t kAnyPattern = ~uint32_t{0};

/// The patterns in the order in which a line is tried, with the screening
/// tables.
struct Patterns {
  static constexpr int kCount = 23;
  /// The slots, in the order in which a line is tried.
  enum Slot {
    kRetryUrl, kUrl, kDownloaded, kBriefDownloaded, kBriefUrl, kAlreadyThere,
    kThreadUrl, kSaving, kHttpResponse, kAddedUrl, kResolveFailed, kTransferFailed,
    kRedirected, kFullyRetrieved, kNotModified,
    kHttpError, kRefused, kHostNotFound, kTimedOut, kReadError, kConnectFailed, kCannotWrite, kInvalidUrl,
  };
  explicit Patterns(const WgetLogPatterns& p);
  Patterns(const Patterns&) = delete;
  Patterns& operator=(const Patterns&) = delete;

  /// The bit of each pattern that may match the line in either state, by
  /// its first byte and the bytes after it, as far as the places go.
  uint32_t screen(std::string_view line) const;

  Pattern retry_url, url, downloaded, brief_downloaded, brief_url, already_there;
  // Wget2's lines, of use in either state.
  Pattern thread_url, saving, http_response, added_url, resolve_failed, transfer_failed;
  // Of use only while a download is open.
  Pattern redirected, fully_retrieved, not_modified, http_error, refused, host_not_found, timed_out, read_error, connect_failed,
      cannot_write;
  // Of use only while none is.
  Pattern invalid_url;
  Pattern* by_slot[kCount] = {};
  /// [open][c]: the bit of each pattern tried while a download is open (1)
  /// or none is (0) that may match a line beginning with c.
  uint32_t begins[2][256] = {};

 private:
  /// [k][c]: the bit of each pattern that may match a line whose byte at
  /// offset k is c (no NUL before it).
  static constexpr size_t kPlaces = RegExpFilter::kPlaces;
  uint32_t places_[kPlaces][256] = {};
  uint32_t begins_either_[256] = {};  // begins[0][c] | begins[1][c]
};

}  // namespace wgetlog

#endif  // NORVEX_WGETLOG_PATTERNS_H_
