/*
 * Converts numbers to and from text, maps letter case, and pads, trims, searches and edits short
 * texts. Most results are ShortStrings and so end at 255 bytes; UpString keeps any length. Both
 * decimal parsers share ParseNumber and turn a bad text into 0, so callers cannot tell it from a
 * real zero. The word and edit functions count positions from 1, with 0 for "not found", and the
 * extension functions rest on one search for the last dot.
 */
#include "support/strings.h"

#include <cstring>

#include "support/paths.h"

const char kDigitAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

namespace {

// Shared by StrToLong and StrToInt64: the value, or false for a bad text.
bool ParseNumber(std::string_view text, int64_t max_decimal, int64_t* out) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return false;
    // Hex is held to 32 bits for both callers and then read as signed, whatever max_decimal says:
    // $ffffffff gives -1, and so does -$1.
    uint32_t v = 0;
    int significant = 0;
    for (; i < text.size(); ++i) {
      int d = HexDigitValue(static_cast<unsigned char>(text[i]));
      if (d < 0) return false;
      // Leading zeros do not count towards the eight digits: $00000000ff is read, $100000000 is
      // refused.
      if (significant > 0 || d != 0) ++significant;
      if (significant > 8) return false;
      v = (v << 4) | static_cast<uint32_t>(d);
    }
    *out = static_cast<int32_t>(negative ? 0u - v : v);
    return true;
  }
  if (i == text.size()) return false;
  int64_t v = 0;
  // v * 10 + d stays within max_decimal.
  const int64_t most = max_decimal / 10, last_digit = max_decimal % 10;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    // Tested before the multiplication, so v cannot overflow: with a bound of 2147483647, v =
    // 214748364 still takes a 7 but refuses an 8.
    if (v > most || (v == most && d > last_digit)) return false;
    v = v * 10 + d;
  }
  *out = negative ? -v : v;
  return true;
}

}  // namespace

CharSet MakeCharSet(std::string_view chars) {
  CharSet set;
  for (unsigned char c : chars) set.set(c);
  return set;
}

const CharSet& BlankSet() {
  static const CharSet set = MakeCharSet(" \t");
  return set;
}

ShortString ByteToHex(uint8_t b) {
  char r[2] = {kDigitAlphabet[b >> 4], kDigitAlphabet[b & 15]};
  return ShortString(std::string_view(r, 2));
}

ShortString WordToHex(uint16_t w) {
  return ByteToHex(static_cast<uint8_t>(w >> 8)) + ByteToHex(static_cast<uint8_t>(w & 255));
}

ShortString LongToHex(uint32_t v) {
  return WordToHex(static_cast<uint16_t>(v >> 16)) + WordToHex(static_cast<uint16_t>(v & 0xFFFF));
}

ShortString NumToBase(int32_t value, uint8_t base) {
  if (base < 2 || base > 36) return ShortString();
  // Widened before the sign is dropped, because the lowest int32_t has no positive counterpart in
  // 32 bits.
  int64_t v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  char digits[40];
  size_t n = 0;
  do {
    digits[n++] = kDigitAlphabet[v % base];
    v /= base;
  } while (v != 0);
  ShortString r;
  if (negative) r.push_back('-');
  while (n > 0) r.push_back(digits[--n]);
  return r;
}

int32_t BaseToNum(std::string_view text, uint8_t base) {
  if (base < 2 || base > 36) return 0;
  uint32_t v = 0;
  for (unsigned char ch : text) {
    unsigned char c = LoChar(ch);
    // strchr also finds the NUL that ends the alphabet, so a NUL byte is kept away from it; it
    // would otherwise count as digit 36.
    const char* p = c ? std::strchr(kDigitAlphabet, c) : nullptr;
    int32_t digit = p ? static_cast<int32_t>(p - kDigitAlphabet) : -1;
    v = v * base + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(v);
}

ShortString LongToStr(int64_t value) {
  return ShortString(std::to_string(value));
}

int32_t StrToLong(std::string_view text) {
  int64_t v = 0;
  if (!ParseNumber(text, 2147483647LL, &v)) return 0;
  return static_cast<int32_t>(v);
}

int64_t StrToInt64(std::string_view text) {
  // Up to 18 digits and nothing else: no bound to mind.
  if (!text.empty() && text.size() <= 18) {
    int64_t fast = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) fast = fast * 10 + (text[i] - '0');
    if (i == text.size()) return fast;
  }
  int64_t v = 0;
  if (!ParseNumber(text, INT64_MAX, &v)) return 0;
  return v;
}

int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned char LoChar(unsigned char c) {
  if (c >= 0x41 && c <= 0x5A) return c + 0x20;
  if (c >= 0x80 && c <= 0x8F) return c + 0x20;
  if (c >= 0x90 && c <= 0x9F) return c + 0x50;
  if (c == 0xF0) return 0xF1;
  return c;
}

ShortString UpStr(std::string_view s) {
  ShortString r(s);
  for (size_t i = 0; i < r.size(); ++i) r.set(i, static_cast<char>(UpChar(r.at(i))));
  return r;
}

ShortString LoStr(std::string_view s) {
  ShortString r(s);
  for (size_t i = 0; i < r.size(); ++i) r.set(i, static_cast<char>(LoChar(r.at(i))));
  return r;
}

std::string UpString(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(UpChar(static_cast<unsigned char>(c)));
  return r;
}

ShortString AlignLeft(std::string_view s, char fill, uint8_t width) {
  ShortString r(s);
  if (r.size() < width) r.append(width - r.size(), fill);
  return r;
}

