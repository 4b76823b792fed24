// The pattern compiler. It parses the pattern twice: the first pass only
// counts the bytes of the program, the second writes them into a block of
// exactly that size. Nodes are offsets into the code; during the counting
// pass every node is kSentinel, so all linking is skipped.
#include <cstdint>
#include <cstring>

#include "regex/program.h"
#include "support/strings.h"

namespace regex {

namespace {

constexpr int kNone = -1;      // no node
constexpr int kSentinel = -2;  // every node of the counting pass
constexpr int64_t kMaxProgram = 32767;

const char kMeta[] = "^$.[()|?+*\\";

bool IsRepeat(char c) { return c == '*' || c == '+' || c == '?'; }

class Compiler {
 public:
  explicit Compiler(const char* pattern) : pattern_(pattern) {}

  ProgramPtr Run(const char** error) {
    ProgramPtr prog = Compile();
    if (!prog) *error = error_;
    return prog;
  }

 private:
  ProgramPtr Compile() {
    if (!pattern_) return Failed("NULL argument");
    int flags = 0;
    StartPass(true);
    EmitByte(PROGRAM_MAGIC);
    Reg(false, &flags);
    if (error_) return nullptr;
    if (size_ >= kMaxProgram) return Failed("regexp too big");

    ProgramPtr prog(RegProgram::Allocate(static_cast<int>(size_)));
    if (!prog) return Failed("out of space");
    code_ = prog->code();
    code_size_ = prog->size;
    StartPass(false);
    EmitByte(PROGRAM_MAGIC);
    Reg(false, &flags);
    if (error_) return nullptr;
    prog->groups = group_counter_ - 1;
    SetHints(*prog, flags);
    prog->accel = BuildAccel(*prog);
    return prog;
  }

  void StartPass(bool sizing) {
    sizing_ = sizing;
    cursor_ = pattern_;
    group_counter_ = 1;
    size_ = 0;
    emit_ = 0;
  }

  ProgramPtr Failed(const char* message) {
    Fail(message);
    return nullptr;
  }
  int Fail(const char* message) {
    if (!error_) error_ = message;
    return kNone;
  }

  // Alternation: the whole pattern, or a group after its "(".
  int Reg(bool paren, int* flagp) {
    *flagp = HASWIDTH;
    int head = kNone;
    int group = 0;
    if (paren) {
      if (group_counter_ >= kGroupCount) return Fail("too many ()");
      group = group_counter_++;
      head = EmitGroupNode(OPEN, OPEN_WIDE, group);
    }
    int flags = 0;
    int branch = Branch(&flags);
    if (error_) return kNone;
    if (head != kNone) {
      LinkTail(head, branch);
    } else {
      head = branch;
    }
    MergeBranchFlags(flagp, flags);
    while (*cursor_ == '|') {
      ++cursor_;
      branch = Branch(&flags);
      if (error_) return kNone;
      LinkTail(head, branch);
      MergeBranchFlags(flagp, flags);
    }
    int ender = paren ? EmitGroupNode(CLOSE, CLOSE_WIDE, group) : EmitNode(END);
    LinkTail(head, ender);
    // Every alternative goes on at the closing node.
    for (int p = head; p != kNone; p = Next(p)) LinkOperandTail(p, ender);

    if (paren) {
      if (*cursor_ != ')') return Fail("unmatched ()");
      ++cursor_;
    } else if (*cursor_ != '\0') {
      return Fail(*cursor_ == ')' ? "unmatched ()" : "junk on end");
    }
    return head;
  }

