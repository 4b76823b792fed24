/*
 * Checks the built-in functions from the outside, by expanding template texts in a real engine and
 * comparing the results. BuiltinsTest gives each test a new engine, and tables of cases run
 * through ExpectAll. RandomTest adds a temporary directory for text and index files, and replaces
 * the random source so that a test can choose the draw and see the range it was asked for. That
 * source and its counters are globals, so tests set them before they expand anything.
 */
#include "macro/builtins.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "macro/macro.h"
#include "support/testing/test_util.h"

namespace {

class BuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_ = CreateMacroEngine(); }
  void TearDown() override {
    DestroyMacroEngine(engine_);
    // The source is global and would outlive the engine, so it is reset here to keep one test's
    // draws out of the next.
    SetRandomSourceForTesting(nullptr);
  }
  // Expansion happens in place in a ShortString, so both the template and its result have to fit
  // in 255 characters.
  std::string Expand(std::string_view text) {
    ShortString s(text);
    ExpandText(*engine_, s);
    return s.str();
  }
  struct Case {
    const char* text;
    std::string expected;
  };
  // The cases share one engine and run in order. EXPECT_EQ lets the rest run after a mismatch, and
  // the message names the template that failed.
  void ExpectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << "template: " << c.text;
  }
  MacroEngine* engine_ = nullptr;
};

TEST_F(BuiltinsTest, Pad) {
  // Cutting to width 2 shows which end each mode keeps: "45" for LEFT, "12" for RIGHT, "23" for
  // CENTER. Width 256 is first lowered to 255, so centring "a" leaves 254 pads, 127 on each side.
  // With the text argument absent, "@Pad{LEFT|0|5}" is five pads.
  ExpectAll({
                {"@Pad{LEFT|0|5|42}", "00042"},
                {"@Pad{RIGHT|.|6|ab}", "ab...."},
                {"@Pad{CENTER|*|7|abc}", "**abc**"},
                {"@Pad{CENTER|*|6|abc}", "*abc**"},
                {"@Pad{LEFT|0|2|12345}", "45"},
                {"@Pad{RIGHT|0|2|12345}", "12"},
                {"@Pad{CENTER|0|2|12345}", "23"},
                {"@Pad{CENTER|0|3|1234}", "123"},
                {"@Pad{left|0|5|42}", "00042"},
                {"@Pad{LEFT|0|2|42}", "42"},
                {"@Pad{LEFT|0|0|42}", ""},
                {"@Pad{RIGHT|0|-3|42}", ""},
                {"@Pad{CENTER|0|0|42}", ""},
                {"@Pad{LEFT|0|x|42}", ""},  // a width that is no number counts 0
                {"@Pad{OTHER|-|6|ab}", "--ab--"},
                {"@Pad{OTHER|-|1|ab}", "ab"},
                {"@Pad{OTHER|-|-1|ab}", "ab"},
                {"@Pad{LEFT|xyz|4|a}", "xxxa"},  // the first character pads
                {"@Pad{LEFT||4|a}", ""},  // "||" is one split: pad '4', width 'a'
                // Widths above 255 fit the field to the most a text holds.
                {"@Pad{LEFT|0|300|42}", std::string(253, '0') + "42"},
                {"@Pad{RIGHT|0|1000|42}", "42" + std::string(253, '0')},
                {"@Pad{CENTER|0|256|a}", std::string(127, '0') + "a" + std::string(127, '0')},
                {"@Pad{LEFT|0|5}", "00000"},
                {"@Pad{LEFT}", ""},
  });
}

