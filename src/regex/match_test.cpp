#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "regex/program.h"
#include "regex/regexp.h"

namespace {

constexpr bool kSens = true;   // case-sensitive
constexpr bool kFold = false;  // case-insensitive, as the commands call it

// "start-end" of the whole match, then of groups 1..n ("-" when a group took
// no part); "none" without a match. n is the number of groups in `expected`.
std::string Spans(const RegExp& re, bool matched, const std::string& expected) {
  if (!matched) return "none";
  int groups = 0;
  for (char c : expected) groups += c == ' ';
  std::string out;
  for (int n = 0; n <= groups; ++n) {
    size_t s = 0, e = 0;
    if (n) out += ' ';
    out += re.group(n, s, e) ? std::to_string(s) + "-" + std::to_string(e) : "-";
  }
  return out;
}

struct MatchCase {
  const char* pattern;
  std::string subject;
  bool case_sensitive;
  std::string expected;
};

TEST(RegExpMatch, Table) {
  using namespace std::string_literals;
  const MatchCase cases[] = {
      // Case folding: literals fold, sets compare exactly.
      {"ABC", "abc", kFold, "0-3"},
      {"ABC", "abc", kSens, "none"},
      {"[a-z]+", "ABC", kFold, "none"},
      {"[A-Z]", "a", kFold, "none"},
      {"a*B", "aab", kFold, "0-3"},
      {"a*B", "aab", kSens, "none"},
      {"abc.*", "xABCd", kFold, "1-5"},
      // Cyrillic of code page 866: a one-character literal folds, a longer
      // literal folds a-z only.
      {"\xa0", "\x80", kFold, "0-1"},
      {"\x80", "\xa0", kFold, "0-1"},
      {"\xa0", "\x80", kSens, "none"},
      {"\xe0", "\x90", kFold, "0-1"},
      {"\xf1", "\xf0", kFold, "0-1"},
      {"\xa0\xa1", "\x80\x81", kFold, "none"},
      {"\xa0\xa1", "\xa0\xa1", kFold, "0-2"},
      {"x\xa0\xa1", "X\xa0\xa1", kFold, "0-3"},
      {"\xa0*x", "\x80\xa0X", kFold, "0-3"},
      // A required literal anywhere in the pattern: a subject without it is
      // refused before any try.
      {"[0-9]+ saved \\[", "12 SAVED [", kFold, "0-10"},
      {"[0-9]+ saved \\[", "12 SAVED [", kSens, "none"},
      {"[0-9]+ saved \\[", "12 saved", kFold, "none"},
      {"^.\xa0" "b", "x\x80" "B", kFold, "none"},  // the whole literal folds a-z only
      {"^.b\xa0", "xB\xa0", kFold, "0-3"},
      {"^.b\xa0", "xB\x80", kFold, "none"},
      {"^[xy]+ab", "yyAB", kFold, "0-4"},
      {"(q)?tail$", "TAIL", kFold, "0-4 -"},
      // The same when the pattern starts with "*" or "?" (the literal is its
      // must-text): the test folds as the walk does, so a one-character
      // Cyrillic literal still matches in either case.
      {".*\xa0", "\x80", kFold, "0-1"},
      {".*\xa0", "\x80", kSens, "none"},
      {"x*\xf1", "\xf0", kFold, "0-1"},
      {"a?\x8f", "A\xaf", kFold, "0-2"},
      {".*\xa0\xa1", "\x80\x81", kFold, "none"},
      {".*\xa0" "b", "x\xa0" "B", kFold, "0-3"},
      // Leftmost, greedy, alternatives in order.
      {"b+", "abbb", kSens, "1-4"},
      {"b", "abcb", kSens, "1-2"},
      {"a.*b", "axbyb", kSens, "0-5"},
      {"a[^x]*x", "abcxdx", kSens, "0-4"},
      {"a*ab", "aaab", kSens, "0-4"},
      {"x?y", "xy", kSens, "0-2"},
      {"x?y", "y", kSens, "0-1"},
      {"(a|ab)(c|bcd)", "abcd", kSens, "0-4 0-1 1-4"},
      {"(ab)*c", "ababc", kSens, "0-5 2-4"},
      {"(a|b)+c", "abbac", kSens, "0-5 3-4"},
      {"(a|b)*", "abab", kSens, "0-4 3-4"},
      {"((a)b)+", "abab", kSens, "0-4 2-4 2-3"},
      {"(a)*", "aaa", kSens, "0-3 2-3"},
      {"(a)*", "bbb", kSens, "0-0 -"},
      {"(a)|b", "b", kSens, "0-1 -"},
      {"(a*)?b", "b", kSens, "0-1 0-0"},
      // Empty pattern, anchors.
      {"", "xyz", kSens, "0-0"},
      {"", "", kFold, "0-0"},
      {"^$", "", kSens, "0-0"},
      {"^$", "a", kSens, "none"},
      {"^abc", "xabc", kSens, "none"},
      {"^abc", "abcx", kSens, "0-3"},
      {"c$", "abcc", kSens, "3-4"},
      {"a^b", "a^b", kSens, "none"},
      {"a$b", "ab", kSens, "none"},
      // The subject ends at its first NUL and at 255 characters.
      {"cd", "ab\0cd"s, kSens, "none"},
      {"b$", "ab\0cd"s, kSens, "1-2"},
      {".*", "ab\0cd"s, kSens, "0-2"},
      {"x$", std::string(254, 'a') + "xyz", kSens, "254-255"},
      // An escaped NUL is an empty literal at the end.
      {"a\\0", "xa", kSens, "1-2"},
      {"a\\0", "ab", kSens, "none"},
      {"\\0", "abc", kSens, "3-3"},
      {"a\\0?b", "ab", kSens, "0-2"},
      // Sets.
      {"[]a]", "]", kSens, "0-1"},
      {"[]a]", "b", kSens, "none"},
      {"[^]a]", "]a", kSens, "none"},
      {"[^]a]", "]ab", kSens, "2-3"},
      {"[-a]+", "-a-", kSens, "0-3"},
      {"[a-]+", "-a-b", kSens, "0-3"},
      {"[a-a]+", "aab", kSens, "0-2"},
      {"[a-c]+", "dcbad", kSens, "1-4"},
      {"[\\t-z]+", "\tuz", kSens, "0-3"},
      {"[\\t-z]", "t", kSens, "none"},
      {"[a\\0b]", "b", kSens, "none"},
      {"[a\\0b]", "ba", kSens, "1-2"},
      {"[\\]x]+", "]x]", kSens, "0-3"},
      {"[^\\x80\\xe2]", "\x80\xe2z", kSens, "2-3"},
      // Escapes.
      {"\\x41", "A", kSens, "0-1"},
      {"\\101", "xA", kSens, "1-2"},
      {"\\x4g", "\x04g", kSens, "0-2"},
      {"\\xg", "xg", kSens, "0-2"},
      {"\\q", "q", kSens, "0-1"},
      {"\\N", "N", kSens, "0-1"},
      {"\\b", "a\bc", kSens, "1-2"},
      {"\\b", "b", kSens, "none"},
      {"a\\.b", "axb a.b", kSens, "4-7"},
      // Groups past 9.
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "abcdefghijk", kSens,
       "0-11 0-1 1-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9 9-10 10-11"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(x)*y", "abcdefghixxxy", kSens, "0-13 0-1 1-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9 11-12"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j|(k))", "abcdefghik", kSens,
       "0-10 0-1 1-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9 9-10 9-10"},
      // The required literal: lines without it are refused early.
      {".*abc.*de", "xxabcyyde", kSens, "0-9"},
      {".*abc.*de", "xxabyyde", kSens, "none"},
      {".*abc", "xABC", kFold, "0-4"},
      {"x*ab.*cd", "abcd", kSens, "0-4"},
  };
  for (const MatchCase& c : cases) {
    RegExp re(c.pattern);
    SCOPED_TRACE(std::string(c.pattern) + " on '" + c.subject + "'" + (c.case_sensitive ? " sens" : " fold"));
    ASSERT_TRUE(re.compiled()) << re.lastError();
    bool matched = re.exec(ShortString(c.subject), c.case_sensitive);
    EXPECT_EQ(Spans(re, matched, c.expected), c.expected);
    EXPECT_EQ(re.lastError(), nullptr);
    // A subject of any length, matched where it lies: the same, given what
    // a short string keeps of it.
    std::vector<char> bytes(c.subject.begin(), c.subject.begin() + std::min<size_t>(c.subject.size(), 255));
    matched = re.exec(std::string_view(bytes.data(), bytes.size()), c.case_sensitive);
    EXPECT_EQ(Spans(re, matched, c.expected), c.expected) << "as a view";
    EXPECT_EQ(re.lastError(), nullptr);
  }
}

