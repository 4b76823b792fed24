/*
 * Checks the long text functions at their edges: conversion to and from short strings, searching,
 * deleting, copying, inserting, upper-casing and freeing. Present builds a text with a buffer,
 * while a default LongText has none. Show renders the two states differently, so a comparison
 * fails when an empty text turns up where an absent one is due, which length() alone would not
 * reveal.
 */
#include "macro/long_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Fills chars directly, without LongFromShort, so a test can have a present, empty text or one
// longer than 255 bytes.
LongText Present(std::string s) {
  LongText t;
  t.chars = std::move(s);
  return t;
}

// "<absent>" for an absent text, else the characters between quotes.
std::string Show(const LongText& t) { return t.present() ? "'" + *t.chars + "'" : "<absent>"; }

TEST(LongTextTest, ShortConversions) {
  EXPECT_FALSE(LongFromShort("").present());
  EXPECT_EQ(Show(LongFromShort("abc")), "'abc'");
  EXPECT_EQ(LongToShort(LongText()), "");
  EXPECT_EQ(LongToShort(Present("")), "");
  EXPECT_EQ(LongToShort(Present(std::string(300, 'x'))).str(), std::string(255, 'x'));
  EXPECT_EQ(LongToShort(Present(std::string(255, 'y'))).size(), 255u);
  // A long text holds no NUL: a short string gives what stands before it.
  EXPECT_EQ(Show(LongFromShort(ShortString(std::string("ab\0cd", 5)))), "'ab'");
}

// With 6 bytes and a pattern of 3, position 3 is the last possible start, so finding "abd" there
// checks the upper bound. The failed try at position 0, where "abc" differs in its third byte,
// must not end the search.
TEST(LongTextTest, LongFindEdges) {
  const char* s = "abcabd";
  EXPECT_EQ(LongFind(s, 6, "abd", 3), 3u);
  EXPECT_EQ(LongFind(s, 6, "abc", 3), 0u);
  EXPECT_EQ(LongFind(s, 5, "abd", 3), NotFound);  // only the first 5 bytes are searched
  EXPECT_EQ(LongFind(s, 6, "", 0), NotFound);
  EXPECT_EQ(LongFind(s, 2, "abc", 3), NotFound);
  EXPECT_EQ(LongFind(s, 6, "d", 1), 5u);
  EXPECT_EQ(LongFind(s, 0, "a", 1), NotFound);
}

TEST(LongTextTest, Searches) {
  const LongText abcb = Present("abcb");
  EXPECT_EQ(LongPos("b", abcb), 1u);
  EXPECT_EQ(LongPos("", Present("abc")), NotFound);
  EXPECT_EQ(LongPos("abcd", Present("abc")), NotFound);
  EXPECT_EQ(LongPos("a", LongText()), NotFound);
  EXPECT_EQ(LongPos("a", Present("")), NotFound);

  struct Case {
    const char* pattern;
    const char* text;
    int64_t start;
    size_t expected;
  };
  // "abcb" has "b" at 1 and 3: a start of 2 passes over the first, and a start of 3 still counts
  // the hit at 3. In "abcbc" from 2, the tail "cbc" has its hit at 1, and 2 + 1 gives 3.
  const Case cases[] = {
      {"b", "abcb", 2, 3},
      {"b", "abcb", 3, 3},
      {"b", "abcb", 4, NotFound},
      {"a", "abc", static_cast<int64_t>(NotFound), 0},
      {"a", "abc", -5, 0},
      {"bc", "abcbc", 2, 3},
      {"bc", "abcbc", 4, NotFound},
      {"", "abc", 0, NotFound},
      {"a", "", 0, NotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LongPosFrom(c.pattern, Present(c.text), c.start), c.expected)
        << c.pattern << " in " << c.text << " from " << c.start;
  }
  EXPECT_EQ(LongPosFrom("a", LongText(), 0), NotFound);
}

