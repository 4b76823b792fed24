/*
 * Implements the functions and macros that templates call by name, from padding and number
 * conversion to a random line of a file. Each function finds its arguments in the same string that
 * it must overwrite with the result, so they are read out before the first write. Some split that
 * text at the bars with Arg, others take it whole. RegisterBuiltins binds the functions to an
 * engine, and DefinePredefinedMacros stores the date and time as macro texts. The random source is
 * shared by the whole process.
 */
#include "macro/builtins.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "macro/macro.h"
#include "support/datetime.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

constexpr std::string_view kNotFoundSuffix = "] is not found :-)";
constexpr std::string_view kIndexExtension = "sdx";
constexpr size_t kIndexBuffer = 512;
constexpr size_t kCountBuffer = 4096;

// Null selects ClockDraw. The pointer belongs to the process and not to an engine, so a
// replacement affects every engine until it is set back.
RandomSource g_random = nullptr;

// Seeds a new generator on each call, so two draws in one tick with the same range give the same
// number. A range of 0 would wrap range - 1 to the largest uint32_t; both users of Draw pass at
// least 1.
uint32_t ClockDraw(uint32_t range) {
  std::mt19937 generator(static_cast<uint32_t>(platform::TickCount()));
  return std::uniform_int_distribution<uint32_t>(0, range - 1)(generator);
}

uint32_t Draw(uint64_t range) {
  const uint32_t r = static_cast<uint32_t>(std::min<uint64_t>(range, UINT32_MAX));
  return g_random ? g_random(r) : ClockDraw(r);
}

// Argument k of a call: the k-th run of characters other than '|'.
ShortString Arg(const ShortString& text, uint8_t k) {
  // A row of bars is one separator, so a middle argument cannot be left empty: in "LEFT||4|a"
  // argument 2 is "4" and argument 3 is "a".
  static const CharSet bar = MakeCharSet("|");
  return WordAt(k, text.view(), bar);
}

ShortString Repeat(int64_t n, char c) {
  return n > 0 ? ShortString(static_cast<size_t>(n), c) : ShortString();
}

ShortString Centred(const ShortString& s, char pad, int64_t width) {
  // An odd surplus puts the extra character on the right: "abc" in width 6 leaves 3, split into 1
  // before and 2 after.
  const int64_t surplus = width - static_cast<int64_t>(s.size());
  return Repeat(surplus / 2, pad) + s + Repeat(surplus - surplus / 2, pad);
}

// LEFT fills or cuts on the left, RIGHT on the right and CENTER on both sides; any other mode
// centres a short text but leaves a long one uncut.
void Pad(ShortString& text, MacroEngine&) {
  const ShortString mode = UpStr(Arg(text, 1).view());
  const ShortString pad_arg = Arg(text, 2);
  const char pad = pad_arg.empty() ? ' ' : pad_arg[0];
  // A text holds at most 255 characters; a wider field could only cut it.
  const int64_t width = std::min<int64_t>(StrToLong(Arg(text, 3).view()), ShortString::kMax);
  const ShortString s = Arg(text, 4);
  const int64_t length = static_cast<int64_t>(s.size());
  const size_t fit = width > 0 ? static_cast<size_t>(width) : 0;
  if (mode == "LEFT") {
    text = length > width ? ShortString(s.substr(s.size() - fit)) : Repeat(width - length, pad) + s;
  } else if (mode == "RIGHT") {
    text = length > width ? ShortString(s.substr(0, fit)) : s + Repeat(width - length, pad);
  } else if (mode == "CENTER") {
    // For "12345" in width 2 the start is (5 - 2 + 1) / 2 - 1 = 1, which keeps "23". The test on
    // fit covers negative widths, where the start can lie past the end: length 2 and width -10
    // give 5.
    if (length > width)
      text = fit > 0 ? ShortString(s.substr(static_cast<size_t>((length - width + 1) / 2 - 1), fit)) : ShortString();
    else
      text = Centred(s, pad, width);
  } else {
    text = length < width ? Centred(s, pad, width) : s;
  }
}

