/*
 * Implements a buffered byte stream over a platform file handle, and on top of it line reading,
 * text writing and two small file helpers. One buffer serves either direction: when reading, len_
 * is the number of bytes held and pos_ the next one; when writing, len_ counts the bytes not yet
 * written. buf_offset_ is the file offset of the buffer's first byte. Once status_ is nonzero,
 * reads, writes and seeks here do nothing, so a caller can make a run of calls and check once.
 */
#include "support/stream.h"

#include <algorithm>
#include <cstring>

#include "support/fault_seam.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace {

// A short write, or a read or write the stream was not opened for.
constexpr int kStatusError = -2;

platform::Access AccessOf(uint16_t mode) {
  switch (mode & 3) {
    case kAccessRead: return platform::kRead;
    case kAccessWrite: return platform::kWrite;
    default: return platform::kReadWrite;
  }
}

// The sharing bits 4-6; none at all (compatibility) shares with nobody.
platform::Share ShareOf(uint16_t mode) {
  switch (mode & 0x70) {
    case kShareDenyWrite: return platform::kDenyWrite;
    case 0x30: return platform::kDenyRead;
    case kShareDenyNone: return platform::kDenyNone;
    default: return platform::kDenyAll;
  }
}

}  // namespace

// The buffer has at least one byte, since with none the loop in write would make no progress. A
// read-write mode counts as writable, and the read methods here refuse a writable stream.
BufferedStream::BufferedStream(const std::string& name, uint16_t mode, size_t buffer_size)
    : buf_(buffer_size ? buffer_size : 1) {
  platform::Access access = AccessOf(mode);
  writable_ = access != platform::kRead;
  int error = name.empty() ? 2 : platform::OpenExisting(name, access, &handle_, ShareOf(mode));
  if (error != 0) {
    handle_ = -1;
    status_ = error;
  }
}

// Takes over an open handle for writing; the destructor or close closes it.
BufferedStream::BufferedStream(platform::Handle handle, size_t buffer_size)
    : handle_(handle), status_(handle < 0 ? kStatusError : 0), writable_(true), buf_(buffer_size ? buffer_size : 1) {}

// An error in this last flush is lost, so a caller who needs to know must call close first.
BufferedStream::~BufferedStream() {
  if (handle_ < 0) return;
  flush();
  platform::CloseFile(handle_);
}

bool BufferedStream::fill() {
  buf_offset_ += static_cast<int64_t>(len_);
  pos_ = len_ = 0;
  int error = 0;
  long want = static_cast<long>(buf_.size());
  // A nonnegative end_ is a file offset where reading stops. With end_ 100, buf_offset_ 96 and a
  // 512-byte buffer, 4 bytes are asked for; from 100 on it is 0, which ends the stream without a
  // platform read.
  if (end_ >= 0 && end_ - buf_offset_ < want) want = static_cast<long>(std::max<int64_t>(end_ - buf_offset_, 0));
  long n = want == 0 ? 0 : platform::ReadFile(handle_, buf_.data(), want, &error);
  if (n <= 0) {
    status_ = n < 0 ? (error ? error : kStatusError) : kStatusEnd;
    return false;
  }
  len_ = static_cast<size_t>(n);
  return true;
}

unsigned char BufferedStream::readByteSlow() {
  if (status_ != 0 || writable_) {
    if (status_ == 0) status_ = kStatusError;
    return 0;
  }
  if (pos_ >= len_ && !fill()) return 0;
  return static_cast<unsigned char>(buf_[pos_++]);
}

void BufferedStream::read(void* dst, size_t n) {
  unsigned char* out = static_cast<unsigned char*>(dst);
  for (size_t i = 0; i < n; ++i) out[i] = readByte();
}