  static void MergeBranchFlags(int* flagp, int branch_flags) {
    if (!(branch_flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    *flagp |= branch_flags & SPSTART;
  }

  // One alternative: a BRANCH node followed by its pieces.
  int Branch(int* flagp) {
    *flagp = 0;
    int ret = EmitNode(BRANCH);
    int chain = kNone;
    while (*cursor_ != '\0' && *cursor_ != '|' && *cursor_ != ')') {
      int flags = 0;
      int latest = Piece(&flags);
      if (error_) return kNone;
      *flagp |= flags & HASWIDTH;
      if (chain == kNone) {
        *flagp |= flags & SPSTART;
      } else {
        LinkTail(chain, latest);
      }
      chain = latest;
    }
    if (chain == kNone) EmitNode(NOTHING);
    return ret;
  }

  // An atom and its quantifier, rewritten into STAR/PLUS or a branch loop.
  int Piece(int* flagp) {
    int flags = 0;
    int ret = Atom(&flags);
    if (error_) return kNone;
    char op = *cursor_;
    if (!IsRepeat(op)) {
      *flagp = flags;
      return ret;
    }
    if (!(flags & HASWIDTH) && op != '?') return Fail("*+ operand could be empty");
    *flagp = op == '+' ? HASWIDTH : SPSTART;

    if (op == '*' && (flags & SIMPLE)) {
      InsertNode(STAR, ret);
    } else if (op == '*') {
      // x, then back to the branch; or nothing.
      InsertNode(BRANCH, ret);
      LinkOperandTail(ret, EmitNode(BACK));
      LinkOperandTail(ret, ret);
      LinkTail(ret, EmitNode(BRANCH));
      LinkTail(ret, EmitNode(NOTHING));
    } else if (op == '+' && (flags & SIMPLE)) {
      InsertNode(PLUS, ret);
    } else if (op == '+') {
      // x, then back to x or nothing.
      int loop = EmitNode(BRANCH);
      LinkTail(ret, loop);
      LinkTail(EmitNode(BACK), ret);
      LinkTail(loop, EmitNode(BRANCH));
      LinkTail(ret, EmitNode(NOTHING));
    } else {
      // x or nothing.
      InsertNode(BRANCH, ret);
      LinkTail(ret, EmitNode(BRANCH));
      int nothing = EmitNode(NOTHING);
      LinkTail(ret, nothing);
      LinkOperandTail(ret, nothing);
    }
    ++cursor_;
    if (IsRepeat(*cursor_)) return Fail("nested *?+");
    return ret;
  }

  int Atom(int* flagp) {
    *flagp = 0;
    char c = *cursor_;
    if (c == '\0' || c == '|' || c == ')') return Fail("internal urp");
    ++cursor_;
    switch (c) {
      case '^':
        return EmitNode(BOL);
      case '$':
        return EmitNode(EOL);
      case '.':
        *flagp = HASWIDTH | SIMPLE;
        return EmitNode(ANY);
      case '[':
        *flagp = HASWIDTH | SIMPLE;
        return Bracket();
      case '(': {
        int flags = 0;
        int ret = Reg(true, &flags);
        if (error_) return kNone;
        *flagp = flags & (HASWIDTH | SPSTART);
        return ret;
      }
      case '*':
      case '+':
      case '?':
        return Fail("?+* follows nothing");
      case '\\': {
        if (*cursor_ == '\0') return Fail("trailing \\");
        unsigned char ch = decodeEscape(cursor_);
        int ret = EmitNode(EXACTLY);
        EmitByte(ch);
        EmitByte(0);
        // An escaped NUL is an empty literal: it matches only at the end,
        // like "$", and must not be repeated.
        *flagp = ch ? HASWIDTH | SIMPLE : 0;
        return ret;
      }
      default:
        return Literal(flagp);
    }
  }

  // A run of ordinary characters; a quantifier after it takes the last one.
  int Literal(int* flagp) {
    --cursor_;
    size_t len = std::strcspn(cursor_, kMeta);
    if (len == 0) return Fail("internal disaster");
    if (len > 1 && IsRepeat(cursor_[len])) --len;
    *flagp = HASWIDTH | (len == 1 ? SIMPLE : 0);
    int ret = EmitNode(EXACTLY);
    for (size_t i = 0; i < len; ++i) EmitByte(static_cast<unsigned char>(*cursor_++));
    EmitByte(0);
    return ret;
  }

  // A set after its "[".
  int Bracket() {
    int ret;
    if (*cursor_ == '^') {
      ret = EmitNode(ANYBUT);
      ++cursor_;
    } else {
      ret = EmitNode(ANYOF);
    }
    if (*cursor_ == ']' || *cursor_ == '-') EmitByte(static_cast<unsigned char>(*cursor_++));
    while (*cursor_ != '\0' && *cursor_ != ']') {
      if (*cursor_ == '-') {
        ++cursor_;
        if (*cursor_ == ']' || *cursor_ == '\0') {
          EmitByte('-');
        } else {
          // The bounds are the bytes as written: "\t-z" runs from 't'.
          int first = static_cast<unsigned char>(cursor_[-2]);
          int last = static_cast<unsigned char>(*cursor_);
          if (first > last) return Fail("invalid [] range");
          for (int ch = first + 1; ch <= last; ++ch) EmitByte(static_cast<unsigned char>(ch));
          ++cursor_;
        }
      } else if (*cursor_ == '\\') {
        ++cursor_;
        EmitByte(decodeEscape(cursor_));
      } else {
        EmitByte(static_cast<unsigned char>(*cursor_++));
      }
    }
    EmitByte(0);
    if (*cursor_ != ']') return Fail("unmatched []");
    ++cursor_;
    return ret;
  }

  // Emitting. The counting pass only adds up sizes.

  bool Room(int n) {
    if (emit_ + n <= code_size_) return true;
    Fail("out of space");  // the passes disagree; never write past the block
    return false;
  }

  int EmitNode(unsigned char kind) {
    if (sizing_) {
      size_ += kNodeHeader;
      return kSentinel;
    }
    if (!Room(kNodeHeader)) return kSentinel;
    int at = emit_;
    code_[at] = kind;
    code_[at + 1] = 0;
    code_[at + 2] = 0;
    emit_ += kNodeHeader;
    return at;
  }

  void EmitByte(unsigned char b) {
    if (sizing_) {
      ++size_;
    } else if (Room(1)) {
      code_[emit_++] = b;
    }
  }

  int EmitGroupNode(unsigned char narrow, unsigned char wide, int group) {
    if (group <= kNarrowGroups) return EmitNode(static_cast<unsigned char>(narrow + group));
    int ret = EmitNode(wide);
    EmitByte(static_cast<unsigned char>(group));
    return ret;
  }

  // Moves the code from at onwards 3 bytes up and puts a new node at at.
  void InsertNode(unsigned char kind, int at) {
    if (sizing_) {
      size_ += kNodeHeader;
      return;
    }
    if (at < 0 || at > emit_ || !Room(kNodeHeader)) return;
    std::memmove(code_ + at + kNodeHeader, code_ + at, static_cast<size_t>(emit_ - at));
    code_[at] = kind;
    code_[at + 1] = 0;
    code_[at + 2] = 0;
    emit_ += kNodeHeader;
  }

  int Next(int p) const {
    if (p < 0) return kNone;
    unsigned link = Link(code_ + p);
    if (link == 0) return kNone;
    int at = code_[p] == BACK ? p - static_cast<int>(link) : p + static_cast<int>(link);
    return at >= 0 && at < emit_ ? at : kNone;
  }

  void LinkTail(int p, int target) {
    if (p < 0 || target < 0) return;
    int last = p;
    // A chain is never longer than the code; the bound only guards a loop.
    for (int steps = 0; steps < code_size_; ++steps) {
      int next = Next(last);
      if (next == kNone) break;
      last = next;
    }
    int offset = code_[last] == BACK ? last - target : target - last;
    if (offset < 0) return;
    SetLink(code_ + last, static_cast<unsigned>(offset));
  }

  void LinkOperandTail(int p, int target) {
    if (p < 0 || code_[p] != BRANCH) return;
    LinkTail(p + kNodeHeader, target);
  }

  // Hints for the search: a first character, an anchor, a required literal.
  void SetHints(RegProgram& prog, int flags) const {
    const unsigned char* first = prog.code() + 1;
    const unsigned char* next = prog.Next(first);
    if (!next || next[0] != END) return;
    const unsigned char* s = Operand(first);
    if (s[0] == EXACTLY) {
      prog.startChar = Operand(s)[0];
    } else if (s[0] == BOL) {
      prog.anchored = 1;
    }
    const char* longest = nullptr;
    size_t len = 0;
    for (const unsigned char* p = s; p; p = prog.Next(p)) {
      if (p[0] == EXACTLY && std::strlen(OperandText(p)) >= len) {
        longest = OperandText(p);
        len = std::strlen(longest);
      }
    }
    if (len > 0) {
      prog.requiredText = longest;
      prog.requiredLen = static_cast<uint16_t>(len);
    }
    if (!(flags & SPSTART)) return;
    prog.mustText = longest;
    prog.mustLen = static_cast<uint16_t>(len);
  }

  const char* pattern_;
  const char* cursor_ = nullptr;
  const char* error_ = nullptr;
  bool sizing_ = true;
  int group_counter_ = 1;
  int64_t size_ = 0;  // bytes counted by the counting pass
  unsigned char* code_ = nullptr;
  int code_size_ = 0;
  int emit_ = 0;
};

}  // namespace

unsigned char decodeEscape(const char*& cursor) {
  char c = *cursor;
  switch (c) {
    case '\0': return '\\';
    case 'n': ++cursor; return 10;
    case 't': ++cursor; return 9;
    case 'f': ++cursor; return 12;
    case 'b': ++cursor; return 8;
    case 'r': ++cursor; return 13;
    case 'a': ++cursor; return 7;
    case 'v': ++cursor; return 11;
    default: break;
  }
  if (c >= '0' && c <= '7') {
    unsigned value = static_cast<unsigned>(c - '0');
    ++cursor;
    for (int i = 0; i < 2 && *cursor >= '0' && *cursor <= '7'; ++i) value = value * 8 + static_cast<unsigned>(*cursor++ - '0');
    return static_cast<unsigned char>(value & 0xFF);
  }
  if (c == 'x') {
    ++cursor;
    int digit = HexDigitValue(static_cast<unsigned char>(*cursor));
    if (digit < 0) return 'x';
    unsigned value = static_cast<unsigned>(digit);
    ++cursor;
    digit = HexDigitValue(static_cast<unsigned char>(*cursor));
    if (digit >= 0) {
      value = value * 16 + static_cast<unsigned>(digit);
      ++cursor;
    }
    return static_cast<unsigned char>(value);
  }
  ++cursor;
  return static_cast<unsigned char>(c);
}

ProgramPtr Compile(const char* pattern, const char** error) { return Compiler(pattern).Run(error); }

// The tables that let the matcher skip work: a bitmap per set node, the
// bytes a match can begin with, and where to look for the required literal.
// Each is a superset of what a walk could accept, so skipping by them never
// changes a result.


namespace {

// The bytes that count as c: c itself, or when folding the two bytes of
// its upper-case form (one when case does not change it).
struct Folded {
  unsigned char bytes[2];
  int count;
};
Folded FoldedForms(unsigned char c, bool case_sensitive) {
  if (case_sensitive) return Folded{{c, c}, 1};
  unsigned char up = UpChar(c);
  unsigned char lo = LoChar(up);
  return up == lo ? Folded{{up, up}, 1} : Folded{{up, lo}, 2};
}

void AddChar(ByteSet first[2], unsigned char c) {
  for (int sensitive = 0; sensitive < 2; ++sensitive) {
    Folded f = FoldedForms(c, sensitive != 0);
    for (int i = 0; i < f.count; ++i) first[sensitive].add(f.bytes[i]);
  }
}

// The bytes of a NUL-terminated set operand that ends before limit.
ByteSet SetBytes(const unsigned char* set, const unsigned char* limit, bool but) {
  ByteSet in;
  for (; set < limit && *set; ++set) in.add(*set);
  if (!but) return in;
  ByteSet out;
  for (int c = 1; c < 256; ++c)
    if (!in.has(static_cast<unsigned char>(c))) out.add(static_cast<unsigned char>(c));
  return out;
}

// Every node, found along links and operands.
template <typename Visit>
void ForEachNode(const RegProgram& prog, Visit visit) {
  const unsigned char* code = prog.code();
  std::vector<char> seen(static_cast<size_t>(prog.size), 0);
  std::vector<const unsigned char*> todo;
  if (prog.size > kNodeHeader) todo.push_back(code + 1);
  while (!todo.empty()) {
    const unsigned char* p = todo.back();
    todo.pop_back();
    int at = static_cast<int>(p - code);
    if (at + kNodeHeader > prog.size || seen[static_cast<size_t>(at)]) continue;
    seen[static_cast<size_t>(at)] = 1;
    visit(p);
    if (const unsigned char* next = prog.Next(p)) todo.push_back(next);
    if (p[0] == BRANCH || p[0] == STAR || p[0] == PLUS) todo.push_back(p + kNodeHeader);
  }
}

// The first-byte sets: what the nodes that a walk reaches without taking a
// character would take first. Along the way a node's successors are those
// it goes on to without taking one.
class FirstBytes {
 public:
  explicit FirstBytes(const RegProgram& prog)
      : prog_(prog), state_(static_cast<size_t>(prog.size), 0) {}

