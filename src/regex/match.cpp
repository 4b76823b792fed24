// The backtracking matcher, in two walks over a subject of any length,
// which ends at its first NUL; reads stop at the subject's end, so the
// subject is matched where it lies, with nothing after it.
//
// The node walk follows the node code as it stands and recurses wherever
// it may have to come back: at group marks, at branches with alternatives
// and at each back-off of STAR/PLUS. It uses none of the hints or tables:
// it is the plain search, the reference the tests hold the other against,
// and the walk for a program without ops (flat.h).
//
// The op walk goes over the ops of flat.h with the hints and the tables of
// accel.h: the search proper.
#include <cstddef>
#include <cstring>

#include "regex/accel.h"
#include "regex/flat.h"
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

// What both walks share: the subject, the reads and compares, the bounds.
class Subject {
 protected:
  Subject(RegProgram* prog, bool case_sensitive, const char** error)
      : prog_(prog), case_sensitive_(case_sensitive), error_(error), upper_(kUpperTable.data()) {}

  bool Fail(const char* message) {
    *error_ = message;
    return false;
  }

  // A bound was reached: the search gives up.
  bool Abort() {
    aborted_ = true;
    return Fail("regexp too complex");
  }

  void Settle(const char* subject, size_t length) {
    subject_ = subject;
    limit_ = subject + length;
    if (kStepLimit) step_limit_ = kStepLimit * (1 + static_cast<long>((End() - subject_) / 1024));
  }

  // The subject's end: its first NUL, or its length.
  const char* End() {
    if (!end_) {
      end_ = static_cast<const char*>(std::memchr(subject_, 0, static_cast<size_t>(limit_ - subject_)));
      if (!end_) end_ = limit_;
    }
    return end_;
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

  RegProgram* prog_;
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
  bool aborted_ = false;
};

// The node walk: every position tried, every back-off walked.
class NodeMatcher : Subject {
 public:
  NodeMatcher(RegProgram* prog, bool case_sensitive, const char** error) : Subject(prog, case_sensitive, error) {}

  // A NUL before the length reads as the end, where every node but EOL and
  // the empty literal fails, so the walk never passes it.
  bool Search(const char* subject, size_t length) {
    if (!subject || !prog_) return Fail("NULL parameter");
    if (SearchFrom(subject, length)) return true;
    prog_->groupStart[0] = nullptr;  // no match to read
    return false;
  }

 private:
  bool SearchFrom(const char* subject, size_t length) {
    if (prog_->code()[0] != PROGRAM_MAGIC) return Fail("corrupted program");
    Settle(subject, length);
    for (const char* s = subject_;; ++s) {
      if (Try(s)) return true;
      if (aborted_ || At(s) == 0) return false;
    }
  }

  // The byte at s, or 0 at the length.
  unsigned char At(const char* s) const { return s < limit_ ? static_cast<unsigned char>(*s) : 0; }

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
    if (depth_ >= kMaxDepth) return Abort();
    ++depth_;
    bool matched = WalkFrom(p);
    --depth_;
    return matched;
  }

  bool WalkFrom(const unsigned char* p) {
    for (;;) {
      if (!p) return Fail("corrupted pointers");
      if (kStepLimit && ++steps_ > step_limit_) return Abort();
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
          size_t len = std::strlen(lit);
          if (len > 1 && !SameText(cursor_, lit, len)) return false;
          cursor_ += len;
          break;
        }
        case ANYOF:
        case ANYBUT:
          if (c == 0 || InSet(OperandText(p), static_cast<char>(c)) != (p[0] == ANYOF)) return false;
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

  // Greedy: the longest run first, then one shorter at a time.
  bool Repeat(const unsigned char* p, const unsigned char* next) {
    const ptrdiff_t minimum = p[0] == STAR ? 0 : 1;
    const char* save = cursor_;
    RepeatCount(Operand(p));
    if (cursor_ - save < minimum) return false;
    for (const char* at = cursor_;; --at) {
      cursor_ = at;
      if (Walk(next)) return true;
      if (aborted_ || at == save + minimum) return false;
    }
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
        while (s < limit_ && *s && SameChar(c, static_cast<unsigned char>(*s))) ++s;
        break;
      }
      case ANYOF:
      case ANYBUT:
        while (s < limit_ && *s && InSet(OperandText(op), *s) == (op[0] == ANYOF)) ++s;
        break;
      default:
        Fail("internal foulup");
        return;
    }
    cursor_ = s;
  }
};

