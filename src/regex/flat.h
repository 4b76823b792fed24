// The program once more, as the search walks it: one op for each stretch
// of nodes that tests or chooses something, each holding the index of the
// op it goes on to. Links are followed and empty nodes (NOTHING, BACK, a
// BRANCH without an alternative) passed once, when the ops are built, not
// at every step; a straight run of one-character tests and literals is one
// op; "x?" over one character is one op. Private to src/regex.
//
// Invariant: walking the ops makes the same choices in the same order as
// walking the nodes with the tables of accel.h, and nests as deep (see
// match.cpp). A program that does not come out of the compiler whole (one
// built by hand or damaged) gets no ops: it is walked node by node, where
// its faults are reported.
#ifndef NORVEX_REGEX_FLAT_H_
#define NORVEX_REGEX_FLAT_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "regex/accel.h"

namespace regex {

struct RegProgram;

enum OpKind : unsigned char {
  kOpEnd,    // the match succeeds
  kOpBol,    // only at the subject's start
  kOpEol,    // only at its end (EOL, and the empty literal)
  kOpRun,    // count characters, one for each step from steps[arg] on
  kOpOpen,   // group arg starts here
  kOpClose,  // group arg ends here
  kOpAlt,    // alternatives alts[arg] to alts[arg + count - 1], in order
  kOpOpt,    // one character by row, then next; or next at once
  kOpStar,   // as many characters by row as stand here, then next; greedy
  kOpPlus,   // the same, at least one
};

/// A row: 256 bytes, nonzero for each character a one-character test
/// takes; never for the NUL, which ends the subject, except in a row of
/// what a way can start with (a lead of accel.h), where the NUL stands for
/// the end. Rows are kept once each and found by their offset in `rows`.
inline constexpr uint32_t kRowSize = 256;

struct Op {
  OpKind kind;
  bool any;             // kOpStar, kOpPlus: the character is any but the NUL (ANY)
  bool once[2];         // kOpStar, kOpPlus: [case-sensitive] nothing the run
                        // takes can start the op after it, so only the
                        // longest run can be followed
  Lead::Kind lead;      // kOpStar, kOpPlus: how the op after them can start
  FoldPair bytes[2];    // lead kByte: [case-sensitive] the two bytes it starts with
  uint32_t next;        // the op to go on with
  uint32_t arg;         // kOpRun: first step; kOpOpen, kOpClose: the group;
                        // kOpAlt: first alternative
  uint32_t count;       // kOpRun: steps; kOpAlt: alternatives
  uint32_t row[2];      // kOpOpt, kOpStar, kOpPlus, kOpRun of one step:
                        // [case-sensitive] the row of the one character
  uint32_t admits[2];   // kOpStar, kOpPlus: what the op after them can start
                        // with; kOpOpt: the way without the character; as a
                        // row that may take the NUL (the end)
  uint32_t words[2];    // kOpRun: [case-sensitive] its first word in
                        // Flat::words, or kNoWords
  uint32_t pad[4];      // to 64 bytes: an op's place is its index shifted
};
static_assert(sizeof(Op) == 64);

inline constexpr uint32_t kNoWords = ~uint32_t{0};

/// Eight steps of a run tested at once, a byte a lane: byte b stands for
/// the step of its lane when ((b & mask) - low) mod 256 <= span, with span
/// below 128. A run gets words only when each of its steps takes exactly
/// such bytes; the words cover steps 0-7, 8-15, ..., the last eight (or
/// all of them, a run shorter than eight, when eight bytes can be read).
struct Word {
  uint64_t mask;
  uint64_t low7;     // low & 0x7f in each lane
  uint64_t low_top;  // ~low & 0x80 in each lane
  uint64_t room;     // 0x7f - span in each lane
  uint64_t lanes;    // 0x80 in each lane that holds a step
  uint32_t at;       // the step of lane 0

  /// Whether the eight bytes, lane 0 first in memory, stand for the steps.
  bool Takes(const char* s) const {
    constexpr uint64_t kTop = 0x8080808080808080u;
    uint64_t x;
    std::memcpy(&x, s + at, 8);
    x &= mask;
    // Each lane less low, without a borrow between lanes; then its top bit
    // set where the difference exceeds the span.
    const uint64_t d = ((x | kTop) - low7) ^ ((x & kTop) ^ low_top);
    return ((((d & ~kTop) + room) | d) & lanes) == 0;
  }
};

struct Alternative {
  uint32_t op;          // where it starts
  uint32_t admits[2];   // what it can start with, as a row
};

struct Flat {
  std::vector<Op> ops;  // ops[0] is where a try starts
  std::vector<Alternative> alts;
  std::vector<uint32_t> steps[2];  // [case-sensitive]: the row of each step of a run
  std::vector<Word> words[2];      // [case-sensitive]: the words of runs, by Op::words
  std::vector<unsigned char> rows;
};

/// The ops of a compiled program and its tables; null when the program is
/// not one the compiler makes (or out of memory).
Flat* BuildFlat(const RegProgram& prog, const Accel& accel);

/// Fills filter.places (of an anchored program) from the ops: at each
/// offset, the bytes some way through them can take there, or every byte
/// once a way can have ended. The ways are followed without regard to the
/// bytes before, so the sets hold at least what a match can have.
void FillPlaces(const Flat& flat, bool case_sensitive, RegExpFilter& filter);

}  // namespace regex

#endif  // NORVEX_REGEX_FLAT_H_
