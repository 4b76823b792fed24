// /checklog as /launch uses it: with a say in which missing lines go to the
// rest file, and the figures of the check.
#ifndef NORVEX_COMMANDS_CHECKLOG_H_
#define NORVEX_COMMANDS_CHECKLOG_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/short_string.h"
#include "wgetlog/wget_log.h"

/// A list line that the log does not show done, and why.
struct MissingLine {
  std::string_view line;   ///< the list line, byte for byte
  std::string reason;      ///< "404 Not Found", "connection refused", ...
  OutcomeKind kind = OutcomeKind::kNone;  ///< the latest outcome of its URL (kNone also when not in the log)
  std::string_view http_code;  ///< kHttpError: "404"
  bool lately = false;     ///< the reason comes from a download that began at or after `since`
};

/// What a check found in the list.
struct CheckFigures {
  int64_t listed = 0;   ///< list lines with something on them
  int64_t missing = 0;  ///< of them, written to the rest file
};

/// Decides whether a missing line goes to the rest file.
using KeepMissing = std::function<bool(const MissingLine&)>;

/// CheckLog; `keep` (when given) sees every missing line and may leave it
/// out of the rest file. `since` is the log offset from which a reason
/// counts as `lately`. False when the command stopped with a message and
/// wrote no rest file.
bool CheckLogWith(const ShortString& log_name, const ShortString& list_name, int64_t since, const KeepMissing& keep,
                  CheckFigures* figures);

#endif  // NORVEX_COMMANDS_CHECKLOG_H_
