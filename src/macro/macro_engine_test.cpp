/*
 * Runs templates through the engine and checks the resulting text as well as which handlers ran,
 * in what order and how often. The fixture sets a fixed clock before it creates the engine,
 * because the date macros take their values at creation, and adds handlers that log their argument
 * or spell new calls. Expand goes through a short string, so its results end at 255 bytes; tests
 * of longer texts call ExpandLongText directly. The logging handlers share g_log and g_calls,
 * which SetUp clears and some tests clear again between expansions.
 */
#include "macro/macro_engine.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "macro/macro.h"
#include "support/testing/test_util.h"
#include "support/datetime.h"

namespace {

struct Macro {
  const char* name;
  const char* value;
  uint8_t exact;
};

// Records the order of evaluation; the call leaves nothing behind.
std::string g_log;
int g_calls = 0;
// Clearing the text makes the call's result empty, so what remains after an expansion is just the
// text around the calls.
void Log(ShortString& text, MacroEngine&) {
  g_log += "[" + text.str() + "]";
  ++g_calls;
  text.clear();
}
// Spells its own call again in capitals, so it is found again.
void Again(ShortString& text, MacroEngine&) {
  ++g_calls;
  text = "@AGAIN{" + text + "}";
}
// Spells a call in mixed case, which is not found again.
void Mixed(ShortString& text, MacroEngine&) { text = "@UpStr{" + text + "}"; }
// The spelled call matches the upper-cased pattern as it stands, so a later pass evaluates it:
// "@Caps{q}" becomes "@UPSTR{q}" and then "Q".
void Caps(ShortString& text, MacroEngine&) { text = "@UPSTR{" + text + "}"; }
// Macros are substituted before any call runs, so a macro name that a handler returns stays in the
// text even when that macro is defined.
void MacroName(ShortString& text, MacroEngine&) { text = "@Dir"; }

// The one-digit fields show which macros pad: @cDay gives "5" while @cDateStr gives "05/03/01".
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
// Differs from FixedClock in month and hour only, enough to tell which clock an engine has read.
DateTimeRec LaterClock() {
  DateTimeRec r = FixedClock();
  r.Month = 11;
  r.Hour = 23;
  return r;
}

class MacroEngineTest : public ::testing::Test {
 protected:
  // The clock must be set first: CreateMacroEngine stores the date and time as macro values, and a
  // clock set later would not reach them.
  void SetUp() override {
    SetClockForTesting(FixedClock);
    engine_ = CreateMacroEngine();
    RegisterFunction(*engine_, "@Log", Log);
    RegisterFunction(*engine_, "@Again", Again);
    RegisterFunction(*engine_, "@Mixed", Mixed);
    RegisterFunction(*engine_, "@Caps", Caps);
    RegisterFunction(*engine_, "@MacroName", MacroName);
    g_log.clear();
    g_calls = 0;
  }
  void TearDown() override {
    DestroyMacroEngine(engine_);
    // The clock setting outlives the fixture, so it is undone here for the tests that follow.
    SetClockForTesting(nullptr);
  }

  std::string Expand(std::string_view text) {
    ShortString s(text);
    ExpandText(*engine_, s);
    return s.str();
  }

  std::vector<std::string> MacroNames() const {
    std::vector<std::string> names;
    for (const MacroEntry& m : engine_->macros) names.push_back(StoredText(m.name).str());
    return names;
  }