void Num(ShortString& text, MacroEngine&) {
  const ShortString sep_arg = Arg(text, 1);
  const ShortString digits = Arg(text, 2);
  for (unsigned char c : digits.view()) {
    if (c < '0' || c > '9') {
      text = digits;
      return;
    }
  }
  std::string grouped = digits.str();
  const char sep = sep_arg.empty() ? ' ' : sep_arg[0];
  // Works from the right so that an insertion does not move the places still to come: "1234567"
  // becomes "1234,567" at i = 5 and "1,234,567" at i = 2. The signed index lets an empty text skip
  // the loop.
  for (int64_t i = static_cast<int64_t>(grouped.size()) - 2; i > 1; i -= 3)
    grouped.insert(static_cast<size_t>(i - 1), 1, sep);
  text = grouped;
}

// Byte counts take the 64-bit range; the seventh division leaves 0 for any
// of them, so the loop ends by "Zb".
void Size(ShortString& text, MacroEngine&) {
  static const char* const kUnits[] = {"Kb", "Mb", "Gb", "Tb", "Pb", "Eb", "Zb"};
  const int64_t width = StrToLong(Arg(text, 1).view());
  int64_t n = StrToInt64(Arg(text, 2).view());
  ShortString result;
  for (const char* unit : kUnits) {
    n /= 1024;
    result = LongToStr(n) + unit;
    // Stops once the text is within one character of the wanted width, or nothing is left to
    // divide. 1234567 with width 3 passes "1205Kb", three too long, and ends at "1Mb".
    if (std::llabs(static_cast<int64_t>(result.size()) - width) <= 1 || n == 0) break;
  }
  text = result;
}

void FromDec(ShortString& text, MacroEngine&) {
  const int32_t number = StrToLong(Arg(text, 1).view());
  // Only the low 8 bits of the base count, so 258 acts as 2.
  const uint8_t base = static_cast<uint8_t>(StrToLong(Arg(text, 2).view()));
  text = NumToBase(number, base);
}

void ToDec(ShortString& text, MacroEngine&) {
  const uint8_t base = static_cast<uint8_t>(StrToLong(Arg(text, 2).view()));
  text = LongToStr(BaseToNum(Arg(text, 1).view(), base));
}

void UpStrCall(ShortString& text, MacroEngine&) { text = UpStr(text.view()); }
void LoStrCall(ShortString& text, MacroEngine&) { text = LoStr(text.view()); }

// The line at the offset that a random entry of the index gives; false when
// the index is too short or the entry points outside the file.
bool LineFromIndex(const ShortString& name, const ShortString& index, ShortString& line) {
  const int64_t entries = platform::Stat(index.str()).size / 4;
  if (entries < 1) return false;
  const int64_t k = Draw(static_cast<uint64_t>(entries));
  unsigned char bytes[4] = {0, 0, 0, 0};
  {
    BufferedStream stream(index.str(), kModeReadShared, kIndexBuffer);
    stream.seek(k * 4);
    stream.read(bytes, 4);
    if (stream.status() != 0) return false;
  }
  // The entry is a little-endian 32-bit offset, built byte by byte so that the host's byte order
  // does not matter. The bytes become unsigned before the shift because a high top byte would not
  // fit a signed int.
  const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                              static_cast<uint32_t>(bytes[2]) << 16 |
                                              static_cast<uint32_t>(bytes[3]) << 24);
  // An offset equal to the file size passes and gives an empty line.
  if (offset < 0 || offset > platform::Stat(name.str()).size) return false;
  BufferedStream stream(name.str(), kModeReadShared, kIndexBuffer);
  stream.seek(offset);
  ReadStreamLine(&stream, line);
  return true;
}

// Counts the lines, then reads on to a random one; k = 0 keeps the last line
// that the count left behind.
ShortString LineByCount(const ShortString& name) {
  BufferedStream stream(name.str(), kModeReadShared, kCountBuffer);
  ShortString line;
  uint64_t count = 0;
  // Reads at least once, so even an empty file counts as one line and Draw gets a range of 1 or
  // more.
  do {
    ReadStreamLine(&stream, line);
    ++count;
  } while (stream.status() == 0);
  // The count ends on a non-zero status, which is cleared before the stream is read again.
  stream.resetStatus();
  const uint32_t k = Draw(count);
  stream.seek(0);
  // Draws 1 to count - 1 read up to that line and draw 0 keeps the last, so each line belongs to
  // exactly one draw.
  for (uint32_t i = 0; i < k; ++i) ReadStreamLine(&stream, line);
  return line;
}

