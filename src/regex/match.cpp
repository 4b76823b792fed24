// The backtracking matcher. It walks the node program over a subject of
// any length, which ends at its first NUL, and recurses only where it may
// have to come back: at group marks, at branches with alternatives and at
// each back-off of STAR/PLUS. Reads stop at the subject's end, so the
// subject is matched where it lies, with nothing after it.
#include <cstddef>
#include <cstring>

#include "regex/accel.h"
#include "regex/program.h"
#include "support/strings.h"

namespace regex {

namespace {

// Backtracking can take exponential time on a hostile pattern. The fuzzer
// builds with a bound on the nodes one exec may visit, per 1,024 bytes of
// subject; the program has none.
#ifdef NORVEX_REGEX_STEP_LIMIT
constexpr long kStepLimit = NORVEX_REGEX_STEP_LIMIT;
#else
constexpr long kStepLimit = 0;
#endif

unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Sets are short: a plain scan beats a call to strchr.
bool InSet(const char* set, char c) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

// kPlain leaves out every shortcut that only saves work: the search hints
// and the tables. Tests compare the two.
// kTerminated: a NUL follows the subject's length, so a read there is
// safe and needs no bound check.
template <bool kPlain, bool kTerminated>
class Matcher {
 public:
  Matcher(RegProgram* prog, bool case_sensitive, const char** error)
      : prog_(prog),
        accel_(prog && !kPlain ? prog->accel : nullptr),
        case_sensitive_(case_sensitive),
        error_(error),
        upper_(kUpperTable.data()) {}

  // The subject is [subject, subject + length), cut at its first NUL; no
  // terminator needs to follow it. With a copy (room for length + 1
  // bytes), the subject is copied there once a try is due, and the match
  // lies in the copy. Reads stop at the length; a NUL before it reads as
  // the end, where every node but EOL and the empty literal fails, so the
  // walk never passes it.
  bool Search(const char* subject, size_t length, char* copy) {
    if (!subject || !prog_) return Fail("NULL parameter");
    if (SearchFrom(subject, length, copy)) return true;
    prog_->groupStart[0] = nullptr;  // no match to read
    return false;
  }

 private:
  bool SearchFrom(const char* subject, size_t length, char* copy) {
    if (prog_->code()[0] != PROGRAM_MAGIC) return Fail("corrupted program");
    const ByteSet* first = accel_ && accel_->hasFirst ? &accel_->first[case_sensitive_] : nullptr;
    Settle(subject, length, copy);
    if (kStepLimit) step_limit_ = kStepLimit * (1 + static_cast<long>((End() - subject_) / 1024));
    if (!kPlain && prog_->anchored) return Try(subject_);
    if (!kPlain && prog_->startChar) {
      for (const char* s = FindChar(subject_, prog_->startChar); s; s = FindChar(s + 1, prog_->startChar)) {
        if (Try(s)) return true;
        if (aborted_) return false;
      }
      return false;
    }
    for (const char* s = subject_;; ++s) {
      if ((!first || first->has(At(s))) && Try(s)) return true;
      if (aborted_ || At(s) == 0) return false;
    }
  }

  bool Fail(const char* message) {
    *error_ = message;
    return false;
  }

  // Where the tries run: the subject, moved onto the copy if there is one.
  void Settle(const char* subject, size_t length, char* copy) {
    if (copy) {
      std::memcpy(copy, subject, length);
      copy[length] = '\0';
      subject = copy;
    }
    subject_ = subject;
    limit_ = subject + length;
  }

  // Whether s lies before the length, or may be read as if it did.
  bool Readable(const char* s) const { return kTerminated || s < limit_; }
  // The byte at s, or 0 at the length.
  unsigned char At(const char* s) const { return Readable(s) ? static_cast<unsigned char>(*s) : 0; }

  // The subject's end: its first NUL, or its length.
  const char* End() {
    if (!end_) {
      end_ = static_cast<const char*>(std::memchr(subject_, 0, static_cast<size_t>(limit_ - subject_)));
      if (!end_) end_ = limit_;
    }
    return end_;
  }

  // The first position at or after s holding c (either case when folding).
  const char* FindChar(const char* s, unsigned char c) {
    FoldPair f = Folded(c, case_sensitive_);
    return FirstOf(s, End(), f.a, f.b);
  }

  // n subject characters against a literal; folding touches a-z only. A
  // NUL never equals a literal character, so the compare stops there.
  bool SameText(const char* s, const char* lit, size_t n) const {
    if (static_cast<size_t>(limit_ - s) < n) return false;
    if (case_sensitive_) return std::memcmp(s, lit, n) == 0;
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
      if (kStepLimit && ++steps_ > step_limit_) {
        aborted_ = true;
        return Fail("regexp too complex");
      }
      if (accel_) {
        if (uint32_t run = accel_->node[static_cast<size_t>(p - prog_->code())].run) {
          const Accel::Run& r = accel_->runs[run - 1];
          if (!TakeRun(r)) return false;
          p = prog_->code() + r.end;
          continue;
        }
      }
      const unsigned char* next = prog_->Next(p);
      unsigned char c = At(cursor_);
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
          size_t len = LiteralLength(p);
          if (len > 1 && !SameText(cursor_, lit, len)) return false;
          cursor_ += len;
          break;
        }
        case ANYOF:
        case ANYBUT:
          if (!Takes(p, c)) return false;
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

