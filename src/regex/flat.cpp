// Building the ops of flat.h from the node code. Any node that is not as
// the compiler makes it (a link that leads nowhere, a kind it does not
// know, a repeated node that is not one character) leaves the program
// without ops.
#include "regex/flat.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "regex/program.h"
#include "support/strings.h"

namespace regex {

namespace {

unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// A run takes at most this many steps, unless its first node alone has
// more: a node that several ways lead into has a run of its own, so the
// bound keeps those copies short.
constexpr size_t kLongestRun = 64;

class FlatBuilder {
 public:
  FlatBuilder(const RegProgram& prog, const Accel& accel, Flat& flat)
      : prog_(prog), accel_(accel), flat_(flat), op_of_(static_cast<size_t>(prog.size), -1) {
    std::fill(std::begin(exact_), std::end(exact_), -1);
    std::fill(std::begin(folded_), std::end(folded_), -1);
    std::fill(std::begin(ascii_), std::end(ascii_), -1);
  }

  bool Run() {
    uint32_t start = 0;
    if (!Resolve(prog_.code() + 1, &start)) return false;
    while (!todo_.empty()) {
      const unsigned char* p = todo_.back();
      todo_.pop_back();
      if (!Fill(p)) return false;
    }
    return true;
  }

 private:
  const unsigned char* code() const { return prog_.code(); }
  size_t At(const unsigned char* p) const { return static_cast<size_t>(p - code()); }

  // A whole node header inside the code, past the magic byte.
  bool Valid(const unsigned char* p) const {
    return p && p > code() && p + kNodeHeader <= code() + prog_.size;
  }

  // The first node from p on that tests or chooses: NOTHING, BACK and a
  // BRANCH without an alternative are passed as the walk passes them. A
  // chain of them longer than the code is a loop that takes nothing,
  // which the compiler never makes. Null when the chain is broken.
  const unsigned char* Skip(const unsigned char* p) const {
    for (int steps = 0;; ++steps) {
      if (!Valid(p) || steps > prog_.size) return nullptr;
      if (p[0] == NOTHING || p[0] == BACK) {
        p = prog_.Next(p);
        continue;
      }
      if (p[0] == BRANCH) {
        const unsigned char* next = prog_.Next(p);
        if (!(next && next[0] == BRANCH)) {
          p = Operand(p);
          continue;
        }
      }
      return p;
    }
  }

  // The op that starts at the first node from p on that does something.
  bool Resolve(const unsigned char* p, uint32_t* index) {
    p = Skip(p);
    if (!p) return false;
    int32_t& op = op_of_[At(p)];
    if (op < 0) {
      op = static_cast<int32_t>(flat_.ops.size());
      flat_.ops.push_back(Op{});
      todo_.push_back(p);
    }
    *index = static_cast<uint32_t>(op);
    return true;
  }

  // The offset of a row, each kept once.
  uint32_t Row(const std::string& bytes) {
    auto [it, added] = row_at_.emplace(bytes, static_cast<uint32_t>(flat_.rows.size()));
    if (added) flat_.rows.insert(flat_.rows.end(), bytes.begin(), bytes.end());
    return it->second;
  }

  template <typename Takes>
  uint32_t RowOf(Takes takes, bool with_end = false) {
    std::string bytes(kRowSize, '\0');
    for (unsigned c = with_end ? 0 : 1; c < kRowSize; ++c) bytes[c] = takes(static_cast<unsigned char>(c)) ? 1 : 0;
    return Row(bytes);
  }

  // The row of one character by one rule, built once.
  template <typename Takes>
  uint32_t Memo(int32_t (&rows)[kRowSize], unsigned char ch, Takes takes) {
    if (rows[ch] < 0) rows[ch] = static_cast<int32_t>(RowOf(takes));
    return static_cast<uint32_t>(rows[ch]);
  }

