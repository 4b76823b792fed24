// The two expansion stages search a copy of the text, never the text itself:
// S in SubstituteMacro (the text upper-cased, or as it is for an exact-text
// macro; made anew for every macro) and A in ExpandFunctions (the text
// upper-cased; made once per expansion, never rebuilt).
//
// Invariant: the copy is as long as the text, and every deletion and
// insertion in the text is made at the same position in the copy, so a
// position found in the copy is that position in the text. The copy departs
// from a fresh copy of the text only on purpose: values and results go into
// it as they are, not upper-cased (so only a result that spells a call in
// capitals is found again); an escaped call's '@' becomes '!' in A; and an
// escaped macro name of three or more bytes loses its third byte in S while
// the text loses the '@' before it, so that S no longer holds the name and
// the three bytes between the two deletions stand one place apart. Both
// copies are cut together at kLongTextLimit.
#include "macro/macro_engine.h"

#include <algorithm>
#include <cstring>

#include "macro/builtins.h"

namespace {

constexpr size_t kListStep = 16;

bool SameName(const TextSlot& slot, std::string_view name) {
  return UpStr(StoredText(slot)) == UpStr(name);
}

// Lists grow by a fixed step, as they were created.
template <typename T>
void Append(std::vector<T>& list, T entry) {
  if (list.size() == list.capacity()) list.reserve(list.capacity() + kListStep);
  list.push_back(std::move(entry));
}

unsigned char CharAt(const LongText& text, size_t i) {
  return i < text.length() ? static_cast<unsigned char>((*text.chars)[i]) : 0;
}

// What a long text can take: its bytes before the first NUL.
ShortString WithoutNul(ShortString s) {
  s.resize(s.view().find('\0'));
  return s;
}

// A growing text keeps its first kLongTextLimit characters, and so does
// the copy that moves in step with it.
void KeepWithinLimit(LongText& text, LongText& copy) {
  if (text.length() <= kLongTextLimit) return;
  LongDelete(text, kLongTextLimit, text.length());
  LongDelete(copy, kLongTextLimit, copy.length());
}

}  // namespace

size_t LastOccurrence(const ShortString& pattern, const LongText& text) {
  size_t last = NotFound;
  for (size_t p = LongPosFrom(pattern, text, 0); p != NotFound; p = LongPosFrom(pattern, text, p + 1))
    last = p;
  return last;
}

void CallPatterns::Update(const MacroEngine& engine) {
  while (patterns_.size() < engine.functions.size()) {
    const ShortString pattern = UpStr((StoredText(engine.functions[patterns_.size()].name) + "{").view());
    const unsigned char first = pattern.at(0);
    if (std::find(firsts_.begin(), firsts_.end(), first) == firsts_.end()) firsts_.push_back(first);
    if (pattern.size() == 1) singles_.set(first);
    else pairs_.set(static_cast<size_t>(first) << 8 | pattern.at(1));
    patterns_.push_back(pattern);
  }
}

void CallPatterns::FindLast(const LongText& text, size_t first, std::vector<size_t>& last) const {
  const size_t n = patterns_.size();
  last.resize(n);
  for (size_t i = first; i < n; ++i) last[i] = NotFound;
  const size_t length = text.length();
  if (length == 0 || first >= n) return;
  const char* t = text.chars->data();
  // Every place where a pattern's first two bytes stand, left to right, so
  // that the last hit of each pattern is the one that stays.
  for (unsigned char b : firsts_) {
    for (const char* hit = static_cast<const char*>(std::memchr(t, b, length)); hit;
         hit = static_cast<const char*>(std::memchr(hit + 1, b, length - static_cast<size_t>(hit + 1 - t)))) {
      const size_t p = static_cast<size_t>(hit - t);
      const size_t rest = length - p;
      const bool single = singles_.test(b);
      const bool pair = rest > 1 && pairs_.test(static_cast<size_t>(b) << 8 | static_cast<unsigned char>(t[p + 1]));
      if (!single && !pair) continue;
      for (size_t i = first; i < n; ++i) {
        const ShortString& pattern = patterns_[i];
        const size_t m = pattern.size();
        if (m > rest || pattern.at(0) != b || (m > 1 && pattern[1] != t[p + 1])) continue;
        size_t k = 2;
        while (k < m && t[p + k] == pattern[k]) ++k;
        if (k >= m) last[i] = p;
      }
    }
  }
}

MacroEngine* CreateMacroEngine() {
  MacroEngine* engine = new MacroEngine;
  engine->macros.reserve(kListStep);
  engine->functions.reserve(kListStep);
  RegisterBuiltins(*engine);
  DefinePredefinedMacros(*engine);
  return engine;
}

void DestroyMacroEngine(MacroEngine*& engine) {
  delete engine;
  engine = nullptr;
}

void DefineMacro(MacroEngine& engine, std::string_view name, std::string_view value, uint8_t exact_text) {
  ShortString short_name(name);
  for (MacroEntry& entry : engine.macros) {
    if (SameName(entry.name, short_name)) {
      StoreText(entry.value, value);
      entry.exact_text = exact_text;
      return;
    }
  }
  MacroEntry entry;
  StoreText(entry.name, short_name);
  StoreText(entry.value, value);
  entry.exact_text = exact_text;
  Append(engine.macros, std::move(entry));
}