// A subject of `length` bytes of `fill` with `text` written at `at`.
std::string Placed(size_t length, size_t at, const std::string& text, char fill = '.') {
  std::string s(length, fill);
  s.replace(at, text.size(), text);
  return s;
}

// The same search with no hints and no tables, over exactly the subject's
// bytes: the reference for the spans.
std::string PlainSpansOf(const char* pattern, const std::string& subject, bool case_sensitive, int groups) {
  const char* error = nullptr;
  regex::ProgramPtr prog = regex::Compile(pattern, &error);
  std::vector<char> bytes(subject.begin(), subject.end());
  if (!regex::SearchPlain(prog.get(), bytes.data(), bytes.size(), case_sensitive, &error)) return "none";
  std::string out;
  for (int n = 0; n <= groups; ++n) {
    const char* s = prog->groupStart[n];
    const char* e = prog->groupEnd[n];
    if (n) out += ' ';
    out += s && e ? std::to_string(s - bytes.data()) + "-" + std::to_string(e - bytes.data()) : "-";
  }
  return out;
}

// Subjects longer than a short string: the match, its groups and the
// literal every match holds before, across and after byte 255, and far
// past 65,535.
TEST(RegExpMatch, LongSubjects) {
  using namespace std::string_literals;
  const std::string path(3700, 'p');
  const MatchCase cases[] = {
      {"saved \\[([0-9]+)\\]", Placed(300, 10, "saved [123]"), kFold, "10-21 17-20"},
      {"saved \\[([0-9]+)\\]", Placed(300, 250, "saved [123]"), kFold, "250-261 257-260"},
      {"saved \\[([0-9]+)\\]", Placed(300, 280, "SAVED [123]"), kFold, "280-291 287-290"},
      {"saved \\[([0-9]+)\\]", Placed(300, 280, "SAVED [123]"), kSens, "none"},
      {"saved \\[([0-9]+)\\]", Placed(4000, 3980, "saved [12"), kFold, "none"},
      {"saved \\[([0-9]+)\\]", Placed(70000, 69000, "saved [9]"), kFold, "69000-69009 69007-69008"},
      {"saved \\[([0-9]+)\\]", Placed(70000, 69000, "saved [9]", '\0'), kFold, "none"},
      // A group that starts before byte 255 and ends after it.
      {"'(.+)' saved", Placed(4000, 100, "'" + path + "' saved"), kFold, "100-3808 101-3801"},
      {"^.*'(p+)'", Placed(4000, 100, "'" + path + "' saved"), kSens, "0-3802 101-3801"},
      {"x[0-9]+", Placed(70000, 66000, "x12"), kSens, "66000-66003"},
      {"X[0-9]+", Placed(70000, 66000, "x12"), kFold, "66000-66003"},
      {"^\\.+(a)$", Placed(70000, 69999, "a"), kSens, "0-70000 69999-70000"},
      {"^\\.+(a)$", Placed(70000, 69998, "a"), kSens, "none"},
      {"a.*b", Placed(4000, 0, "a") .replace(300, 1, "b"), kSens, "0-301"},
      {".*z$", Placed(4000, 3999, "z"), kSens, "0-4000"},
      {"[^.]", Placed(70000, 65536, "q"), kSens, "65536-65537"},
      {"", std::string(70000, 'a'), kSens, "0-0"},
      {"$", std::string(70000, 'a'), kSens, "70000-70000"},
      // The subject ends at its first NUL, wherever it stands.
      {"b$", Placed(70000, 59999, "b\0c"s), kSens, "59999-60000"},
      {"c", Placed(70000, 59999, "b\0c"s), kSens, "none"},
      {".*", Placed(300, 280, "\0"s), kSens, "0-280"},
      // Marks past the matcher's trail of replaced entries, kept and
      // undone as the loop backs off.
      {"((a)(b))*c", [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "ab";
         return s + "c";
       }(), kSens, "0-201 198-200 198-199 199-200"},
      {"((a)(b))*abc", [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "ab";
         return s + "c";
       }(), kSens, "0-201 196-198 196-197 197-198"},
      {"((a)(b))*abc", [] {
         std::string s;
         for (int i = 0; i < 400; ++i) s += "ab";
         return s + "c";
       }(), kSens, "0-801 796-798 796-797 797-798"},
      // A loop over a group nests one level a repetition: a thousand of them.
      {"(ab)+c", [] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "ab";
         return s + "c";
       }(), kSens, "0-2001 1998-2000"},
  };
  for (const MatchCase& c : cases) {
    RegExp re(c.pattern);
    SCOPED_TRACE(std::string(c.pattern) + " on " + std::to_string(c.subject.size()) + " bytes" +
                 (c.case_sensitive ? " sens" : " fold"));
    ASSERT_TRUE(re.compiled()) << re.lastError();
    // Exactly the subject's bytes, with nothing after them.
    std::vector<char> bytes(c.subject.begin(), c.subject.end());
    bool matched = re.exec(std::string_view(bytes.data(), bytes.size()), c.case_sensitive);
    EXPECT_EQ(Spans(re, matched, c.expected), c.expected);
    EXPECT_EQ(re.lastError(), nullptr);
    int groups = 0;
    for (char ch : c.expected) groups += ch == ' ';
    EXPECT_EQ(PlainSpansOf(c.pattern, c.subject, c.case_sensitive, groups), c.expected);
  }
}