  // The rows of what a lead admits, and its kind and bytes where op has
  // room for them. No lead admits everything, the end too.
  void LeadRows(uint16_t index, uint32_t admits[2], Op* op) {
    const Lead* lead = index ? &accel_.leads[index - 1u] : nullptr;
    for (int sensitive = 0; sensitive < 2; ++sensitive) {
      admits[sensitive] = RowOf(
          [&](unsigned char c) {
            if (!lead) return true;
            switch (lead->kind) {
              case Lead::kByte: return c == lead->bytes[sensitive].a || c == lead->bytes[sensitive].b;
              case Lead::kSet: return accel_.sets[lead->set].has(c);
              case Lead::kEnd: return c == 0;
              default: return true;
            }
          },
          true);
    }
    if (!op) return;
    op->lead = lead ? lead->kind : Lead::kAny;
    if (lead) op->bytes[0] = lead->bytes[0], op->bytes[1] = lead->bytes[1];
  }

  // The rows of a one-character literal: its upper-case form when folding.
  void CharRows(unsigned char ch, uint32_t row[2]) {
    row[1] = Memo(exact_, ch, [&](unsigned char c) { return c == ch; });
    row[0] = Memo(folded_, ch, [&](unsigned char c) { return UpChar(c) == UpChar(ch); });
  }

  // The rows of a node that takes one character: ANY, a set, a literal of
  // one character (or under STAR and PLUS, a literal's first). False for
  // any other node.
  bool OneRows(const unsigned char* p, uint32_t row[2], bool first_of_literal) {
    const Accel::Node& node = accel_.node[At(p)];
    switch (p[0]) {
      case ANY:
        row[0] = row[1] = RowOf([](unsigned char) { return true; });
        return true;
      case ANYOF:
      case ANYBUT: {
        if (!node.operand) return false;
        const ByteSet& set = accel_.sets[node.operand - 1u];
        row[0] = row[1] = RowOf([&](unsigned char c) { return set.has(c); });
        return true;
      }
      case EXACTLY:
        if (node.operand < 2 || (!first_of_literal && node.operand != 2)) return false;
        CharRows(Operand(p)[0], row);
        return true;
      default:
        return false;
    }
  }

  // Appends the steps of a node of a straight run: one for a one-character
  // node, one for each character of a longer literal, whose compare folds
  // a-z alone. False for any other node.
  bool AddSteps(const unsigned char* p, size_t room) {
    const Accel::Node& node = accel_.node[At(p)];
    if (p[0] == EXACTLY && node.operand > 2) {
      size_t len = node.operand - 1u;
      if (len > room) return false;
      for (size_t i = 0; i < len; ++i) {
        unsigned char t = Operand(p)[i];
        flat_.steps[1].push_back(Memo(exact_, t, [&](unsigned char c) { return c == t; }));
        flat_.steps[0].push_back(Memo(ascii_, t, [&](unsigned char c) { return AsciiUpper(c) == AsciiUpper(t); }));
      }
      return true;
    }
    uint32_t row[2];
    if (room < 1 || !OneRows(p, row, false)) return false;
    flat_.steps[0].push_back(row[0]);
    flat_.steps[1].push_back(row[1]);
    return true;
  }

  // A straight run from p on, as long as no node chooses; the op goes on
  // at the first node that is not part of it.
  bool FillRun(const unsigned char* p, Op& op) {
    op.kind = kOpRun;
    op.arg = static_cast<uint32_t>(flat_.steps[0].size());
    if (!AddSteps(p, static_cast<size_t>(-1))) return false;
    const unsigned char* q = p;
    for (;;) {
      const unsigned char* after = Skip(prog_.Next(q));
      if (!after) return false;
      size_t taken = flat_.steps[0].size() - op.arg;
      if (taken >= kLongestRun || !AddSteps(after, kLongestRun - taken)) break;
      q = after;
    }
    op.count = static_cast<uint32_t>(flat_.steps[0].size() - op.arg);
    for (int sensitive = 0; sensitive < 2; ++sensitive) {
      op.words[sensitive] = Words(op, sensitive);
      if (op.count == 1) op.row[sensitive] = flat_.steps[sensitive][op.arg];
    }
    return Resolve(prog_.Next(q), &op.next);
  }