// The op walk. It makes the choices the node walk would make with the
// tables (each alternative and each back-off whose first character can
// stand at the cursor, in the same order) and counts its depth as that
// walk nests: a level for each group mark on the way, each alternative and
// each back-off entered. Where that walk would recurse with no way left to
// come back to (a group mark; the last alternative, the last back-off or
// the one way past "x?" that can start here), this one goes on in place
// and only counts the level. The entry a mark replaced goes on a trail,
// from which a way that fails is undone, so the tables hold the marks of
// the way that matched: the last of each group, as the node walk leaves
// them.
// kTerminated: a NUL follows the subject's length, so a read there is
// safe and needs no bound check. kSensitive: the case rule.
template <bool kTerminated, bool kSensitive>
class OpMatcher : Subject {
 public:
  OpMatcher(RegProgram* prog, const char** error)
      : Subject(prog, kSensitive, error),
        accel_(*prog->accel),
        ops_(prog->flat->ops.data()),
        alts_(prog->flat->alts.data()),
        step_rows_(prog->flat->steps[kSensitive].data()),
        words_(prog->flat->words[kSensitive].data()),
        rows_(prog->flat->rows.data()) {}

  bool Search(const char* subject, size_t length) {
    if (SearchFrom(subject, length)) return true;
    prog_->groupStart[0] = nullptr;  // no match to read
    return false;
  }

 private:
  bool SearchFrom(const char* subject, size_t length) {
    Settle(subject, length);
    // A try that fails leaves every entry as it found it. Few are set, and
    // a test costs less than a call to memset.
    for (int i = 1; i <= prog_->groups; ++i) {
      if (prog_->groupStart[i]) prog_->groupStart[i] = nullptr;
      if (prog_->groupEnd[i]) prog_->groupEnd[i] = nullptr;
    }
    if (prog_->anchored) return Try(subject_);
    if (prog_->startChar) {
      FoldPair f = Folded(prog_->startChar, kSensitive);
      ForwardPair starts(End(), f.a, f.b);
      for (const char* s = starts.next(subject_); s; s = starts.next(s + 1)) {
        if (Try(s)) return true;
        if (aborted_) return false;
      }
      return false;
    }
    const ByteSet* first = accel_.hasFirst ? &accel_.first[kSensitive] : nullptr;
    for (const char* s = subject_;; ++s) {
      if ((!first || first->has(At(s))) && Try(s)) return true;
      if (aborted_ || At(s) == 0) return false;
    }
  }

  // Whether s lies before the length, or may be read as if it did.
  bool Readable(const char* s) const { return kTerminated || s < limit_; }
  // The byte at s, or 0 at the length.
  unsigned char At(const char* s) const { return Readable(s) ? static_cast<unsigned char>(*s) : 0; }
  const unsigned char* RowAt(uint32_t offset) const { return rows_ + offset; }

  bool Try(const char* at) {
    depth_ = 1;  // the walk from the start
    // BOL holds at the start: the walk goes on past it at once.
    uint32_t first = 0;
    if (ops_[0].kind == kOpBol && at == subject_) {
      if (kStepLimit && ++steps_ > step_limit_) return Abort();
      first = ops_[0].next;
    }
    if (!Run(first, at)) {
      Undo(0);
      return false;
    }
    prog_->groupStart[0] = at;
    prog_->groupEnd[0] = cursor_;
    return true;
  }

  // One level deeper, as the node walk would nest; each mark on the trail
  // is a level as well.
  bool Deeper() {
    if (depth_ + trail_size_ >= kMaxDepth) return Abort();
    ++depth_;
    return true;
  }

  // A way that may fail and come back to try another. The levels counted
  // in place on the way end with it.
  bool Walk(uint32_t op, const char* at) {
    const int depth = depth_;
    if (!Deeper()) return false;
    bool matched = Run(op, at);
    depth_ = depth;
    return matched;
  }

  // Undoes the marks of a way that failed, back to the trail's height h.
  void Undo(int h) {
    while (trail_size_ > h) {
      --trail_size_;
      *trail_[trail_size_].entry = trail_[trail_size_].old;
    }
  }

