// A text of at most 255 bytes that carries its own length. Everything that
// would make one longer is cut to its first 255 bytes, silently; this type is
// the one place that rule lives. No heap: the bytes sit inside the object.
#ifndef NORVEX_SUPPORT_SHORT_STRING_H_
#define NORVEX_SUPPORT_SHORT_STRING_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

class ShortString {
 public:
  static constexpr size_t kMax = 255;

  ShortString() { buf_[0] = 0; }
  ShortString(std::string_view s) { assign(s); }
  ShortString(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }
  ShortString(const std::string& s) { assign(std::string_view(s)); }
  ShortString(size_t n, char c) { assign(std::string_view()); append(n, c); }

  ShortString& operator=(std::string_view s) { assign(s); return *this; }
  ShortString& operator=(const char* s) { return *this = ShortString(s); }
  ShortString& operator=(const std::string& s) { assign(std::string_view(s)); return *this; }

  size_t size() const { return len_; }
  size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  /// Bytes followed by a NUL (which may also occur inside the text).
  const char* data() const { return buf_; }
  const char* c_str() const { return buf_; }
  std::string_view view() const { return std::string_view(buf_, len_); }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(buf_, len_); }

  /// Byte at a 0-based position; positions past the end read as NUL.
  unsigned char at(size_t i) const { return i < len_ ? static_cast<unsigned char>(buf_[i]) : 0; }
  char operator[](size_t i) const { return i < len_ ? buf_[i] : '\0'; }
  void set(size_t i, char c) { if (i < len_) buf_[i] = c; }
  unsigned char back() const { return len_ ? static_cast<unsigned char>(buf_[len_ - 1]) : 0; }

  ShortString& append(std::string_view s) {
    size_t n = s.size() < kMax - len_ ? s.size() : kMax - len_;
    if (n) std::memmove(buf_ + len_, s.data(), n);
    len_ = static_cast<unsigned char>(len_ + n);
    buf_[len_] = 0;
    return *this;
  }
  ShortString& append(size_t n, char c) {
    if (n > kMax - len_) n = kMax - len_;
    std::memset(buf_ + len_, c, n);
    len_ = static_cast<unsigned char>(len_ + n);
    buf_[len_] = 0;
    return *this;
  }
  ShortString& push_back(char c) { return append(1, c); }
  ShortString& operator+=(std::string_view s) { return append(s); }
  ShortString& operator+=(const ShortString& s) { return append(s.view()); }
  ShortString& operator+=(const char* s) { return append(std::string_view(s)); }
  ShortString& operator+=(char c) { return append(1, c); }

  /// Keeps the first n bytes (no-op when n >= size()).
  void resize(size_t n) {
    if (n < len_) { len_ = static_cast<unsigned char>(n); buf_[len_] = 0; }
  }
  void clear() { resize(0); }
  /// Removes up to count bytes starting at the 0-based pos.
  void erase(size_t pos, size_t count = kMax) {
    if (pos >= len_) return;
    if (count > len_ - pos) count = len_ - pos;
    std::memmove(buf_ + pos, buf_ + pos + count, len_ - pos - count + 1);
    len_ = static_cast<unsigned char>(len_ - count);
  }
  /// Same as view().substr, but never throws.
  std::string_view substr(size_t pos, size_t count = kMax) const {
    if (pos > len_) pos = len_;
    return view().substr(pos, count);
  }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortString& a, const char* b) { return a.view() == std::string_view(b); }

  friend ShortString operator+(ShortString a, const ShortString& b) { a.append(b.view()); return a; }
  friend ShortString operator+(ShortString a, std::string_view b) { a.append(b); return a; }
  friend ShortString operator+(ShortString a, const char* b) { a.append(std::string_view(b)); return a; }
  friend ShortString operator+(ShortString a, const std::string& b) { a.append(std::string_view(b)); return a; }
  friend ShortString operator+(ShortString a, char c) { a.append(1, c); return a; }
  friend ShortString operator+(std::string_view a, const ShortString& b) { ShortString r(a); r.append(b.view()); return r; }
  friend ShortString operator+(const char* a, const ShortString& b) { ShortString r(a); r.append(b.view()); return r; }
  friend ShortString operator+(const std::string& a, const ShortString& b) { ShortString r(a); r.append(b.view()); return r; }

 private:
  void assign(std::string_view s) {
    size_t n = s.size() < kMax ? s.size() : kMax;
    if (n) std::memmove(buf_, s.data(), n);
    len_ = static_cast<unsigned char>(n);
    buf_[n] = 0;
  }

  unsigned char len_ = 0;
  char buf_[kMax + 1];
};

/// CR LF, the end of every console and description line.
inline constexpr std::string_view kCrLf = "\r\n";

#endif  // NORVEX_SUPPORT_SHORT_STRING_H_
