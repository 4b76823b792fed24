// A node-program regular-expression engine: a two-pass compiler, a
// backtracking matcher and substitution templates ("\0" is group 1).
#ifndef NORVEX_REGEX_REGEXP_H_
#define NORVEX_REGEX_REGEXP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/short_string.h"

/// What exec() asks of a subject before it tries a match, for a block
/// scanner that looks for candidate lines in a big buffer. exec() refuses
/// a subject by admits() before anything else, so a scanner that hands
/// exec() only the lines admits() takes loses no match: the test lets
/// through every subject that exec() matches, and may let through more.
/// Testing more than exec() is given (a whole line where exec() gets its
/// first 255 bytes, the bytes after a NUL) only lets through more.
///
/// A block scanner: with a literal, find() it across the block, cut out
/// the line that holds the hit, hand it to exec() if admits() takes it,
/// and go on from the start of the next line. Without a literal every line
/// is a candidate, as far as admits() goes. RegExp::prefilter() gives the
/// filter of each case rule; the commands match case-insensitive.
struct RegExpFilter {
  /// exec() matches nothing: the pattern did not compile.
  bool never = false;
  /// Bytes every match holds in a row; empty when none are known. When
  /// `folds`, a subject byte b stands for a literal byte t if UpChar(b) ==
  /// UpChar(t) (a-z and the Cyrillic letters of code page 866), otherwise
  /// only if b == t.
  std::string literal;
  bool folds = false;
  /// The literal never starts before this offset of a subject: a match
  /// begins at the start (anchored) and takes at least this many bytes
  /// before it. 0 otherwise.
  size_t from = 0;
  /// A match can begin only at the subject's first byte, and only where
  /// mayBegin() takes that byte (0 for an empty subject).
  bool anchored = false;

  /// Whether a match of an anchored pattern may begin with c; true for
  /// every byte otherwise.
  bool mayBegin(unsigned char c) const { return (begin[c >> 6] >> (c & 63)) & 1; }
  /// The first offset at or after from where the literal stands in text
  /// by the rule above, or std::string_view::npos; from itself when there
  /// is no literal (and from <= text.size()).
  size_t find(std::string_view text, size_t from = 0) const;
  /// The places after the first that place sets are kept for.
  static constexpr size_t kPlaces = 8;
  /// Whether an anchored pattern may match a subject whose byte at offset
  /// k (0 < k < kPlaces) is c, when no NUL comes before it: every byte
  /// but c stands for itself. True for every byte otherwise, and where
  /// the engine knows no more.
  bool mayStand(size_t k, unsigned char c) const { return (places[k][c >> 6] >> (c & 63)) & 1; }
  /// False when exec() refuses the subject without a try.
  bool admits(std::string_view subject) const {
    if (never) return false;
    if (anchored && !mayBegin(subject.empty() ? 0 : static_cast<unsigned char>(subject[0]))) return false;
    return upper.empty() || find(subject, from) != std::string_view::npos;
  }

  // Filled by the engine.
  uint64_t begin[4] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};  // one bit per byte
  uint64_t places[kPlaces][4] = {  // [k]: one bit per byte that may stand at offset k
      {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}, {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}},
      {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}, {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}},
      {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}, {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}},
      {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}, {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}};
  std::string upper;      // the literal's bytes by UpChar when folding, else as they are
  // Per byte of upper, then zero up to eight bytes: the bits of a subject
  // byte that find() compares (all, or all but the one a fold changes) and
  // their value. Empty when a fold changes more than one bit.
  std::string masks, values;
  size_t rare = 0;        // where find() looks first: the literal's least common byte,
  unsigned char rareA = 0, rareB = 0;  // which is either of these in the subject
};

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
  /// NUL). A subject that prefilter(case_sensitive) does not admit is
  /// refused at once. The engine keeps its own copy of a matched subject,
  /// so the match stays readable by sub() and subText() until the next
  /// exec().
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
  /// exec() of a subject that prefilter(case_sensitive).admits() took
  /// already: the same result, without that test again.
  bool execAdmitted(std::string_view subject, bool case_sensitive);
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

  /// What exec() with this case rule asks of a subject before it tries a
  /// match; valid as long as the engine.
  const RegExpFilter& prefilter(bool case_sensitive) const;
  /// True when exec() with this case rule refuses every subject whose first
  /// byte is `first` (0 for the empty subject): prefilter()'s first-byte test.
  bool refusesFirstByte(unsigned char first, bool case_sensitive) const;

  /// The message of the most recent failure, or nullptr.
  const char* lastError() const;
  bool compiled() const;
  /// The program as text, one node a line.
  std::string Dump() const;

 private:
  bool Admitted(std::string_view subject, bool case_sensitive) const;
  void Forget() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif  // NORVEX_REGEX_REGEXP_H_
