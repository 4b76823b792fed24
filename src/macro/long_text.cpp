/*
 * Converts, searches and edits heap texts by positions counted from 0. Bytes from a short string
 * pass through UpToNul, on conversion as on insertion, so neither brings in a NUL. The searches
 * end in LongFind, which works on raw bytes: LongPos gives it the whole text, LongPosFrom the
 * tail. Edits can change presence: LongDelete drops an emptied buffer, LongInsert creates a
 * missing one.
 */
#include "macro/long_text.h"

#include <cstring>

#include "support/strings.h"

namespace {

// A long text holds no NUL: a short string gives its bytes before the first.
std::string_view UpToNul(const ShortString& s) {
  std::string_view v = s.view();
  size_t nul = v.find('\0');
  return nul == std::string_view::npos ? v : v.substr(0, nul);
}

}  // namespace

void LongFree(LongText& text) { text.chars.reset(); }

LongText LongFromShort(const ShortString& s) {
  LongText text;
  // The test looks at the whole string, so one that begins with a NUL becomes a present, empty
  // text.
  if (!s.empty()) text.chars.emplace(UpToNul(s));
  return text;
}

ShortString LongToShort(const LongText& text) {
  return ShortString(text.view());
}

size_t LongFind(const char* buffer, size_t buffer_length, const char* pattern, size_t pattern_length) {
  if (pattern_length == 0 || pattern_length > buffer_length) return NotFound;
  // Number of places where the pattern can start: 6 bytes and a pattern of 3 give 4, positions 0
  // to 3. Since memchr looks no further, buffer[p + i] stays inside the buffer.
  const size_t candidates = buffer_length - (pattern_length - 1);
  const unsigned char first = static_cast<unsigned char>(pattern[0]);
  size_t at = 0;
  while (at < candidates) {
    const void* hit = std::memchr(buffer + at, first, candidates - at);
    if (!hit) break;
    const size_t p = static_cast<size_t>(static_cast<const char*>(hit) - buffer);
    size_t i = 1;
    while (i < pattern_length && buffer[p + i] == pattern[i]) ++i;
    if (i == pattern_length) return p;
    at = p + 1;
  }
  return NotFound;
}

size_t LongPos(const ShortString& pattern, const LongText& text) {
  if (text.length() == 0) return NotFound;
  return LongFind(text.chars->data(), text.length(), pattern.data(), pattern.size());
}

size_t LongPosFrom(const ShortString& pattern, const LongText& text, int64_t start) {
  if (start < 0 || start == static_cast<int64_t>(NotFound)) start = 0;
  const size_t length = text.length();
  // The zero test comes first because length - 1 would wrap around for an empty text.
  if (length == 0 || static_cast<uint64_t>(start) > length - 1) return NotFound;
  const size_t from = static_cast<size_t>(start);
  size_t p = LongFind(text.chars->data() + from, length - from, pattern.data(), pattern.size());
  return p == NotFound ? NotFound : from + p;
}

void LongDelete(LongText& text, size_t index, size_t count) {
  const size_t length = text.length();
  if (index >= length) return;
  // Comparing with the remainder avoids index + count, which could overflow for a huge count.
  if (count < length - index)
    text.chars->erase(index, count);
  else
    text.chars->resize(index);
  if (text.chars->empty()) text.chars.reset();
}

LongText LongCopy(const LongText& text, size_t start, size_t count) {
  LongText copy;
  const size_t length = text.length();
  if (!text.present() || start > length) return copy;
  if (count > length - start) count = length - start;
  copy.chars.emplace(text.chars->substr(start, count));
  return copy;
}

void LongInsert(const ShortString& s, LongText& text, size_t index) {
  if (!text.present()) text.chars.emplace();
  if (index > text.chars->size()) index = text.chars->size();
  text.chars->insert(index, UpToNul(s));
}

unsigned char UpCaseChar(unsigned char ch) { return UpChar(ch); }

size_t LongUpperCopy(const LongText& source, LongText& destination) {
  if (!source.present()) return 0;
  // The work is done on a separate string, so source and destination may be the same text.
  std::string upper(*source.chars);
  for (char& c : upper) c = static_cast<char>(UpCaseChar(static_cast<unsigned char>(c)));
  destination.chars = std::move(upper);
  return destination.chars->size();
}