  // False when there is no filter to be had: the walk may succeed without
  // taking a character, or its shape is one the matcher would complain of.
  // A program whose empty walks could nest near the matcher's depth bound
  // gets no filter either, so that a skipped try is one that would have
  // failed quietly.
  bool Run(ByteSet first[2]) {
    first_ = first;
    if (!Enter(prog_.code() + 1)) return false;
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.done == top.next.size()) {
        state_[static_cast<size_t>(top.at)] = kDone;
        stack_.pop_back();
        continue;
      }
      const unsigned char* next = top.next[top.done++];
      if (!Enter(next)) return false;
    }
    return true;
  }

 private:
  enum : char { kNew, kOnPath, kDone };
  struct Frame {
    int at;
    std::vector<const unsigned char*> next;
    size_t done;
  };

  bool Enter(const unsigned char* p) {
    if (!p) return false;
    int at = static_cast<int>(p - prog_.code());
    if (at < 1 || at + kNodeHeader > prog_.size) return false;
    char& state = state_[static_cast<size_t>(at)];
    if (state == kOnPath) return false;  // a loop that takes nothing
    if (state == kDone) return true;
    if (++nodes_ >= kMaxDepth / 2) return false;
    Frame frame{at, {}, 0};
    if (!Expand(p, frame.next)) return false;
    state = kOnPath;
    stack_.push_back(std::move(frame));
    return true;
  }