  MacroEngine* engine_ = nullptr;
};

TEST_F(MacroEngineTest, Templates) {
  struct Case {
    const char* text;
    std::vector<Macro> macros;
    const char* expected;
  };
  // Two traces help with the escape cases. For "@@@Dir" the name is found at 2 with an '@' before
  // it; the text loses that '@' and the search copy loses the name's third byte, so it is not
  // found again and "@@Dir" remains. For "@@" with the macro "@", the first hit has nothing before
  // it and becomes "v"; the second then follows a "v", not an '@', so it is replaced too.
  const Case cases[] = {
      {"", {}, ""},
      {"plain text", {}, "plain text"},
      // Occurrences are plain substrings, with no delimiter check.
      {"@Dir\\a @DirX", {{"@Dir", "C:\\X", 0}}, "C:\\X\\a C:\\XX"},
      {"@dir @DIR @dIr", {{"@Dir", "v", 0}}, "v v v"},
      {"@Dir@Dir", {{"@Dir", "", 0}}, ""},
      // Escapes take one '@' away and substitute nothing.
      {"@@Dir", {{"@Dir", "C:\\X", 0}}, "@Dir"},
      {"@@@Dir", {{"@Dir", "C:\\X", 0}}, "@@Dir"},
      {"@@Dir @Dir @@dir", {{"@Dir", "v", 0}}, "@Dir v @dir"},
      {"a@@Dirb@Dir", {{"@Dir", "v", 0}}, "a@Dirbv"},
      // A value may hold names of later macros, not of earlier ones.
      {"@A", {{"@A", "1@B", 0}, {"@B", "2", 0}}, "12"},
      {"@A", {{"@B", "2", 0}, {"@A", "1@B", 0}}, "1@B"},
      // A value holding its own name is not replaced again.
      {"@X @X", {{"@X", "[@X]", 0}}, "[@X] [@X]"},
      {"@Dir @Dir", {{"@Dir", "@@Dir", 0}}, "@@Dir @@Dir"},
      // Only capitals match a macro defined with exactText 1.
      {"@FOO @foo @Foo", {{"@Foo", "bar", 1}}, "bar @foo @Foo"},
      {"@@FOO @Foo", {{"@Foo", "bar", 1}}, "@FOO @Foo"},
      // Short names: the escape still takes one '@' and nothing more.
      {"@@X", {{"@X", "v", 0}}, "@X"},
      {"a@@Xb@X", {{"@X", "v", 0}}, "a@Xbv"},
      {"@@@X", {{"@X", "v", 0}}, "@@X"},
      {"xQ @Q", {{"Q", "v", 0}}, "xv Q"},
      {"@@", {{"@", "v", 0}}, "vv"},
      // Calls, inner ones first.
      {"@UpStr{a@LoStr{BC}d}", {}, "ABCD"},
      {"@UpStr{a}@UpStr{b}", {}, "AB"},
      {"@upstr{x}", {}, "X"},
      {"@UPSTR{x}", {}, "X"},
      {"@UpStr{a}b}", {}, "Ab}"},
      {"@UpStr{}", {}, ""},
      {"@UpStr{", {}, ""},
      {"x @UpStr{abc", {}, "x ABC"},
      {"@Nothing{x}", {}, "@Nothing{x}"},
      {"@UpStr", {}, "@UpStr"},
      {"@UpStr {x}", {}, "@UpStr {x}"},
      {"@UpStr{a|b}", {}, "A|B"},
      // Escaped calls.
      {"@@UpStr{x}", {}, "@UpStr{x}"},
      {"@@UpStr{a} @UpStr{b}", {}, "@UpStr{a} B"},
      {"@LoStr{A} @@UpStr{b}", {}, "a @UpStr{b}"},
      {"@@@UpStr{x}", {}, "@@UpStr{x}"},
      // An escaped occurrence is passed over for the earlier ones.
      {"@UpStr{a} @@UpStr{b}", {}, "A @UpStr{b}"},
      {"@UpStr{a}@@UpStr{b}@@UpStr{c}", {}, "A@UpStr{b}@UpStr{c}"},
      {"@UpStr{a} @@UpStr{b} @UpStr{c}", {}, "A @UpStr{b} C"},
      {"@@UpStr{a} @@UpStr{b}", {}, "@UpStr{a} @UpStr{b}"},
      {"@@@UpStr{x} @UpStr{y}", {}, "@@UpStr{x} Y"},
      {"@upstr{a} @@UPSTR{b}", {}, "A @UPSTR{b}"},
      {"@LoStr{@UpStr{b}} @@UpStr{c}", {}, "b @UpStr{c}"},
      {"@@Num{,|1234} in @@Num{,|5}", {}, "@Num{,|1234} in @Num{,|5}"},
      {"@Num{,|@Count} in @@Num{,|5}", {{"@Count", "1234", 0}}, "1,234 in @Num{,|5}"},
      // Results: capitals are found again, other spellings and macro names stay.
      {"@Caps{q}", {}, "Q"},
      {"@Mixed{q}", {}, "@UpStr{q}"},
      {"@MacroName{}", {{"@Dir", "v", 0}}, "@Dir"},
      {"@UpStr{@@Dir}", {{"@Dir", "v", 0}}, "@DIR"},
      // Macros come first: values may hold calls, arguments may hold macros.
      {"@V", {{"@V", "@UpStr{v}", 0}}, "V"},
      {"@JustPathName{@InFile}", {{"@InFile", "/dl/a.zip", 0}}, test_util::kWin32 ? "/dl/" : "/dl"},
      {"@UpStr{@InFile}", {{"@InFile", "c}d", 0}}, "Cd}"},
  };
  for (const Case& c : cases) {
    // Every case gets an engine of its own, since macros defined for one template would change the
    // next. Expand works on engine_, so the fixture's engine is set aside and put back for
    // TearDown to free.
    MacroEngine* saved = engine_;
    engine_ = CreateMacroEngine();
    RegisterFunction(*engine_, "@MacroName", MacroName);
    RegisterFunction(*engine_, "@Caps", Caps);
    RegisterFunction(*engine_, "@Mixed", Mixed);
    for (const Macro& m : c.macros) DefineMacro(*engine_, m.name, m.value, m.exact);
    EXPECT_EQ(Expand(c.text), c.expected) << "template: " << c.text;
    DestroyMacroEngine(engine_);
    engine_ = saved;
  }
}

void Nop(ShortString&, MacroEngine&) {}

TEST(CallPatternsTest, FindLastAgreesWithSearchingOn) {
  MacroEngine engine;
  // The names are picked for the pattern index: "@Pad" and "@PadX" share their first two bytes,
  // the empty name gives the one-byte pattern "{", "@@" can overlap itself in a run of '@', and
  // "x{y" has a brace inside the name.
  for (const char* name : {"@Pad", "@PadX", "", "@@", "a", "@UpStr", "x{y"}) RegisterFunction(engine, name, Nop);
  CallPatterns patterns;
  patterns.Update(engine);
  ASSERT_EQ(patterns.size(), 7u);
  EXPECT_EQ(patterns[2], "{");
  EXPECT_EQ(patterns[4], "A{");
  const char* const texts[] = {
      "", "{", "@PAD{", "@PAD{x} @PAD{y}", "@@@{@@{", "A{A{A{", "@PADX{@PAD{", "X{Y{", "@UPSTR{@UpStr{",
      "@@@@@@@@", "@PAD", "@PAD{}}{@PADX{a{",
  };
  for (const char* t : texts) {
    LongText text = LongFromShort(t);
    std::vector<size_t> last;
    patterns.FindLast(text, 0, last);
    ASSERT_EQ(last.size(), patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i)
      EXPECT_EQ(last[i], LastOccurrence(patterns[i], text)) << "pattern " << patterns[i].str() << " in " << t;
  }
  // Entries before first keep what they held.
  LongText text = LongFromShort("@PAD{ {");
  // The value 7 marks untouched entries. A scan from the first entry would have set last[0] to 0,
  // where "@PAD{" stands; the lone "{" at 6 is the last hit of entry 2.
  std::vector<size_t> last(patterns.size(), 7);
  patterns.FindLast(text, 2, last);
  EXPECT_EQ(last[0], 7u);
  EXPECT_EQ(last[1], 7u);
  EXPECT_EQ(last[2], 6u);
  EXPECT_EQ(last[3], NotFound);
}

TEST_F(MacroEngineTest, EmptyTextRunsNoHandler) {
  EXPECT_EQ(Expand(""), "");
  EXPECT_EQ(g_calls, 0);
  LongText absent;
  ExpandLongText(*engine_, absent);
  EXPECT_FALSE(absent.present());
}

TEST_F(MacroEngineTest, EscapedCallRunsNoHandler) {
  EXPECT_EQ(Expand("@@Log{x}"), "@Log{x}");
  EXPECT_EQ(g_calls, 0);
}

TEST_F(MacroEngineTest, CallsSideBySideRunRightToLeft) {
  // The one space left is the one between the second and third call.
  EXPECT_EQ(Expand("@Log{1}@Log{2} @Log{3}"), " ");
  EXPECT_EQ(g_log, "[3][2][1]");
  g_log.clear();
  // Across functions the argument furthest right goes first.
  EXPECT_EQ(Expand("@Log{a}@UpStr{@Log{b}x}@Log{c}"), "X");
  EXPECT_EQ(g_log, "[c][b][a]");
  g_log.clear();
  // The inner argument begins further right, so that call runs first. Its empty result leaves the
  // two spaces around it side by side in the outer argument.
  EXPECT_EQ(Expand("@Log{outer @Log{inner} x}"), "");
  EXPECT_EQ(g_log, "[inner][outer  x]");
}

TEST_F(MacroEngineTest, EscapedCallsKeepTheOrderOfTheOthers) {
  struct Case {
    const char* text;
    const char* expected;
    const char* log;
  };
  // An escaped call loses one '@' and is hidden in the search copy, after which the search goes on
  // to earlier calls of the same function. In the first case "@@Log{2}" is passed over between the
  // third call and the first, hence the log "[3][1]".
  const Case cases[] = {
      {"@Log{1} @@Log{2} @Log{3}", " @Log{2} ", "[3][1]"},
      {"@Log{1}@Log{2} @@Log{3}", " @Log{3}", "[2][1]"},
      // The inner call still goes first when the last call of its function
      // is escaped.
      {"@Log{a} @UpStr{@Log{b}} @@Log{c}", "  @Log{c}", "[b][a]"},
      {"@UpStr{x@Log{a}y} @@Log{b} @@UpStr{c}", "XY @Log{b} @UpStr{c}", "[a]"},
  };
  for (const Case& c : cases) {
    g_log.clear();
    EXPECT_EQ(Expand(c.text), c.expected) << "template: " << c.text;
    EXPECT_EQ(g_log, c.log) << "template: " << c.text;
  }
}

// A control-file line is expanded when it is read; what it stores is
// expanded again when the report is printed.
TEST_F(MacroEngineTest, DeferredReportOfTwoEscapedCalls) {
  // This engine has no macros for the two file counts, so their names stay in the text, while the
  // date macro is replaced at once. The first expansion takes one '@' from each "@@num", and the
  // second finds plain calls.
  ShortString stored("@@num{,|@filessize} bytes in @@num{,|@filescount} files on @cDateStr");
  ExpandText(*engine_, stored);
  EXPECT_EQ(stored.str(), "@num{,|@filessize} bytes in @num{,|@filescount} files on 05/03/01");
  MacroEngine* report = CreateMacroEngine();
  // The macro values go in before the calls run, so "@num{,|@filessize}" has become
  // "@num{,|300019}" when its handler sees the argument.
  DefineMacro(*report, "@filescount", "5", 0);
  DefineMacro(*report, "@filessize", "300019", 0);
  ExpandText(*report, stored);
  EXPECT_EQ(stored.str(), "300,019 bytes in 5 files on 05/03/01");
  DestroyMacroEngine(report);
}

TEST_F(MacroEngineTest, ArgumentIsCutTo255) {
  const std::string long_arg(300, 'a');
  // The call is built in a long text because a short string could not hold its 300-character
  // argument.
  LongText text = LongFromShort("@Log{");
  text.chars->append(long_arg).append("}tail");
  ExpandLongText(*engine_, text);
  // Only the argument handed over is cut. The call is removed up to its closing brace, so none of
  // the other 45 characters stay behind.
  EXPECT_EQ(*text.chars, "tail");
  EXPECT_EQ(g_log, "[" + std::string(255, 'a') + "]");
}

// Counts down in calls that it spells itself: '@Down{3}' takes four calls.
void Down(ShortString& text, MacroEngine&) {
  ++g_calls;
  const int n = std::atoi(text.c_str());
  text = n > 0 ? "@DOWN{" + std::to_string(n - 1) + "}" : std::string("done");
}

TEST_F(MacroEngineTest, SelfReproducingCallStopsAtTheBound) {
  // One brace in the text, so one call plus the allowance for spelled ones.
  EXPECT_EQ(Expand("x @Again{y} z"), "x @AGAIN{y} z");
  EXPECT_EQ(g_calls, 1 + static_cast<int>(kSpelledCallAllowance));
  g_calls = 0;
  // Only the last occurrence is examined, so the first call never gets a turn.
  EXPECT_EQ(Expand("@Again{a}{ @Again{b}"), "@Again{a}{ @AGAIN{b}");
  // The text holds three "{", the lone one included, so the bound is 3 + 64 = 67 calls, and all go
  // to the last occurrence.
  EXPECT_EQ(g_calls, 3 + static_cast<int>(kSpelledCallAllowance));

  // Spelled calls within the allowance are all evaluated.
  RegisterFunction(*engine_, "@Down", Down);
  g_calls = 0;
  // Arguments 63 down to 0 make 64 calls, one fewer than the 65 that a single brace allows.
  // Starting at 70, the 65 calls take 70 down to 6, and the last one leaves "@DOWN{5}"
  // unevaluated.
  EXPECT_EQ(Expand("[@Down{63}]"), "[done]");
  EXPECT_EQ(g_calls, 64);
  EXPECT_EQ(Expand("[@Down{70}]"), "[@DOWN{5}]");

  test_util::SetEnv("NORVEX_MACRO_SELF", "@GETENV{NORVEX_MACRO_SELF}");
  // The variable's value is the call itself in capitals, so each pass puts the same text back
  // until the bound ends the expansion.
  EXPECT_EQ(Expand("@GetEnv{NORVEX_MACRO_SELF}"), "@GETENV{NORVEX_MACRO_SELF}");
  test_util::UnsetEnv("NORVEX_MACRO_SELF");
}

TEST_F(MacroEngineTest, GrowthIsBounded) {
  // The three macros feed each other in list order. Three "@A" give 180 "B", and replacing each by
  // 250 characters would make 45000, so the text is cut at 8192 while the macros are still being
  // substituted.
  DefineMacro(*engine_, "@A", std::string(120, 'x') + std::string(60, 'B'), 0);
  DefineMacro(*engine_, "B", std::string(250, 'C'), 0);
  DefineMacro(*engine_, "C", "@Pad{LEFT|y|255|}", 0);
  LongText text = LongFromShort("@A @A @A");
  ExpandLongText(*engine_, text);
  ASSERT_TRUE(text.present());
  EXPECT_LE(text.length(), kLongTextLimit);
  EXPECT_EQ(text.chars->substr(0, 120), std::string(120, 'x'));

  ShortString s("@A");
  ExpandText(*engine_, s);
  // The 120 "x" come first, and the padded results fill the remaining 135 places of the short
  // string.
  EXPECT_EQ(s.str(), std::string(120, 'x') + std::string(135, 'y'));

  // Calls whose results outgrow the bound are cut, not left to grow.
  std::string calls;
  // The 400 calls of 18 characters make 7200, which is under the limit, so the expansion starts.
  // Calls run from the right, so the cut takes finished results from the end and not the calls
  // still waiting on the left.
  for (int i = 0; i < 400; ++i) calls += "@Pad{LEFT|z|255|a}";
  LongText many;
  many.chars = calls;
  ExpandLongText(*engine_, many);
  EXPECT_LE(many.length(), kLongTextLimit);
  EXPECT_EQ(many.chars->find('@'), std::string::npos);
  EXPECT_EQ(many.chars->substr(0, 255), std::string(254, 'z') + "a");

  // A text already past the bound is left as it is.
  LongText huge;
  huge.chars = std::string(kLongTextLimit + 1, 'q') + "@UpStr{a}";
  const std::string before = *huge.chars;
  ExpandLongText(*engine_, huge);
  // The length is checked before either stage, so even the valid call at the end stays unexpanded.
  EXPECT_EQ(*huge.chars, before);
}

TEST_F(MacroEngineTest, EveryCallOfALongTextIsEvaluated) {
  LongText text;
  text.chars = "";
  // 1000 calls of 7 characters and "end" make 7003 characters, within the limit. The passes
  // allowed are 1000 + 64, so every call gets its turn.
  for (int i = 0; i < 1000; ++i) text.chars->append("@Log{" + std::to_string(i % 10) + "}");
  text.chars->append("end");
  ExpandLongText(*engine_, text);
  EXPECT_EQ(*text.chars, "end");
  EXPECT_EQ(g_calls, 1000);

  // The passes stop at kMaxFunctionPasses however many braces there are.
  RegisterFunction(*engine_, "L", Log);
  g_calls = 0;
  LongText many;
  many.chars = "";
  for (int i = 0; i < 2100; ++i) many.chars->append("L{}");
  ExpandLongText(*engine_, many);
  EXPECT_EQ(g_calls, static_cast<int>(kMaxFunctionPasses));
  std::string left;
  // Of 2100 calls, 2048 are evaluated and 52 remain.
  for (size_t i = 0; i < 2100 - kMaxFunctionPasses; ++i) left += "L{}";
  EXPECT_EQ(*many.chars, left);
}

TEST_F(MacroEngineTest, ResultIsCutTo255) {
  DefineMacro(*engine_, "@Big", std::string(200, 'b'), 0);
  // The long text grows to 400 characters; the cut comes only when it goes back into the short
  // string.
  EXPECT_EQ(Expand("@Big@Big"), std::string(255, 'b'));
}

TEST_F(MacroEngineTest, DefineKeepsNameAndPlace) {
  DefineMacro(*engine_, "@InFile", "x@B", 0);
  DefineMacro(*engine_, "@B", "y", 0);
  DefineMacro(*engine_, "@INFILE", "z@B", 1);
  std::vector<std::string> names = MacroNames();
  // Eleven predefined macros come before the two new names. The third definition matches "@InFile"
  // in any case, so it replaces value and flag but adds no entry and keeps the first spelling.
  ASSERT_EQ(names.size(), 13u);
  EXPECT_EQ(names[11], "@InFile");
  EXPECT_EQ(names[12], "@B");
  EXPECT_EQ(engine_->macros[11].exact_text, 1);
  // Still before "@B", so the value's name is replaced.
  EXPECT_EQ(Expand("@INFILE @InFile"), "zy @InFile");
}

TEST_F(MacroEngineTest, RemoveTakesFirstMatchIgnoringCase) {
  DefineMacro(*engine_, "@Dir", "v", 0);
  RemoveMacro(*engine_, "@nothere");
  EXPECT_EQ(MacroNames().size(), 12u);
  RemoveMacro(*engine_, "@DIR");
  EXPECT_EQ(MacroNames().size(), 11u);
  EXPECT_EQ(Expand("@Dir"), "@Dir");
  // Removing a name that is no longer there changes nothing.
  RemoveMacro(*engine_, "@DIR");
  EXPECT_EQ(MacroNames().size(), 11u);
}

TEST_F(MacroEngineTest, RegisterReplacesHandlerIgnoringCase) {
  const size_t before = engine_->functions.size();
  RegisterFunction(*engine_, "@UPSTR", Log);
  EXPECT_EQ(engine_->functions.size(), before);
  // The entry keeps its place and its first spelling; only the handler is exchanged, as the log
  // shows.
  EXPECT_EQ(StoredText(engine_->functions[5].name), "@UpStr");
  EXPECT_EQ(Expand("@UpStr{a}b"), "b");
  EXPECT_EQ(g_log, "[a]");
}

TEST_F(MacroEngineTest, BuiltinsAndMacrosInTableOrder) {
  const char* const functions[] = {"@Pad",    "@Num",    "@Size", "@FromDec",      "@ToDec",
                                   "@UpStr",  "@LoStr",  "@Random", "@AddMac",     "@RemMac",
                                   "@Trim",   "@JustFileName", "@JustPathName", "@JustExtension", "@GetEnv"};
  MacroEngine* fresh = CreateMacroEngine();
  ASSERT_EQ(fresh->functions.size(), 15u);
  // Order is part of what is checked: for macros it decides which names inside a value are still
  // replaced.
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(StoredText(fresh->functions[i].name), functions[i]);
  const char* const macros[] = {"@cSec",       "@cMin",     "@cHour",    "@cDay",   "@cMonth", "@cYear",
                                "@cTextMonth", "@cDateStr", "@cTimeStr", "@SymbCR", "@SymbLF"};
  ASSERT_EQ(fresh->macros.size(), 11u);
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(StoredText(fresh->macros[i].name), macros[i]);
    EXPECT_EQ(fresh->macros[i].exact_text, 0);
  }
  DestroyMacroEngine(fresh);
  EXPECT_EQ(fresh, nullptr);
}

