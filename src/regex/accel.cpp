// Building the tables of accel.h. Each one is worked out from the nodes
// alone and errs on the side of letting through: where a node's shape is
// one it does not know, or one the walk would complain of, a table tests
// nothing there.
#include "regex/accel.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "regex/program.h"
#include "support/strings.h"

namespace regex {

FoldPair Folded(unsigned char c, bool case_sensitive) {
  if (case_sensitive) return FoldPair{c, c};
  unsigned char up = UpChar(c);
  return FoldPair{up, LoChar(up)};
}

namespace {

void AddByte(ByteSet first[2], unsigned char c) {
  first[0].add(c);
  first[1].add(c);
}

void AddChar(ByteSet first[2], unsigned char c) {
  for (int sensitive = 0; sensitive < 2; ++sensitive) {
    FoldPair f = Folded(c, sensitive != 0);
    first[sensitive].add(f.a);
    first[sensitive].add(f.b);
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
        AddByte(first_, 0);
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
        for (int c = 1; c < 256; ++c) AddByte(first_, static_cast<unsigned char>(c));
        return true;
      case EXACTLY:
        // An empty literal matches only at the NUL.
        if (Operand(p)[0] == 0) {
          AddByte(first_, 0);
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
  // A Wget log line holds blanks between its words, a time with colons,
  // a date with hyphens, paths and URLs, and rows of dots for progress.
  if (c == ' ') return 130;
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= '0' && c <= '9') return 60;
  if (c == '.') return 80;
  if (c == ':' || c == '/') return 75;
  if (c == '-') return 60;
  if (c == '_') return 30;
  if (c >= 'A' && c <= 'Z') return 25;
  if (c > ' ' && c < 127) return 10;
  return 2;
}

// The masks of find()'s compare: for each byte of upper, the bits that
// set apart the bytes that stand for it, checked at every byte.
void SetMasks(RegExpFilter& f, bool case_sensitive) {
  // The bytes that stand for each value by the case rule: how many, and
  // the first two.
  unsigned char in[256][2] = {};
  int members[256] = {};
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char c = static_cast<unsigned char>(b);
    const unsigned char u = case_sensitive ? c : UpChar(c);
    if (members[u] < 2) in[u][members[u]] = c;
    ++members[u];
  }
  std::string masks, values;
  for (char t : f.literal) {
    const unsigned char c = static_cast<unsigned char>(t);
    const unsigned char u = case_sensitive ? c : UpChar(c);
    // One byte, or two that differ in one bit: the mask leaves that bit out.
    const unsigned char diff = members[u] == 2 ? static_cast<unsigned char>(in[u][0] ^ in[u][1]) : 0;
    if (members[u] > 2 || (diff & (diff - 1)) != 0) return;
    const unsigned char mask = static_cast<unsigned char>(~diff);
    masks += static_cast<char>(mask);
    values += static_cast<char>(u & mask);
  }
  while (masks.size() < 8) masks += '\0', values += '\0';
  f.masks = masks;
  f.values = values;
}

// The filter of one case rule: the literal and where to look for it
// first, and for an anchored pattern the bytes a match begins with.
RegExpFilter MakeFilter(const RegProgram& prog, const ByteSet* first, const std::string& required, size_t from,
                        bool case_sensitive) {
  RegExpFilter f;
  f.from = required.empty() ? 0 : from;
  f.folds = !case_sensitive;
  f.anchored = prog.anchored != 0;
  if (f.anchored && first) std::memcpy(f.begin, first->bits, sizeof f.begin);
  f.literal = required;
  SetMasks(f, case_sensitive);
  int best_score = 1 << 20;
  for (size_t i = 0; i < required.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(required[i]);
    f.upper += static_cast<char>(case_sensitive ? c : UpChar(c));
    FoldPair pair = Folded(c, case_sensitive);
    int score = Commonness(pair.a) + (pair.b != pair.a ? Commonness(pair.b) : 0);
    if (score < best_score) {
      best_score = score;
      f.rare = i;
      f.rareA = pair.a;
      f.rareB = pair.b;
    }
  }
  return f;
}

// What a walk from p takes first: the first node past group marks and
// NOTHING, which take none. Whatever that node refuses at a position, the
// walk from p refuses too.
Lead LeadOf(const RegProgram& prog, const Accel& accel, const unsigned char* p) {
  Lead lead;
  // Those nodes link forwards only; the bound guards a damaged chain.
  for (int steps = 0; p && steps < prog.size && (p[0] == NOTHING || OpenGroup(p) || CloseGroup(p)); ++steps)
    p = prog.Next(p);
  if (!p || p + kNodeHeader > prog.code() + prog.size) return lead;
  unsigned operand = accel.node[static_cast<size_t>(p - prog.code())].operand;
  switch (p[0]) {
    case EXACTLY:
      if (!operand) break;
      if (operand == 1) {  // the empty literal
        lead.kind = Lead::kEnd;
        break;
      }
      lead.kind = Lead::kByte;
      lead.bytes[0] = Folded(Operand(p)[0], false);
      lead.bytes[1] = Folded(Operand(p)[0], true);
      break;
    case ANYOF:
    case ANYBUT: {
      if (!operand) break;
      lead.kind = Lead::kSet;
      lead.set = operand - 1;
      // A set of one or two bytes is looked for as a literal's are.
      const ByteSet& set = accel.sets[lead.set];
      int members = 0;
      unsigned char in[2] = {0, 0};
      for (int c = 1; c < 256 && members <= 2; ++c) {
        if (!set.has(static_cast<unsigned char>(c))) continue;
        if (members < 2) in[members] = static_cast<unsigned char>(c);
        ++members;
      }
      if (members == 1) in[1] = in[0];
      if (members == 1 || members == 2) {
        lead.kind = Lead::kByte;
        lead.bytes[0] = lead.bytes[1] = FoldPair{in[0], in[1]};
      }
      break;
    }
    case EOL:
      lead.kind = Lead::kEnd;
      break;
    default:
      break;
  }
  return lead;
}

void AddLead(const RegProgram& prog, Accel& accel, const unsigned char* at, const unsigned char* from) {
  Lead lead = LeadOf(prog, accel, from);
  if (lead.kind == Lead::kAny || accel.leads.size() >= 0xFFFF) return;
  accel.leads.push_back(lead);
  accel.node[static_cast<size_t>(at - prog.code())].lead = static_cast<uint16_t>(accel.leads.size());
}

}  // namespace

Accel* BuildAccel(const RegProgram& prog, const std::string& required, size_t from) {
  Accel* accel = new Accel;
  const unsigned char* limit = prog.code() + prog.size;
  accel->node.assign(static_cast<size_t>(prog.size), Accel::Node{0, 0});
  ForEachNode(prog, [&](const unsigned char* p) {
    uint16_t& operand = accel->node[static_cast<size_t>(p - prog.code())].operand;
    if (p[0] == EXACTLY) {
      size_t n = strnlen(OperandText(p), static_cast<size_t>(limit - Operand(p)));
      if (n < 0xFFFF) operand = static_cast<uint16_t>(n + 1);
    } else if ((p[0] == ANYOF || p[0] == ANYBUT) && accel->sets.size() < 0xFFFF) {
      accel->sets.push_back(SetBytes(Operand(p), limit, p[0] == ANYBUT));
      operand = static_cast<uint16_t>(accel->sets.size());
    }
  });
  ForEachNode(prog, [&](const unsigned char* p) {
    if (p[0] == STAR || p[0] == PLUS) {
      AddLead(prog, *accel, p, prog.Next(p));
    } else if (p[0] == BRANCH && p + 2 * kNodeHeader <= limit) {
      AddLead(prog, *accel, p, Operand(p));
    }
  });
  ByteSet first[2];
  if (FirstBytes(prog).Run(first)) {
    accel->hasFirst = true;
    accel->first[0] = first[0];
    accel->first[1] = first[1];
  }
  for (int sensitive = 0; sensitive < 2; ++sensitive)
    accel->filter[sensitive] = MakeFilter(prog, accel->hasFirst ? &accel->first[sensitive] : nullptr, required, from,
                                          sensitive != 0);
  return accel;
}

}  // namespace regex

