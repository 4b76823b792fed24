#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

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

// subText has no cap: a group of 1,000 bytes comes out whole, from a subject
// of any length and from a short one alike; sub keeps its 255.
TEST(RegExpSub, TextOfAnyLength) {
  std::string group(1000, 'g');
  group[0] = 'G';
  group[999] = 'Z';
  const std::string subject = std::string(200, '.') + "<" + group + ">" + std::string(100, '.');
  RegExp re("<([^>]+)>");
  ASSERT_TRUE(re.exec(std::string_view(subject), true));
  const SubCase cases[] = {
      {"\\0", group},
      {"&", "<" + group + ">"},
      {"[\\0|\\0]", "[" + group + "|" + group + "]"},
      {"\\1", ""},
      {"x\\n", "x\n"},
      {"\\0\\x00after", group},  // a NUL ends the text
  };
  for (const SubCase& c : cases) {
    SCOPED_TRACE(c.templ);
    EXPECT_EQ(re.subText(c.templ), c.expected);
    EXPECT_EQ(re.sub(c.templ).str(), c.expected.substr(0, 255));
  }
  EXPECT_EQ(re.lastError(), nullptr);

  RegExp short_re("b(c+)");
  ASSERT_TRUE(short_re.exec(ShortString("abccd"), true));
  EXPECT_EQ(short_re.subText("<\\0>&"), "<cc>bcc");
}

// After an exec that found nothing, no group of an earlier match is left
// to read, even when the subject it lay in is gone.
TEST(RegExpSub, NothingAfterAFailedExec) {
  RegExp re("a(b+)");
  {
    std::string gone(300, 'b');
    gone[0] = 'a';
    ASSERT_TRUE(re.exec(std::string_view(gone), true));
    EXPECT_EQ(re.subText("\\0").size(), 299u);
  }
  for (const char* line : {"xyz", "axz"}) {  // refused at once, and refused after tries
    SCOPED_TRACE(line);
    EXPECT_FALSE(re.exec(std::string_view(line), true));
    EXPECT_EQ(re.subText("[&\\0]"), "[]");
    EXPECT_EQ(re.sub("[&\\0]"), "[]");
    size_t s = 0, e = 0;
    EXPECT_FALSE(re.group(0, s, e));
    EXPECT_FALSE(re.group(1, s, e));
  }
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

  EXPECT_EQ(failed.subText("&"), "");
  EXPECT_STREQ(failed.lastError(), "NULL parm to regsub");
  RegExp re4("a");
  ASSERT_TRUE(re4.exec(std::string_view("a"), true));
  EXPECT_EQ(re4.subText(nullptr), "");
  EXPECT_STREQ(re4.lastError(), "NULL parm to regsub");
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
  error = nullptr;
  EXPECT_EQ(regex::SubstituteText(prog.get(), "x\\0y", &error), "x");
  EXPECT_STREQ(error, "damaged match string");
  prog->code()[0] = 0;
  error = nullptr;
  EXPECT_EQ(regex::SubstituteText(prog.get(), "&", &error), "");
  EXPECT_STREQ(error, "damaged regexp fed to regsub");
}

}  // namespace