// The default patterns on log lines longer than a short string.
TEST(RegExpMatch, LongLogLines) {
  const char kDownloaded[] =
      "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- "
      "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$";
  const char kUrl[] = "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$";
  for (size_t length : {300u, 4000u, 70000u}) {
    SCOPED_TRACE(length);
    std::string path = "files/host/";
    while (path.size() < length) path += "\\320\\260/";
    path += "name.zip";
    RegExp downloaded(kDownloaded), url(kUrl);
    std::string line = "2026-12-22 01:47:30 (150 MB/s) - '" + path + "' saved [1000/1000]";
    ASSERT_TRUE(downloaded.exec(std::string_view(line), kFold));
    EXPECT_EQ(downloaded.subText("\\0"), path);
    EXPECT_EQ(downloaded.subText("\\1"), "1000");
    EXPECT_EQ(downloaded.sub("\\0").str(), path.substr(0, 255));  // sub keeps its cap
    size_t s = 0, e = 0;
    ASSERT_TRUE(downloaded.group(1, s, e));
    EXPECT_EQ(line.substr(s, e - s), path);
    EXPECT_FALSE(downloaded.exec(std::string_view(line + " x"), kFold));
    const std::string prefix = "--2026-12-22 01:47:30--  ";
    std::string started = prefix + "http://host/" + path;
    ASSERT_TRUE(url.exec(std::string_view(started), kFold));
    EXPECT_EQ(url.subText("\\0"), "http://host/" + path);
    // A std::string and a C string are taken whole as well; a short string
    // keeps its first 255 bytes.
    ASSERT_TRUE(url.exec(started, kFold));
    EXPECT_EQ(url.subText("\\0"), "http://host/" + path);
    ASSERT_TRUE(url.exec(started.c_str(), kFold));
    EXPECT_EQ(url.subText("\\0"), "http://host/" + path);
    ASSERT_TRUE(url.exec(ShortString(started), kFold));
    EXPECT_EQ(url.subText("\\0"), started.substr(prefix.size(), 255 - prefix.size()));
  }
}

TEST(RegExpMatch, HundredTwentySevenGroups) {
  std::string pattern;
  for (int i = 0; i < 127; ++i) pattern += "(.)";
  RegExp re(pattern.c_str());
  ASSERT_TRUE(re.compiled()) << re.lastError();
  std::string subject;
  for (int i = 0; i < 130; ++i) subject += static_cast<char>('!' + i % 90);
  ASSERT_TRUE(re.exec(ShortString(subject), kSens));
  for (int n = 1; n <= 127; ++n) {
    size_t s = 0, e = 0;
    ASSERT_TRUE(re.group(n, s, e)) << n;
    EXPECT_EQ(s, static_cast<size_t>(n - 1));
    EXPECT_EQ(e, static_cast<size_t>(n));
  }
  size_t s = 0, e = 0;
  EXPECT_FALSE(re.group(128, s, e));
}