  // The lane of a row: a mask (all bits, or all but the one a fold
  // changes) and the range the masked bytes fall in, checked against the
  // row at every byte. False when no lane takes just what the row takes.
  bool Lane(uint32_t offset, unsigned char lane[3]) {
    auto [it, added] = lane_of_.emplace(offset, std::array<int, 3>{-1, 0, 0});
    if (added) {
      unsigned char found[3];
      if (FindLane(&flat_.rows[offset], found)) it->second = {found[0], found[1], found[2]};
    }
    if (it->second[0] < 0) return false;
    for (int k = 0; k < 3; ++k) lane[k] = static_cast<unsigned char>(it->second[k]);
    return true;
  }

  static bool FindLane(const unsigned char* row, unsigned char lane[3]) {
    constexpr unsigned kMasks[3] = {0xFF, 0xDF, 0xFE};
    unsigned lo[3] = {0xFF, 0xFF, 0xFF}, hi[3] = {0, 0, 0}, members = 0;
    for (unsigned c = 0; c < kRowSize; ++c) {
      if (!row[c]) continue;
      ++members;
      for (int m = 0; m < 3; ++m) {
        lo[m] = std::min(lo[m], c & kMasks[m]);
        hi[m] = std::max(hi[m], c & kMasks[m]);
      }
    }
    if (members == 0) return false;
    for (int m = 0; m < 3; ++m) {
      if (hi[m] - lo[m] >= 0x80) continue;
      // Every member falls in the lane; the lane takes no more when it
      // holds as many bytes: two for each masked value in the range.
      unsigned taken = 0;
      for (unsigned v = lo[m]; v <= hi[m]; ++v)
        if ((v & ~kMasks[m] & 0xFF) == 0) taken += kMasks[m] == 0xFF ? 1 : 2;
      if (taken == members) {
        lane[0] = static_cast<unsigned char>(kMasks[m]), lane[1] = static_cast<unsigned char>(lo[m]);
        lane[2] = static_cast<unsigned char>(hi[m] - lo[m]);
        return true;
      }
    }
    return false;
  }



  // The words of a run under one case rule, or kNoWords. A run of one or
  // two steps tests them one by one, which costs less.
  uint32_t Words(const Op& op, int sensitive) {
    if (op.count < 3) return kNoWords;
    std::vector<Word> words;
    for (uint32_t at = 0;; at += 8) {
      if (op.count > 8 && at + 8 > op.count) at = op.count - 8;
      unsigned char mask[8] = {}, low7[8] = {}, low_top[8] = {}, room[8] = {}, lanes[8] = {};
      for (uint32_t k = 0; k < 8 && at + k < op.count; ++k) {
        unsigned char lane[3];
        if (!Lane(flat_.steps[sensitive][op.arg + at + k], lane)) return kNoWords;
        mask[k] = lane[0];
        low7[k] = lane[1] & 0x7F;
        low_top[k] = ~lane[1] & 0x80;
        room[k] = static_cast<unsigned char>(0x7F - lane[2]);
        lanes[k] = 0x80;
      }
      Word w{};
      std::memcpy(&w.mask, mask, 8);
      std::memcpy(&w.low7, low7, 8);
      std::memcpy(&w.low_top, low_top, 8);
      std::memcpy(&w.room, room, 8);
      std::memcpy(&w.lanes, lanes, 8);
      w.at = at;
      words.push_back(w);
      if (at + 8 >= op.count) break;
    }
    std::vector<Word>& all = flat_.words[sensitive];
    const uint32_t first = static_cast<uint32_t>(all.size());
    all.insert(all.end(), words.begin(), words.end());
    return first;
  }

