// A node-program regular-expression engine: a two-pass compiler, a
// backtracking matcher and substitution templates ("\0" is group 1).
#ifndef NORVEX_REGEX_REGEXP_H_
#define NORVEX_REGEX_REGEXP_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "support/short_string.h"

struct RegProgram;

class RegExp {
 public:
  /// Compiles the pattern (NUL-terminated; may be null). An engine whose
  /// pattern did not compile matches nothing; lastError() says why.
  explicit RegExp(const char* pattern);
  ~RegExp();
  RegExp(const RegExp&) = delete;
  RegExp& operator=(const RegExp&) = delete;

  /// True when the pattern matches somewhere in the subject (cut at its first
  /// NUL). The engine keeps its own copy of the subject, so the match stays
  /// readable by sub() and subText() until the next exec().
  bool exec(const ShortString& subject, bool case_sensitive);
  /// The same for a subject of any length, which also ends at its first NUL.
  /// The subject is matched where it lies, not copied: until the next
  /// exec(), sub() and subText() read the match from it, so it must stay
  /// alive and unchanged while they are called. group() needs it not.
  /// A walk that nests too deep gives up (false, "regexp too complex"): a
  /// loop over a group or an alternation nests a level or more for each
  /// repetition, so it repeats a few thousand times at most; "*" and "+"
  /// over one character, as in the shipped patterns, nest not at all.
  bool exec(std::string_view subject, bool case_sensitive);
  /// The same for a std::string or a C string, taken whole.
  bool exec(const std::string& subject, bool case_sensitive) { return exec(std::string_view(subject), case_sensitive); }
  bool exec(const char* subject, bool case_sensitive) {
    return exec(subject ? std::string_view(subject) : std::string_view(), case_sensitive);
  }

  /// Expands the template into dest (NUL-terminated), writing at most
  /// dest_size - 1 bytes and never more than 255.
  void sub(const char* templ, char* dest, size_t dest_size);
  /// sub() into a short string.
  ShortString sub(const char* templ);
  /// The template expanded as by sub(), with no bound: groups of any
  /// length. Failures are recorded as by sub(); then the text holds what
  /// was expanded.
  std::string subText(const char* templ) const;

  /// Decodes the escape after a backslash (cursor just past it) and moves
  /// the cursor beyond it: \n \t \f \b \r \a \v, up to three octal digits,
  /// \x and up to two hex digits; any other character stands for itself.
  static unsigned char decodeEscape(const char*& cursor);

  /// Where group n (0 = the whole match) of the latest match lies, as
  /// offsets into the subject; false when the group took no part, or when
  /// the latest exec() found no match.
  bool group(int n, size_t& start, size_t& end) const;

  /// True when exec() refuses at once every subject whose first byte is
  /// `first` (0 for an empty subject): its own first test, so a caller may
  /// pass such subjects over and get what exec() would have given. Always
  /// true for a pattern that did not compile.
  bool refusesFirstByte(unsigned char first, bool case_sensitive) const;

  /// The message of the most recent failure, or nullptr.
  const char* lastError() const;
  bool compiled() const;
  /// The program as text, one node a line.
  std::string Dump() const;

 private:
  void Forget() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif  // NORVEX_REGEX_REGEXP_H_
