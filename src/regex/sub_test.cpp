#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "regex/program.h"
#include "regex/regexp.h"

namespace {

struct SubCase {
  const char* templ;
  std::string expected;
};

TEST(RegExpSub, Templates) {
  using namespace std::string_literals;
  RegExp re("x(a+)(q)?(b)");
  ASSERT_TRUE(re.exec(ShortString("zxaabz"), true));
  const SubCase cases[] = {
      {"&", "xaab"},
      {"\\0", "aa"},
      {"[\\1]", "[]"},  // group 2 took no part
      {"\\2", "b"},
      {"<\\0|\\2>", "<aa|b>"},
      {"&&", "xaabxaab"},
      {"\\9", ""},
      {"\\\\", "\\"},
      {"\\&", "&"},
      {"a\\", "a\\"},
      {"\\", "\\"},
      {"\\x41", "A"},
      {"\\x4g", "\x04g"},
      {"\\xg", "xg"},
      {"\\n", "\n"},
      {"\\t\\f\\b\\r\\a\\v", "\t\f\b\r\a\v"},
      {"\\q\\N", "qN"},
      {"\\101", "01"},  // a digit after a backslash always picks a group
      {"", ""},
      {"plain text", "plain text"},
      {"\\x41\\x00after", "A"},  // a NUL ends the text
  };
  for (const SubCase& c : cases) {
    SCOPED_TRACE(c.templ);
    EXPECT_EQ(re.sub(c.templ).str(), c.expected);
  }
  EXPECT_EQ(re.lastError(), nullptr);
}

TEST(RegExpSub, GroupThatTookNoPart) {
  RegExp re("(a)|b");
  ASSERT_TRUE(re.exec(ShortString("b"), true));
  EXPECT_EQ(re.sub("\\0"), "");
  EXPECT_EQ(re.sub("[\\0]"), "[]");
  EXPECT_EQ(re.sub("&"), "b");
}

TEST(RegExpSub, NineIsTheTenthGroup) {
  RegExp re("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)");
  ASSERT_TRUE(re.exec(ShortString("abcdefghij"), true));
  EXPECT_EQ(re.sub("\\9\\8\\0"), "jia");
}

// The expansion is cut at 255 characters and at the destination's size;
// nothing past the destination is touched.
TEST(RegExpSub, CutsAtTheDestination) {
  RegExp re(".*");
  std::string line(255, 'a');
  line[254] = 'z';
  ASSERT_TRUE(re.exec(ShortString(line), true));
  EXPECT_EQ(re.sub("&&").str(), line);
  EXPECT_EQ(re.sub("x&").str(), "x" + line.substr(0, 254));

  char big[400];
  std::memset(big, '#', sizeof big);
  re.sub("&&", big, sizeof big);
  EXPECT_EQ(std::strlen(big), 255u);
  EXPECT_EQ(big[256], '#');

  for (size_t size : {1u, 2u, 5u}) {
    char dest[8];
    std::memset(dest, '#', sizeof dest);
    re.sub("b&", dest, size);
    EXPECT_EQ(std::string(dest), ("baaaa" + std::string()).substr(0, size - 1)) << size;
    EXPECT_EQ(dest[size], '#') << size;
  }
  EXPECT_EQ(re.lastError(), nullptr);
}

TEST(RegExpSub, Failures) {
  char dest[8];
  RegExp failed("(");
  std::memset(dest, '#', sizeof dest);
  failed.sub("&", dest, sizeof dest);
  EXPECT_STREQ(failed.lastError(), "NULL parm to regsub");
  EXPECT_EQ(dest[0], '#');

  RegExp re("a");
  ASSERT_TRUE(re.exec(ShortString("a"), true));
  re.sub(nullptr, dest, sizeof dest);
  EXPECT_STREQ(re.lastError(), "NULL parm to regsub");
  EXPECT_EQ(dest[0], '#');

  RegExp re2("a");
  ASSERT_TRUE(re2.exec(ShortString("a"), true));
  re2.sub("&", nullptr, 10);
  EXPECT_STREQ(re2.lastError(), "NULL parm to regsub");
  RegExp re3("a");
  ASSERT_TRUE(re3.exec(ShortString("a"), true));
  re3.sub("&", dest, 0);
  EXPECT_STREQ(re3.lastError(), "NULL parm to regsub");
  EXPECT_EQ(dest[0], '#');
}

TEST(RegExpSub, DamagedProgramOrMatch) {
  regex::ProgramPtr prog(regex::RegProgram::Allocate(4));
  prog->code()[0] = 0;
  char dest[16];
  std::memset(dest, '#', sizeof dest);
  const char* error = nullptr;
  regex::Substitute(prog.get(), "&", dest, 15, &error);
  EXPECT_STREQ(error, "damaged regexp fed to regsub");
  EXPECT_EQ(dest[0], '#');

  // A group that runs over the subject's NUL stops the expansion.
  const char subject[8] = "ab";
  prog->code()[0] = regex::PROGRAM_MAGIC;
  prog->groupStart[1] = subject;
  prog->groupEnd[1] = subject + 3;
  error = nullptr;
  regex::Substitute(prog.get(), "x\\0y", dest, 15, &error);
  EXPECT_STREQ(error, "damaged match string");
  EXPECT_STREQ(dest, "x");
}

}  // namespace