  bool Run(uint32_t i, const char* s) {
    for (;;) {
      const Op& op = ops_[i];
      if (kStepLimit && ++steps_ > step_limit_) return Abort();
      switch (op.kind) {
        case kOpEnd:
          cursor_ = s;
          return true;
        case kOpBol:
          if (s != subject_) return false;
          break;
        case kOpEol:
          if (At(s) != 0) return false;
          // The end that mostly follows, without a turn of the loop.
          if (ops_[op.next].kind == kOpEnd) {
            if (kStepLimit && ++steps_ > step_limit_) return Abort();
            cursor_ = s;
            return true;
          }
          break;
        case kOpRun: {
          // No row takes the NUL, so a run that would pass the subject's
          // length fails within it.
          const size_t room = static_cast<size_t>(limit_ - s);
          if (room < op.count) return false;
          if (op.count == 1) {
            if (!RowAt(op.row[kSensitive])[static_cast<unsigned char>(*s)]) return false;
          } else if (op.words[kSensitive] != kNoWords && room >= 8) {
            // Eight steps at a time.
            for (const Word* w = words_ + op.words[kSensitive];; ++w) {
              if (!w->Takes(s)) return false;
              if (w->at + 8 >= op.count) break;
            }
          } else {
            const uint32_t* step = step_rows_ + op.arg;
            for (uint32_t k = 0; k < op.count; ++k)
              if (!RowAt(step[k])[static_cast<unsigned char>(s[k])]) return false;
          }
          s += op.count;
          break;
        }
        case kOpOpen:
        case kOpClose: {
          const char** entry = (op.kind == kOpOpen ? prog_->groupStart : prog_->groupEnd) + op.arg;
          if (trail_size_ == kTrail) return MarkDeep(op, entry, s);
          if (depth_ + trail_size_ >= kMaxDepth) return Abort();
          trail_[trail_size_++] = {entry, *entry};
          *entry = s;
          break;
        }
        case kOpAlt: {
          // An alternative whose first character cannot stand here is
          // passed over without a walk, as a back-off of STAR/PLUS is; the
          // last one that can goes on in place.
          const unsigned char c = At(s);
          const Alternative* alt = alts_ + op.arg;
          const Alternative* end = alt + op.count;
          while (alt != end && !Admits(alt->admits, c)) ++alt;
          if (alt == end) return false;
          for (;;) {
            const Alternative* later = alt + 1;
            while (later != end && !Admits(later->admits, c)) ++later;
            if (later == end) break;
            const int mark = trail_size_;
            if (Walk(alt->op, s)) return true;
            if (aborted_) return false;
            Undo(mark);
            alt = later;
          }
          if (!Deeper()) return false;
          i = alt->op;
          continue;
        }
        case kOpOpt: {
          // The way with the character, then the one without; either goes
          // on in place when it is the only one that can.
          const unsigned char c = At(s);
          const bool with = RowAt(op.row[kSensitive])[c] != 0;
          const bool without = Admits(op.admits, c);
          if (with && without) {
            const int mark = trail_size_;
            if (Walk(op.next, s + 1)) return true;
            if (aborted_) return false;
            Undo(mark);
          } else if (with) {
            ++s;
          } else if (!without) {
            return false;
          }
          if (!Deeper()) return false;
          break;
        }
        case kOpStar:
        case kOpPlus: {
          const char* at = nullptr;
          switch (Repeat(op, s, at)) {
            case kMatched: return true;
            case kFailed: return false;
            default: break;
          }
          // The last back-off goes on in place.
          if (!Deeper()) return false;
          s = at;
          break;
        }
      }
      i = op.next;
    }
  }

  // With the trail full, a mark recurses to undo itself.
  bool MarkDeep(const Op& op, const char** entry, const char* s) {
    const char* old = *entry;
    *entry = s;
    if (Walk(op.next, s)) return true;
    *entry = old;
    return false;
  }

  // Whether a way that admits these (a row per case rule) can start with c.
  bool Admits(const uint32_t admits[2], unsigned char c) const { return RowAt(admits[kSensitive])[c] != 0; }

  enum Outcome { kFailed, kMatched, kGoOn };

