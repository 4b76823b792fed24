/*
 * Turns the figures of a pass into progress text and decides when it goes out. begin() sets the
 * time and the done count that update() measures from, so it comes before a pass's first update().
 * The status line and the written lines are timed separately, both by the now_ms the caller hands
 * in.
 */
#include "output/progress.h"

#include <cstdio>

#include "output/output.h"
#include "support/platform.h"
#include "support/strings.h"

namespace {

constexpr int64_t kStatusEveryMs = 250;
constexpr int64_t kLineEveryMs = 60000;

// The minute between lines, shorter when NORVEX_PROGRESS_MS says so (for
// tests, which cannot wait a minute).
int64_t LineInterval() {
  const std::string value = platform::GetEnv("NORVEX_PROGRESS_MS");
  if (value.empty()) return kLineEveryMs;
  int64_t ms = 0;
  for (char c : value) {
    // Tested before the multiplication, so ms cannot overflow however many digits follow; one
    // stray character brings back the full minute.
    if (c < '0' || c > '9' || ms > 86400000) return kLineEveryMs;
    ms = ms * 10 + (c - '0');
  }
  return ms > 0 ? ms : kLineEveryMs;
}

std::string Bytes(double n) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  while (n >= 1024 && unit < 4) {
    n /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%.0f %s", n, kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", n, kUnits[unit]);
  return text;
}

std::string TimeLeft(int64_t seconds) {
  if (seconds < 60) return "under 1 min left";
  // Rounds up: 173 s gives 232 / 60 = 3 min.
  const int64_t minutes = (seconds + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min left";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min left";
}

}  // namespace

std::string ProgressText(const PassFigures& f, int64_t done_at_start, int64_t elapsed_ms) {
  std::string text = "pass " + std::to_string(f.pass) + ": " + std::to_string(f.done) + " of " +
                     std::to_string(f.all) + " done, " + std::to_string(f.failed) + " failed, " +
                     Bytes(static_cast<double>(f.bytes));
  // Without elapsed time the rate would divide by zero.
  if (elapsed_ms <= 0) return text;
  text += ", " + Bytes(static_cast<double>(f.bytes) * 1000 / static_cast<double>(elapsed_ms)) + "/s";
  const int64_t gained = f.done - done_at_start;
  // Failed URLs are not waited for: 7 done and 3 failed of 10 leave 0, so no time is shown.
  const int64_t left = f.all - f.done - f.failed;
  if (gained > 0 && left > 0) {
    const double seconds = static_cast<double>(elapsed_ms) / 1000 * static_cast<double>(left) / static_cast<double>(gained);
    // Capped while still a double, since converting one beyond int64_t's range is undefined.
    text += ", " + TimeLeft(seconds > 1e12 ? int64_t{1000000000000} : static_cast<int64_t>(seconds));
  }
  return text;
}

ProgressLine::ProgressLine(bool terminal) : terminal_(terminal), interval_ms_(LineInterval()) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::begin(int64_t done, int64_t now_ms) {
  begun_ms_ = now_ms;
  done_at_start_ = done;
  // -1 lets the first update() show its status at once, while the first written line waits a whole
  // interval.
  shown_ms_ = -1;
  line_ms_ = now_ms;
}

void ProgressLine::update(const PassFigures& figures, int64_t now_ms) {
  const int64_t elapsed = now_ms - begun_ms_;
  if (terminal_ && (shown_ms_ < 0 || now_ms - shown_ms_ >= kStatusEveryMs)) {
    shown_ms_ = now_ms;
    ShowStatus(ProgressText(figures, done_at_start_, elapsed));
  }
  // A line a minute where no status line is seen: without a terminal, and
  // in the launch's log.
  if ((!terminal_ || MessagesGoToLog()) && now_ms - line_ms_ >= interval_ms_) {
    line_ms_ = now_ms;
    Say(ShortString(ProgressText(figures, done_at_start_, elapsed)), kCrLf);
  }
}

void ProgressLine::clear() {
  if (terminal_) ClearStatus();
}