TEST(RegExpMatch, FailedEngineAnswersFalseQuietly) {
  RegExp re("(a");
  ASSERT_FALSE(re.compiled());
  const char* error = re.lastError();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(re.exec(ShortString("(a"), false));
  EXPECT_EQ(re.lastError(), error);
}

TEST(RegExpMatch, AMatchStaysUntilTheNextExec) {
  RegExp re("b(c)");
  ASSERT_TRUE(re.exec(ShortString("abcd"), kSens));
  EXPECT_EQ(re.sub("\\0&"), "cbc");
  EXPECT_EQ(re.sub("&"), "bc");
  ASSERT_TRUE(re.exec(ShortString("xxbcbc"), kSens));
  EXPECT_EQ(re.sub("&\\0"), "bcc");
  size_t s = 0, e = 0;
  ASSERT_TRUE(re.group(0, s, e));
  EXPECT_EQ(s, 2u);
}

// A pattern whose walk would nest deeper than the matcher allows gives up
// with a message instead of running out of stack.
TEST(RegExpMatch, TooDeepAWalkGivesUp) {
  std::string pattern = "(";
  for (int i = 0; i < 2000; ++i) pattern += "x?";
  pattern += "a)*$";
  RegExp re(pattern.c_str());
  ASSERT_TRUE(re.compiled()) << re.lastError();
  EXPECT_TRUE(re.exec(ShortString("aaa"), kSens));
  EXPECT_EQ(re.lastError(), nullptr);
  EXPECT_FALSE(re.exec(ShortString(std::string(255, 'a')), kSens));
  EXPECT_STREQ(re.lastError(), "regexp too complex");

  // A loop over an alternation nests with every repetition: on a long
  // subject it gives up the same way, while a "*" over one character does
  // not nest at all.
  std::string subject(70000, 'a');
  subject.back() = 'c';
  RegExp loop("(a|b)*c");
  EXPECT_TRUE(loop.exec(std::string_view(subject).substr(69000), kSens));
  EXPECT_EQ(loop.lastError(), nullptr);
  EXPECT_FALSE(loop.exec(std::string_view(subject), kSens));
  EXPECT_STREQ(loop.lastError(), "regexp too complex");
  RegExp star("[ab]*c");
  EXPECT_TRUE(star.exec(std::string_view(subject), kSens));
  EXPECT_EQ(star.lastError(), nullptr);
}

// The matcher checks what it walks; these programs cannot come out of the
// compiler, so they are built by hand.
regex::ProgramPtr HandProgram(std::vector<unsigned char> code) {
  regex::ProgramPtr prog(regex::RegProgram::Allocate(static_cast<int>(code.size())));
  std::copy(code.begin(), code.end(), prog->code());
  return prog;
}

TEST(RegExpMatch, DamagedPrograms) {
  using regex::PROGRAM_MAGIC;
  const char subject[256] = "abc";
  struct Case {
    std::vector<unsigned char> code;
    bool matched;
    const char* error;
  } cases[] = {
      {{0, regex::END, 0, 0}, false, "corrupted program"},
      {{PROGRAM_MAGIC, regex::NOTHING, 0, 0}, false, "corrupted pointers"},
      {{PROGRAM_MAGIC, regex::NOTHING, 200, 0, regex::END, 0, 0}, false, "corrupted pointers"},  // past the end
      {{PROGRAM_MAGIC, regex::BACK, 9, 0, regex::END, 0, 0}, false, "corrupted pointers"},      // before the start
      {{PROGRAM_MAGIC, 99, 3, 0, regex::END, 0, 0}, false, "memory corruption"},
      {{PROGRAM_MAGIC, regex::STAR, 6, 0, regex::BOL, 0, 0, regex::END, 0, 0}, true, "internal foulup"},
  };
  for (const Case& c : cases) {
    regex::ProgramPtr prog = HandProgram(c.code);
    const char* error = nullptr;
    EXPECT_EQ(regex::Search(prog.get(), subject, true, &error), c.matched);
    EXPECT_STREQ(error, c.error);
  }
  const char* error = nullptr;
  regex::ProgramPtr prog = HandProgram({PROGRAM_MAGIC, regex::END, 0, 0});
  EXPECT_FALSE(regex::Search(prog.get(), nullptr, true, &error));
  EXPECT_STREQ(error, "NULL parameter");
  error = nullptr;
  EXPECT_FALSE(regex::Search(nullptr, subject, true, &error));
  EXPECT_STREQ(error, "NULL parameter");
}

// The search skips tries and back-offs by its tables (first bytes, set
// bitmaps, the required literal's rarest byte, one back-off loop per kind
// of the node after a run). Every pattern on every subject must come out as
// the plain search, which tries every position and walks every back-off.
std::string PlainSpans(const char* pattern, const std::string& subject, bool case_sensitive, bool plain) {
  const char* error = nullptr;
  regex::ProgramPtr prog = regex::Compile(pattern, &error);
  if (!prog) return std::string("error ") + error;
  char copy[256] = {};
  std::memcpy(copy, subject.data(), std::min<size_t>(subject.size(), 255));
  bool matched = plain ? regex::SearchPlain(prog.get(), copy, case_sensitive, &error)
                       : regex::Search(prog.get(), copy, std::min<size_t>(subject.size(), 255), case_sensitive, &error);
  if (error) return std::string("error ") + error;
  if (!matched) return "none";
  std::string out;
  for (int n = 0; n <= prog->groups; ++n) {
    const char* s = prog->groupStart[n];
    const char* e = prog->groupEnd[n];
    out += s && e ? std::to_string(s - copy) + "-" + std::to_string(e - copy) + " " : "- ";
  }
  return out;
}