  // Adds what p takes first; lists where it goes without taking anything.
  bool Expand(const unsigned char* p, std::vector<const unsigned char*>& next) {
    switch (p[0]) {
      case END:
        return false;
      case EOL:
        first_[0].add(0);
        first_[1].add(0);
        return true;
      case ANY:
      case EXACTLY:
      case ANYOF:
      case ANYBUT:
        return Takes(p);
      case BRANCH:
        for (const unsigned char* b = p; b && b[0] == BRANCH; b = prog_.Next(b)) next.push_back(Operand(b));
        return true;
      case STAR:
        if (!Takes(Operand(p))) return false;
        next.push_back(prog_.Next(p));
        return true;
      case PLUS:
        return Takes(Operand(p));
      case BOL:
      case NOTHING:
      case BACK:
        next.push_back(prog_.Next(p));
        return true;
      default:
        if (!OpenGroup(p) && !CloseGroup(p)) return false;
        next.push_back(prog_.Next(p));
        return true;
    }
  }

  // The bytes a one-character node takes.
  bool Takes(const unsigned char* p) {
    const unsigned char* limit = prog_.code() + prog_.size;
    if (p + kNodeHeader >= limit) return false;
    switch (p[0]) {
      case ANY:
        for (int c = 1; c < 256; ++c) {
          first_[0].add(static_cast<unsigned char>(c));
          first_[1].add(static_cast<unsigned char>(c));
        }
        return true;
      case EXACTLY:
        // An empty literal matches only at the NUL.
        if (Operand(p)[0] == 0) {
          first_[0].add(0);
          first_[1].add(0);
        } else {
          AddChar(first_, Operand(p)[0]);
        }
        return true;
      case ANYOF:
      case ANYBUT: {
        ByteSet set = SetBytes(Operand(p), limit, p[0] == ANYBUT);
        for (int i = 0; i < 4; ++i) {
          first_[0].bits[i] |= set.bits[i];
          first_[1].bits[i] |= set.bits[i];
        }
        return true;
      }
      default:
        return false;
    }
  }

