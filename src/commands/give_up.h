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

/// The reason a launch stops for a file Wget could not write: "download
/// folder full: No space left on device" for a full disk or quota.
std::string LocalErrorReason(std::string_view write_error);

/// What the checks of one launch found. A URL is given up, with its last
/// reason, after GiveUpAfter passes in a row of permanent errors, or after
/// GiveUpTransientAfter passes in a row without success, whatever the
/// errors; a line that stands twice in the list counts once a pass.
class Progress {
 public:
  explicit Progress(const ShortString& list) : failed_name_(list + ".failed") {}

  /// A pass begins.
  void startPass(int pass);
  /// The check's say on a missing line; false when the launch gives it up.
  bool keep(const MissingLine& m);
  /// Of this pass: the reason Wget could not write a file here (the first
  /// met), or empty.
  const std::string& localError() const { return local_error_; }
  /// Of this pass: every line still missing last failed with a permanent
  /// error, so the next pass need not wait for the server.
  bool allPermanent() const { return all_permanent_; }
  int64_t givenUp() const { return given_up_; }
  const ShortString& failedName() const { return failed_name_; }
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

  struct Strikes {
    int pass = 0;           // the pass they were counted in last
    int32_t permanent = 0;  // passes in a row with a permanent error
    int32_t missing = 0;    // passes in a row without success
  };

  ShortString failed_name_;
  std::map<std::string, Strikes> strikes_;
  int pass_ = 0;
  std::string local_error_;
  bool all_permanent_ = true;
  std::vector<std::pair<std::string, int64_t>> reasons_;  // of this pass, in the order met
  int64_t listed_ = 0;
  int64_t given_up_ = 0;
  std::string failed_;  // what L + ".failed" holds
};

#endif  // NORVEX_COMMANDS_GIVE_UP_H_
