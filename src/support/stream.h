// Buffered file streams opened with an access right and a sharing rule, the
// line reader (CR, LF, CR LF and LF CR end a line) and the raw text writer.
#ifndef NORVEX_SUPPORT_STREAM_H_
#define NORVEX_SUPPORT_STREAM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"
#include "support/short_string.h"

// Open-mode word: high byte the operation, low byte access bits 0-1 OR
// sharing bits 4-6. On Linux only the access bits reach the system.
inline constexpr uint16_t kOpenExisting = 0x3D00;
inline constexpr uint16_t kAccessRead = 0;
inline constexpr uint16_t kAccessWrite = 1;
inline constexpr uint16_t kShareDenyAll = 0x10;
inline constexpr uint16_t kShareDenyWrite = 0x20;
inline constexpr uint16_t kShareDenyNone = 0x40;

inline constexpr uint16_t kModeReadShared = kOpenExisting | kAccessRead | kShareDenyNone;          // 0x3D40
inline constexpr uint16_t kModeWriteExclusive = kOpenExisting | kAccessWrite | kShareDenyAll;      // 0x3D11
inline constexpr uint16_t kModeWriteDenyWrite = kOpenExisting | kAccessWrite | kShareDenyWrite;    // 0x3D21

inline constexpr size_t kStreamBuffer = 4096;

/// A buffered stream over an existing file. Its status is 0 while usable;
/// after a failed open, read (also past the end) or write it stays non-zero,
/// and further reads give zero bytes and writes are dropped.
class BufferedStream {
 public:
  /// The status after a read past the last byte.
  static constexpr int kStatusEnd = -1;

  BufferedStream(const std::string& name, uint16_t mode, size_t buffer_size);
  /// A stream that writes to a handle already open for writing, and owns it.
  BufferedStream(platform::Handle handle, size_t buffer_size);
  ~BufferedStream();
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  int status() const { return status_; }
  /// The stream stopped at the end of its file (not at an error).
  bool atEnd() const { return status_ == kStatusEnd; }
  /// A read, write or open failed: what was read is not the whole file.
  bool failed() const { return status_ != 0 && status_ != kStatusEnd; }
  /// Clears the error state (the file stays open if it was opened).
  void resetStatus() { if (handle_ >= 0) status_ = 0; }

  /// Reads n bytes; on failure the rest of dst is zero-filled.
  void read(void* dst, size_t n);
  /// Reads up to n bytes, those buffered first, else straight from the file
  /// (past the buffer): how many, 0 once the stream stops at the end or a
  /// failure (status() tells which).
  size_t readSome(void* dst, size_t n);
  unsigned char readByte() {
    if (status_ == 0 && pos_ < len_) return static_cast<unsigned char>(buf_[pos_++]);
    return readByteSlow();
  }
  /// Steps back over the byte just read.
  void unreadByte();
  void write(const void* data, size_t n);
  int64_t position() const;
  void seek(int64_t offset);
  /// Reading ends at that file offset, as at the file's end (-1: at the
  /// file's end): a file that still grows is read only as far as wanted.
  void endAt(int64_t offset) { end_ = offset; }
  void flush();
  /// Flushes, makes the system write the file to its disk when sync is set,
  /// and closes it: 0, or the first error of a write, the sync or the close.
  int close(bool sync);

  /// Line reader internals: the buffered bytes not yet read.
  const char* peekBuffered(size_t* n) const { *n = len_ - pos_; return buf_.data() + pos_; }
  void skipBuffered(size_t n) { pos_ += n; }

 private:
  unsigned char readByteSlow();
  bool fill();

  platform::Handle handle_ = -1;
  int status_ = 0;
  bool writable_ = false;
  std::vector<char> buf_;
  size_t pos_ = 0;         // next byte in buf_ to read
  size_t len_ = 0;         // bytes valid in buf_ (reading) or pending (writing)
  int64_t buf_offset_ = 0;  // file offset of buf_[0]
  int64_t end_ = -1;        // where reading ends, -1 at the file's end
};

/// Reads the next line (at most 255 bytes kept; the terminator never part of
/// it). A null stream leaves line untouched.
void ReadStreamLine(BufferedStream* stream, ShortString& line);
/// The same line ends as above, for lines of any length: at most max_length
/// bytes are kept, and *too_long (when given) tells that a longer line was
/// cut. A null stream leaves line untouched.
void ReadStreamLine(BufferedStream* stream, std::string& line, size_t max_length, bool* too_long = nullptr);

/// The bound long-line readers use: no list or log line comes near it.
inline constexpr size_t kLongLineMax = 1 << 20;

/// Writes first then second, raw; a null stream writes nothing.
void WriteStreamTexts(BufferedStream* stream, std::string_view first, std::string_view second);
/// Creates the directories of the name and the file, empty; errors are silent.
void CreateEmptyFile(std::string_view name);
/// True when an existing file cannot be opened with that access and share.
bool IsLocked(std::string_view name, uint16_t access, uint16_t share);

#endif  // NORVEX_SUPPORT_STREAM_H_
