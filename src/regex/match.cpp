// The backtracking matcher. It walks the node program over a NUL-terminated
// subject and recurses only where it may have to come back: at group marks,
// at branches with alternatives and at each back-off of STAR/PLUS.
#include <cstring>

#include "regex/program.h"
#include "support/strings.h"

namespace regex {

namespace {

// Deep enough for any sane pattern on a 255-character subject; the bound
// keeps a huge pattern from running the stack out.
constexpr int kMaxDepth = 10000;

// Backtracking can take exponential time on a hostile pattern. The fuzzer
// builds with a bound on the nodes one exec may visit; the program has none.
#ifdef NORVEX_REGEX_STEP_LIMIT
constexpr long kStepLimit = NORVEX_REGEX_STEP_LIMIT;
#else
constexpr long kStepLimit = 0;
#endif

unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// UpChar of every byte, built once.
struct UpperTable {
  unsigned char up[256];
  UpperTable() {
    for (int c = 0; c < 256; ++c) up[c] = UpChar(static_cast<unsigned char>(c));
  }
};
const unsigned char* Upper() {
  static const UpperTable table;
  return table.up;
}

// Sets are short: a plain scan beats a call to strchr.
bool InSet(const char* set, char c) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

class Matcher {
 public:
  Matcher(RegProgram* prog, bool case_sensitive, const char** error)
      : prog_(prog), case_sensitive_(case_sensitive), error_(error), upper_(Upper()) {}

  bool Search(const char* subject) {
    if (!subject || !prog_) return Fail("NULL parameter");
    if (prog_->code()[0] != PROGRAM_MAGIC) return Fail("corrupted program");
    if (prog_->requiredLen > 0 && !MayHold(subject, prog_->requiredText, prog_->requiredLen)) return false;
    if (prog_->mustText && prog_->mustLen > 0 && !Contains(subject, prog_->mustText, prog_->mustLen)) return false;
    subject_ = subject;
    if (prog_->anchored) return Try(subject);
    if (prog_->startChar) {
      for (const char* s = FindChar(subject, prog_->startChar); s; s = FindChar(s + 1, prog_->startChar)) {
        if (Try(s)) return true;
        if (aborted_) return false;
      }
      return false;
    }
    for (const char* s = subject;; ++s) {
      if (Try(s)) return true;
      if (aborted_ || *s == '\0') return false;
    }
  }

 private:
  bool Fail(const char* message) {
    *error_ = message;
    return false;
  }

  bool Contains(const char* s, const char* text, size_t len) const {
    for (s = FindChar(s, static_cast<unsigned char>(text[0])); s; s = FindChar(s + 1, static_cast<unsigned char>(text[0])))
      if (SameText(s, text, len)) return true;
    return false;
  }

  // Whether the subject may hold the literal where the walk would take it:
  // exact when case-sensitive, else every byte compared by its upper-case
  // form, which lets through whatever an EXACTLY node accepts.
  bool MayHold(const char* s, const char* text, size_t len) const {
    size_t n = std::strlen(s);
    if (n < len) return false;
    const char* last = s + (n - len);
    if (case_sensitive_) {
      for (const char* p = s; p <= last; ++p) {
        p = static_cast<const char*>(std::memchr(p, text[0], static_cast<size_t>(last - p) + 1));
        if (!p) return false;
        if (std::memcmp(p, text, len) == 0) return true;
      }
      return false;
    }
    // Look for the literal's rarest kind of byte first: one that case does
    // not change, so a single memchr finds it.
    size_t anchor = 0;
    while (anchor < len && upper_[static_cast<unsigned char>(text[anchor])] !=
                               LoChar(upper_[static_cast<unsigned char>(text[anchor])]))
      ++anchor;
    if (anchor == len) {
      for (const char* p = s; p <= last; ++p)
        if (SameUpper(p, text, len)) return true;
      return false;
    }
    for (const char* p = s + anchor; p <= last + anchor; ++p) {
      p = static_cast<const char*>(std::memchr(p, text[anchor], static_cast<size_t>(last + anchor - p) + 1));
      if (!p) return false;
      if (SameUpper(p - anchor, text, len)) return true;
    }
    return false;
  }

