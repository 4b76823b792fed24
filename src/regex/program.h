// The compiled form of a pattern: a block of fixed fields (group tables and
// search hints) followed by the node code. Private to src/regex.
//
// Node code is PROGRAM_MAGIC followed by nodes. Every node is
//   byte 0     kind
//   bytes 1-2  link: unsigned 16 bits, low byte first; 0 = no next node.
//              BACK links to a node that many bytes before itself, every
//              other kind to one after itself.
//   bytes 3... operand (see the kinds below)
#ifndef NORVEX_REGEX_PROGRAM_H_
#define NORVEX_REGEX_PROGRAM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace regex {

inline constexpr unsigned char PROGRAM_MAGIC = 234;
inline constexpr int kGroupCount = 128;  // entry 0 is the whole match
inline constexpr int kNodeHeader = 3;    // kind and link
/// How deep the matcher's walk may nest before it gives up. A loop over a
/// group nests a few levels a repetition, so this bounds its repetitions,
/// not the subject's length.
inline constexpr int kMaxDepth = 10000;

enum NodeKind : unsigned char {
  END = 0,        // no operand: end of the program, the match succeeds
  BOL = 1,        // no operand: empty, only at the start of the subject
  EOL = 2,        // no operand: empty, only at the end of the subject
  ANY = 3,        // no operand: any one character
  ANYOF = 4,      // NUL-terminated set: one character in the set
  ANYBUT = 5,     // NUL-terminated set: one character not in the set
  BRANCH = 6,     // node operand: this alternative, else the one linked to
  BACK = 7,       // no operand: empty; the link points backwards
  EXACTLY = 8,    // NUL-terminated literal: that string
  NOTHING = 9,    // no operand: empty
  STAR = 10,      // node operand (one-character node): 0 or more times
  PLUS = 11,      // node operand (one-character node): 1 or more times
  OPEN = 20,      // OPEN + n, no operand: start of group n, 1 <= n <= 9
  CLOSE = 30,     // CLOSE + n, no operand: end of group n, 1 <= n <= 9
  OPEN_WIDE = 40,   // 1-byte operand n: start of group n, 10 <= n <= 127
  CLOSE_WIDE = 41,  // 1-byte operand n: end of group n, 10 <= n <= 127
};

/// Groups 1 to 9 have a kind of their own; later ones carry their number.
inline constexpr int kNarrowGroups = 9;

/// The group a node opens, or 0.
inline int OpenGroup(const unsigned char* p) {
  if (p[0] > OPEN && p[0] <= OPEN + kNarrowGroups) return p[0] - OPEN;
  return p[0] == OPEN_WIDE ? p[kNodeHeader] : 0;
}
/// The group a node closes, or 0.
inline int CloseGroup(const unsigned char* p) {
  if (p[0] > CLOSE && p[0] <= CLOSE + kNarrowGroups) return p[0] - CLOSE;
  return p[0] == CLOSE_WIDE ? p[kNodeHeader] : 0;
}

inline unsigned Link(const unsigned char* p) { return p[1] | (p[2] << 8); }
inline void SetLink(unsigned char* p, unsigned link) {
  p[1] = static_cast<unsigned char>(link & 0xFF);
  p[2] = static_cast<unsigned char>(link >> 8);
}
inline const unsigned char* Operand(const unsigned char* p) { return p + kNodeHeader; }
inline const char* OperandText(const unsigned char* p) {
  return reinterpret_cast<const char*>(p + kNodeHeader);
}

/// Compile flags of one parsed unit.
enum CompileFlags : int {
  HASWIDTH = 1,  // never matches the empty string
  SIMPLE = 2,    // always exactly one character: STAR/PLUS may wrap it
  SPSTART = 4,   // starts with a * or ? construct
};

struct Accel;  // accel.h: the tables that only save work
struct Flat;   // flat.h: the program as the search walks it

/// One block: these fields, then `size` bytes of node code.
struct RegProgram {
  const char* groupStart[kGroupCount];  // into the subject or its copy; null = not set
  const char* groupEnd[kGroupCount];    // one past the group's last character
  unsigned char startChar;  // every match begins with it; 0 = no hint
  unsigned char anchored;   // nonzero: matches only at the subject's start
  const char* mustText;     // into the code: a literal every match holds, when
  uint16_t mustLen;         // the pattern starts with a * or ? construct
  int groups;               // groups in the pattern: entries 1..groups are used
  int size;                 // bytes of node code, the magic byte included
  Accel* accel;             // owned; null for a program built by hand
  Flat* flat;               // owned; null without tables, or for a damaged program

  unsigned char* code() { return reinterpret_cast<unsigned char*>(this + 1); }
  const unsigned char* code() const { return reinterpret_cast<const unsigned char*>(this + 1); }

  /// The node a link leads to, or null (a zero link, or one that leaves the code).
  const unsigned char* Next(const unsigned char* p) const {
    unsigned link = Link(p);
    if (link == 0) return nullptr;
    ptrdiff_t at = (p - code()) + (p[0] == BACK ? -static_cast<ptrdiff_t>(link) : static_cast<ptrdiff_t>(link));
    if (at < 1 || at >= size) return nullptr;
    return code() + at;
  }

  /// A zeroed block with room for size bytes of code; null when out of memory.
  static RegProgram* Allocate(int size);
  static void Free(RegProgram* p);
};

struct ProgramDeleter {
  void operator()(RegProgram* p) const { RegProgram::Free(p); }
};
using ProgramPtr = std::unique_ptr<RegProgram, ProgramDeleter>;

/// Reads the escape after a backslash at cursor and moves the cursor past it.
unsigned char decodeEscape(const char*& cursor);

/// Compiles pattern; on failure returns null and sets *error.
ProgramPtr Compile(const char* pattern, const char** error);

/// Searches subject[0, length), which ends at its first NUL, and fills the
/// group tables, which point into the subject. terminated: a NUL follows
/// the length, so the walk may read there. A subject the filter of accel.h
/// refuses is not tried; the others are walked over the ops of flat.h, or
/// node by node for a program without them. Failures set *error.
bool Search(RegProgram* prog, const char* subject, size_t length, bool case_sensitive, const char** error,
            bool terminated = false);
/// The same for a NUL-terminated subject.
bool Search(RegProgram* prog, const char* subject, bool case_sensitive, const char** error);
/// Search for a subject that the caller has let through the filter
/// itself.
bool SearchAdmitted(RegProgram* prog, const char* subject, size_t length, bool case_sensitive, const char** error,
                    bool terminated);
/// The search without any of the hints, tests and tables that only save
/// work: every position tried, every back-off walked. Tests hold it beside
/// Search.
bool SearchPlain(RegProgram* prog, const char* subject, size_t length, bool case_sensitive, const char** error);
bool SearchPlain(RegProgram* prog, const char* subject, bool case_sensitive, const char** error);

/// Expands templ from the last match into dest, at most limit bytes plus a NUL.
void Substitute(const RegProgram* prog, const char* templ, char* dest, size_t limit, const char** error);
/// The same with no bound, into a text, which ends where dest's would (at
/// a NUL from an escape); "" when nothing could be expanded.
std::string SubstituteText(const RegProgram* prog, const char* templ, const char** error);

/// The program as text, one node a line, then a line of hints.
std::string Dump(const RegProgram& prog);

}  // namespace regex

#endif  // NORVEX_REGEX_PROGRAM_H_
