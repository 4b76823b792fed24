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
  std::string_view write_error;  ///< kCannotWrite: the system's reason ("No space left on device")
  bool lately = false;     ///< the reason comes from a download that began at or after `since`
};

/// What a check found in the log and the list.
struct CheckFigures {
  int64_t listed = 0;       ///< list lines with something on them
  int64_t missing = 0;      ///< of them, written to the rest file
  int64_t saved_files = 0;  ///< the report's figures
  int64_t saved_bytes = 0;
  bool understood = true;   ///< false: the log holds lines and no Wget line is recognised
};

/// Decides whether a missing line goes to the rest file.
using KeepMissing = std::function<bool(const MissingLine&)>;

struct CheckOptions {
  /// The log offset from which a reason counts as `lately`.
  int64_t since = 0;
  /// A line is done only by what the log says of its URL (and by a file
  /// found already there without a URL), never by the name of a file the
  /// log saved: /launch. Otherwise a log that names no URL at all is read
  /// by file names.
  bool urls_only = false;
  /// Sees every missing line and may leave it out of the rest file.
  KeepMissing keep;
};

/// CheckLog with options. False when the command stopped with a message
/// and wrote no rest file.
bool CheckLogWith(const ShortString& log_name, const ShortString& list_name, const CheckOptions& options,
                  CheckFigures* figures);

#endif  // NORVEX_COMMANDS_CHECKLOG_H_
