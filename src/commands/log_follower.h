// Follows a Wget log while Wget still writes it: what a running pass has
// done so far.
#ifndef NORVEX_COMMANDS_LOG_FOLLOWER_H_
#define NORVEX_COMMANDS_LOG_FOLLOWER_H_

#include <cstdint>
#include <string>
#include <unordered_map>

#include "wgetlog/wget_log.h"

/// Reads a Wget log while it grows, whole lines only, and counts the URLs
/// it shows done (saved, already complete or already there), those that
/// failed, and the bytes saved. The downloads still open where a reading
/// stopped are read again from the first of them the next time; a URL
/// counts once, by its latest outcome.
class LogFollower {
 public:
  /// The log is followed from that offset on (0 at first).
  void startAt(int64_t offset) { from_ = offset; }
  /// Reads what was added since the last time, up to its last line end.
  void follow(WgetLogReader& reader, const std::string& log);
  int64_t done() const { return done_; }
  int64_t failed() const { return failed_; }
  int64_t bytes() const { return bytes_; }

 private:
  friend struct FollowerSink;
  enum class Fate : uint8_t { kFailed, kDone };
  int64_t from_ = 0;
  int64_t done_ = 0, failed_ = 0, bytes_ = 0;
  std::unordered_map<std::string, Fate> fates_;  ///< by URL, or by path for a file of no URL
};

#endif  // NORVEX_COMMANDS_LOG_FOLLOWER_H_