TEST_F(BuiltinsTest, NumbersAndSizes) {
  // In "@Num{1234567}" the only argument is the separator, so no digits remain.
  // "@Size{4|-5000000}" passes "-4882Kb", three too long, and stops at "-4Mb"; with width 2 that
  // is still two too long, so it runs on to "0Gb". "@ToDec{19|2}" is 1 * 2 + 9 = 11, as digits are
  // not held to the base. Nine z's in base 36 are 36^9 - 1, of which the low 32 bits stay, read as
  // signed.
  ExpectAll({
                {"@Num{,|1234567}", "1,234,567"},
                {"@Num{,|1234}", "1,234"},
                {"@Num{,|123}", "123"},
                {"@Num{,|12}", "12"},
                {"@Num{ |1000000}", "1 000 000"},
                {"@Num{,|-1234}", "-1234"},
                {"@Num{,|12.5}", "12.5"},
                {"@Num{1234567}", ""},
                {"@Num{.,|123456}", "123.456"},
                // Digits are grouped as they stand, however many there are.
                {"@Num{,|5368709120}", "5,368,709,120"},
                {"@Num{,|9223372036854775807}", "9,223,372,036,854,775,807"},
                {"@Num{,|18446744073709551616}", "18,446,744,073,709,551,616"},
                {"@Num{,|-5368709120}", "-5368709120"},
                {"@Num{,|5368709120x}", "5368709120x"},
                {"@Num{,|0005368709120}", "0,005,368,709,120"},
                {"@Size{5|1234567}", "1205Kb"},
                {"@Size{3|1234567}", "1Mb"},
                {"@Size{20|1234567}", "0Gb"},
                {"@Size{5|100}", "0Kb"},
                {"@Size{x|y}", "0Kb"},
                {"@Size{4|-5000000}", "-4Mb"},
      {"@Size{2|-5000000}", "0Gb"},
                {"@Size{3|2147483647}", "1Gb"},
                // A quotient of 0 after "Gb" counts in "Tb".
                {"@Size{1|2147483647}", "0Tb"},
                // Byte counts take the 64-bit range and go on to "Tb", "Pb"
                // and "Eb"; the seventh division always leaves 0.
                {"@Size{3|2147483648}", "2Gb"},
                {"@Size{3|5368709120}", "5Gb"},
                {"@Size{5|5368709120}", "5120Mb"},
                {"@Size{9|5368709120}", "5242880Kb"},
                {"@Size{3| 5368709120}", "5Gb"},
                {"@Size{3|-5368709120}", "-5Gb"},
                {"@Size{4|1099511627776}", "1Tb"},
                {"@Size{6|1099511627776}", "1024Gb"},
                {"@Size{3|9223372036854775807}", "7Eb"},
                {"@Size{3|-9223372036854775807}", "-7Eb"},
                {"@Size{1|9223372036854775807}", "0Zb"},
                // Past the 64-bit range, or not a number: 0, as ever.
                {"@Size{3|9223372036854775808}", "0Kb"},
                {"@Size{3|-9223372036854775808}", "0Kb"},
                {"@Size{3|99999999999999999999}", "0Kb"},
                {"@Size{3|5368709120x}", "0Kb"},
                {"@Size{3|5368709120 }", "0Kb"},
                {"@Size{3|5.5e9}", "0Kb"},
                // '$' digits stay a 32-bit pattern.
                {"@Size{3|$FFFFFFFF}", "0Kb"},
                {"@Size{3|$7FFFFFFF}", "1Gb"},
                {"@Size{3|$140000000}", "0Kb"},
                {"@FromDec{255|16}", "ff"},
                {"@FromDec{5|2}", "101"},
                {"@FromDec{0|8}", "0"},
                {"@FromDec{10|1}", ""},
                {"@FromDec{10|37}", ""},
                {"@FromDec{35|36}", "z"},
                {"@FromDec{10|258}", "1010"},  // the base is taken modulo 256
                {"@FromDec{-255|16}", "-ff"},
                {"@FromDec{-2147483647|2}", "-" + std::string(31, '1')},
                {"@FromDec{abc|16}", "0"},
                {"@ToDec{ff|16}", "255"},
                {"@ToDec{FF|16}", "255"},
                {"@ToDec{101|2}", "5"},
                {"@ToDec{12|40}", "0"},
                {"@ToDec{19|2}", "11"},
                {"@ToDec{1-|10}", "9"},
                {"@ToDec{ffffffff|16}", "-1"},
                {"@ToDec{zzzzzzzzz|36}", std::to_string(static_cast<int32_t>(101559956668415ULL & 0xFFFFFFFFu))},
                {"@ToDec{10|264}", "8"},
  });
}

