// Building the tables of accel.h. Each one is worked out from the nodes
// alone and errs on the side of letting through: where a node's shape is
// one it does not know, or one the walk would complain of, a table tests
// nothing there.
#include "regex/accel.h"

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
  if (c == ' ') return 100;
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= '0' && c <= '9') return 60;
  if (c == '.' || c == '/' || c == '-' || c == ':' || c == '_') return 50;
  if (c >= 'A' && c <= 'Z') return 25;
  if (c > ' ' && c < 127) return 10;
  return 2;
}

LiteralAnchor AnchorOf(const char* text, size_t len, bool case_sensitive) {
  LiteralAnchor best;
  int best_score = 1 << 20;
  for (size_t i = 0; i < len; ++i) {
    FoldPair f = Folded(static_cast<unsigned char>(text[i]), case_sensitive);
    int score = Commonness(f.a) + (f.b != f.a ? Commonness(f.b) : 0);
    if (score < best_score) {
      best_score = score;
      best.at = static_cast<uint16_t>(i);
      best.bytes = f;
    }
  }
  return best;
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
    unsigned operand = accel.node[static_cast<size_t>(q - code)].operand;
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
  accel.node[static_cast<size_t>(p - code)].run = static_cast<uint32_t>(accel.runs.size());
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
    case ANYBUT:
      if (!operand) break;
      lead.kind = Lead::kSet;
      lead.set = operand - 1;
      break;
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

Accel* BuildAccel(const RegProgram& prog, const char* required, size_t len) {
  Accel* accel = new Accel;
  const unsigned char* limit = prog.code() + prog.size;
  accel->node.assign(static_cast<size_t>(prog.size), Accel::Node{0, 0, 0});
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
    AddRun(prog, *accel, p);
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
  if (required && len > 0 && len < 0xFFFF) {
    accel->requiredText = required;
    accel->requiredLen = static_cast<uint16_t>(len);
    accel->required[0] = AnchorOf(required, len, false);
    accel->required[1] = AnchorOf(required, len, true);
  }
  return accel;
}

}  // namespace regex