  bool SameUpper(const char* s, const char* text, size_t len) const {
    for (size_t i = 0; i < len; ++i)
      if (upper_[static_cast<unsigned char>(s[i])] != upper_[static_cast<unsigned char>(text[i])]) return false;
    return true;
  }

  // The first position at or after s holding c (either case when folding).
  const char* FindChar(const char* s, unsigned char c) const {
    if (c == 0) return nullptr;
    unsigned char up = case_sensitive_ ? c : upper_[c];
    unsigned char lo = case_sensitive_ ? c : LoChar(c);
    if (up == lo) return std::strchr(s, static_cast<char>(c));
    for (; *s; ++s) {
      unsigned char ch = static_cast<unsigned char>(*s);
      if (ch == up || ch == lo) return s;
    }
    return nullptr;
  }

  // n subject characters against a literal; folding touches a-z only. The
  // subject's NUL never equals a literal character, so the scan stops there.
  bool SameText(const char* s, const char* lit, size_t n) const {
    if (case_sensitive_) return std::strncmp(s, lit, n) == 0;
    for (size_t i = 0; i < n; ++i) {
      if (AsciiUpper(static_cast<unsigned char>(s[i])) != AsciiUpper(static_cast<unsigned char>(lit[i]))) return false;
    }
    return true;
  }

  bool SameChar(unsigned char a, unsigned char b) const {
    return case_sensitive_ ? a == b : upper_[a] == upper_[b];
  }

  bool Try(const char* at) {
    cursor_ = at;
    for (int i = 1; i <= prog_->groups; ++i) {
      prog_->groupStart[i] = nullptr;
      prog_->groupEnd[i] = nullptr;
    }
    if (!Walk(prog_->code() + 1)) return false;
    prog_->groupStart[0] = at;
    prog_->groupEnd[0] = cursor_;
    return true;
  }

  bool Walk(const unsigned char* p) {
    if (depth_ >= kMaxDepth) {
      aborted_ = true;
      return Fail("regexp too complex");
    }
    ++depth_;
    bool matched = WalkFrom(p);
    --depth_;
    return matched;
  }

  bool WalkFrom(const unsigned char* p) {
    for (;;) {
      if (!p) return Fail("corrupted pointers");
      if (kStepLimit && ++steps_ > kStepLimit) {
        aborted_ = true;
        return Fail("regexp too complex");
      }
      const unsigned char* next = prog_->Next(p);
      unsigned char c = static_cast<unsigned char>(*cursor_);
      switch (p[0]) {
        case END:
          return true;
        case BOL:
          if (cursor_ != subject_) return false;
          break;
        case EOL:
          if (c != 0) return false;
          break;
        case ANY:
          if (c == 0) return false;
          ++cursor_;
          break;
        case EXACTLY: {
          const char* lit = OperandText(p);
          if (!SameChar(static_cast<unsigned char>(lit[0]), c)) return false;
          size_t len = std::strlen(lit);
          if (len > 1 && !SameText(cursor_, lit, len)) return false;
          cursor_ += len;
          break;
        }
        case ANYOF:
          if (c == 0 || !InSet(OperandText(p), static_cast<char>(c))) return false;
          ++cursor_;
          break;
        case ANYBUT:
          if (c == 0 || InSet(OperandText(p), static_cast<char>(c))) return false;
          ++cursor_;
          break;
        case NOTHING:
        case BACK:
          break;
        case BRANCH:
          if (next && next[0] == BRANCH) return Alternatives(p);
          next = Operand(p);  // a single alternative goes on in place
          break;
        case STAR:
        case PLUS:
          return Repeat(p, next);
        default:
          if (int n = OpenGroup(p)) return Mark(next, prog_->groupStart[n]);
          if (int n = CloseGroup(p)) return Mark(next, prog_->groupEnd[n]);
          return Fail("memory corruption");
      }
      p = next;
    }
  }