TEST_F(MacroEngineTest, DateMacrosFromTheClockAtCreation) {
  const std::string all = "@cDay.@cMonth.@cYear @cTextMonth @cDateStr @cTimeStr @cHour:@cMin:@cSec";
  EXPECT_EQ(Expand(all), "5.3.2001 Mar 05/03/01 14:07:09 14:7:9");
  SetClockForTesting(LaterClock);
  // The later clock has no effect here, because the existing engine keeps the values it read at
  // creation.
  EXPECT_EQ(Expand(all), "5.3.2001 Mar 05/03/01 14:07:09 14:7:9");
  EXPECT_EQ(Expand("@CDAY @ctextmonth"), "5 Mar");
  EXPECT_EQ(Expand("a@SymbCR@SymbLFb"), "a\r\nb");
  EXPECT_EQ(Expand("@@cDay"), "@cDay");

  MacroEngine* later = CreateMacroEngine();
  ShortString s("@cTextMonth @cHour @cDateStr");
  ExpandText(*later, s);
  EXPECT_EQ(s, "Nov 23 05/11/01");
  DestroyMacroEngine(later);
}

TEST_F(MacroEngineTest, EveryMonthHasItsName) {
  // Being static, the variable can be read by the lambda without a capture and holds the current
  // month each time the clock is asked.
  static unsigned month = 0;
  const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (month = 1; month <= 12; ++month) {
    SetClockForTesting([] {
      DateTimeRec r = FixedClock();
      r.Month = month;
      return r;
    });
    // A new engine is needed for each month, since the month's name is fixed when the engine is
    // created.
    MacroEngine* e = CreateMacroEngine();
    ShortString s("@cTextMonth");
    ExpandText(*e, s);
    EXPECT_EQ(s, names[month - 1]);
    DestroyMacroEngine(e);
  }
}

}  // namespace
