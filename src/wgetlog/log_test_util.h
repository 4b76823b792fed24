// Helpers the log engine's tests share.
#ifndef NORVEX_WGETLOG_LOG_TEST_UTIL_H_
#define NORVEX_WGETLOG_LOG_TEST_UTIL_H_

#include <string>

#include "wgetlog/wget_log.h"

namespace log_test {

/// A short name of each outcome, for tables of expected results.
inline const char* KindName(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::kNone: return "none";
    case OutcomeKind::kSaved: return "saved";
    case OutcomeKind::kAlreadyComplete: return "complete";
    case OutcomeKind::kAlreadyThere: return "there";
    case OutcomeKind::kHttpError: return "http";
    case OutcomeKind::kInvalidUrl: return "invalid";
    case OutcomeKind::kRefused: return "refused";
    case OutcomeKind::kHostNotFound: return "no-host";
    case OutcomeKind::kTimedOut: return "timed-out";
    case OutcomeKind::kReadError: return "read-error";
    case OutcomeKind::kConnectFailed: return "connect-failed";
    case OutcomeKind::kCannotWrite: return "cannot-write";
  }
  return "?";
}

/// The text with the port of every "127.0.0.1:PORT" written PORT: real
/// logs differ in it from run to run.
inline std::string WithoutPort(std::string text) {
  for (size_t at = 0; (at = text.find("127.0.0.1:", at)) != std::string::npos;) {
    at += 10;
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    text.replace(at, end - at, "PORT");
  }
  return text;
}

}  // namespace log_test

#endif  // NORVEX_WGETLOG_LOG_TEST_UTIL_H_
