/*
 * Checks ShortString and the string helpers against literal expected results, one test to a family
 * of functions. Every test makes its own inputs, so the tests can run in any order. The cases sit
 * on both sides of limits such as 255 bytes and the largest 64-bit value, and loops cover the byte
 * values of the case maps and thousands of seeds.
 */
#include "support/strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ShortString, CutsAt255Everywhere) {
  std::string big(300, 'x');
  EXPECT_EQ(ShortString(big).size(), 255u);
  ShortString s(std::string(250, 'a'));
  s += "0123456789";
  EXPECT_EQ(s.size(), 255u);
  // 250 letters leave room for five of the ten digits, so the append keeps 01234 and drops the
  // rest.
  EXPECT_EQ(s.view().substr(250), "01234");
  EXPECT_EQ((s + "more").size(), 255u);
  EXPECT_EQ(("pre" + s).substr(0, 4), "prea");
  ShortString n(std::string_view("a\0b", 3));
  EXPECT_EQ(n.size(), 3u);
  EXPECT_EQ(n.at(1), 0);
  EXPECT_EQ(n.at(99), 0);
}

TEST(Strings, NumberConversions) {
  EXPECT_EQ(ByteToHex(0xE4), "e4");
  EXPECT_EQ(LongToHex(255), "000000ff");
  EXPECT_EQ(WordToHex(0xBEEF), "beef");
  EXPECT_EQ(NumToBase(0, 2), "0");
  EXPECT_EQ(NumToBase(35, 36), "z");
  EXPECT_EQ(NumToBase(255, 16), "ff");
  EXPECT_EQ(NumToBase(5, 1), "");
  EXPECT_EQ(NumToBase(5, 37), "");
  EXPECT_EQ(NumToBase(-255, 16), "-ff");
  EXPECT_EQ(BaseToNum("FF", 16), 255);
  // BaseToNum takes a digit's place in the alphabet without comparing it with the base: g is 16,
  // so 1 * 16 + 16 = 32, and z in base 10 stays 35. The minus sign is outside the alphabet and
  // counts -1, giving 1 * 10 - 1 = 9.
  EXPECT_EQ(BaseToNum("1g", 16), 32);
  EXPECT_EQ(BaseToNum("1-", 10), 9);
  EXPECT_EQ(BaseToNum("z", 10), 35);
  EXPECT_EQ(BaseToNum("", 10), 0);
  EXPECT_EQ(BaseToNum("12", 40), 0);
  EXPECT_EQ(LongToStr(-42), "-42");
  EXPECT_EQ(LongToStr(5368709120LL), "5368709120");
}

TEST(Strings, StrToLong) {
  // Hex digits fill all 32 bits, so $FFFFFFFF is -1, yet a ninth significant digit gives 0;
  // leading zeros are not counted. A leading tab is no blank and gives 0.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"  42", 42},       {"42 ", 0},          {"$1f", 31},   {"-$10", -16},       {"12x", 0},
      {"", 0},            {"-", 0},            {"+7", 7},     {"12345678901", 0},  {"2147483647", 2147483647},
      {"-2147483648", 0}, {"-2147483647", -2147483647},        {"$FFFFFFFF", -1},   {"$000000001", 1},
      {"$123456789", 0},  {"$", 0},            {"\t1", 0},    {"0", 0},            {"-0", 0},
      {"2147483648", 0},  {"2147483650", 0},   {"02147483647", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToLong(c.text), c.value) << c.text;
  EXPECT_EQ(StrToInt64("5368709120"), 5368709120LL);
  EXPECT_EQ(StrToInt64("10737418240"), 10737418240LL);
  EXPECT_EQ(StrToInt64("12/12"), 0);
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775807"), -INT64_MAX);
  EXPECT_EQ(StrToInt64("9223372036854775808"), 0);
  // Without its last digit this number is already more than a tenth of INT64_MAX, while the one
  // above goes over only with its last digit.
  EXPECT_EQ(StrToInt64("9223372036854775810"), 0);
  // At the edge of the plain digit run and past it.
  EXPECT_EQ(StrToInt64("999999999999999999"), 999999999999999999LL);
  EXPECT_EQ(StrToInt64("1999999999999999999"), 1999999999999999999LL);
  EXPECT_EQ(StrToInt64("000000000000000000000123"), 123);
  EXPECT_EQ(StrToInt64("12345678901234567x"), 0);
  EXPECT_EQ(StrToInt64("0"), 0);
}

TEST(Strings, CaseMapsCoverCodePage866) {
  EXPECT_EQ(UpStr("\x61\x9F\xF1"), "\x41\x9F\xF0");
  EXPECT_EQ(LoStr("\x9F"), "\xEF");
  // The two Cyrillic lower-case ranges move by different distances, 0xA0 by 0x20 and 0xE0 by 0x50,
  // so LoChar has to undo each with its own.
  for (int c = 0; c < 256; ++c) {
    unsigned char u = UpChar(static_cast<unsigned char>(c));
    if (u != c) {
      EXPECT_EQ(LoChar(u), c) << c;  // every folded letter comes back
    }
  }
  EXPECT_EQ(UpChar(0xA0), 0x80);
  EXPECT_EQ(UpChar(0xE0), 0x90);
  EXPECT_EQ(UpChar(0xB0), 0xB0);
  EXPECT_EQ(LoChar(0x90), 0xE0);
  EXPECT_EQ(LoChar(0xF0), 0xF1);
}