TEST_F(BuiltinsTest, TextAndPaths) {
  // The case functions also map bytes above 127, in both directions, and leave bars alone because
  // they take the text whole. Any Trim mode but START and END strips both sides. The file name is
  // found after either kind of slash in every build, while a root such as "/" or "c:\" keeps its
  // slash in the path.
  ExpectAll({
                {"@UpStr{abc|def}", "ABC|DEF"},
                {"@LoStr{ABC|DEF}", "abc|def"},
                {"@UpStr{\xA0\xE0\xF1}", "\x80\x90\xF0"},
                {"@LoStr{\x80\x90\xF0}", "\xA0\xE0\xF1"},
                {"@Trim{END|xxabcxx|x}", "xxabc"},
                {"@Trim{START|xxabcxx|x}", "abcxx"},
                {"@Trim{both|xxabcxx|x}", "abc"},
                {"@Trim{start|xyabcyx|xy}", "abcyx"},
                {"@Trim{END|abc}", "abc"},
                {"@Trim{END|xxx|x}", ""},
                {"@Trim{||a||b||}", "b"},  // mode 'a', text 'b', no characters
                {"@JustFileName{c:\\dl\\a.zip}", "a.zip"},
                {"@JustFileName{/dl/sub/a.zip}", "a.zip"},
                {"@JustFileName{a.zip}", "a.zip"},
                // the build's separator goes, another slash stays (Win32: '\\')
                {"@JustPathName{/dl/sub/a.zip}", test_util::kWin32 ? "/dl/sub/" : "/dl/sub"},
                {"@JustPathName{c:\\dl\\sub\\a.zip}", test_util::kWin32 ? "c:\\dl\\sub" : "c:\\dl\\sub\\"},
                {"@JustPathName{c:\\a.zip}", "c:\\"},
                {"@JustPathName{/a.zip}", "/"},
                {"@JustPathName{a.zip}", ""},
                {"@JustExtension{c:\\dl\\a.zip}", "zip"},
                {"@JustExtension{/dl/a.tar.gz}", "gz"},
                {"@JustExtension{/dl/readme}", ""},
  });
}

TEST_F(BuiltinsTest, GetEnv) {
  test_util::SetEnv("NORVEX_MACRO_VALUE", "hello there");
  // Removed first, so that a value inherited from the calling shell cannot spoil the empty result.
  test_util::UnsetEnv("NORVEX_MACRO_UNSET");
  EXPECT_EQ(Expand("[@GetEnv{NORVEX_MACRO_VALUE}]"), "[hello there]");
  EXPECT_EQ(Expand("[@GetEnv{NORVEX_MACRO_UNSET}]"), "[]");
  // Function names match in any letter case.
  EXPECT_EQ(Expand("[@getenv{NORVEX_MACRO_VALUE}]"), "[hello there]");
  // The environment belongs to the process, so the fixture's engine does not take this value with
  // it.
  test_util::UnsetEnv("NORVEX_MACRO_VALUE");
}

// The steps depend on their order: each expansion works on the macros that the earlier ones left
// in the engine.
TEST_F(BuiltinsTest, AddMacAndRemMac) {
  EXPECT_EQ(Expand("[@AddMac{@Dir|c:\\dl}]@Dir"), "[]@Dir");  // later expansions only
  EXPECT_EQ(Expand("@Dir\\x"), "c:\\dl\\x");
  // The argument is expanded before the call, so RemMac receives the value of "@Dir" and not its
  // name.
  EXPECT_EQ(Expand("@RemMac{@Dir}@Dir"), "c:\\dl");  // removes a macro named 'c:\dl'
  EXPECT_EQ(Expand("@Dir"), "c:\\dl");
  // The doubled "@" passes the name itself, which is needed once "@Dir" is defined. Defining it
  // again replaces the old value.
  EXPECT_EQ(Expand("@AddMac{@@Dir|d:\\new}"), "");
  EXPECT_EQ(Expand("@Dir"), "d:\\new");
  EXPECT_EQ(Expand("@RemMac{@@Dir}"), "");
  EXPECT_EQ(Expand("@Dir"), "@Dir");

  // The third argument "Yes" in any case makes the name match capitals only.
  EXPECT_EQ(Expand("@AddMac{@Foo|bar|yes}"), "");
  // The macro was defined as "@Foo", yet with "yes" only the spelling in capitals matches, not
  // even its own.
  EXPECT_EQ(Expand("@FOO @Foo"), "bar @Foo");
  EXPECT_EQ(Expand("@AddMac{@@FOO|baz|no}"), "");
  EXPECT_EQ(Expand("@FOO @foo"), "baz baz");
  // With no second argument the value is empty. The "[@Empty]" behind the call stays as written,
  // since the new macro only takes effect in the next expansion.
  EXPECT_EQ(Expand("@AddMac{@Empty}[@Empty]"), "[@Empty]");
  EXPECT_EQ(Expand("[@Empty]"), "[]");
}

