// The tables that let the matcher skip work, built beside a compiled
// program: a bitmap per set node, the bytes a match can begin with, the
// literal every match holds (the filter that exec() and a block scanner
// share, regexp.h), and what the node after a repetition or at the head of
// an alternative can start with. Private to src/regex.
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
#include <string>
#include <vector>

#include "regex/regexp.h"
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

/// What a walk from some node can take first, looked up past group marks
/// and NOTHING: where it cannot start, no walk is needed.
struct Lead {
  enum Kind : unsigned char {
    kAny,   // no test
    kByte,  // one of two bytes, bytes[case-sensitive]: a literal's first
            // character, or the members of a set of one or two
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

  // [case-sensitive]: the test exec() runs before any try. Its literal is
  // the longest run of literals in a row on a single-alternative
  // pattern's main chain, whatever the pattern starts with.
  RegExpFilter filter[2];

  // Per code offset of a node; 0 in a field means none. Only the ops of
  // flat.h are built from these three, so the node table goes once they
  // are.
  struct Node {
    uint16_t operand;  // ANYOF/ANYBUT: 1 + index into sets; EXACTLY: 1 + the literal's length
    uint16_t lead;     // STAR/PLUS: 1 + index into leads for the node after it;
                       // BRANCH: the same for its alternative
  };
  std::vector<Node> node;
  std::vector<ByteSet> sets;  // the bytes each set node takes, NUL never among them
  std::vector<Lead> leads;
};

/// Builds the tables of a compiled program whose hints are set; required
/// is the literal every match holds ("" for none), from the least offset
/// in a subject where it can start.
Accel* BuildAccel(const RegProgram& prog, const std::string& required, size_t from);

/// The places in [s, stop) that hold a or b, asked for from left to right:
/// the next a and the next b found are each kept until passed, so every
/// byte is searched once for each of them however many places are asked
/// for (searching again from each place would be quadratic in a line
/// full of one of them).
class ForwardPair {
 public:
  ForwardPair(const char* stop, unsigned char a, unsigned char b) : stop_(stop), a_(a), b_(b) {}
  /// The first place at or after from, or null; from never goes back.
  const char* next(const char* from) {
    const char* x = Ahead(from, a_, next_a_);
    if (a_ == b_) return x;
    const char* y = Ahead(from, b_, next_b_);
    if (!x) return y;
    return y && y < x ? y : x;
  }

 private:
  struct Found {
    const char* at = nullptr;
    bool none = false;  // none from here on
  };
  const char* Ahead(const char* from, unsigned char c, Found& f) {
    if (f.none) return nullptr;
    if (!f.at || f.at < from) {
      f.at = from < stop_ ? static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(stop_ - from))) : nullptr;
      f.none = !f.at;
    }
    return f.at;
  }
  const char* stop_;
  unsigned char a_, b_;
  Found next_a_, next_b_;
};

/// The places in [low, high] that hold a or b, asked for from right to
/// left, each byte searched once for each of them as in ForwardPair.
class BackwardPair {
 public:
  BackwardPair(const char* low, unsigned char a, unsigned char b) : low_(low), a_(a), b_(b) {}
  /// The last place at or before high, or null; high never goes up.
  const char* prev(const char* high) {
    const char* x = Behind(high, a_, last_a_);
    if (a_ == b_) return x;
    const char* y = Behind(high, b_, last_b_);
    if (!x) return y;
    return y && y > x ? y : x;
  }

 private:
  struct Found {
    const char* at = nullptr;
    bool none = false;
  };
  const char* Behind(const char* high, unsigned char c, Found& f) {
    if (f.none) return nullptr;
    if (!f.at || f.at > high) {
      f.at = high >= low_ ? LastByte(low_, high, c) : nullptr;
      f.none = !f.at;
    }
    return f.at;
  }
  static const char* LastByte(const char* low, const char* high, unsigned char c) {
#if defined(__GLIBC__)
    return static_cast<const char*>(memrchr(low, c, static_cast<size_t>(high - low) + 1));
#else
    for (const char* s = high;; --s) {
      if (static_cast<unsigned char>(*s) == c) return s;
      if (s == low) return nullptr;
    }
#endif
  }
  const char* low_;
  unsigned char a_, b_;
  Found last_a_, last_b_;
};

}  // namespace regex

#endif  // NORVEX_REGEX_ACCEL_H_