  bool Fill(const unsigned char* p) {
    Op op{};
    const size_t at = At(p);
    const Accel::Node& node = accel_.node[at];
    int group = 0;
    switch (p[0]) {
      case END:
        op.kind = kOpEnd;
        break;
      case BOL:
      case EOL:
        op.kind = p[0] == BOL ? kOpBol : kOpEol;
        if (!Resolve(prog_.Next(p), &op.next)) return false;
        break;
      case EXACTLY:
        if (!node.operand) return false;
        if (node.operand == 1) {  // the empty literal: only at the end
          op.kind = kOpEol;
          if (!Resolve(prog_.Next(p), &op.next)) return false;
          break;
        }
        if (!FillRun(p, op)) return false;
        break;
      case ANY:
      case ANYOF:
      case ANYBUT:
        if (!FillRun(p, op)) return false;
        break;
      case STAR:
      case PLUS:
        op.kind = p[0] == STAR ? kOpStar : kOpPlus;
        if (!Valid(Operand(p)) || !OneRows(Operand(p), op.row, true)) return false;
        op.any = Operand(p)[0] == ANY;
        LeadRows(node.lead, op.admits, &op);
        for (int sensitive = 0; sensitive < 2; ++sensitive) {
          const unsigned char* takes = &flat_.rows[op.row[sensitive]];
          const unsigned char* admits = &flat_.rows[op.admits[sensitive]];
          op.once[sensitive] = true;
          for (uint32_t c = 0; c < kRowSize; ++c)
            if (takes[c] && admits[c]) op.once[sensitive] = false;
        }
        if (!Resolve(prog_.Next(p), &op.next)) return false;
        break;
      case BRANCH:
        if (!Branch(p, op)) return false;
        break;
      default:
        if ((p[0] == OPEN_WIDE || p[0] == CLOSE_WIDE) && p + kNodeHeader + 1 > code() + prog_.size) return false;
        if ((group = OpenGroup(p)) != 0) {
          op.kind = kOpOpen;
        } else if ((group = CloseGroup(p)) != 0) {
          op.kind = kOpClose;
        } else {
          return false;
        }
        if (group < 1 || group >= kGroupCount) return false;
        op.arg = static_cast<uint32_t>(group);
        if (!Resolve(prog_.Next(p), &op.next)) return false;
        break;
    }
    flat_.ops[static_cast<size_t>(op_of_[at])] = op;
    return true;
  }

  // A BRANCH with alternatives: "x?" over one character x when the first
  // alternative is x and the second nothing, both going on at one op, and
  // x has a lead (its own test); else the list of alternatives.
  bool Branch(const unsigned char* p, Op& op) {
    const unsigned char* second = prog_.Next(p);
    const unsigned char* after = second ? prog_.Next(second) : nullptr;
    const unsigned char* x = Operand(p);
    if (Valid(second) && Valid(x) && !(after && after[0] == BRANCH) && accel_.node[At(p)].lead && x[0] != ANY &&
        OneRows(x, op.row, false)) {
      uint32_t with = 0, without = 0;
      if (!Resolve(prog_.Next(x), &with) || !Resolve(Operand(second), &without)) return false;
      if (with == without) {
        op.kind = kOpOpt;
        op.next = with;
        LeadRows(accel_.node[At(second)].lead, op.admits, nullptr);
        return true;
      }
    }
    op = Op{};
    op.kind = kOpAlt;
    op.arg = static_cast<uint32_t>(flat_.alts.size());
    // The alternatives follow one another along the links; there are never
    // more than the code has nodes.
    for (const unsigned char* b = p; b && b[0] == BRANCH; b = prog_.Next(b)) {
      if (!Valid(b) || op.count > static_cast<uint32_t>(prog_.size)) return false;
      Alternative alt{};
      LeadRows(accel_.node[At(b)].lead, alt.admits, nullptr);
      if (!Resolve(Operand(b), &alt.op)) return false;
      flat_.alts.push_back(alt);
      ++op.count;
    }
    return true;
  }