TEST(Strings, AlignAndTrim) {
  // Of three fill bytes the odd one goes to the right.
  EXPECT_EQ(AlignCenter("ab", '*', 5), "*ab**");
  EXPECT_EQ(AlignRight("7", '0', 2), "07");
  EXPECT_EQ(AlignLeft("abcdef", ' ', 3), "abcdef");
  EXPECT_EQ(AlignLeft("ab", '.', 4), "ab..");
  CharSet x = MakeCharSet("x");
  EXPECT_EQ(TrimRight("xxx", x), "");
  EXPECT_EQ(TrimLeft("xxabx", x), "abx");
  EXPECT_EQ(TrimBoth(" x ", MakeCharSet(" ")), "x");
}

TEST(Strings, Words) {
  CharSet blank = MakeCharSet(" ");
  EXPECT_EQ(WordAt(1, "  a b", blank), "a");
  EXPECT_EQ(WordAt(2, "  a b", blank), "b");
  EXPECT_EQ(WordAt(3, "a b", blank), "");
  EXPECT_EQ(WordAt(0, "a b", blank), "");
  EXPECT_EQ(WordStart(2, "  a  bc", blank), 6);
  EXPECT_EQ(WordAt(2, "a||b|c", MakeCharSet("|")), "b");
  EXPECT_EQ(WordAt(1, "|x", MakeCharSet("|")), "x");
}

TEST(Strings, InsertAndDelete) {
  ShortString t("abc;def");
  DeleteText(t, 4, 255);
  EXPECT_EQ(t, "abc");
  ShortString u("abcdef");
  DeleteText(u, 2, 2);
  EXPECT_EQ(u, "adef");
  // Neither 0 nor 9 is a position in the four bytes, so nothing is deleted.
  DeleteText(u, 0, 2);
  DeleteText(u, 9, 2);
  EXPECT_EQ(u, "adef");
  ShortString v("ac");
  InsertText("b", v, 2);
  EXPECT_EQ(v, "abc");
  ShortString w(std::string(255, 'a'));
  // The target gives way, not the source: 253 of its letters stay behind xy.
  InsertText("xy", w, 1);
  EXPECT_EQ(w.size(), 255u);
  EXPECT_EQ(w.substr(0, 3), "xya");
}

TEST(Strings, Extensions) {
  size_t dot = 0;
  EXPECT_FALSE(ExtensionDot("a.b\\c", dot));
  EXPECT_EQ(ReplaceExtension("a.b\\c", "x"), "a.b\\c.x");
  EXPECT_EQ(ReplaceExtension("list.txt", "sdx"), "list.sdx");
  EXPECT_EQ(ReplaceExtension("list", "sdx"), "list.sdx");
  EXPECT_EQ(ReplaceExtension("", "sdx"), "");
  EXPECT_EQ(JustExtension("archive.tar.gz"), "gz");
  EXPECT_EQ(JustExtension("noext"), "");
  // A dot before a separator belongs to a directory's name.
  struct Case {
    const char* name;
    const char* replaced;
  } cases[] = {
      {"dir.v2/file", "dir.v2/file.x"},   {"a.b/c", "a.b/c.x"},       {"dir.v2/file.txt", "dir.v2/file.x"},
      {"/home/u.x/list", "/home/u.x/list.x"}, {"d/.hidden", "d/.x"}, {"a.b\\c", "a.b\\c.x"},
  };
  // A leading dot counts as the extension's, so d/.hidden becomes d/.x.
  for (const Case& c : cases) EXPECT_EQ(ReplaceExtension(c.name, "x"), c.replaced) << c.name;
  EXPECT_FALSE(ExtensionDot("a.b/c", dot));
  EXPECT_EQ(JustExtension("dir.v2/file"), "");
}

TEST(Strings, StoredTexts) {
  TextSlot slot;
  StoreText(slot, "abc");
  ASSERT_TRUE(slot);
  EXPECT_EQ(StoredText(slot), "abc");
  // Storing the empty text drops the earlier copy, and a null slot reads back as empty.
  StoreText(slot, "");
  EXPECT_FALSE(slot);
  EXPECT_EQ(StoredText(slot), "");
}

TEST(Strings, UniqueEndingsOfNeighbouringSeedsDiffer) {
  std::set<std::string> seen;
  for (uint64_t seed = 0; seed < 5000; ++seed) {
    // Shifted seeds start at 1048576, past the plain ones up to 4999, so all 10000 seeds differ
    // and a smaller set means two endings met.
    const std::string e = UniqueEnding((seed + 1) << 20);
    ASSERT_EQ(e.size(), 10u);
    EXPECT_EQ(e.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << e;
    seen.insert(e);
    seen.insert(UniqueEnding(seed));
  }
  EXPECT_EQ(seen.size(), 10000u);  // no seed's ending is another's
  EXPECT_EQ(UniqueEnding(7), UniqueEnding(7));
}

}  // namespace
