// Expands arbitrary templates with one engine, line after line as the
// control-file reader does, so that "@AddMac" and "@RemMac" of one line act
// on the next; then the whole input once more as one long text. Checks the
// engine's one-sweep call search against the plain one, and its call stage
// against a plain model of the pass rule.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "macro/builtins.h"
#include "macro/long_text.h"
#include "macro/macro.h"
#include "macro/macro_engine.h"
#include "support/datetime.h"
#include "support/short_string.h"

namespace {

constexpr int kMaxLines = 16;

MacroHandler g_random = nullptr;
std::string g_files;  // the fuzzer's own directory, with a final '/'

// "@Random" sees only the files of the fuzzer's own directory: a device such
// as /dev/zero never ends a line and would never end the count.
void SandboxedRandom(ShortString& text, MacroEngine& engine) {
  std::string name = text.str();
  for (char& c : name)
    if (c == '/') c = '_';
  text = g_files + name;
  g_random(text, engine);
}

DateTimeRec FixedClock() {
  DateTimeRec r;
  r.Year = 2001;
  r.Month = 3;
  r.Day = 5;
  r.Hour = 14;
  r.Minute = 7;
  r.Second = 9;
  return r;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// Draws that repeat from each reset, so that two runs over one text make
// the same choices.
uint32_t g_draws = 0;
uint32_t RepeatableDraw(uint32_t range) { return (g_draws++ * 2654435761u) % range; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(UpCaseChar(static_cast<unsigned char>(c)));
  return s;
}

// The call stage on plain strings, as the rule reads: A follows the text but
// keeps results as they came; B is the text upper-cased at each pass. Of each
// function, in table order, the last call in A is taken unless its argument
// begins no further right than the best one's; an escaped call ('@' before
// it in B) loses the character at its place, is hidden in A by a '!', and
// the function's last call is looked for again. The best call is evaluated;
// a pass that finds none ends the stage.
std::string PlainCallStage(MacroEngine& engine, std::string text) {
  std::string a = Upper(text);
  const size_t braces = static_cast<size_t>(std::count(text.begin(), text.end(), '{'));
  const size_t passes = std::min(braces + kSpelledCallAllowance, kMaxFunctionPasses);
  for (size_t pass = 0; pass < passes; ++pass) {
    std::string b = Upper(text);
    bool chosen = false;
    size_t best = 0;
    size_t start = 0;
    MacroHandler handler = nullptr;
    for (const FunctionEntry& f : engine.functions) {
      const std::string pattern = Upper(StoredText(f.name).str() + "{");
      for (;;) {
        const size_t p = a.rfind(pattern);
        if (p == std::string::npos) break;
        const size_t q = p + pattern.size();
        if (chosen && q <= best) break;
        if (p > 0 && b[p - 1] == '@') {
          text.erase(p, 1);
          b.erase(p, 1);
          a.erase(p, 1);
          a[p - 1] = '!';
          continue;
        }
        chosen = true;
        best = q;
        start = p;
        handler = f.handler;
        break;
      }
    }
    if (!chosen) break;
    const size_t close = text.find('}', best);
    ShortString argument(std::string_view(text).substr(best, close == std::string::npos ? text.npos : close - best));
    const size_t count = close == std::string::npos ? text.npos : close - start + 1;
    text.erase(start, count);
    a.erase(start, count);
    if (handler) handler(argument, engine);
    const std::string result(argument.view().substr(0, argument.view().find('\0')));
    text.insert(start, result);
    a.insert(start, result);
    if (text.size() > kLongTextLimit) {
      text.resize(kLongTextLimit);
      a.resize(kLongTextLimit);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A variable whose value, read by "@GetEnv", calls itself again.
  setenv("NORVEX_FUZZ_SELF", "@GETENV{NORVEX_FUZZ_SELF}", 1);
  setenv("NORVEX_FUZZ_GROW", "@GETENV{NORVEX_FUZZ_GROW}@GETENV{NORVEX_FUZZ_GROW}", 1);
  setenv("NORVEX_FUZZ_BRACE", "}{@UPSTR{|", 1);
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(error) / "norvex_fuzz_macro";
  std::filesystem::create_directories(dir, error);
  g_files = dir.string() + "/";
  WriteFile(g_files + "lines.txt", "a\r\nb\r\nc\r\n");
  WriteFile(g_files + "open", "one\ntwo");
  WriteFile(g_files + "indexed.txt", "first\r\nsecond\r\n");
  WriteFile(g_files + "indexed.sdx", std::string("\x00\x00\x00\x00\x07\x00\x00\x00\xff\xff\xff\x7f\x05", 13));
  WriteFile(g_files + "short.txt", "x\ny\n");
  WriteFile(g_files + "short.sdx", std::string("\x01\x00", 2));
  SetClockForTesting(FixedClock);
  SetRandomSourceForTesting(RepeatableDraw);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  MacroEngine* engine = CreateMacroEngine();
  for (const FunctionEntry& f : engine->functions)
    if (StoredText(f.name) == "@Random") g_random = f.handler;
  RegisterFunction(*engine, "@Random", SandboxedRandom);
  DefineMacro(*engine, "@filescount", "12", 0);
  DefineMacro(*engine, "@InFile", "/dl/list.txt", 0);
  DefineMacro(*engine, "@Dir", "c:\\dl", 0);
  DefineMacro(*engine, "@X", "[@X]", 0);
  DefineMacro(*engine, "Q", "@@Q", 0);
  DefineMacro(*engine, "@Exact", "@UPSTR{e}", 1);
  DefineMacro(*engine, "@Self", "@GetEnv{NORVEX_FUZZ_SELF}", 0);

  size_t start = 0;
  for (int line = 0; line < kMaxLines && start <= input.size(); ++line) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    ShortString text(std::string_view(input).substr(start, end - start));
    ExpandText(*engine, text);
    if (text.size() > ShortString::kMax) __builtin_trap();
    start = end + 1;
  }

  LongText whole;
  whole.chars = input.substr(0, input.find('\0'));

  // The one-sweep search finds what searching on from each hit finds.
  CallPatterns patterns;
  patterns.Update(*engine);
  std::vector<size_t> last;
  patterns.FindLast(whole, 0, last);
  for (size_t i = 0; i < patterns.size(); ++i)
    if (last[i] != LastOccurrence(patterns[i], whole)) __builtin_trap();

  if (whole.length() > kLongTextLimit) {
    // Too long to expand: it stays as it is.
    const std::string before(whole.view());
    ExpandLongText(*engine, whole);
    if (whole.view() != before) __builtin_trap();
  } else {
    // The two stages of ExpandLongText, the call stage held against the
    // plain model from the same text and the same draws.
    for (size_t i = 0; i < engine->macros.size(); ++i) SubstituteMacro(whole, engine->macros[i]);
    const std::string substituted(whole.view());
    g_draws = 0;
    ExpandFunctions(*engine, whole);
    g_draws = 0;
    if (PlainCallStage(*engine, substituted) != whole.view()) __builtin_trap();
    if (whole.length() > kLongTextLimit) __builtin_trap();
    if (whole.view().find('\0') != std::string_view::npos) __builtin_trap();
  }

  DestroyMacroEngine(engine);
  return 0;
}
