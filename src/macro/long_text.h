// Long texts: heap texts that may grow past 255 bytes while a template is
// expanded. A long text is either absent (no buffer at all, the empty text)
// or present, and then possibly empty. It never holds a NUL byte.
//
// Positions count from 0; NotFound (65535) is what every search returns when
// there is no match, so positions at or above it are not usable.
#ifndef NORVEX_MACRO_LONG_TEXT_H_
#define NORVEX_MACRO_LONG_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/short_string.h"

inline constexpr size_t NotFound = 65535;

/// An owned, optional heap text.
struct LongText {
  std::optional<std::string> chars;

  bool present() const { return chars.has_value(); }
  /// Characters before the terminator; 0 when absent.
  size_t length() const { return chars ? chars->size() : 0; }
  std::string_view view() const { return chars ? std::string_view(*chars) : std::string_view(); }
};

/// Frees the buffer; the text is absent afterwards.
void LongFree(LongText& text);
/// Absent for the empty string; otherwise its bytes up to the first NUL.
LongText LongFromShort(const ShortString& s);
/// The first 255 characters; the empty string when absent.
ShortString LongToShort(const LongText& text);

/// First occurrence of the pattern within the first buffer_length bytes of
/// buffer; NotFound for an empty or too long pattern or no occurrence.
size_t LongFind(const char* buffer, size_t buffer_length, const char* pattern, size_t pattern_length);
/// First occurrence of pattern in the whole text.
size_t LongPos(const ShortString& pattern, const LongText& text);
/// First occurrence at or after start; a start of NotFound or below 0 is 0.
size_t LongPosFrom(const ShortString& pattern, const LongText& text, int64_t start);

/// Removes count characters at index (the rest when fewer remain); an empty
/// result makes the text absent. Nothing happens for index >= length.
void LongDelete(LongText& text, size_t index, size_t count);
/// count characters from start (fewer at the end); absent when the text is
/// absent or start > length, present and empty for start == length.
LongText LongCopy(const LongText& text, size_t start, size_t count);
/// Inserts s (up to its first NUL) at index, or appends when index > length.
/// The result is always present.
void LongInsert(const ShortString& s, LongText& text, size_t index);

/// Upper-casing of ASCII and of the Cyrillic letters of code page 866.
unsigned char UpCaseChar(unsigned char ch);
/// destination := source upper-cased; returns its length. An absent source
/// leaves destination alone and gives 0.
size_t LongUpperCopy(const LongText& source, LongText& destination);

#endif  // NORVEX_MACRO_LONG_TEXT_H_
