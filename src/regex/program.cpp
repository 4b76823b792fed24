/*
 * Allocates and frees compiled regex programs, and renders one as readable text. A program is one
 * raw block, the struct plus its code bytes, with two separately owned helper objects hanging off
 * it. The dump first collects the offsets of reachable nodes, then prints them in ascending order
 * with their links, and ends with the search hints.
 */
#include "regex/program.h"

#include <cstdio>
#include <new>
#include <set>
#include <vector>

#include "regex/accel.h"
#include "regex/flat.h"

namespace regex {

RegProgram* RegProgram::Allocate(int size) {
  if (size < 0) return nullptr;
  size_t bytes = sizeof(RegProgram) + static_cast<size_t>(size);
  void* block = ::operator new(bytes, std::nothrow);
  if (!block) return nullptr;
  // No constructor runs, so this zeroing is what makes the pointers null; Free can then delete
  // flat and accel even if they were never set.
  std::memset(block, 0, bytes);
  RegProgram* prog = static_cast<RegProgram*>(block);
  prog->size = size;
  return prog;
}

void RegProgram::Free(RegProgram* p) {
  if (!p) return;
  delete p->flat;
  delete p->accel;
  ::operator delete(static_cast<void*>(p));
}

namespace {

const char* KindName(unsigned char kind) {
  switch (kind) {
    case END: return "END";
    case BOL: return "BOL";
    case EOL: return "EOL";
    case ANY: return "ANY";
    case ANYOF: return "ANYOF";
    case ANYBUT: return "ANYBUT";
    case BRANCH: return "BRANCH";
    case BACK: return "BACK";
    case EXACTLY: return "EXACTLY";
    case NOTHING: return "NOTHING";
    case STAR: return "STAR";
    case PLUS: return "PLUS";
    case OPEN_WIDE: return "OPEN";
    case CLOSE_WIDE: return "CLOSE";
  }
  // Narrow groups are encoded in the kind itself, from OPEN + 1 to OPEN + kNarrowGroups, so group
  // 2 has kind OPEN + 2.
  if (kind > OPEN && kind <= OPEN + kNarrowGroups) return "OPEN";
  if (kind > CLOSE && kind <= CLOSE + kNarrowGroups) return "CLOSE";
  return "?";
}

// A string operand as a quoted text: printable ASCII as it is, the rest as \xHH.
std::string Quote(const char* s, const char* limit) {
  std::string out = "\"";
  // Stops at a NUL or at limit, so an unterminated operand is not read past the end.
  for (; s < limit && *s; ++s) {
    // Where char is signed, byte 0x80 would otherwise be negative and print as \xffffff80.
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

bool HasStringOperand(unsigned char kind) { return kind == ANYOF || kind == ANYBUT || kind == EXACTLY; }
bool HasNodeOperand(unsigned char kind) { return kind == BRANCH || kind == STAR || kind == PLUS; }

}  // namespace

std::string Dump(const RegProgram& prog) {
  const unsigned char* code = prog.code();
  const unsigned char* limit = code + prog.size;
  // Nodes are found along links and operands: a set may hold a NUL of its
  // own, so the bytes cannot simply be walked in order.
  std::set<int> nodes;
  std::vector<const unsigned char*> todo;
  // The first node is at offset 1, so the size must exceed one header.
  if (prog.size > kNodeHeader) todo.push_back(code + 1);
  while (!todo.empty()) {
    const unsigned char* p = todo.back();
    todo.pop_back();
    // The set also marks visited nodes, which ends the walk on loops and shared tails.
    if (p + kNodeHeader > limit || !nodes.insert(static_cast<int>(p - code)).second) continue;
    if (const unsigned char* next = prog.Next(p)) todo.push_back(next);
    // The operand is a node too, starting right after the header.
    if (HasNodeOperand(p[0])) todo.push_back(p + kNodeHeader);
  }
  std::string out;
  char num[32];
  for (int at : nodes) {
    const unsigned char* p = code + at;
    std::snprintf(num, sizeof num, "%d: ", at);
    out += num;
    out += KindName(p[0]);
    if (int n = OpenGroup(p) ? OpenGroup(p) : CloseGroup(p)) {
      std::snprintf(num, sizeof num, " %d", n);
      out += num;
    }
    if (HasStringOperand(p[0])) out += " " + Quote(OperandText(p), reinterpret_cast<const char*>(limit));
    if (const unsigned char* next = prog.Next(p)) {
      std::snprintf(num, sizeof num, " -> %d", static_cast<int>(next - code));
      out += num;
    }
    out += "\n";
  }
  out += "hints:";
  // A limit one past startChar makes Quote treat it as a one-character string.
  if (prog.startChar) out += " start " + Quote(reinterpret_cast<const char*>(&prog.startChar),
                                                reinterpret_cast<const char*>(&prog.startChar) + 1);
  if (prog.anchored) out += " anchored";
  if (prog.mustText) {
    std::snprintf(num, sizeof num, " must %d ", prog.mustLen);
    out += num + Quote(prog.mustText, reinterpret_cast<const char*>(limit));
  }
  if (!prog.startChar && !prog.anchored && !prog.mustText) out += " none";
  return out + "\n";
}

}  // namespace regex
