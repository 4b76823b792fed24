/*
 * Pins down which patterns the compiler takes, the message it gives for those it refuses, and the
 * node layout it writes for the rest, all through RegExp's public calls. The layout is compared as
 * Dump() text, so a change in node order, node size or linking shows up as a changed offset. The
 * limits on groups and program size are tried from both sides: the error table holds a pattern one
 * step past the limit, the accepted table one just within it. Escape decoding is checked on its
 * own, by value and by cursor movement. Each test builds its own engines, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "regex/regexp.h"

namespace {

// A null pattern is refused before the counting pass starts, so there is no program to run or
// dump: exec() is false for the empty subject too, and Dump() is empty.
TEST(RegExpCompile, NullPatternNeverMatches) {
  RegExp re(nullptr);
  EXPECT_FALSE(re.compiled());
  EXPECT_STREQ(re.lastError(), "NULL argument");
  EXPECT_FALSE(re.exec(ShortString(""), false));
  EXPECT_FALSE(re.exec(ShortString("abc"), true));
  EXPECT_EQ(re.Dump(), "");
}

// The pattern is a std::string because some cases are built by repetition; it reaches the engine
// through c_str().
struct ErrorCase {
  std::string pattern;
  const char* error;
};

// For the size limit, a run of n letters takes 1 magic byte, 3 for BRANCH, 3 + n + 1 for EXACTLY
// with its NUL, and 3 for END, so n + 11. With n = 32756 that is 32767, the first size refused. In
// "[a-c-b]" the second range takes the byte before its "-" as lower bound, so it reads c-b and
// fails. The 20000 open parentheses stop at the 128th group, which also bounds the recursion.
TEST(RegExpCompile, Errors) {
  const ErrorCase cases[] = {
      {"*a", "?+* follows nothing"},
      {"a|*b", "?+* follows nothing"},
      {"(+)", "?+* follows nothing"},
      {"?", "?+* follows nothing"},
      {"a**", "nested *?+"},
      {"a*?", "nested *?+"},
      {"(ab)+*", "nested *?+"},
      {"()*", "*+ operand could be empty"},
      {"(a*)+", "*+ operand could be empty"},
      {"^*", "*+ operand could be empty"},
      {"$+", "*+ operand could be empty"},
      {"(a|)*", "*+ operand could be empty"},
      // An escaped NUL matches the empty string at the end, as "$" does.
      {"\\0*", "*+ operand could be empty"},
      {"(\\0)*", "*+ operand could be empty"},
      {"(a|\\x00)+", "*+ operand could be empty"},
      {"(a", "unmatched ()"},
      {"a)", "unmatched ()"},
      {"((a)", "unmatched ()"},
      {"(a))", "unmatched ()"},
      {"[abc", "unmatched []"},
      {"[", "unmatched []"},
      {"[]", "unmatched []"},
      {"[a\\", "unmatched []"},
      {"ab\\", "trailing \\"},
      {"\\", "trailing \\"},
      {"[b-a]", "invalid [] range"},
      {"[a-c-b]", "invalid [] range"},
      {std::string(128, '(') + "a" + std::string(128, ')'), "too many ()"},
      {std::string(32756, 'a'), "regexp too big"},
      {"x" + std::string(20000, '(') , "too many ()"},
  };
  for (const ErrorCase& c : cases) {
    RegExp re(c.pattern.c_str());
    // Cut to 40 characters so that the patterns of thousands of bytes don't flood a failure
    // message.
    SCOPED_TRACE(c.pattern.substr(0, 40));
    EXPECT_FALSE(re.compiled());
    EXPECT_STREQ(re.lastError(), c.error);
    EXPECT_FALSE(re.exec(ShortString("a"), false));
    EXPECT_STREQ(re.lastError(), c.error);  // a failed engine records nothing new
  }
}

// Edges that must stay legal. "?" may follow an atom of no width, since it makes no loop, while
// "*" and "+" may not. A "]" or "-" right after "[" or "[^" is an ordinary member, and so is a "-"
// just before the closing "]". The run of 32755 letters needs 32766 bytes, one under the refused
// size.
TEST(RegExpCompile, Accepted) {
  const std::string cases[] = {
      "", "(a*)?", "^?", "$?", "\\0?", "[]a]", "[^]a]", "[-a]", "[a-]", "[a-a]", "[\\t-z]",
      "a|b|", "|", "()", "(|a)", std::string(127, '(') + std::string(127, ')'), std::string(32755, 'a'),
      "[\\]]", "^$", "a^b$c",
  };
  for (const std::string& p : cases) {
    RegExp re(p.c_str());
    SCOPED_TRACE(p.substr(0, 40));
    EXPECT_TRUE(re.compiled());
    EXPECT_EQ(re.lastError(), nullptr);
  }
}

struct DumpCase {
  const char* pattern;
  const char* dump;
};

// Node offsets count from the magic byte at 0; each node is kind, a 2-byte
// link and its operand.
TEST(RegExpCompile, Programs) {
  // In "(a)*" the group is first written at 4, then the inserted BRANCH moves it up to 7; links
  // are relative, so those inside the moved code still hold. BACK at 21 stores 17 and is followed
  // downwards, to 4. A STAR or PLUS operand has no link of its own, hence no arrow.
  const DumpCase cases[] = {
      {"",
       "1: BRANCH -> 7\n"
       "4: NOTHING -> 7\n"
       "7: END\n"
       "hints: none\n"},
      {"ab*c",
       "1: BRANCH -> 22\n"
       "4: EXACTLY \"a\" -> 9\n"
       "9: STAR -> 17\n"
       "12: EXACTLY \"b\"\n"
       "17: EXACTLY \"c\" -> 22\n"
       "22: END\n"
       "hints: start \"a\"\n"},
      {"abc*",
       "1: BRANCH -> 18\n"
       "4: EXACTLY \"ab\" -> 10\n"
       "10: STAR -> 18\n"
       "13: EXACTLY \"c\"\n"
       "18: END\n"
       "hints: start \"a\"\n"},
      {"a|b",
       "1: BRANCH -> 9\n"
       "4: EXACTLY \"a\" -> 17\n"
       "9: BRANCH -> 17\n"
       "12: EXACTLY \"b\" -> 17\n"
       "17: END\n"
       "hints: none\n"},
      {"(a)*",
       "1: BRANCH -> 30\n"
       "4: BRANCH -> 24\n"
       "7: OPEN 1 -> 10\n"
       "10: BRANCH -> 18\n"
       "13: EXACTLY \"a\" -> 18\n"
       "18: CLOSE 1 -> 21\n"
       "21: BACK -> 4\n"
       "24: BRANCH -> 27\n"
       "27: NOTHING -> 30\n"
       "30: END\n"
       "hints: none\n"},
      {"(a)+",
       "1: BRANCH -> 30\n"
       "4: OPEN 1 -> 7\n"
       "7: BRANCH -> 15\n"
       "10: EXACTLY \"a\" -> 15\n"
       "15: CLOSE 1 -> 18\n"
       "18: BRANCH -> 24\n"
       "21: BACK -> 4\n"
       "24: BRANCH -> 27\n"
       "27: NOTHING -> 30\n"
       "30: END\n"
       "hints: none\n"},
      {"a?",
       "1: BRANCH -> 18\n"
       "4: BRANCH -> 12\n"
       "7: EXACTLY \"a\" -> 15\n"
       "12: BRANCH -> 15\n"
       "15: NOTHING -> 18\n"
       "18: END\n"
       "hints: none\n"},
      {"^abc",
       "1: BRANCH -> 14\n"
       "4: BOL -> 7\n"
       "7: EXACTLY \"abc\" -> 14\n"
       "14: END\n"
       "hints: anchored\n"},
      {"[a-c]x+$",
       "1: BRANCH -> 22\n"
       "4: ANYOF \"abc\" -> 11\n"
       "11: PLUS -> 19\n"
       "14: EXACTLY \"x\"\n"
       "19: EOL -> 22\n"
       "22: END\n"
       "hints: none\n"},
      // An escaped NUL is an empty literal: the byte 0, then the string's NUL.
      {"a\\0",
       "1: BRANCH -> 14\n"
       "4: EXACTLY \"a\" -> 9\n"
       "9: EXACTLY \"\" -> 14\n"
       "14: END\n"
       "hints: start \"a\"\n"},
      // A set ends at an escaped NUL; the bytes after it are dead.
      {"[^a\\0b].",
       "1: BRANCH -> 14\n"
       "4: ANYBUT \"a\" -> 11\n"
       "11: ANY -> 14\n"
       "14: END\n"
       "hints: none\n"},
  };
  for (const DumpCase& c : cases) {
    RegExp re(c.pattern);
    SCOPED_TRACE(c.pattern);
    // ASSERT leaves the whole test at the first pattern that fails to compile, so later cases go
    // unchecked.
    ASSERT_TRUE(re.compiled()) << re.lastError();
    EXPECT_EQ(re.Dump(), c.dump);
  }
}

// Groups 1 to 9 keep their number in the node kind. Each takes 14 bytes here: OPEN 3, BRANCH 3,
// EXACTLY 5, CLOSE 3. The first starts at 4, so the tenth starts at 4 + 9 * 14 = 130.
TEST(RegExpCompile, WideGroupsCarryTheirNumber) {
  RegExp re("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)");
  ASSERT_TRUE(re.compiled());
  std::string dump = re.Dump();
  EXPECT_NE(dump.find(": OPEN 9 ->"), std::string::npos);
  EXPECT_NE(dump.find(": CLOSE 9 ->"), std::string::npos);
  // Group 10 is a 4-byte node: kind, link, number.
  EXPECT_NE(dump.find("130: OPEN 10 -> 134\n134: BRANCH -> 142\n137: EXACTLY \"j\" -> 142\n142: CLOSE 10 -> 146\n146: END\n"),
            std::string::npos)
      << dump;
}

struct HintCase {
  const char* pattern;
  const char* hints;
};

// A must-text appears only when the pattern starts with a "*" or "?" construct. The longest
// literal on the main chain wins and a tie goes to the later one, so "x*ab.*cd" gives "cd". Text
// that may be left out, like the group in "(ab)*cd", is not on that chain.
TEST(RegExpCompile, Hints) {
  const HintCase cases[] = {
      {"^abc", "hints: anchored\n"},
      {"abc.*", "hints: start \"a\"\n"},
      {"a|b", "hints: none\n"},
      {".*abc.*de", "hints: must 3 \"abc\"\n"},
      {"x*ab.*cd", "hints: must 2 \"cd\"\n"},
      {"a?bcd", "hints: must 3 \"bcd\"\n"},
      {"^a*bc", "hints: anchored\n"},  // "^" first: no SPSTART
      {"(ab)*cd", "hints: must 2 \"cd\"\n"},
      {"a*", "hints: none\n"},
      {"(a|b)c", "hints: none\n"},
  };
  for (const HintCase& c : cases) {
    RegExp re(c.pattern);
    SCOPED_TRACE(c.pattern);
    ASSERT_TRUE(re.compiled()) << re.lastError();
    std::string dump = re.Dump();
    // The hints are the last line of the dump, so the comparison runs from there to its end.
    EXPECT_EQ(dump.substr(dump.rfind("hints:")), c.hints);
  }
}

struct EscapeCase {
  const char* text;  // after the backslash
  int value;
  int used;  // characters the cursor moves over
};

// Octal takes at most three digits and keeps the low byte: "400" is 256, which gives 0, and "1012"
// leaves the "2" unread. An "x" with no hex digit after it stands for itself. At the end of the
// string the backslash itself comes back and the cursor stays put, so a caller never steps past
// the NUL.
TEST(RegExpCompile, DecodeEscape) {
  const EscapeCase cases[] = {
      {"", '\\', 0},      {"n", 10, 1},       {"t", 9, 1},         {"f", 12, 1},     {"b", 8, 1},
      {"r", 13, 1},       {"a", 7, 1},        {"v", 11, 1},        {"N", 'N', 1},    {"T", 'T', 1},
      {"101", 'A', 3},    {"1012", 'A', 3},   {"777", 255, 3},     {"400", 0, 3},    {"0", 0, 1},
      {"08", 0, 1},       {"12x", 10, 2},     {"x41", 'A', 3},     {"x4g", 4, 2},    {"xg", 'x', 1},
      {"x", 'x', 1},      {"xfF", 255, 3},    {"xAb1", 0xAB, 3},   {"\\", '\\', 1},  {".", '.', 1},
      {"&", '&', 1},      {"q", 'q', 1},      {"\xe2", 0xE2, 1},
  };
  for (const EscapeCase& c : cases) {
    // decodeEscape() moves the pointer it is given, so each case passes a copy and measures the
    // distance from c.text.
    const char* cursor = c.text;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RegExp::decodeEscape(cursor), c.value);
    EXPECT_EQ(cursor - c.text, c.used);
  }
}

}  // namespace