  // The nodes of a straight run, as the walk would take them one by one.
  bool TakeRun(const Accel::Run& run) {
    const char* s = cursor_;
    for (const Accel::Step *step = &accel_->steps[run.first], *end = step + run.count; step != end; ++step) {
      // The fuzzer's bound counts every step, as if taken node by node.
      if (kStepLimit && step != &accel_->steps[run.first] && ++steps_ > step_limit_) {
        aborted_ = true;
        return Fail("regexp too complex");
      }
      unsigned char c = At(s);
      switch (step->kind) {
        case ANY:
          if (c == 0) return false;
          ++s;
          break;
        case EXACTLY:
          if (!SameChar(static_cast<unsigned char>(step->lit[0]), c)) return false;
          if (step->len > 1 && !SameText(s, step->lit, step->len)) return false;
          s += step->len;
          break;
        default:
          if (!accel_->sets[step->set].has(c)) return false;
          ++s;
          break;
      }
    }
    cursor_ = s;
    return true;
  }

  // A group mark keeps its position only once the rest has matched, and only
  // if a later repetition has not taken the entry already.
  bool Mark(const unsigned char* next, const char*& entry) {
    const char* at = cursor_;
    if (!Walk(next)) return false;
    if (!entry) entry = at;
    return true;
  }

  // An alternative whose first character cannot stand at the cursor is
  // passed over without a walk, as a back-off of STAR/PLUS is.
  bool Alternatives(const unsigned char* p) {
    unsigned char c = At(cursor_);
    for (; p && p[0] == BRANCH; p = prog_->Next(p)) {
      if (const Lead* lead = LeadAt(p); lead && !Admits(*lead, c)) continue;
      const char* save = cursor_;
      if (Walk(Operand(p))) return true;
      if (aborted_) return false;
      cursor_ = save;
    }
    return false;
  }

  // The byte table of a set node, if there is one.
  const ByteSet* SetOf(const unsigned char* p) const {
    if (!accel_) return nullptr;
    unsigned i = accel_->node[static_cast<size_t>(p - prog_->code())].operand;
    return i ? &accel_->sets[i - 1] : nullptr;
  }

  size_t LiteralLength(const unsigned char* p) const {
    if (accel_) {
      if (unsigned n = accel_->node[static_cast<size_t>(p - prog_->code())].operand) return n - 1;
    }
    return std::strlen(OperandText(p));
  }

  // Whether an ANYOF or ANYBUT node takes c (never the NUL). Exact in both modes.
  bool Takes(const unsigned char* p, unsigned char c) const {
    if (const ByteSet* set = SetOf(p)) return set->has(c);
    if (c == 0) return false;
    return InSet(OperandText(p), static_cast<char>(c)) == (p[0] == ANYOF);
  }

  // What the walk after a STAR/PLUS, or the alternative of a BRANCH, can
  // start with; null when nothing is known.
  const Lead* LeadAt(const unsigned char* p) const {
    if (!accel_) return nullptr;
    unsigned i = accel_->node[static_cast<size_t>(p - prog_->code())].lead;
    return i ? &accel_->leads[i - 1] : nullptr;
  }

  bool Admits(const Lead& lead, unsigned char c) const {
    switch (lead.kind) {
      case Lead::kByte: {
        const FoldPair& f = lead.bytes[case_sensitive_];
        return c == f.a || c == f.b;
      }
      case Lead::kSet: return accel_->sets[lead.set].has(c);
      case Lead::kEnd: return c == 0;
      default: return true;
    }
  }

  // Greedy: the longest run first, then one shorter at a time. What the node
  // after the run must take rules out most lengths without a walk; each kind
  // of that node has its own back-off loop.
  bool Repeat(const unsigned char* p, const unsigned char* next) {
    const ptrdiff_t minimum = p[0] == STAR ? 0 : 1;
    const char* save = cursor_;
    RepeatCount(Operand(p));
    if (cursor_ - save < minimum) return false;
    const char* low = save + minimum;  // the shortest run's end
    const char* high = cursor_;        // the longest run's end
    const Lead* lead = LeadAt(p);
    switch (lead ? lead->kind : Lead::kAny) {
      case Lead::kByte: {
        // Only where the literal's first character stands, which is never
        // the subject's end.
        const FoldPair& f = lead->bytes[case_sensitive_];
        if (high == limit_) {
          if (low == limit_) return false;
          --high;
        }
        for (const char* at = LastOf(low, high, f.a, f.b); at; at = at > low ? LastOf(low, at - 1, f.a, f.b) : nullptr) {
          if (WalkAt(next, at)) return true;
          if (aborted_) return false;
        }
        return false;
      }
      case Lead::kSet: {
        const ByteSet& set = accel_->sets[lead->set];
        for (const char* at = high;; --at) {
          if (set.has(At(at))) {
            if (WalkAt(next, at)) return true;
            if (aborted_) return false;
          }
          if (at == low) return false;
        }
      }
      case Lead::kEnd:
        // Only the longest run can reach the end.
        return At(high) == 0 && WalkAt(next, high);
      default:
        for (const char* at = high;; --at) {
          if (WalkAt(next, at)) return true;
          if (aborted_ || at == low) return false;
        }
    }
  }

