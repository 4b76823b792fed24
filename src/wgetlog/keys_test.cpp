/*
 * Pins the keys down by exact bytes: each check gives a text to a decoder, a key function or the
 * comparison and states what must come out. The later cases build on the earlier ones, since a
 * decoded key is a decoding followed by a split and a cut, and the set of names is searched by
 * such keys. No state passes from one test to the next.
 */
#include "wgetlog/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/paths.h"
#include "support/strings.h"


namespace {

TEST(UnescapeWgetPathTest, Table) {
  struct Case {
    // Strings, not char pointers: "\000" must give one zero byte, which a pointer would show as an
    // empty text.
    std::string in, out;
  } cases[] = {
      {"files/pub/readme.txt", "files/pub/readme.txt"},
      {"pub/\\321\\204\\320\\260.zip", "pub/\xd1\x84\xd0\xb0.zip"},
      {"c/c\\\\d.txt", "c/c\\d.txt"},
      {"c/a\\'b.txt", "c/a'b.txt"},
      {"c/e\\tf.txt", "c/e\tf.txt"},
      {"\\a\\b\\f\\n\\r\\v", "\a\b\f\n\r\v"},
      // An escaped backslash before digits is a backslash and digits.
      {"x\\\\321", "x\\321"},
      {"\\000", std::string(1, '\0')},
      {"\\377", "\xff"},
      // Not escapes: left alone.
      {"\\400", "\\400"},
      {"\\32", "\\32"},
      {"\\8xy", "\\8xy"},
      {"\\q", "\\q"},
      {"end\\", "end\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeWgetPath(c.in), c.out) << c.in;
}

TEST(PercentDecodeTest, Table) {
  // In "%%41" the first '%' is followed by "%4", no pair of hex digits, so it stays, and decoding
  // goes on at the very next byte, where "%41" gives 'A'.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"my%20file.txt", "my file.txt"}, {"%D1%84%d0%b0", "\xd1\x84\xd0\xb0"}, {"100%", "100%"},
      {"%4", "%4"},                     {"%4g%41", "%4gA"},                   {"%%41", "%A"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
}

TEST(FileNameKeyTest, NamePartsAndCase) {
  EXPECT_EQ(FileNameKey("http://h:8080/pub/Read.Me"), "READ.ME");
  EXPECT_EQ(FileNameKey("dir\\a.zip"), "A.ZIP");
  EXPECT_EQ(FileNameKey("c:a.zip"), "A.ZIP");
  EXPECT_EQ(FileNameKey("plain"), "PLAIN");
  EXPECT_EQ(FileNameKey("dir/"), "");
  EXPECT_EQ(FileNameKey(std::string(70, 'a')).str(), std::string(64, 'A'));
  // Upper-casing reaches past ASCII, and not by one fixed distance: 0xa0 goes down by 0x20, 0xe0
  // by 0x50.
  EXPECT_EQ(FileNameKey("\xa0\xe0"), "\x80\x90");
  // The key is UpStr(JustFileName(path)), whatever the path holds.
  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside "a\0b.zip", where a plain literal would end the
  // string.
  for (const std::string& path : {"a\0b.zip"s, "x:y\\z/w"s, "/"s, ""s, "\xf1\xa5q/\xe5z"s, std::string(300, 'q'),
                                  std::string(250, 'a') + "/" + std::string(40, 'b'), std::string(240, 'c') + "/d"})
    EXPECT_EQ(FileNameKey(path), UpStr(JustFileName(path))) << path.size();
  EXPECT_EQ(DecodedFileNameKey("http://h/pub/my%20file.txt"), "MY FILE.TXT");
  EXPECT_EQ(DecodedFileNameKey("http://h/pub/%D1%84.zip"), "\xd1\x84.ZIP");
  // "%5C" decodes to a backslash, itself a delimiter, so "c" is split off too.
  EXPECT_EQ(DecodedFileNameKey("http://h/c%5Cd.txt"), "D.TXT");
  // The cut to 64 comes after decoding.
  EXPECT_EQ(DecodedFileNameKey("/" + std::string(63, 'b') + "%41cd").str(), std::string(63, 'B') + "A");
}

TEST(CompareFileNamesTest, OnlyTheNamePartCounts) {
  EXPECT_EQ(CompareFileNames("a/x.zip", "B:\\other\\X.ZIP"), 0);
  EXPECT_LT(CompareFileNames("z/a.zip", "a/b.zip"), 0);
  EXPECT_GT(CompareFileNames("b.zip", "a.zip"), 0);
  // The names differ at byte 65, past the cut.
  EXPECT_EQ(CompareFileNames(std::string(64, 'q') + "1", std::string(64, 'Q') + "2"), 0);
}

TEST(DownloadedNamesTest, AddThenSearch) {
  DownloadedNames names;
  for (const char* p : {"f/zeta.bin", "f/Alpha.bin", "g/alpha.bin", "mid.txt"}) names.add(p);
  // f/Alpha.bin and g/alpha.bin share one key, yet both adds count.
  EXPECT_EQ(names.size(), 4u);
  EXPECT_TRUE(names.contains(FileNameKey("http://h/ALPHA.BIN")));
  EXPECT_TRUE(names.contains(FileNameKey("zeta.bin")));
  EXPECT_FALSE(names.contains(FileNameKey("beta.bin")));
  // Adding after a search keeps the search right.
  names.add("b/beta.bin");
  EXPECT_TRUE(names.contains(FileNameKey("beta.bin")));
  EXPECT_TRUE(names.contains(FileNameKey("mid.txt")));
  names.addKey(DecodedFileNameKey("http://h/my%20file.txt"));
  EXPECT_TRUE(names.contains(ShortString("MY FILE.TXT")));
}

}  // namespace