  const RegProgram& prog_;
  std::vector<char> state_;
  std::vector<Frame> stack_;
  ByteSet* first_ = nullptr;
  int nodes_ = 0;
};

// How common a byte is in log lines, paths and URLs: a rough rank, higher
// for more common. Only the choice of where to look first depends on it.
int Commonness(unsigned char c) {
  // a to z, after the frequency of letters in English text.
  static const unsigned char kLetters[26] = {84, 52, 66, 68, 90, 60, 57, 70, 82, 35, 44, 70, 62,
                                             81, 83, 58, 34, 79, 80, 85, 64, 45, 55, 40, 54, 34};
  if (c == ' ') return 100;
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= '0' && c <= '9') return 60;
  if (c == '.' || c == '/' || c == '-' || c == ':' || c == '_') return 50;
  if (c >= 'A' && c <= 'Z') return 25;
  if (c > ' ' && c < 127) return 10;
  return 2;
}

// The straight run that starts at p, if it has two steps or more. It
// stops before a node whose link is broken, so that the walk meets that
// node itself.
void AddRun(const RegProgram& prog, Accel& accel, const unsigned char* p) {
  constexpr size_t kLongestRun = 16;  // bounds the tables: every node has a run of its own
  const unsigned char* code = prog.code();
  const unsigned char* q = p;
  std::vector<Accel::Step> steps;
  while (steps.size() < kLongestRun && q + kNodeHeader <= code + prog.size) {
    const unsigned char* next = prog.Next(q);
    if (q[0] == NOTHING && next) {
      q = next;
      continue;
    }
    if (q[0] == BRANCH && !(next && next[0] == BRANCH) && q + 2 * kNodeHeader <= code + prog.size) {
      q = Operand(q);
      continue;
    }
    if (!next) break;
    unsigned operand = accel.operand[static_cast<size_t>(q - code)];
    if (q[0] == ANY) {
      steps.push_back({ANY, 0, 0, nullptr});
    } else if ((q[0] == ANYOF || q[0] == ANYBUT) && operand) {
      steps.push_back({q[0], 0, operand - 1, nullptr});
    } else if (q[0] == EXACTLY && operand) {
      steps.push_back({EXACTLY, static_cast<uint16_t>(operand - 1), 0, OperandText(q)});
    } else {
      break;
    }
    q = next;
  }
  if (steps.size() < 2) return;
  accel.runs.push_back({static_cast<uint32_t>(accel.steps.size()), static_cast<uint32_t>(steps.size()),
                        static_cast<int32_t>(q - code)});
  accel.steps.insert(accel.steps.end(), steps.begin(), steps.end());
  accel.runAt[static_cast<size_t>(p - code)] = static_cast<uint32_t>(accel.runs.size());
}

LiteralAnchor AnchorOf(const char* text, size_t len, bool case_sensitive) {
  LiteralAnchor best;
  int best_score = 1 << 20;
  for (size_t i = 0; i < len; ++i) {
    Folded f = FoldedForms(static_cast<unsigned char>(text[i]), case_sensitive);
    int score = 0;
    for (int k = 0; k < f.count; ++k) score += Commonness(f.bytes[k]);
    if (score < best_score) {
      best_score = score;
      best.at = static_cast<uint16_t>(i);
      best.a = f.bytes[0];
      best.b = f.bytes[f.count - 1];
    }
  }
  return best;
}

}  // namespace