void RemoveMacro(MacroEngine& engine, std::string_view name) {
  ShortString short_name(name);
  for (auto it = engine.macros.begin(); it != engine.macros.end(); ++it) {
    if (SameName(it->name, short_name)) {
      engine.macros.erase(it);
      return;
    }
  }
}

void RegisterFunction(MacroEngine& engine, std::string_view name, MacroHandler handler) {
  ShortString short_name(name);
  for (FunctionEntry& entry : engine.functions) {
    if (SameName(entry.name, short_name)) {
      entry.handler = handler;
      return;
    }
  }
  FunctionEntry entry;
  StoreText(entry.name, short_name);
  entry.handler = handler;
  Append(engine.functions, std::move(entry));
}

void ExpandText(MacroEngine& engine, ShortString& text) {
  if (text.empty()) return;
  LongText long_text = LongFromShort(text);
  ExpandLongText(engine, long_text);
  text = LongToShort(long_text);
}

void ExpandLongText(MacroEngine& engine, LongText& text) {
  if (!text.present() || text.length() > kLongTextLimit) return;
  for (size_t i = 0; i < engine.macros.size(); ++i) SubstituteMacro(text, engine.macros[i]);
  ExpandFunctions(engine, text);
}

void SubstituteMacro(LongText& text, const MacroEntry& entry) {
  if (text.length() == 0 || !entry.name) return;
  const ShortString name = StoredText(entry.name);
  const ShortString value = WithoutNul(StoredText(entry.value));
  const ShortString pattern = UpStr(name.view());
  // The search copy S; it stays as long as the text.
  LongText search;
  if (entry.exact_text == 0)
    LongUpperCopy(text, search);
  else
    search = text;
  // Deleting the third character of S hides an escaped name of three or
  // more characters; a shorter name is skipped over instead.
  const bool short_name = name.size() < 3;
  int64_t last = -1;  // none yet
  int64_t skip_to = 0;
  for (;;) {
    int64_t from = last < 0 ? 0 : last + static_cast<int64_t>(value.size());
    if (from < skip_to) from = skip_to;
    const size_t p = LongPosFrom(pattern, search, from);
    if (p == NotFound) break;
    if (p > 0 && CharAt(text, p - 1) == '@' && static_cast<int64_t>(p - 1) != last) {
      LongDelete(text, p - 1, 1);
      if (short_name) {
        LongDelete(search, p - 1, 1);
        skip_to = static_cast<int64_t>(p - 1 + name.size());
      } else {
        LongDelete(search, p + 2, 1);
      }
      continue;
    }
    LongDelete(text, p, name.size());
    LongDelete(search, p, name.size());
    LongInsert(value, text, p);
    LongInsert(value, search, p);
    last = static_cast<int64_t>(p);
    KeepWithinLimit(text, search);
  }
}

void ExpandFunctions(MacroEngine& engine, LongText& text) {
  static const ShortString kClose("}");
  // A follows the text through every change but keeps results as they came.
  LongText a;
  LongUpperCopy(text, a);
  // Handlers may register further functions; their patterns join in.
  CallPatterns patterns;
  std::vector<size_t> last;
  // Every call of the text holds a "{"; calls that results spell get a
  // fixed allowance on top.
  const std::string_view start_text = text.view();
  const size_t braces = static_cast<size_t>(std::count(start_text.begin(), start_text.end(), '{'));
  const size_t passes = std::min(braces + kSpelledCallAllowance, kMaxFunctionPasses);
  for (size_t pass = 0; pass < passes; ++pass) {
    patterns.Update(engine);
    patterns.FindLast(a, 0, last);
    bool chosen = false;
    size_t best = 0;        // where the chosen call's argument begins
    size_t call_start = 0;  // where its name begins
    MacroHandler handler = nullptr;
    for (size_t i = 0; i < patterns.size(); ++i) {
      // The function's last call that is not escaped, taken when its
      // argument begins further right than the best one's. An escaped call
      // on the way loses one '@' and is hidden in A, so that the search goes
      // on to the earlier calls.
      for (;;) {
        const size_t p = last[i];
        if (p == NotFound) break;
        const size_t q = p + patterns[i].size();
        if (chosen && q <= best) break;
        // '@' is its own upper case only, so the text shows what an
        // upper-cased copy of it would.
        if (p > 0 && CharAt(text, p - 1) == '@') {
          LongDelete(text, p, 1);
          LongDelete(a, p, 1);
          (*a.chars)[p - 1] = '!';
          patterns.FindLast(a, i, last);  // A has changed for this entry and the ones to come
          continue;
        }
        chosen = true;
        best = q;
        call_start = p;
        handler = engine.functions[i].handler;
        break;
      }
    }
    if (!chosen) return;

    const size_t close = LongPosFrom(kClose, text, static_cast<int64_t>(best));
    const size_t length = text.length();
    ShortString argument =
        LongToShort(LongCopy(text, best, close == NotFound ? length - best : close - best));
    const size_t count = close == NotFound ? length - call_start : close - call_start + 1;
    LongDelete(text, call_start, count);
    LongDelete(a, call_start, count);
    if (handler) handler(argument, engine);
    LongInsert(argument, text, call_start);
    LongInsert(argument, a, call_start);
    KeepWithinLimit(text, a);
  }
}