  // A group mark keeps its position only once the rest has matched, and only
  // if a later repetition has not taken the entry already.
  bool Mark(const unsigned char* next, const char*& entry) {
    const char* at = cursor_;
    if (!Walk(next)) return false;
    if (!entry) entry = at;
    return true;
  }

  bool Alternatives(const unsigned char* p) {
    for (; p && p[0] == BRANCH; p = prog_->Next(p)) {
      const char* save = cursor_;
      if (Walk(Operand(p))) return true;
      if (aborted_) return false;
      cursor_ = save;
    }
    return false;
  }

  // Greedy: the longest run first, then one shorter at a time. The next
  // literal's first character rules out most lengths without a walk.
  // The first node after p that takes a character, past group marks and
  // NOTHING, which take none: whatever it refuses at the cursor, the walk
  // from p refuses too.
  const unsigned char* FirstTaker(const unsigned char* p) const {
    while (p && (p[0] == NOTHING || OpenGroup(p) || CloseGroup(p))) p = prog_->Next(p);
    return p;
  }

  // Whether the walk from the node after a repetition can start at c. For
  // an EXACTLY node this is the look-ahead character; sets and EOL are
  // tested the same way, which only spares walks that would fail at once.
  bool MayContinue(const unsigned char* q, unsigned char c) const {
    if (!q) return true;
    switch (q[0]) {
      case EXACTLY: return SameChar(Operand(q)[0], c);
      case ANYOF: return c != 0 && InSet(OperandText(q), static_cast<char>(c));
      case ANYBUT: return c != 0 && !InSet(OperandText(q), static_cast<char>(c));
      case EOL: return c == 0;
      default: return true;
    }
  }

  bool Repeat(const unsigned char* p, const unsigned char* next) {
    const unsigned char* taker = FirstTaker(next);
    int minimum = p[0] == STAR ? 0 : 1;
    const char* save = cursor_;
    int count = RepeatCount(Operand(p));
    while (count >= minimum) {
      if (MayContinue(taker, static_cast<unsigned char>(*cursor_))) {
        if (Walk(next)) return true;
        if (aborted_) return false;
      }
      --count;
      cursor_ = save + count;
    }
    return false;
  }

  int RepeatCount(const unsigned char* op) {
    const char* s = cursor_;
    switch (op[0]) {
      case ANY:
        s += std::strlen(s);
        break;
      case EXACTLY: {
        unsigned char c = Operand(op)[0];
        if (case_sensitive_) {
          while (*s && static_cast<unsigned char>(*s) == c) ++s;
        } else {
          unsigned char up = upper_[c];
          while (*s && upper_[static_cast<unsigned char>(*s)] == up) ++s;
        }
        break;
      }
      case ANYOF:
        while (*s && InSet(OperandText(op), *s)) ++s;
        break;
      case ANYBUT:
        while (*s && !InSet(OperandText(op), *s)) ++s;
        break;
      default:
        Fail("internal foulup");
        return 0;
    }
    int count = static_cast<int>(s - cursor_);
    cursor_ = s;
    return count;
  }

  RegProgram* prog_;
  bool case_sensitive_;
  const char** error_;
  const unsigned char* upper_;
  const char* subject_ = nullptr;  // subject start
  const char* cursor_ = nullptr;   // match cursor
  int depth_ = 0;
  long steps_ = 0;
  bool aborted_ = false;  // a bound was reached: give up the search
};

}  // namespace

bool Search(RegProgram* prog, const char* subject, bool case_sensitive, const char** error) {
  return Matcher(prog, case_sensitive, error).Search(subject);
}

}  // namespace regex
