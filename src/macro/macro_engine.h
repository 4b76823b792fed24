// Inside the macro engine: its two lists, the two expansion stages and the
// bounds that keep every expansion finite. Only the macro room includes this.
#ifndef NORVEX_MACRO_MACRO_ENGINE_H_
#define NORVEX_MACRO_MACRO_ENGINE_H_

#include <bitset>
#include <cstdint>
#include <vector>

#include "macro/long_text.h"
#include "macro/macro.h"
#include "support/strings.h"

/// Longest text an expansion lets grow (the rest is cut); far above what a
/// template needs and well below NotFound, so every position stays usable.
inline constexpr size_t kLongTextLimit = 8192;
/// Calls one expansion evaluates: one for every "{" the text holds when its
/// calls are taken up, plus kSpelledCallAllowance for calls that results
/// spell in capitals, and never more than kMaxFunctionPasses. This ends a
/// result that keeps spelling its own call.
inline constexpr size_t kSpelledCallAllowance = 64;
inline constexpr size_t kMaxFunctionPasses = 2048;

struct MacroEntry {
  TextSlot name;   // absent for the empty name
  TextSlot value;  // absent for the empty value
  uint8_t exact_text = 0;
};

struct FunctionEntry {
  TextSlot name;
  MacroHandler handler = nullptr;
};

struct MacroEngine {
  std::vector<MacroEntry> macros;       // in the order of first definition
  std::vector<FunctionEntry> functions;  // in the order of registration
};

/// The call patterns of the function table (name and "{", upper-cased), and
/// the last occurrence of each in a text, found together.
class CallPatterns {
 public:
  /// Takes up the functions registered since the last update.
  void Update(const MacroEngine& engine);
  size_t size() const { return patterns_.size(); }
  const ShortString& operator[](size_t i) const { return patterns_[i]; }
  /// last[i] := the last occurrence of pattern i in text, for i >= first.
  void FindLast(const LongText& text, size_t first, std::vector<size_t>& last) const;

 private:
  std::vector<ShortString> patterns_;
  std::vector<unsigned char> firsts_;  // the patterns' first bytes, each once
  std::bitset<256> singles_;           // first bytes of one-byte patterns
  std::bitset<65536> pairs_;           // first two bytes of longer patterns
};

/// The last occurrence of pattern, found by searching on from behind each hit.
size_t LastOccurrence(const ShortString& pattern, const LongText& text);

/// Replaces every occurrence of one macro; '@' before a name escapes it.
void SubstituteMacro(LongText& text, const MacroEntry& entry);
/// Evaluates the calls one per pass, rightmost argument first; escaped calls
/// on the way lose one '@' and are passed over.
void ExpandFunctions(MacroEngine& engine, LongText& text);

#endif  // NORVEX_MACRO_MACRO_ENGINE_H_