// May return fewer bytes than asked: what is buffered goes out first, without a refill. With an
// empty buffer the data is read straight into dst.
size_t BufferedStream::readSome(void* dst, size_t n) {
  if (status_ != 0 || writable_) {
    if (status_ == 0) status_ = kStatusError;
    return 0;
  }
  if (n == 0) return 0;
  if (pos_ < len_) {
    size_t k = std::min(n, len_ - pos_);
    std::memcpy(dst, buf_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  buf_offset_ += static_cast<int64_t>(len_);
  pos_ = len_ = 0;
  int error = 0;
  long want = static_cast<long>(std::min<size_t>(n, 1 << 30));
  if (end_ >= 0 && end_ - buf_offset_ < want) want = static_cast<long>(std::max<int64_t>(end_ - buf_offset_, 0));
  long got = want == 0 ? 0 : platform::ReadFile(handle_, dst, want, &error);
  if (got <= 0) {
    status_ = got < 0 ? (error ? error : kStatusError) : kStatusEnd;
    return 0;
  }
  // The bytes bypassed the buffer and len_ is 0, so the offset moves here to keep position()
  // right.
  buf_offset_ += got;
  return static_cast<size_t>(got);
}

void BufferedStream::unreadByte() {
  if (status_ != 0) return;
  if (pos_ > 0) {
    --pos_;
    return;
  }
  // The byte before is no longer buffered, so the file itself is moved back by one.
  seek(position() - 1);
}

void BufferedStream::flush() {
  if (!writable_ || handle_ < 0 || len_ == 0) return;
  if (status_ == 0) {
    int error = 0;
    long n = SeamWrite(handle_, buf_.data(), static_cast<long>(len_), &error);
    if (n < 0) status_ = error;
    else if (static_cast<size_t>(n) != len_) status_ = kStatusError;
  }
  // Done after a failure too: the pending bytes are dropped, not kept for another try.
  buf_offset_ += static_cast<int64_t>(len_);
  len_ = 0;
}

int BufferedStream::close(bool sync) {
  if (handle_ < 0) return status_ != 0 ? status_ : kStatusError;
  flush();
  // Having reached the end of the file is no failure for close. The handle is closed even after an
  // error, and the first error is the one returned.
  int error = status_ == kStatusEnd ? 0 : status_;
  if (error == 0 && sync && writable_) error = SeamSync(handle_);
  int closed = writable_ ? SeamClose(handle_) : platform::CloseFile(handle_);
  handle_ = -1;
  if (error == 0) error = closed;
  if (status_ == 0) status_ = error != 0 ? error : kStatusError;  // nothing more goes through
  return error;
}

void BufferedStream::write(const void* data, size_t n) {
  if (status_ != 0 || !writable_) {
    if (status_ == 0) status_ = kStatusError;
    return;
  }
  const char* p = static_cast<const char*>(data);
  // With a 4-byte buffer, 10 bytes are flushed after 4 and 8, leaving 2 pending. A full buffer is
  // flushed at once, so there is room at the start of each pass.
  while (n > 0 && status_ == 0) {
    size_t room = buf_.size() - len_;
    size_t k = std::min(room, n);
    std::memcpy(buf_.data() + len_, p, k);
    len_ += k;
    p += k;
    n -= k;
    if (len_ == buf_.size()) flush();
  }
}

int64_t BufferedStream::position() const {
  return buf_offset_ + static_cast<int64_t>(writable_ ? len_ : pos_);
}

void BufferedStream::seek(int64_t offset) {
  if (status_ != 0) return;
  // Pending bytes belong to the old offset and must go out before the file position moves.
  if (writable_) flush();
  if (offset < 0) offset = 0;
  int error = 0;
  if (platform::SeekFile(handle_, offset, 0, &error) < 0) {
    status_ = error;
    return;
  }
  buf_offset_ = offset;
  pos_ = len_ = 0;
}

namespace {

/// Collects a line into a short string (cut at 255) or a long one (cut at a
/// bound, remembering that it was).
struct ShortSink {
  ShortString& line;
  void clear() { line.clear(); }
  void append(std::string_view s) { line.append(s); }
  void push_back(char c) { line.push_back(c); }
};
struct LongSink {
  std::string& line;
  size_t max;
  bool cut = false;
  void clear() { line.clear(); }
  void append(std::string_view s) {
    // Cannot wrap around, because the line is cleared first and grows only here, up to max. With
    // max 5 and "abc" held, appending "defg" adds "de" and sets cut.
    size_t room = max - line.size();
    if (s.size() > room) {
      cut = true;
      s = s.substr(0, room);
    }
    line.append(s);
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }
};

// Stores the line without its end, which may be CR, LF or either pair of the two. Text before the
// end of the file is kept, with the status then nonzero.
template <typename Sink>
void ReadLineInto(BufferedStream* stream, Sink& line) {
  line.clear();
  unsigned char ch = 0;
  for (;;) {
    // Take a run of ordinary bytes straight from the buffer.
    size_t avail = 0;
    const char* p = stream->peekBuffered(&avail);
    if (stream->status() == 0 && avail > 0) {
      // The line ends at the first CR or LF, whichever comes first.
      const void* lf = std::memchr(p, kLF, avail);
      size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : avail;
      // Searches only the bytes before the LF: in "ab\rcd\n" n goes from 5 to 2.
      if (const void* cr = std::memchr(p, kCR, n)) n = static_cast<size_t>(static_cast<const char*>(cr) - p);
      line.append(std::string_view(p, n));  // the sink cuts
      if (n == avail) {
        stream->skipBuffered(n);
        continue;
      }
      ch = static_cast<unsigned char>(p[n]);
      if (n + 1 < avail) {
        // The byte after the end is buffered too: a CR LF or LF CR pair is
        // one line end.
        unsigned char next = static_cast<unsigned char>(p[n + 1]);
        bool pair = (ch == kCR && next == kLF) || (ch == kLF && next == kCR);
        stream->skipBuffered(n + (pair ? 2 : 1));
        return;
      }
      stream->skipBuffered(n + 1);
      break;
    }
    // The buffer is used up. This call refills it and handles one byte, and the next pass takes
    // the rest as a run.
    ch = stream->readByte();
    if (stream->status() != 0) break;
    if (ch == kCR || ch == kLF) break;
    line.push_back(static_cast<char>(ch));
  }
  if (stream->status() != 0) return;
  // The line end was the last buffered byte, so its possible partner must be fetched; a byte that
  // is no partner is put back. At the end of the file the status becomes nonzero although the line
  // is whole.
  unsigned char next = stream->readByte();
  if (stream->status() != 0) return;
  if ((ch == kCR && next != kLF) || (ch == kLF && next != kCR)) stream->unreadByte();
}

}  // namespace

void ReadStreamLine(BufferedStream* stream, ShortString& line) {
  if (!stream) return;
  ShortSink sink{line};
  ReadLineInto(stream, sink);
}

// The rest of an overlong line is still consumed, so the next call starts at the following line.
void ReadStreamLine(BufferedStream* stream, std::string& line, size_t max_length, bool* too_long) {
  if (!stream) return;
  LongSink sink{line, max_length};
  ReadLineInto(stream, sink);
  if (too_long) *too_long = sink.cut;
}

void WriteStreamTexts(BufferedStream* stream, std::string_view first, std::string_view second) {
  if (!stream) return;
  if (!first.empty()) stream->write(first.data(), first.size());
  if (!second.empty()) stream->write(second.data(), second.size());
}

// The name is cut to 255 bytes by ShortString, and a failure is not reported.
void CreateEmptyFile(std::string_view name) {
  ShortString n(name);
  if (!JustPathName(n).empty()) MakeFileDirs(n);
  platform::Handle h = -1;
  if (platform::CreateTruncate(n.str(), &h) == 0) platform::CloseFile(h);
}

bool IsLocked(std::string_view name, uint16_t access, uint16_t share) {
  ShortString n(name);
  if (!FileExists(n)) return false;
  platform::Handle h = -1;
  int error = platform::OpenExisting(n.str(), AccessOf(access), &h, ShareOf(share));
  // A failure to open for whatever reason counts as locked, while a missing file was already
  // answered with false.
  if (error != 0) return true;
  platform::CloseFile(h);
  return false;
}