  bool WalkAt(const unsigned char* next, const char* at) {
    cursor_ = at;
    return Walk(next);
  }

  // Moves the cursor past the characters that op matches one by one.
  void RepeatCount(const unsigned char* op) {
    const char* s = cursor_;
    switch (op[0]) {
      case ANY:
        s = End();
        break;
      case EXACTLY: {
        unsigned char c = Operand(op)[0];
        if (case_sensitive_) {
          while (Readable(s) && *s && static_cast<unsigned char>(*s) == c) ++s;
        } else {
          unsigned char up = upper_[c];
          while (Readable(s) && *s && upper_[static_cast<unsigned char>(*s)] == up) ++s;
        }
        break;
      }
      case ANYOF:
      case ANYBUT:
        if (const ByteSet* set = SetOf(op)) {
          while (Readable(s) && set->has(static_cast<unsigned char>(*s))) ++s;
        } else {
          while (Readable(s) && *s && InSet(OperandText(op), *s) == (op[0] == ANYOF)) ++s;
        }
        break;
      default:
        Fail("internal foulup");
        return;
    }
    cursor_ = s;
  }

  RegProgram* prog_;
  const Accel* accel_;
  bool case_sensitive_;
  const char** error_;
  const unsigned char* upper_;
  const char* subject_ = nullptr;  // subject start
  const char* limit_ = nullptr;    // reads stop here; a NUL before it ends the subject
  const char* end_ = nullptr;      // the first NUL or the limit, once looked for
  const char* cursor_ = nullptr;   // match cursor
  int depth_ = 0;
  long steps_ = 0;
  long step_limit_ = 0;  // the fuzzer's bound, longer for longer subjects
  bool aborted_ = false;  // a bound was reached: give up the search
};

// The tests that refuse a subject before any try, with no matcher set up:
// an anchored pattern's first byte, and the literal every match holds (the
// must-text among them). That test folds as the walk does, so it never
// refuses a subject the walk would take; it runs to the length, past any
// NUL.
bool Refused(RegProgram* prog, const char* subject, size_t length, bool case_sensitive) {
  if (!prog || !subject || prog->code()[0] != PROGRAM_MAGIC || !prog->accel) return false;
  if (RefusesFirstByte(prog, length ? static_cast<unsigned char>(*subject) : 0, case_sensitive)) return true;
  return !MayHoldRequired(*prog->accel, subject, length, case_sensitive);
}

}  // namespace

bool RefusesFirstByte(const RegProgram* prog, unsigned char first, bool case_sensitive) {
  if (!prog || prog->code()[0] != PROGRAM_MAGIC || !prog->accel) return false;
  const Accel& accel = *prog->accel;
  return prog->anchored && accel.hasFirst && !accel.first[case_sensitive].has(first);
}

bool Search(RegProgram* prog, const char* subject, size_t length, bool case_sensitive, const char** error,
            char* copy) {
  if (Refused(prog, subject, length, case_sensitive)) {
    prog->groupStart[0] = nullptr;
    return false;
  }
  if (copy) return Matcher<false, true>(prog, case_sensitive, error).Search(subject, length, copy);
  return Matcher<false, false>(prog, case_sensitive, error).Search(subject, length, nullptr);
}

bool Search(RegProgram* prog, const char* subject, bool case_sensitive, const char** error) {
  size_t length = subject ? std::strlen(subject) : 0;
  if (Refused(prog, subject, length, case_sensitive)) {
    prog->groupStart[0] = nullptr;
    return false;
  }
  return Matcher<false, true>(prog, case_sensitive, error).Search(subject, length, nullptr);
}

bool SearchPlain(RegProgram* prog, const char* subject, size_t length, bool case_sensitive, const char** error) {
  return Matcher<true, false>(prog, case_sensitive, error).Search(subject, length, nullptr);
}

bool SearchPlain(RegProgram* prog, const char* subject, bool case_sensitive, const char** error) {
  return SearchPlain(prog, subject, subject ? std::strlen(subject) : 0, case_sensitive, error);
}

}  // namespace regex
