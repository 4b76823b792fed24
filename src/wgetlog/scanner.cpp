// The line scanner: blocks read from the log, cut at CR and LF as the
// stream's line reader cuts them, each line screened before it is handed on.
#include "wgetlog/scanner.h"

#include <algorithm>
#include <cstring>

#include "support/strings.h"

namespace wgetlog {

namespace {

/// The byte that makes a line end of two with c.
char PartnerOf(char c) { return c == kCR ? kLF : kCR; }

}  // namespace

LineScanner::LineScanner(BufferedStream& log, const Patterns& patterns, size_t block, size_t long_line)
    : log_(log),
      patterns_(patterns),
      block_(std::clamp<size_t>(block, 1, size_t{1} << 30)),
      long_(std::min<size_t>(long_line, size_t{1} << 30)),
      most_(long_ + block_ + 8),
      cap_(block_) {}

void LineScanner::run(LineSink& sink) {
  sink_ = &sink;
  buf_.reset(new char[cap_]);
  base_ = log_.position();
  for (;;) {
    if (pos_ == len_) {
      if (end_) break;
      refill();
      continue;
    }
    if (carry_) {
      // The line before ended with the last byte of the buffer before.
      if (buf_[pos_] == PartnerOf(carry_)) ++pos_;
      carry_ = 0;
      continue;
    }
    if (skipping_) {
      skipRest();
      continue;
    }
    everyLine();
  }
  sink_ = nullptr;
}

size_t LineScanner::endOf(size_t from) {
  const char* const buf = buf_.get();
  if (from < len_ && buf[from] == kLF) return from;  // an empty line, without a call
  if (cr_ == kNone || cr_ < from) {
    const void* c = std::memchr(buf + from, kCR, len_ - from);
    cr_ = c ? static_cast<size_t>(static_cast<const char*>(c) - buf) : len_;
  }
  const void* lf = std::memchr(buf + from, kLF, cr_ - from);
  if (lf) return static_cast<size_t>(static_cast<const char*>(lf) - buf);
  return cr_ < len_ ? cr_ : kNone;
}

void LineScanner::endLine(size_t s, size_t e, bool last) {
  ++lines_;
  if (e - s > long_) {
    sink_->longLine(lines_);
  } else if (e > s) {
    const std::string_view text(buf_.get() + s, e - s);
    // The last line, without an end, goes to every pattern.
    const uint32_t may = last ? kAnyPattern : patterns_.screen(text);
    if (may != 0) sink_->line(text, base_ + static_cast<int64_t>(s), may);
  }
}

void LineScanner::pastEnd(size_t e) {
  pos_ = e + 1;
  if (pos_ < len_) {
    if (buf_[pos_] == PartnerOf(buf_[e])) ++pos_;
  } else {
    carry_ = buf_[e];
  }
}

void LineScanner::everyLine() {
  for (;;) {
    const size_t e = endOf(pos_);
    if (e == kNone) return tail();
    endLine(pos_, e, false);
    pastEnd(e);
    if (pos_ == len_) return;
  }
}

void LineScanner::tail() {
  if (!end_) {
    if (len_ - pos_ <= long_) return refill();
    // Too long already: told now, its rest passed over.
    ++lines_;
    sink_->longLine(lines_);
    skipping_ = true;
    pos_ = len_;
    return;
  }
  endLine(pos_, len_, true);  // the last line, without an end
  pos_ = len_;
}

void LineScanner::skipRest() {
  const size_t e = endOf(pos_);
  if (e == kNone) {
    pos_ = len_;
    return;
  }
  skipping_ = false;
  pastEnd(e);
}

void LineScanner::refill() {
  const size_t carry = len_ - pos_;
  // A line longer than the buffer, up to the bound and its line end.
  if (carry == cap_ && cap_ < most_) {
    cap_ = std::min(cap_ * 2, most_);
    std::unique_ptr<char[]> bigger(new char[cap_]);
    std::memcpy(bigger.get(), buf_.get() + pos_, carry);
    buf_ = std::move(bigger);
  } else if (carry > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, carry);
  }
  base_ += static_cast<int64_t>(pos_);
  pos_ = 0;
  len_ = carry;
  const size_t n = log_.readSome(buf_.get() + len_, cap_ - len_);
  if (n == 0) end_ = true;
  len_ += n;
  cr_ = kNone;
}

}  // namespace wgetlog