// Files for "@Random", in a directory of their own.
class RandomTest : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    // The random suffix keeps test processes that run at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("norvex_macro_random_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    BuiltinsTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    // Binary mode keeps "\n" from becoming "\r\n" on Windows, which would shift the offsets that
    // the index tests rely on. The unnamed stream closes at the end of the statement, so the bytes
    // are written before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string WriteIndex(const std::string& name, std::initializer_list<int64_t> offsets) {
    std::string bytes;
    for (int64_t v : offsets) {
      // Stores the low 32 bits, lowest byte first, which is the form LineFromIndex reads: 20
      // becomes 14 00 00 00.
      uint32_t u = static_cast<uint32_t>(v);
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    }
    return Write(name, bytes);
  }
  // Every draw in 0 .. range - 1, one after another, over `calls` calls.
  std::map<std::string, int> Counts(const std::string& path, int calls) {
    std::map<std::string, int> counts;
    for (int i = 0; i < calls; ++i) ++counts[Expand("@Random{" + path + "}")];
    return counts;
  }
  std::filesystem::path dir_;
};

uint32_t g_next = 0;
uint32_t g_last_range = 0;
// Setting g_next to k just before an expansion makes k the next draw, as long as k is below the
// range. The recorded range tells how many lines or index entries the code counted.
uint32_t Sequential(uint32_t range) {
  g_last_range = range;
  return g_next++ % range;
}
uint32_t One(uint32_t range) {
  g_last_range = range;
  // The remainder keeps the draw valid for a range of 1, where it gives 0.
  return 1 % range;
}
// The fixed seed repeats the same draws on each run, so the frequency test does not fail by chance
// now and then.
std::mt19937 g_generator(12345);
uint32_t Uniform(uint32_t range) {
  return std::uniform_int_distribution<uint32_t>(0, range - 1)(g_generator);
}

TEST_F(RandomTest, MissingFile) {
  EXPECT_EQ(Expand("@Random{nofile.txt}"), "[nofile.txt] is not found :-)");
  EXPECT_EQ(Expand("@Random{}"), "[] is not found :-)");
  // A directory exists but is no file, so it gets the same message as a missing name.
  EXPECT_EQ(Expand("@Random{" + dir_.string() + "}"), "[" + dir_.string() + "] is not found :-)");
}

TEST_F(RandomTest, LinesWithoutIndex) {
  SetRandomSourceForTesting(Sequential);
  struct FileCase {
    const char* bytes;
    uint32_t lines;
    std::vector<std::string> by_draw;  // the line for draw 0, 1, ...
  };
  // A final "\r\n" adds an empty fourth line, while a final "\n" adds none, and an empty file
  // still has one line. The expected lists therefore start with the last line, followed by the
  // others in file order.
  const FileCase cases[] = {
      // k = 0 keeps the line the count ended on, the last one.
      {"a\r\nb\r\nc\r\n", 4, {"", "a", "b", "c"}},
      {"a\r\nb\r\nc", 3, {"c", "a", "b"}},
      {"a\nb\nc\n", 3, {"c", "a", "b"}},
      {"a\nb\nc", 3, {"c", "a", "b"}},
      {"only", 1, {"only"}},
      {"", 1, {""}},
  };
  for (const FileCase& c : cases) {
    const std::string path = Write("lines.txt", c.bytes);
    for (uint32_t k = 0; k < c.by_draw.size(); ++k) {
      g_next = k;
      EXPECT_EQ(Expand("@Random{" + path + "}"), c.by_draw[k]) << c.bytes << " draw " << k;
      EXPECT_EQ(g_last_range, c.lines) << c.bytes;
    }
  }
}