TEST(LongTextTest, Delete) {
  struct Case {
    size_t index, count;
    const char* expected;
  };
  // {4, 10} asks for more than the 2 characters left and cuts the text at 4. {6, 1} starts at the
  // length and changes nothing. Only a deletion that leaves no character makes the text absent.
  const Case cases[] = {
      {1, 2, "'adef'"}, {4, 10, "'abcd'"}, {6, 1, "'abcdef'"}, {9, 1, "'abcdef'"},
      {0, 6, "<absent>"}, {0, 100, "<absent>"}, {5, 1, "'abcde'"}, {2, 0, "'abcdef'"},
  };
  for (const Case& c : cases) {
    LongText t = Present("abcdef");
    LongDelete(t, c.index, c.count);
    EXPECT_EQ(Show(t), c.expected) << c.index << "," << c.count;
  }
  LongText absent;
  LongDelete(absent, 0, 1);
  EXPECT_FALSE(absent.present());
}

TEST(LongTextTest, Copy) {
  struct Case {
    size_t start, count;
    const char* expected;
  };
  // A start of 6 equals the length and gives a present, empty copy, while 7 lies beyond it and
  // gives an absent one. {0, 0} is present too, since the source is.
  const Case cases[] = {
      {2, 3, "'cde'"}, {4, 100, "'ef'"}, {6, 1, "''"}, {7, 1, "<absent>"}, {0, 0, "''"}, {0, 6, "'abcdef'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Show(LongCopy(Present("abcdef"), c.start, c.count)), c.expected) << c.start << "," << c.count;
  EXPECT_EQ(Show(LongCopy(LongText(), 0, 1)), "<absent>");
}

TEST(LongTextTest, Insert) {
  struct Case {
    const char* s;
    LongText text;
    size_t index;
    const char* expected;
  };
  const Case cases[] = {
      {"xy", Present("abc"), 1, "'axybc'"},
      {"xy", Present("abc"), 10, "'abcxy'"},
      {"xy", Present("abc"), 0, "'xyabc'"},
      {"xy", Present("abc"), 3, "'abcxy'"},
      {"xy", LongText(), 0, "'xy'"},
      {"xy", LongText(), 5, "'xy'"},
      {"", LongText(), 0, "''"},  // present even when both are empty
      {"", Present("abc"), 1, "'abc'"},
  };
  // Each case is copied because LongInsert changes its text and the table is const.
  for (Case c : cases) {
    LongInsert(c.s, c.text, c.index);
    EXPECT_EQ(Show(c.text), c.expected) << c.s << " at " << c.index;
  }
  LongText t = Present("ab");
  LongInsert(ShortString(std::string("x\0y", 3)), t, 1);
  EXPECT_EQ(Show(t), "'axb'");
}

TEST(LongTextTest, UpperCase) {
  const std::string in = {'\x61', '\xA0', '\xE0', '\xF1', 'z', '1'};
  LongText dest;
  EXPECT_EQ(LongUpperCopy(Present(in), dest), 6u);
  EXPECT_EQ(*dest.chars, (std::string{'\x41', '\x80', '\x90', '\xF0', 'Z', '1'}));
  // The upper-case ranges and the bytes 176 to 223 map to themselves. The lower-case letters lie
  // in two blocks with different distances: 160 becomes 128 (less 32) and 224 becomes 144 (less
  // 80).
  for (int c = 128; c <= 159; ++c) EXPECT_EQ(UpCaseChar(static_cast<unsigned char>(c)), c);
  for (int c = 176; c <= 223; ++c) EXPECT_EQ(UpCaseChar(static_cast<unsigned char>(c)), c);
  for (int c = 160; c <= 175; ++c) EXPECT_EQ(UpCaseChar(static_cast<unsigned char>(c)), c - 32);
  for (int c = 224; c <= 239; ++c) EXPECT_EQ(UpCaseChar(static_cast<unsigned char>(c)), c - 80);
  EXPECT_EQ(UpCaseChar(240), 240);
  EXPECT_EQ(UpCaseChar(242), 242);

  // An absent source leaves the destination as it was.
  LongText kept = Present("keep");
  EXPECT_EQ(LongUpperCopy(LongText(), kept), 0u);
  EXPECT_EQ(Show(kept), "'keep'");
  LongText empty;
  // A present, empty source also returns 0, so the return value cannot tell it from an absent one;
  // the destination can, as it becomes present here.
  EXPECT_EQ(LongUpperCopy(Present(""), empty), 0u);
  EXPECT_EQ(Show(empty), "''");
}

TEST(LongTextTest, FreeMakesAbsent) {
  LongText t = Present("abc");
  LongFree(t);
  EXPECT_FALSE(t.present());
  LongFree(t);
  EXPECT_FALSE(t.present());
}

}  // namespace