  // Greedy: the longest run first, then one shorter at a time. What the op
  // after the run must take rules out most lengths without a walk; each
  // kind of that op has its own back-off loop. The last back-off is not
  // walked but handed back (kGoOn, at), for the walk to go on with.
  Outcome Repeat(const Op& op, const char* save, const char*& at) {
    const ptrdiff_t minimum = op.kind == kOpStar ? 0 : 1;
    const char* high = Count(op, save);  // the longest run's end
    if (high - save < minimum) return kFailed;
    const char* low = save + minimum;  // the shortest run's end
    if (op.once[kSensitive]) {
      // Every shorter run ends before a character of the run.
      at = high;
      return Admits(op.admits, At(high)) ? kGoOn : kFailed;
    }
    const int mark = trail_size_;
    switch (op.lead) {
      case Lead::kByte: {
        // Only where the literal's first character stands, which is never
        // the subject's end.
        const FoldPair& f = op.bytes[kSensitive];
        if (high == limit_) {
          if (low == limit_) return kFailed;
          --high;
        }
        BackwardPair ends(low, f.a, f.b);
        for (at = ends.prev(high); at; at = at > low ? ends.prev(at - 1) : nullptr) {
          if (at == low) return kGoOn;
          if (Walk(op.next, at)) return kMatched;
          if (aborted_) return kFailed;
          Undo(mark);
        }
        return kFailed;
      }
      case Lead::kSet: {
        const unsigned char* row = RowAt(op.admits[kSensitive]);
        for (at = high;; --at) {
          if (row[At(at)]) {
            if (at == low) return kGoOn;
            if (Walk(op.next, at)) return kMatched;
            if (aborted_) return kFailed;
            Undo(mark);
          }
          if (at == low) return kFailed;
        }
      }
      case Lead::kEnd:
        // Only the longest run can reach the end.
        at = high;
        return At(high) == 0 ? kGoOn : kFailed;
      default:
        for (at = high; at != low; --at) {
          if (Walk(op.next, at)) return kMatched;
          if (aborted_) return kFailed;
          Undo(mark);
        }
        return kGoOn;
    }
  }

  // The end of the run of characters that op takes one by one from s.
  const char* Count(const Op& op, const char* s) {
    if (op.any) return End();
    const unsigned char* row = RowAt(op.row[kSensitive]);  // never takes the NUL
    // Four bytes a bound check while four are left.
    if (!kTerminated) {
      for (size_t n = static_cast<size_t>(limit_ - s) / 4; n; --n, s += 4) {
        if (!row[static_cast<unsigned char>(s[0])]) return s;
        if (!row[static_cast<unsigned char>(s[1])]) return s + 1;
        if (!row[static_cast<unsigned char>(s[2])]) return s + 2;
        if (!row[static_cast<unsigned char>(s[3])]) return s + 3;
      }
    }
    while (Readable(s) && row[static_cast<unsigned char>(*s)]) ++s;
    return s;
  }

  // The entries that marks replaced, newest last: room for every mark of
  // a way that passes each mark once. Past that (in a loop), a mark
  // recurses instead.
  static constexpr int kTrail = 2 * kGroupCount;
  struct Replaced {
    const char** entry;
    const char* old;
  };

  const Accel& accel_;
  const Op* ops_;
  const Alternative* alts_;
  const uint32_t* step_rows_;  // each step's row, for this case rule
  const Word* words_;          // the runs' words, for this case rule
  const unsigned char* rows_;
  Replaced trail_[kTrail];
  int trail_size_ = 0;
};

// What exec() refuses before any try, by the test it shares with a
// scanner (regexp.h). The test runs to the length, past any NUL.
bool Refused(RegProgram* prog, const char* subject, size_t length, bool case_sensitive) {
  if (!prog || !subject || prog->code()[0] != PROGRAM_MAGIC || !prog->accel) return false;
  return !prog->accel->filter[case_sensitive].admits(std::string_view(subject, length));
}

}  // namespace

bool Search(RegProgram* prog, const char* subject, size_t length, bool case_sensitive, const char** error,
            bool terminated) {
  if (Refused(prog, subject, length, case_sensitive)) {
    prog->groupStart[0] = nullptr;
    return false;
  }
  return SearchAdmitted(prog, subject, length, case_sensitive, error, terminated);
}

bool SearchAdmitted(RegProgram* prog, const char* subject, size_t length, bool case_sensitive, const char** error,
                    bool terminated) {
  if (!prog || !subject || !prog->flat || prog->code()[0] != PROGRAM_MAGIC)
    return NodeMatcher(prog, case_sensitive, error).Search(subject, length);
  if (terminated) {
    if (case_sensitive) return OpMatcher<true, true>(prog, error).Search(subject, length);
    return OpMatcher<true, false>(prog, error).Search(subject, length);
  }
  if (case_sensitive) return OpMatcher<false, true>(prog, error).Search(subject, length);
  return OpMatcher<false, false>(prog, error).Search(subject, length);
}

bool Search(RegProgram* prog, const char* subject, bool case_sensitive, const char** error) {
  return Search(prog, subject, subject ? std::strlen(subject) : 0, case_sensitive, error, true);
}

bool SearchPlain(RegProgram* prog, const char* subject, size_t length, bool case_sensitive, const char** error) {
  return NodeMatcher(prog, case_sensitive, error).Search(subject, length);
}

bool SearchPlain(RegProgram* prog, const char* subject, bool case_sensitive, const char** error) {
  return SearchPlain(prog, subject, subject ? std::strlen(subject) : 0, case_sensitive, error);
}

}  // namespace regex
