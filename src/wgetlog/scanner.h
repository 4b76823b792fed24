// Cuts a log into lines, reading it in big blocks, and screens each by its
// first bytes (patterns.h): the lines are those the stream's line reader
// gives (CR, LF, CR LF and LF CR end a line; the last line needs no end).
// Private to src/wgetlog.
//
// Invariant: every line that is not empty and that a pattern may match is
// handed over once, in order, with the offset where it starts and the bits
// of the patterns that may match it; the log's last line, without an end,
// with every bit. A line longer than the bound is handed over only by its
// number (lines count from 1, empty ones too), its bytes never held whole.
// A line that goes on past its block is carried into the next read, so the
// block size changes nothing but the number of reads.
#ifndef NORVEX_WGETLOG_SCANNER_H_
#define NORVEX_WGETLOG_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "support/stream.h"
#include "wgetlog/patterns.h"

namespace wgetlog {

/// Receives the lines, each valid only during the call.
class LineSink {
 public:
  virtual ~LineSink() = default;
  /// A line that is not empty, and the bit of each pattern that may match it.
  virtual void line(std::string_view text, int64_t offset, uint32_t may) = 0;
  /// The number of a line longer than the bound, passed over.
  virtual void longLine(int64_t number) = 0;
};

class LineScanner {
 public:
  /// Reads `block` bytes at a time; lines longer than long_line are passed
  /// over, and lines none of the patterns may match.
  LineScanner(BufferedStream& log, const Patterns& patterns, size_t block, size_t long_line);
  /// Reads the log from where it stands to its end (or a read error).
  void run(LineSink& sink);

 private:
  /// The first CR or LF at or after from, or kNone.
  size_t endOf(size_t from);
  /// The line [s, e) has ended.
  void endLine(size_t s, size_t e, bool last);
  /// pos_ := past the line end at e (one byte or a pair).
  void pastEnd(size_t e);
  /// Every line from pos_ on that ends in the block.
  void everyLine();
  /// The line at pos_ does not end in the block.
  void tail();
  void skipRest();
  /// Keeps the bytes from pos_ on and reads more after them.
  void refill();

  static constexpr size_t kNone = static_cast<size_t>(-1);
  BufferedStream& log_;
  const Patterns& patterns_;
  LineSink* sink_ = nullptr;
  const size_t block_;
  const size_t long_;  // a longer line is passed over
  const size_t most_;  // the largest buffer: a line at the bound, its end, and a block
  size_t cap_;         // the bytes the buffer holds now
  std::unique_ptr<char[]> buf_;
  int64_t base_ = 0;    // the log offset of buf_[0]
  size_t len_ = 0;
  size_t pos_ = 0;      // where the next line begins
  int64_t lines_ = 0;   // lines ended before pos_
  bool end_ = false;    // the stream has nothing more
  bool skipping_ = false;  // inside a line too long, told already
  char carry_ = 0;      // the line before ended with this byte, the last of the buffer
  size_t cr_ = kNone;   // the first CR at or after the last search, len_ for none
};

}  // namespace wgetlog

#endif  // NORVEX_WGETLOG_SCANNER_H_