TEST(RegExpMatch, ShortcutsAgreeWithThePlainSearch) {
  using namespace std::string_literals;
  const char* patterns[] = {
      // The node after a run, one kind each: literal (ASCII and CP866 pairs,
      // the empty literal), set, negated set, end, group mark, anything else.
      "a*b", "x.*y", ".*Q", "a+\xa0", "\x80*\xa0\x81", "a*\xf1", "b*\\0", "[ab]*[bc]", "[^x]*[^y]z", "a*$",
      ".+$", "b*(a)", "(.+)'", "(x*)(y)", "c*(d|e)", "[0-9]*[ -]?[0-9]", "[^]]*]$", ".*(ab|b)c", "a+(b+)c",
      // First bytes: sets, folding, alternatives, an end, optional prefixes.
      "", "a*", "(ab)*", "x?|b", "[xy]+ab", "(q)?tail$", "z|^b", "(ab)*c$", "\\0", "^$", "x?y?z", "(\\xa0|b)c", "T?he", "[^a-z]+",
      // Required literals: the rarest byte sits anywhere in it.
      "[0-9]+ saved \\[", ".*abc.*de", ".*\xa0(a|.)+", "^ *The file; is", "x*VvV", "^.b\xa0", "\xe0\xe1.*",
      // Choices that the walk takes in place when only one way is left:
      // "x?" before what x cannot start or can, alternatives, runs that
      // what follows cannot start like.
      "x?[0-9]", "[ab]?b", "a?a", "(a)?(a)", "(x?y)?z", "(a|b|c)d", "(ab|a)(c|bc)", "[0-9]+ x", "[^]]*]",
      "a*(b)?c", "((a)|b)+c", "(a(b)?)+", "[xy]?(z)?[xy]", "a?\\0", "\xa0?\x80", "(a|\xa0)?\x80",
      // The shipped patterns.
      "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- "
      "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$",
      "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$",
  };
  const std::string subjects[] = {
      "", "a", "aab", "AAB", "xAyBy", "qqQ", "aa\x80\xa0", "\x80\xa0\xa0\x81", "\xa0\x80\x81", "aa\xf0\xf1",
      "bbb", "abcbc", "xyzyz", "yyy\xa0z", "0-1", "12 3", "a]b]]", "xabcabc", "aabbbc", "XYab", "yyAB",
      "TAIL", "qtail", "b", "ab", "ababc", "xyz", "\xa0" "c", "\x80" "C", "THE", "he", "ABC12",
      "12 SAVED [", "x 12 saved [3", "xxabcyyde", "   the FILE; IS", "vvv", "xB\xa0", "xB\x80",
      "\xe0\xe1", "\x90\xe1", "x\x80y", "ab\0cd"s, "a\0b"s, std::string(254, 'a') + "bz",
      "2026-12-22 01:47:30 (150 MB/s) - 'files/a/b.zip' saved [1000/1000]",
      "12:34:56 (1.2 KB/s) - `dir/file.zip' saved [12345/12345]",
      "2026-12-22 01:47:30 (1 KB/s) - 'a' saved' saved [12]x",
      "--2026-12-22 01:47:30--  http://host/pub/file.zip", "--12:34:56--  ", "     0K .......... 100%  101M=0.001s",
      "ac", "abcd", "bbc", "abab", "xz", "yzx", "x5", "55", "abb", "12 x", "1 2 x", "]]", "aabac", "\x80", "\xa0\x80",
  };
  for (const char* pattern : patterns) {
    for (const std::string& subject : subjects) {
      for (bool mode : {kFold, kSens}) {
        SCOPED_TRACE(std::string(pattern) + " on '" + subject + "'" + (mode ? " sens" : " fold"));
        EXPECT_EQ(PlainSpans(pattern, subject, mode, false), PlainSpans(pattern, subject, mode, true));
      }
    }
  }
  // Subjects longer than a short string, taken whole with nothing after
  // them.
  std::string repeated;
  while (repeated.size() < 400) repeated += "xabcAB\x80\xa0 ";
  const std::string long_subjects[] = {
      Placed(300, 250, "12 SAVED ["), Placed(600, 254, "abcyyde"), repeated,
      "2026-12-22 01:47:30 (150 MB/s) - 'files/" + std::string(400, 'f') + "' saved [1000/1000]",
      "--2026-12-22 01:47:30--  http://host/" + std::string(300, 'u'),
  };
  for (const char* pattern : patterns) {
    const char* error = nullptr;
    regex::ProgramPtr prog = regex::Compile(pattern, &error);
    ASSERT_TRUE(prog) << pattern;
    for (const std::string& subject : long_subjects) {
      for (bool mode : {kFold, kSens}) {
        SCOPED_TRACE(std::string(pattern) + " on " + subject.substr(0, 40) + (mode ? " sens" : " fold"));
        std::vector<char> bytes(subject.begin(), subject.end());
        auto spans = [&](bool matched) {
          std::string out = matched ? "" : "none";
          for (int n = 0; matched && n <= prog->groups; ++n) {
            const char* s = prog->groupStart[n];
            const char* e = prog->groupEnd[n];
            out += s && e ? std::to_string(s - bytes.data()) + "-" + std::to_string(e - bytes.data()) + " " : "- ";
          }
          return out;
        };
        std::string fast = spans(regex::Search(prog.get(), bytes.data(), bytes.size(), mode, &error));
        EXPECT_EQ(fast, spans(regex::SearchPlain(prog.get(), bytes.data(), bytes.size(), mode, &error)));
        EXPECT_EQ(error, nullptr);
      }
    }
  }
}

