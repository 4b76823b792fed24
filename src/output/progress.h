// The live progress of a /launch pass. On a terminal: one status line,
// rewritten in place at most four times a second and taken off before any
// other message is written. Where no status line is seen (no terminal, or
// the launch's log with WriteToLog on): one line a minute, written as any
// message is. NORVEX_PROGRESS_MS shortens the minute, for tests.
#ifndef NORVEX_OUTPUT_PROGRESS_H_
#define NORVEX_OUTPUT_PROGRESS_H_

#include <cstdint>
#include <string>

/// What a pass has come to so far.
struct PassFigures {
  int pass = 0;
  int64_t done = 0;    ///< URLs of the list that are done
  int64_t all = 0;     ///< URLs of the list
  int64_t failed = 0;  ///< URLs given up so far
  int64_t bytes = 0;   ///< bytes saved in this pass so far
};

/// The text of a progress line: "pass 2: 340 of 1000 done, 3 failed,
/// 6.8 MB, 1.2 MB/s, 9 min left". The rate is bytes over elapsed_ms; the
/// time left counts the URLs still to do at the pace of those done in this
/// pass (done_at_start of them were done when it began).
std::string ProgressText(const PassFigures& f, int64_t done_at_start, int64_t elapsed_ms);

class ProgressLine {
 public:
  /// terminal: standard output is a terminal (platform::StdoutIsTerminal).
  explicit ProgressLine(bool terminal);
  ~ProgressLine();
  /// A pass begins at now_ms (platform::MonotonicMs) with done URLs done.
  void begin(int64_t done, int64_t now_ms);
  /// The figures at now_ms; call it as often as wanted: a line is shown
  /// only when its time has come.
  void update(const PassFigures& figures, int64_t now_ms);
  /// Takes the status line off the terminal (nothing elsewhere).
  void clear();

 private:
  bool terminal_;
  int64_t interval_ms_;  // between lines where no status line is seen
  int64_t begun_ms_ = 0, done_at_start_ = 0, shown_ms_ = -1, line_ms_ = 0;
};

#endif  // NORVEX_OUTPUT_PROGRESS_H_
