// The pattern compiler. It parses the pattern twice: the first pass only
// counts the bytes of the program, the second writes them into a block of
// exactly that size. Nodes are offsets into the code; during the counting
// pass every node is kSentinel, so all linking is skipped.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "regex/accel.h"
#include "regex/flat.h"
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
    size_t from = 0;
    std::string required = SetHints(*prog, flags, &from);
    prog->accel = BuildAccel(*prog, required, prog->anchored ? from : 0);
    prog->flat = BuildFlat(*prog, *prog->accel);
    if (prog->flat) {
      for (int sensitive = 0; sensitive < 2; ++sensitive) FillPlaces(*prog->flat, sensitive != 0, prog->accel->filter[sensitive]);
    }
    std::vector<Accel::Node>().swap(prog->accel->node);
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

  // The node after p that every match passes: past a group of a single
  // alternative (OPEN, then a BRANCH with no other after it) its body is,
  // up to the CLOSE; any other BRANCH is taken whole.
  static const unsigned char* NextOnChain(const RegProgram& prog, const unsigned char* p) {
    const unsigned char* next = prog.Next(p);
    if (OpenGroup(p) != 0 && next && next[0] == BRANCH) {
      const unsigned char* after = prog.Next(next);
      if (after && after[0] != BRANCH) return Operand(next);
    }
    return next;
  }

  // Hints for the search: a first character, an anchor, a must-text.
  // Returns the longest run of literals in a row (only empty nodes between
  // them) on a single alternative's main chain, which every match holds;
  // the must-text is the longest single literal there, and only when the
  // pattern starts with a * or ? construct. *from: how many bytes of a
  // match at least stand before that run, by the nodes of the chain that
  // take a known number.
  std::string SetHints(RegProgram& prog, int flags, size_t* from) const {
    *from = 0;
    const unsigned char* first = prog.code() + 1;
    const unsigned char* next = prog.Next(first);
    if (!next || next[0] != END) return std::string();
    const unsigned char* s = Operand(first);
    if (s[0] == EXACTLY) {
      prog.startChar = Operand(s)[0];
    } else if (s[0] == BOL) {
      prog.anchored = 1;
    }
    const char* longest = nullptr;
    size_t len = 0;
    std::string run, required;
    size_t before = 0, run_from = 0;  // bytes before the node, and before the run
    for (const unsigned char* p = s; p; p = NextOnChain(prog, p)) {
      size_t width = 0;
      if (p[0] == EXACTLY) {
        width = std::strlen(OperandText(p));
        if (width >= len) {
          longest = OperandText(p);
          len = width;
        }
      } else if (p[0] == ANY || p[0] == ANYOF || p[0] == ANYBUT || p[0] == PLUS) {
        width = 1;
      }
      if (p[0] == EXACTLY && width > 0) {
        if (run.empty()) run_from = before;
        run += OperandText(p);
      } else if (p[0] != NOTHING) {
        run.clear();
      }
      if (run.size() >= required.size() && !run.empty()) {
        required = run;
        *from = run_from;
      }
      before += width;
    }
    if (len > 0 && (flags & SPSTART)) {
      prog.mustText = longest;
      prog.mustLen = static_cast<uint16_t>(len);
    }
    return required;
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

}  // namespace regex