// A run of a set ends at every place from the subject's start to its
// length, the length taken with nothing after it: the search agrees with
// the plain one.
TEST(RegExpMatch, RunsEndAtEveryPlace) {
  const char* patterns[] = {"[a-z]*", "[a-z]+$", "x[a-z]*y", "([a-z]+) ", "[^ ]*Z", "^x([a-z]*)(.)"};
  const char* tails[] = {"", " ", "Z", "y", " y"};
  for (const char* pattern : patterns) {
    const char* error = nullptr;
    regex::ProgramPtr prog = regex::Compile(pattern, &error);
    ASSERT_TRUE(prog) << pattern;
    for (size_t n = 0; n <= 11; ++n) {
      for (const char* tail : tails) {
        const std::string subject = "x" + std::string(n, 'q') + tail;
        for (bool mode : {kFold, kSens}) {
          SCOPED_TRACE(std::string(pattern) + " on '" + subject + "'" + (mode ? " sens" : " fold"));
          std::vector<char> bytes(subject.begin(), subject.end());
          auto spans = [&](bool matched) {
            std::string out = matched ? "" : "none";
            for (int g = 0; matched && g <= prog->groups; ++g) {
              const char* s = prog->groupStart[g];
              const char* e = prog->groupEnd[g];
              out += s && e ? std::to_string(s - bytes.data()) + "-" + std::to_string(e - bytes.data()) + " " : "- ";
            }
            return out;
          };
          std::string fast = spans(regex::Search(prog.get(), bytes.data(), bytes.size(), mode, &error));
          EXPECT_EQ(fast, spans(regex::SearchPlain(prog.get(), bytes.data(), bytes.size(), mode, &error)));
          EXPECT_EQ(error, nullptr);
        }
      }
    }
  }
}

// A straight run of steps is tested eight bytes at a time where each step
// takes a range of bytes under a mask (digits, a letter in either case, a
// CP866 pair), byte by byte otherwise. Runs of every length up to past two
// words, on subjects that end inside the run, just after it or a few bytes
// on, with a byte that breaks each step in turn or a NUL: the search agrees
// with the plain one.
TEST(RegExpMatch, RunsOfStepsAgreeWithThePlainSearch) {
  using namespace std::string_literals;
  struct Run {
    const char* pattern;  // one step a character of `fits`
    std::string fits;     // a subject the run takes
    std::string breaks;   // per step, a byte that step refuses
  } runs[] = {
      {"[0-9][0-9]:[0-9]", "12:3", "a/;:"},
      {"x[a-f]Y[0-9]z", "xcY7z", "ygZ:{"},
      {"abcdefgh", "AbCdEfGh", "bcdefghi"},
      {"abcdefghi", "abcdefghi", "\x81" "cdefghij"},
      {"[x]\xa0[y]z\xf1", "x\x80yz\xf0", "y\x81zy\xf2"},
      {"[x]\xe0[y]z", "x\x90yz", "y\xe1zy"},
      {"[\xf0-\xff][0-9]q[\x80-\x8f]", "\xf5" "5q\x8a", "\xef" "aQ\x90"},
      {"[0-9][0-9]:[0-9][0-9]:[0-9][0-9]-- [a-z]saved [0-9]", "01:47:30-- zSAVED 7", "a/;:a/;:a/;:a/;:a/;:"},
  };
  for (const Run& run : runs) {
    const char* error = nullptr;
    regex::ProgramPtr prog = regex::Compile(run.pattern, &error);
    ASSERT_TRUE(prog) << run.pattern;
    std::vector<std::string> subjects;
    for (const char* tail : {"", "!", "!!!!!!!", "!!!!!!!!!"}) {
      subjects.push_back(run.fits + tail);
      subjects.push_back("#" + run.fits + tail);
      for (size_t k = 0; k < run.fits.size(); ++k) {
        std::string broken = run.fits;
        broken[k] = run.breaks[k % run.breaks.size()];
        subjects.push_back(broken + tail);
        broken[k] = '\0';
        subjects.push_back(broken + tail);
        subjects.push_back(run.fits.substr(0, k) + tail);
      }
    }
    for (const std::string& subject : subjects) {
      for (bool mode : {kFold, kSens}) {
        SCOPED_TRACE(std::string(run.pattern) + " on '" + subject + "'" + (mode ? " sens" : " fold"));
        std::vector<char> bytes(subject.begin(), subject.end());
        bytes.reserve(1);  // a subject even when empty
        error = nullptr;
        auto spans = [&](bool matched) {
          return matched ? std::to_string(prog->groupStart[0] - bytes.data()) + "-" +
                               std::to_string(prog->groupEnd[0] - bytes.data())
                         : std::string("none");
        };
        std::string fast = spans(regex::Search(prog.get(), bytes.data(), bytes.size(), mode, &error));
        EXPECT_EQ(fast, spans(regex::SearchPlain(prog.get(), bytes.data(), bytes.size(), mode, &error)));
        EXPECT_EQ(error, nullptr);
      }
    }
  }
}

