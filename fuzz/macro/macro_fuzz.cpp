// Expands arbitrary templates with one engine, line after line as the
// control-file reader does, so that "@AddMac" and "@RemMac" of one line act
// on the next; then the whole input once more as one long text. Also checks
// the engine's one-sweep call search against the plain one.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

  const bool fits = whole.length() <= kLongTextLimit;
  ExpandLongText(*engine, whole);
  if (fits && whole.length() > kLongTextLimit) __builtin_trap();
  if (whole.view().find('\0') != std::string_view::npos) __builtin_trap();

  DestroyMacroEngine(engine);
  return 0;
}