TEST_F(RandomTest, EachLineEquallyLikely) {
  SetRandomSourceForTesting(Uniform);
  const int kCalls = 8000;
  std::map<std::string, int> crlf = Counts(Write("crlf.txt", "a\r\nb\r\nc\r\n"), kCalls);
  // An assertion, because the lookups below would add any missing line to the map with a count of
  // 0.
  ASSERT_EQ(crlf.size(), 4u);
  for (const char* line : {"a", "b", "c", ""}) {
    // 8000 draws over 4 lines give about 2000 each, so the bounds are 1700 and 2300. The standard
    // deviation is near 39, which puts them more than seven deviations away.
    EXPECT_GT(crlf[line], kCalls / 4 * 0.85) << line;
    EXPECT_LT(crlf[line], kCalls / 4 * 1.15) << line;
  }
  std::map<std::string, int> open = Counts(Write("open.txt", "a\r\nb\r\nc"), kCalls);
  ASSERT_EQ(open.size(), 3u);
  for (const char* line : {"a", "b", "c"}) {
    EXPECT_GT(open[line], kCalls / 3 * 0.85) << line;
    EXPECT_LT(open[line], kCalls / 3 * 1.15) << line;
  }
}

TEST_F(RandomTest, ClockSeededDrawStaysInRange) {
  // No source is set here, so ClockDraw does the drawing. Calls within one tick repeat their
  // number, which is why only membership is checked and not the spread.
  const std::string path = Write("clock.txt", "a\r\nb\r\nc");
  for (int i = 0; i < 50; ++i) {
    const std::string line = Expand("@Random{" + path + "}");
    EXPECT_TRUE(line == "a" || line == "b" || line == "c") << line;
  }
}

TEST_F(RandomTest, IndexGivesTheLineAtItsOffset) {
  SetRandomSourceForTesting(Sequential);
  const std::string path = Write("quotes.txt", "first\r\nsecond line\r\nthird");
  // "first" and its line end take 7 bytes, "second line" and its own take 13, so the lines start
  // at 0, 7 and 20. Offset 25 is the file's size and reads as an empty line. The entries need no
  // sorting.
  WriteIndex("quotes.sdx", {7, 20, 0, 25});
  const char* const expected[] = {"second line", "third", "first", ""};
  for (uint32_t k = 0; k < 4; ++k) {
    g_next = k;
    EXPECT_EQ(Expand("@Random{" + path + "}"), expected[k]) << k;
    // A range of 4 proves that the index was used, since counting the lines would have asked for
    // 3.
    EXPECT_EQ(g_last_range, 4u);
  }
  // A name without an extension gets ".sdx" appended.
  const std::string bare = Write("bare", "x\ny\n");
  WriteIndex("bare.sdx", {2});
  g_next = 0;
  EXPECT_EQ(Expand("@Random{" + bare + "}"), "y");
  // Bytes past the last whole entry do not count.
  Write("quotes.sdx", std::string("\x07\x00\x00\x00\x14\x00", 6));
  g_next = 0;
  EXPECT_EQ(Expand("@Random{" + path + "}"), "second line");
  EXPECT_EQ(g_last_range, 1u);
}

TEST_F(RandomTest, BrokenIndexFallsBackToCounting) {
  // A draw of 1 picks the first line when the lines are counted, so "a" is the expected result for
  // every broken index.
  SetRandomSourceForTesting(One);
  const std::string path = Write("broken.txt", "a\r\nb\r\nc");
  struct IndexCase {
    std::string bytes;
    const char* why;
  };
  // The first two hold no whole entry and are refused before a draw. The last two hold one entry
  // each, so the draw is 0; their offsets, 256 in a file of 7 bytes and -1, are refused
  // afterwards.
  const IndexCase cases[] = {
      {"", "empty index"},
      {std::string("\x01\x00\x00", 3), "shorter than one entry"},
      {std::string("\x00\x01\x00\x00", 4), "offset past the end"},
      {std::string("\xFF\xFF\xFF\xFF", 4), "negative offset"},
  };
  for (const IndexCase& c : cases) {
    Write("broken.sdx", c.bytes);
    EXPECT_EQ(Expand("@Random{" + path + "}"), "a") << c.why;
    // The range comes from the latest draw, so 3 shows that the lines were counted after the index
    // failed.
    EXPECT_EQ(g_last_range, 3u) << c.why;
  }
}

}  // namespace