// A caller may pass over a subject whose first byte the engine refuses: no
// such subject may match, by the plain search. For every first byte, with
// tails that make each pattern match when the byte allows it.
TEST(RegExpMatch, AFirstByteRefusedMatchesNothing) {
  const char* patterns[] = {
      "^abc", "^[0-9]x", "^a*b", "^(ab|cd)", "^\xa0z", "^$", "^.b", "abc", "^(x|^y)",
      "^[0-9\\-]* ?[0-9][0-9]\\:", "^\\-\\-[0-9]", "^ *The", "^Location\\: .* \\[following\\]$",
  };
  const std::string tails[] = {"", "bc", "x", "b", "z", "abc", "2:", "-1", "he", "ocation: a [following]"};
  for (const char* pattern : patterns) {
    RegExp re(pattern);
    const char* error = nullptr;
    regex::ProgramPtr prog = regex::Compile(pattern, &error);
    ASSERT_TRUE(prog) << pattern;
    for (bool mode : {kFold, kSens}) {
      for (int c = 0; c < 256; ++c) {
        if (!re.refusesFirstByte(static_cast<unsigned char>(c), mode)) continue;
        for (const std::string& tail : tails) {
          std::string subject = c ? std::string(1, static_cast<char>(c)) + tail : std::string();
          SCOPED_TRACE(std::string(pattern) + " on '" + subject + "'" + (mode ? " sens" : " fold"));
          EXPECT_FALSE(regex::SearchPlain(prog.get(), subject.data(), subject.size(), mode, &error));
        }
      }
    }
  }
  // What is refused: the anchored pattern's first bytes, folded or not.
  RegExp abc("^abc");
  EXPECT_TRUE(abc.refusesFirstByte('x', kFold));
  EXPECT_FALSE(abc.refusesFirstByte('A', kFold));
  EXPECT_TRUE(abc.refusesFirstByte('A', kSens));
  EXPECT_TRUE(abc.refusesFirstByte(0, kFold));
  // Unanchored or able to match empty: nothing is refused by its first byte.
  EXPECT_FALSE(RegExp("abc").refusesFirstByte('x', kFold));
  EXPECT_FALSE(RegExp("^a*").refusesFirstByte('x', kFold));
  // A pattern that did not compile refuses everything.
  EXPECT_TRUE(RegExp("(unclosed").refusesFirstByte('a', kFold));
}

// The test for the literal every match holds refuses a subject before any
// try; it must let through every subject the walk takes. For every byte as
// the literal and every byte as the subject's, the search with that test
// against the plain one, which has none: a one-character literal (the walk
// folds it by its upper-case form) and one of two characters (a-z only).
TEST(RegExpMatch, TheRequiredLiteralLetsThroughWhatTheWalkTakes) {
  auto hex = [](int c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    return std::string(buf);
  };
  for (int x = 1; x < 256; ++x) {
    std::vector<std::string> patterns = {".*" + hex(x), hex(x) + "?" + hex(x), "[ab]*" + hex(x) + "$"};
    if (!std::strchr("^$.[()|?+*\\", x)) patterns.push_back(".*q" + std::string(1, static_cast<char>(x)));
    for (const std::string& pattern : patterns) {
      const char* error = nullptr;
      regex::ProgramPtr prog = regex::Compile(pattern.c_str(), &error);
      ASSERT_TRUE(prog) << pattern;
      for (int y = 1; y < 256; ++y) {
        const std::string subjects[] = {std::string(1, static_cast<char>(y)),
                                        std::string(1, static_cast<char>(y)) + static_cast<char>(y),
                                        "Q" + std::string(1, static_cast<char>(y))};
        for (const std::string& subject : subjects) {
          for (bool mode : {kFold, kSens}) {
            SCOPED_TRACE(pattern + " on " + hex(y) + (mode ? " sens" : " fold"));
            EXPECT_EQ(regex::Search(prog.get(), subject.c_str(), mode, &error),
                      regex::SearchPlain(prog.get(), subject.c_str(), mode, &error));
          }
        }
      }
    }
  }
}

// The patterns the program ships with.
const char kOldDownloaded[] =
    "^[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- \\`(.+)\\' saved \\[([0-9]+)\\/*.+\\]$";
const char kNewDownloaded[] =
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- "
    "[\\`'\\xe2\\x80\\x98]+(.*[^\\x80\\xe2])[\\'\\xe2\\x80\\x99]+ saved \\[([0-9]+)[^\\]]*\\]$";
const char kOldUrl[] = "^\\-\\-[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$";
const char kNewUrl[] = "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$";

struct SavedCase {
  const char* pattern;
  const char* line;
  const char* path;  // "\0"; nullptr when the line must not match
  const char* size;  // "\1"
};