  const RegProgram& prog_;
  const Accel& accel_;
  Flat& flat_;
  std::vector<int32_t> op_of_;  // per code offset: the node's op, or -1
  std::vector<const unsigned char*> todo_;
  std::map<std::string, uint32_t> row_at_;
  std::map<uint32_t, std::array<int, 3>> lane_of_;  // per row: its lane, or -1
  // Per character: its row as itself, by its upper-case form, by a-z.
  int32_t exact_[kRowSize], folded_[kRowSize], ascii_[kRowSize];
};

}  // namespace

Flat* BuildFlat(const RegProgram& prog, const Accel& accel) {
  if (prog.size <= kNodeHeader || accel.node.size() != static_cast<size_t>(prog.size)) return nullptr;
  std::unique_ptr<Flat> flat(new (std::nothrow) Flat);
  if (!flat) return nullptr;
  try {
    if (!FlatBuilder(prog, accel, *flat).Run()) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return flat.release();
}

void FillPlaces(const Flat& flat, bool case_sensitive, RegExpFilter& filter) {
  if (!filter.anchored || flat.ops.empty()) return;
  const int cs = case_sensitive ? 1 : 0;
  // A state is an op and how far into it a way is: the steps of a run
  // taken, or for PLUS whether one character is.
  using State = std::pair<uint32_t, uint32_t>;
  std::vector<State> now = {{0, 0}};
  bool ended = false;
  for (size_t k = 0; k < RegExpFilter::kPlaces; ++k) {
    // The states that take a character here.
    std::vector<State> taking, todo = now;
    std::vector<State> seen;
    while (!todo.empty() && !ended) {
      const State st = todo.back();
      todo.pop_back();
      if (std::find(seen.begin(), seen.end(), st) != seen.end()) continue;
      seen.push_back(st);
      if (st.first >= flat.ops.size()) return;  // not a program the builder made: no sets
      const Op& op = flat.ops[st.first];
      switch (op.kind) {
        case kOpEnd: ended = true; break;
        case kOpBol:
          if (k == 0) todo.push_back({op.next, 0});
          break;
        case kOpEol: break;
        case kOpRun: taking.push_back(st); break;
        case kOpOpen:
        case kOpClose: todo.push_back({op.next, 0}); break;
        case kOpAlt:
          for (uint32_t a = 0; a < op.count; ++a) todo.push_back({flat.alts[op.arg + a].op, 0});
          break;
        case kOpOpt:
        case kOpStar:
          taking.push_back(st);
          todo.push_back({op.next, 0});
          break;
        case kOpPlus:
          taking.push_back(st);
          if (st.second > 0) todo.push_back({op.next, 0});
          break;
      }
    }
    if (ended) return;  // every byte from here on: the sets as they are
    uint64_t bits[4] = {};
    std::vector<State> next;
    for (const State& st : taking) {
      const Op& op = flat.ops[st.first];
      const bool any = (op.kind == kOpStar || op.kind == kOpPlus) && op.any;
      const unsigned char* row =
          flat.rows.data() + (op.kind == kOpRun ? flat.steps[cs][op.arg + st.second] : op.row[cs]);
      for (int c = 1; c < 256; ++c) {
        if (any || row[c]) bits[c >> 6] |= uint64_t{1} << (c & 63);
      }
      if (op.kind == kOpRun) {
        next.push_back(st.second + 1 < op.count ? State{st.first, st.second + 1} : State{op.next, 0});
      } else if (op.kind == kOpOpt) {
        next.push_back({op.next, 0});
      } else {
        next.push_back({st.first, 1});
      }
    }
    if (k > 0) std::copy(bits, bits + 4, filter.places[k]);
    now = std::move(next);
  }
}

}  // namespace regex