Accel* BuildAccel(const RegProgram& prog) {
  Accel* accel = new Accel;
  const unsigned char* limit = prog.code() + prog.size;
  accel->operand.assign(static_cast<size_t>(prog.size), 0);
  accel->runAt.assign(static_cast<size_t>(prog.size), 0);
  ForEachNode(prog, [&](const unsigned char* p) {
    uint16_t& operand = accel->operand[static_cast<size_t>(p - prog.code())];
    if (p[0] == EXACTLY) {
      size_t len = strnlen(OperandText(p), static_cast<size_t>(limit - Operand(p)));
      if (len < 0xFFFF) operand = static_cast<uint16_t>(len + 1);
    } else if ((p[0] == ANYOF || p[0] == ANYBUT) && accel->sets.size() < 0xFFFF) {
      accel->sets.push_back(SetBytes(Operand(p), limit, p[0] == ANYBUT));
      operand = static_cast<uint16_t>(accel->sets.size());
    }
  });
  ForEachNode(prog, [&](const unsigned char* p) { AddRun(prog, *accel, p); });
  ByteSet first[2];
  if (FirstBytes(prog).Run(first)) {
    accel->hasFirst = true;
    accel->first[0] = first[0];
    accel->first[1] = first[1];
  }
  if (prog.requiredLen > 0) {
    accel->required[0] = AnchorOf(prog.requiredText, prog.requiredLen, false);
    accel->required[1] = AnchorOf(prog.requiredText, prog.requiredLen, true);
  }
  return accel;
}

}  // namespace regex
