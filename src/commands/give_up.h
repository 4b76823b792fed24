// When /launch gives a URL up, and what its passes say: the line after each
// pass, and the URLs given up on, written to list + ".failed".
#ifndef NORVEX_COMMANDS_GIVE_UP_H_
#define NORVEX_COMMANDS_GIVE_UP_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/checklog.h"
#include "support/short_string.h"

/// An answer that will not change by asking again: an HTTP 4xx other than
/// 408 and 429, a host that does not exist, a line that is no URL.
bool IsPermanent(OutcomeKind kind, std::string_view http_code);

/// What the checks of one launch found.
class Progress {
 public:
  explicit Progress(const ShortString& list) : failed_name_(list + ".failed") {}

  /// The check's say on a missing line; false when the launch gives it up.
  bool keep(const MissingLine& m);
  /// "pass 3: 118 of 120 done, 2 missing (404 Not Found 1, connection refused 1)".
  void passDone(int pass, const CheckFigures& figures);
  /// Among the last words of a launch: what was given up, and where it is.
  /// A launch that gave up on a URL did not fetch the whole list.
  void finish() const;

 private:
  void count(const std::string& reason);
  /// Writes L + ".failed" anew with every line this launch gave up and its
  /// reason; a line that cannot be written there stays in the list.
  bool giveUp(const std::string& line, const std::string& reason);

  ShortString failed_name_;
  std::map<std::string, int32_t> strikes_;  // passes in a row with a permanent error
  std::vector<std::pair<std::string, int64_t>> reasons_;  // of this pass, in the order met
  int64_t listed_ = 0;
  int64_t given_up_ = 0;
  std::string failed_;  // what L + ".failed" holds
};

#endif  // NORVEX_COMMANDS_GIVE_UP_H_