// The one test that exec() and a scanner share.

namespace {

// Whether the literal of f stands at `at`, with `room` bytes readable from it.
bool Holds(const RegExpFilter& f, const char* at, size_t room) {
  const size_t len = f.upper.size();
  if (!f.masks.empty() && (len >= 8 || room >= 8)) {
    // Eight bytes at a time, the last eight overlapping the ones before.
    const char* m = f.masks.data();
    const char* v = f.values.data();
    for (size_t i = 0;; i += 8) {
      if (i + 8 > len) i = len >= 8 ? len - 8 : 0;
      uint64_t x, mask, value;
      std::memcpy(&x, at + i, 8);
      std::memcpy(&mask, m + i, 8);
      std::memcpy(&value, v + i, 8);
      if ((x & mask) != value) return false;
      if (i + 8 >= len) return true;
    }
  }
  if (!f.folds) return std::memcmp(at, f.upper.data(), len) == 0;
  for (size_t i = 0; i < len; ++i)
    if (UpChar(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(f.upper[i])) return false;
  return true;
}

}  // namespace

size_t RegExpFilter::find(std::string_view text, size_t from) const {
  const size_t len = upper.size();
  if (from > text.size()) return std::string_view::npos;
  if (len == 0) return from;
  if (text.size() - from < len) return std::string_view::npos;
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* const stop = end - len + rare + 1;  // past the last place of the rare byte
  const char* p = base + from + rare;
  regex::ForwardPair places(stop, rareA, rareB);
  if (!masks.empty()) {
    // The literal's first eight bytes in one word, where eight can be read;
    // a longer literal's others after them.
    uint64_t mask, value;
    std::memcpy(&mask, masks.data(), 8);
    std::memcpy(&value, values.data(), 8);
    for (; (p = places.next(p)) != nullptr; ++p) {
      const char* at = p - rare;
      if (end - at < 8) break;  // the last few places: below
      uint64_t x;
      std::memcpy(&x, at, 8);
      if ((x & mask) != value) continue;
      if (len <= 8 || Holds(*this, at, static_cast<size_t>(end - at))) return static_cast<size_t>(at - base);
    }
    if (!p) return std::string_view::npos;
  }
  for (; (p = places.next(p)) != nullptr; ++p)
    if (Holds(*this, p - rare, static_cast<size_t>(end - (p - rare)))) return static_cast<size_t>(p - rare - base);
  return std::string_view::npos;
}
