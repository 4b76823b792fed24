// The tables that let the matcher skip work, built beside a compiled
// program: a bitmap per set node, the bytes a match can begin with, the
// least common byte of the literal every match holds, the straight runs,
// and what the node after a repetition or at the head of an alternative
// can start with. Private to src/regex.
//
// Invariant: every table accepts at least what the walk accepts. A table
// may let through a subject or a position that the walk then refuses,
// never the other way. So only speed depends on them: a program without
// tables (one built by hand) gives the same results, and the plain search
// that ignores them is the reference the tests hold the search against.
#ifndef NORVEX_REGEX_ACCEL_H_
#define NORVEX_REGEX_ACCEL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/strings.h"

namespace regex {

struct RegProgram;

/// 256 bits, one per byte value.
struct ByteSet {
  uint64_t bits[4] = {};
  bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
  void add(unsigned char c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
};

/// The bytes the walk takes as c: c itself, or when folding the two bytes
/// of its upper-case form (a == b when case does not change it).
struct FoldPair {
  unsigned char a, b;
};
FoldPair Folded(unsigned char c, bool case_sensitive);

/// Where the search for a literal starts: its least common byte, at offset
/// `at`, and the bytes that count as it.
struct LiteralAnchor {
  uint16_t at = 0;
  FoldPair bytes = {0, 0};
};

/// What a walk from some node can take first, looked up past group marks
/// and NOTHING: where it cannot start, no walk is needed.
struct Lead {
  enum Kind : unsigned char {
    kAny,   // no test
    kByte,  // a literal's first character: bytes[case-sensitive]
    kSet,   // a set node: sets[set]
    kEnd,   // EOL or the empty literal: only the subject's end
  };
  Kind kind = kAny;
  FoldPair bytes[2] = {{0, 0}, {0, 0}};
  uint32_t set = 0;
};

struct Accel {
  // [case-sensitive]: every byte a match can begin with (0 for a match at
  // the subject's end). Not set when a match may be empty, or when a try
  // that starts elsewhere might fail otherwise than at once.
  bool hasFirst = false;
  ByteSet first[2];

  // The longest literal of a single-alternative pattern's main chain,
  // whatever the pattern starts with: a subject without it is refused
  // before any try. Points into the program's code.
  const char* requiredText = nullptr;
  uint16_t requiredLen = 0;
  LiteralAnchor required[2];  // [case-sensitive]

  // Per code offset of a node; 0 in a field means none.
  struct Node {
    uint16_t operand;  // ANYOF/ANYBUT: 1 + index into sets; EXACTLY: 1 + the literal's length
    uint16_t lead;     // STAR/PLUS: 1 + index into leads for the node after it;
                       // BRANCH: the same for its alternative
    uint32_t run;      // 1 + index into runs of the straight run starting here
  };
  std::vector<Node> node;
  std::vector<ByteSet> sets;  // the bytes each set node takes, NUL never among them
  std::vector<Lead> leads;

  // A straight run: nodes that each take a character or a literal and go
  // on without a choice (NOTHING and a BRANCH without alternatives fall
  // away). The walk takes a run in one loop.
  struct Step {
    unsigned char kind;  // ANY, ANYOF or ANYBUT (by its bitmap), EXACTLY
    uint16_t len;        // EXACTLY: the literal's length
    uint32_t set;        // ANYOF, ANYBUT: index into sets
    const char* lit;     // EXACTLY: the literal
  };
  struct Run {
    uint32_t first, count;  // steps[first] onwards
    int32_t end;            // code offset of the node after the run
  };
  std::vector<Run> runs;
  std::vector<Step> steps;
};

/// Builds the tables of a compiled program whose hints are set; required
/// is the literal every match holds (len 0 for none).
Accel* BuildAccel(const RegProgram& prog, const char* required, size_t len);

/// The first byte in [s, stop) that is a or b, or null.
inline const char* FirstOf(const char* s, const char* stop, unsigned char a, unsigned char b) {
  const char* x = static_cast<const char*>(std::memchr(s, a, static_cast<size_t>(stop - s)));
  if (a == b) return x;
  const char* y = static_cast<const char*>(std::memchr(s, b, static_cast<size_t>((x ? x : stop) - s)));
  return y ? y : x;
}

/// The last byte in [low, high] that is a or b, or null.
inline const char* LastOf(const char* low, const char* high, unsigned char a, unsigned char b) {
#if defined(__GLIBC__)
  const char* x = static_cast<const char*>(memrchr(low, a, static_cast<size_t>(high - low) + 1));
  if (a == b) return x;
  const char* from = x ? x + 1 : low;
  const char* y = static_cast<const char*>(memrchr(from, b, static_cast<size_t>(high - from) + 1));
  return y ? y : x;
#else
  for (const char* s = high;; --s) {
    if (static_cast<unsigned char>(*s) == a || static_cast<unsigned char>(*s) == b) return s;
    if (s == low) return nullptr;
  }
#endif
}

/// Whether [s, s + n) may hold the required literal where the walk would
/// take it: compared exactly when case-sensitive, else byte by byte by the
/// upper-case form, which lets through whatever an EXACTLY node accepts.
/// It may look past a NUL inside the subject: the tries stop there.
inline bool MayHoldRequired(const Accel& accel, const char* s, size_t n, bool case_sensitive) {
  const char* text = accel.requiredText;
  size_t len = accel.requiredLen;
  if (len == 0) return true;
  if (n < len) return false;
  const LiteralAnchor& anchor = accel.required[case_sensitive];
  const char* stop = s + (n - len) + anchor.at + 1;  // past the last place of the anchor byte
  for (const char* p = s + anchor.at; p < stop; ++p) {
    p = FirstOf(p, stop, anchor.bytes.a, anchor.bytes.b);
    if (!p) return false;
    const char* at = p - anchor.at;
    if (case_sensitive) {
      if (std::memcmp(at, text, len) == 0) return true;
      continue;
    }
    size_t i = 0;
    while (i < len && UpChar(static_cast<unsigned char>(at[i])) == UpChar(static_cast<unsigned char>(text[i]))) ++i;
    if (i == len) return true;
  }
  return false;
}

}  // namespace regex

#endif  // NORVEX_REGEX_ACCEL_H_