TEST(RegExpDefaults, SavedLines) {
  const char kOldLine[] = "12:34:56 (1.2 KB/s) - `dir/file.zip' saved [12345/12345]";
  const SavedCase cases[] = {
      {kOldDownloaded, kOldLine, "dir/file.zip", "12345"},
      {kNewDownloaded, kOldLine, "dir/file.zip", "12345"},
      {kOldDownloaded, "12:34:56 (1.2 KB/s) - `dir/file.zip' saved [12345/12345] x", nullptr, nullptr},
      {kNewDownloaded, "12:34:56 (1.2 KB/s) - `dir/file.zip' saved [12345/12345] x", nullptr, nullptr},
      // Without a total the old pattern leaves the last digit to ".+".
      {kOldDownloaded, "12:34:56 (1.2 KB/s) - `a.bin' saved [12345]", "a.bin", "1234"},
      {kNewDownloaded, "12:34:56 (1.2 KB/s) - `a.bin' saved [12345]", "a.bin", "12345"},
      // Wget 1.21, C locale.
      {kNewDownloaded, "2026-12-22 01:47:30 (677 KB/s) - 'files/127.0.0.1:8080/pub/readme.txt' saved [6/6]",
       "files/127.0.0.1:8080/pub/readme.txt", "6"},
      {kNewDownloaded, "2026-12-22 01:47:30 (47.1 B/s) - 'files/127.0.0.1:8080/chunked/pub/UPPER.ZIP' saved [2]",
       "files/127.0.0.1:8080/chunked/pub/UPPER.ZIP", "2"},
      {kNewDownloaded, "2026-12-22 01:47:30 (1 KB/s) - 'files/a b.bin' saved [12345]", "files/a b.bin", "12345"},
      {kNewDownloaded,
       "2026-12-22 01:47:30 (94.1 B/s) - 'files/127.0.0.1:8080/pub/\\321\\204\\320\\260\\320\\271\\320\\273.zip' "
       "saved [4/4]",
       "files/127.0.0.1:8080/pub/\\321\\204\\320\\260\\320\\271\\320\\273.zip", "4"},
      // Wget 1.21, UTF-8 locale: U+2018 and U+2019 around the name.
      {kNewDownloaded,
       "2026-12-22 01:47:32 (755 KB/s) - \xe2\x80\x98" "files/127.0.0.1:8080/pub/readme.txt\xe2\x80\x99 saved [6/6]",
       "files/127.0.0.1:8080/pub/readme.txt", "6"},
      {kNewDownloaded,
       "2026-12-22 01:47:32 (98.7 B/s) - \xe2\x80\x98" "files/127.0.0.1:8080/pub/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip"
       "\xe2\x80\x99 saved [4/4]",
       "files/127.0.0.1:8080/pub/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip", "4"},
      {kNewDownloaded,
       "2026-12-22 01:47:32 (48.0 B/s) - \xe2\x80\x98" "files/127.0.0.1:8080/chunked/pub/UPPER.ZIP\xe2\x80\x99 saved [2]",
       "files/127.0.0.1:8080/chunked/pub/UPPER.ZIP", "2"},
      {kOldDownloaded, "2026-12-22 01:47:30 (677 KB/s) - 'files/readme.txt' saved [6/6]", nullptr, nullptr},
      {kNewDownloaded, "2026-12-22 01:47:30 ERROR 404: File not found.", nullptr, nullptr},
      {kNewDownloaded, "Saving to: 'files/127.0.0.1:8080/pub/readme.txt'", nullptr, nullptr},
  };
  for (const SavedCase& c : cases) {
    RegExp re(c.pattern);
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(re.compiled()) << re.lastError();
    for (bool mode : {kFold, kSens}) {
      bool matched = re.exec(ShortString(c.line), mode);
      ASSERT_EQ(matched, c.path != nullptr);
      if (!matched) continue;
      EXPECT_EQ(re.sub("\\0"), c.path);
      EXPECT_EQ(re.sub("\\1"), c.size);
      EXPECT_EQ(re.sub("&"), c.line);
    }
  }
}

TEST(RegExpDefaults, UrlLines) {
  const SavedCase cases[] = {
      {kOldUrl, "--12:34:56--  http://host/dir/file.zip", "http://host/dir/file.zip", ""},
      {kNewUrl, "--12:34:56--  http://host/dir/file.zip", "http://host/dir/file.zip", ""},
      {kNewUrl, "--2026-12-22 01:47:30--  http://127.0.0.1:8080/pub/my%20file.txt",
       "http://127.0.0.1:8080/pub/my%20file.txt", ""},
      {kOldUrl, "--2026-12-22 01:47:30--  http://127.0.0.1:8080/pub/my%20file.txt", nullptr, nullptr},
      {kNewUrl, "FINISHED --2026-12-22 01:47:32--", nullptr, nullptr},
      {kNewUrl, "--2026-12-22 01:47:30--  ", nullptr, nullptr},
  };
  for (const SavedCase& c : cases) {
    RegExp re(c.pattern);
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(re.compiled()) << re.lastError();
    bool matched = re.exec(ShortString(c.line), kFold);
    ASSERT_EQ(matched, c.path != nullptr);
    if (matched) {
      EXPECT_EQ(re.sub("\\0"), c.path);
    }
  }
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The logs that Wget 1.21 wrote for the same list in both locales.
TEST(RegExpDefaults, RealWgetLogs) {
  const char* env = std::getenv("NORVEX_WGET_LOGS");
  const std::string dir = env && *env ? env : NORVEX_WGET_LOGS;
  const std::string cyrillic[] = {"\\321\\204\\320\\260\\320\\271\\320\\273", "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb"};
  const char* logs[] = {"wget-1.21-C.log", "wget-1.21-UTF8.log"};
  std::vector<std::string> urls = ReadLines(dir + "/list.txt");
  ASSERT_FALSE(urls.empty()) << "no logs in " << dir;
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> lines = ReadLines(dir + "/" + logs[i]);
    ASSERT_FALSE(lines.empty()) << logs[i];
    RegExp downloaded(kNewDownloaded), url(kNewUrl);
    std::string saved, started;
    for (const std::string& line : lines) {
      if (downloaded.exec(ShortString(line), kFold))
        saved += downloaded.sub("\\0").str() + " " + downloaded.sub("\\1").str() + "\n";
      if (url.exec(ShortString(line), kFold)) started += url.sub("\\0").str() + "\n";
    }
    const std::string p = "files/127.0.0.1:8080/";
    EXPECT_EQ(saved, p + "pub/readme.txt 6\n" + p + "pub/sub/big.bin 300000\n" + p + "pub/my file.txt 7\n" + p +
                         "pub/" + cyrillic[i] + ".zip 4\n" + p + "chunked/pub/UPPER.ZIP 2\n")
        << logs[i];
    std::string expected;
    for (const std::string& u : urls) expected += u + "\n";
    EXPECT_EQ(started, expected) << logs[i];
  }
}

}  // namespace