ShortString AlignRight(std::string_view s, char fill, uint8_t width) {
  ShortString in(s);
  if (in.size() >= width) return in;
  ShortString r(width - in.size(), fill);
  r.append(in.view());
  return r;
}

ShortString AlignCenter(std::string_view s, char fill, uint8_t width) {
  ShortString in(s);
  if (in.size() >= width) return in;
  // An odd remainder goes to the back: 5 bytes in a width of 10 get 2 fill characters before and 3
  // after.
  size_t front = (width - in.size()) / 2;
  ShortString r(front, fill);
  r.append(in.view());
  r.append(width - r.size(), fill);
  return r;
}

ShortString TrimLeft(std::string_view s, const CharSet& set) {
  size_t i = 0;
  while (i < s.size() && set.test(static_cast<unsigned char>(s[i]))) ++i;
  return ShortString(s.substr(i));
}

ShortString TrimRight(std::string_view s, const CharSet& set) {
  size_t n = s.size();
  while (n > 0 && set.test(static_cast<unsigned char>(s[n - 1]))) --n;
  return ShortString(s.substr(0, n));
}

ShortString TrimBoth(std::string_view s, const CharSet& set) {
  // The left trim sees the whole input before the cut to 255 bytes, so a word behind 300 blanks
  // survives.
  return TrimRight(TrimLeft(s, set).view(), set);
}

// Gives the 1-based position of the n-th word, where set holds the separators, or 0 when there are
// fewer words. In " ab  cd" with blanks as separators, word 1 starts at 2 and word 2 at 6.
uint8_t WordStart(uint8_t n, std::string_view text, const CharSet& set) {
  ShortString s(text);
  size_t len = s.size();
  unsigned count = 0;
  // Wider than the result on purpose: past a full 255-byte text i reaches 256, where a uint8_t
  // would wrap to 0 and the loop would not end.
  size_t i = 1;
  uint8_t result = 0;
  while (count != n && i <= len) {
    while (i <= len && set.test(s.at(i - 1))) ++i;
    if (i <= len) ++count;
    if (count == n) {
      result = static_cast<uint8_t>(i);
    } else {
      while (i <= len && !set.test(s.at(i - 1))) ++i;
    }
  }
  return n == 0 ? 0 : result;
}

ShortString WordAt(uint8_t n, std::string_view text, const CharSet& set) {
  ShortString s(text);
  uint8_t i = WordStart(n, s.view(), set);
  if (i == 0) return ShortString();
  size_t end = i - 1;
  while (end < s.size() && !set.test(s.at(end))) ++end;
  return ShortString(s.substr(i - 1, end - (i - 1)));
}

void InsertText(std::string_view source, ShortString& target, size_t index) {
  ShortString src(source);
  // The inserted text takes precedence over the target's tail: 10 bytes going into a target of 250
  // first cut it to 245, so the sum is 255.
  if (target.size() + src.size() > ShortString::kMax) target.resize(ShortString::kMax - src.size());
  if (index < 1) index = 1;
  if (index > target.size() + 1) index = target.size() + 1;
  ShortString r(target.substr(0, index - 1));
  r.append(src.view());
  r.append(target.substr(index - 1));
  target = r;
}

void DeleteText(ShortString& text, long index, long count) {
  if (index < 1 || count < 1) return;
  long length = static_cast<long>(text.size());
  if (index > length) return;
  // Comparing the difference avoids adding index and count, which could overflow. With length 5,
  // index 4 and count 9, 1 < 9 holds and count becomes 2.
  if (length - index < count) count = length - index + 1;
  text.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// position counts from 1, so it is also the 0-based index of the byte after the dot. It stays set
// when the result is false, as for "dir.d\file", where it is 4; callers must go by the result.
bool ExtensionDot(std::string_view name, size_t& position) {
  ShortString s(name);
  position = 0;
  for (size_t i = s.size(); i > 0; --i) {
    if (s[i - 1] == '.') { position = i; break; }
  }
  if (position == 0) return false;
  // A separator after the dot makes it part of a directory's name: '\' in
  // every build, and the build's own separators.
  std::string_view after = s.substr(position, kFileNameMax);
  return after.find('\\') == std::string_view::npos && after.find_first_of(kPathSeparators) == std::string_view::npos;
}

ShortString ReplaceExtension(std::string_view name, std::string_view ext) {
  ShortString s(name);
  size_t dot = 0;
  // The first dot bytes include the dot itself: "a.txt" with "bak" has dot 2 and gives "a." plus
  // "bak". An empty name stays empty instead of becoming ".bak".
  if (ExtensionDot(s.view(), dot)) return ShortString(s.substr(0, dot)) + ext;
  if (s.empty()) return ShortString();
  return s + "." + ext;
}

ShortString JustExtension(std::string_view name) {
  ShortString s(name);
  size_t dot = 0;
  if (!ExtensionDot(s.view(), dot)) return ShortString();
  return ShortString(s.substr(dot));
}

void StoreText(TextSlot& slot, std::string_view text) {
  slot.reset();
  ShortString s(text);
  // An empty text is held as a null slot, which StoredText turns back into an empty string.
  if (!s.empty()) slot = std::make_unique<std::string>(s.str());
}

ShortString StoredText(const TextSlot& slot) {
  return slot ? ShortString(*slot) : ShortString();
}

std::string UniqueEnding(uint64_t x) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  std::string out;
  // Ten digits, lowest first, keep only x modulo 36^10, about 3.7e15 values. Equal inputs give
  // equal endings, and different ones can still meet after this reduction.
  for (int i = 0; i < 10; ++i, x /= 36) out += kDigits[x % 36];
  return out;
}
