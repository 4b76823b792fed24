// Small pure functions on short strings: numbers and text, case maps
// (ASCII and the Cyrillic letters of code page 866), padding, trimming,
// words, extensions and stored texts. Path parts: support/paths.h.
//
// Positions taken or returned by WordStart, InsertText and DeleteText count
// from 1, as the texts they come from do; everything else counts from 0.
#ifndef NORVEX_SUPPORT_STRINGS_H_
#define NORVEX_SUPPORT_STRINGS_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/short_string.h"

/// A set of the 256 byte values.
using CharSet = std::bitset<256>;

/// The set of the bytes of `chars`.
CharSet MakeCharSet(std::string_view chars);
inline bool InSet(const CharSet& set, unsigned char c) { return set.test(c); }

inline constexpr char kCR = 13;
inline constexpr char kLF = 10;

/// "0123456789abcdefghijklmnopqrstuvwxyz".
extern const char kDigitAlphabet[];

ShortString ByteToHex(uint8_t b);
ShortString WordToHex(uint16_t w);
ShortString LongToHex(uint32_t v);
/// Digits of value in base 2..36 (lower-case); empty for other bases.
/// Negative values get a leading '-'.
ShortString NumToBase(int32_t value, uint8_t base);
/// Reads text in base 2..36 without validation: a byte outside the alphabet
/// counts -1; wraps on overflow; 0 for other bases.
int32_t BaseToNum(std::string_view text, uint8_t base);
ShortString LongToStr(int64_t value);
/// Blanks, optional sign, decimal digits or '$' and hex digits, nothing after;
/// 0 for anything else (and for -2147483648).
int32_t StrToLong(std::string_view text);
/// Like StrToLong, but decimal values may take the full 64-bit range.
int64_t StrToInt64(std::string_view text);

/// The value of a hexadecimal digit of either case; -1 for any other byte.
int HexDigitValue(unsigned char c);

/// The upper-case map: the ASCII letters and the Cyrillic letters of code
/// page 866, every other byte to itself. One table for every fold.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> up{};
  for (unsigned c = 0; c < 256; ++c) {
    unsigned u = c;
    if ((c >= 0x61 && c <= 0x7A) || (c >= 0xA0 && c <= 0xAF)) u = c - 0x20;
    else if (c >= 0xE0 && c <= 0xEF) u = c - 0x50;
    else if (c == 0xF1) u = 0xF0;
    up[c] = static_cast<unsigned char>(u);
  }
  return up;
}
inline constexpr std::array<unsigned char, 256> kUpperTable = MakeUpperTable();

inline unsigned char UpChar(unsigned char c) { return kUpperTable[c]; }
unsigned char LoChar(unsigned char c);
ShortString UpStr(std::string_view s);
ShortString LoStr(std::string_view s);
/// Upper-casing of a text of any length.
std::string UpString(std::string_view s);

ShortString AlignLeft(std::string_view s, char fill, uint8_t width);
ShortString AlignRight(std::string_view s, char fill, uint8_t width);
ShortString AlignCenter(std::string_view s, char fill, uint8_t width);

ShortString TrimLeft(std::string_view s, const CharSet& set);
ShortString TrimRight(std::string_view s, const CharSet& set);
ShortString TrimBoth(std::string_view s, const CharSet& set);
/// Blank and tab.
const CharSet& BlankSet();

/// 1-based start of the n-th word (words are runs of bytes not in set); 0 when
/// there is none.
uint8_t WordStart(uint8_t n, std::string_view s, const CharSet& set);
ShortString WordAt(uint8_t n, std::string_view s, const CharSet& set);

/// Inserts source into target before the 1-based index, cutting target first
/// so that the result fits. Out-of-range indexes are clamped.
void InsertText(std::string_view source, ShortString& target, size_t index);
/// Deletes count bytes at the 1-based index (to the end when fewer remain).
void DeleteText(ShortString& text, long index, long count);

/// True when the name has an extension; position is the 1-based index of its dot.
bool ExtensionDot(std::string_view name, size_t& position);
ShortString ReplaceExtension(std::string_view name, std::string_view ext);
ShortString JustExtension(std::string_view name);

/// Ten base-36 digits mixed from the seed (splitmix64), so that neighbouring
/// seeds give unlike endings: the end of a unique file name.
std::string UniqueEnding(uint64_t seed);

/// An optional heap copy of a text; the empty text is stored as absent.
using TextSlot = std::unique_ptr<std::string>;
void StoreText(TextSlot& slot, std::string_view text);
ShortString StoredText(const TextSlot& slot);

#endif  // NORVEX_SUPPORT_STRINGS_H_