void Random(ShortString& text, MacroEngine&) {
  const ShortString name = text;
  if (!FileExists(name.view())) {
    text = "[" + name + kNotFoundSuffix;
    return;
  }
  const ShortString index = ReplaceExtension(name.view(), kIndexExtension);
  ShortString line;
  // An index that gives no line is not an error: the lines are counted instead, with a new draw
  // over their number.
  if (FileExists(index.view()) && LineFromIndex(name, index, line)) {
    text = line;
    return;
  }
  text = LineByCount(name);
}

void AddMac(ShortString& text, MacroEngine& engine) {
  const uint8_t exact = UpStr(Arg(text, 3).view()) == "YES" ? 1 : 0;
  DefineMacro(engine, Arg(text, 1).view(), Arg(text, 2).view(), exact);
  text.clear();
}

void RemMac(ShortString& text, MacroEngine& engine) {
  RemoveMacro(engine, text.view());
  text.clear();
}

void Trim(ShortString& text, MacroEngine&) {
  // Without a third argument the set is empty and the text comes back untrimmed.
  const CharSet set = MakeCharSet(Arg(text, 3).view());
  const ShortString mode = UpStr(Arg(text, 1).view());
  const ShortString s = Arg(text, 2);
  if (mode == "END")
    text = TrimRight(s.view(), set);
  else if (mode == "START")
    text = TrimLeft(s.view(), set);
  else
    text = TrimBoth(s.view(), set);
}

void JustFileNameCall(ShortString& text, MacroEngine&) { text = JustFileName(text.view()); }
void JustPathNameCall(ShortString& text, MacroEngine&) { text = JustPathName(text.view()); }
void JustExtensionCall(ShortString& text, MacroEngine&) { text = JustExtension(text.view()); }
void GetEnvCall(ShortString& text, MacroEngine&) { text = platform::GetEnv(text.str()); }

}  // namespace

void SetRandomSourceForTesting(RandomSource source) { g_random = source; }

void RegisterBuiltins(MacroEngine& engine) {
  RegisterFunction(engine, "@Pad", Pad);
  RegisterFunction(engine, "@Num", Num);
  RegisterFunction(engine, "@Size", Size);
  RegisterFunction(engine, "@FromDec", FromDec);
  RegisterFunction(engine, "@ToDec", ToDec);
  RegisterFunction(engine, "@UpStr", UpStrCall);
  RegisterFunction(engine, "@LoStr", LoStrCall);
  RegisterFunction(engine, "@Random", Random);
  RegisterFunction(engine, "@AddMac", AddMac);
  RegisterFunction(engine, "@RemMac", RemMac);
  RegisterFunction(engine, "@Trim", Trim);
  RegisterFunction(engine, "@JustFileName", JustFileNameCall);
  RegisterFunction(engine, "@JustPathName", JustPathNameCall);
  RegisterFunction(engine, "@JustExtension", JustExtensionCall);
  RegisterFunction(engine, "@GetEnv", GetEnvCall);
}

void DefinePredefinedMacros(MacroEngine& engine) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Read once, so the macros keep this moment and do not follow the clock while the engine lives.
  DateTimeRec now;
  GetDateTime(now);
  // A month outside 1 to 12 gives an empty text instead of an index outside the table.
  const ShortString month = now.Month >= 1 && now.Month <= 12 ? ShortString(kMonths[now.Month - 1]) : ShortString();
  DefineMacro(engine, "@cSec", LongToStr(now.Second).view(), 0);
  DefineMacro(engine, "@cMin", LongToStr(now.Minute).view(), 0);
  DefineMacro(engine, "@cHour", LongToStr(now.Hour).view(), 0);
  DefineMacro(engine, "@cDay", LongToStr(now.Day).view(), 0);
  DefineMacro(engine, "@cMonth", LongToStr(now.Month).view(), 0);
  DefineMacro(engine, "@cYear", LongToStr(now.Year).view(), 0);
  DefineMacro(engine, "@cTextMonth", month.view(), 0);
  DefineMacro(engine, "@cDateStr", DateText(now).view(), 0);
  DefineMacro(engine, "@cTimeStr", TimeText(now).view(), 0);
  DefineMacro(engine, "@SymbCR", "\r", 0);
  DefineMacro(engine, "@SymbLF", "\n", 0);
}
