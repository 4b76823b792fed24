// The filter that exec() refuses a subject by, and that a block scanner
// uses to find candidate lines: it must let through every line that the
// plain search matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regex/accel.h"
#include "regex/program.h"
#include "regex/regexp.h"
#include "support/strings.h"

namespace {

constexpr bool kSens = true;
constexpr bool kFold = false;

// The shipped patterns, and those the outcome reader adds.
const char* const kShipped[] = {
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- "
    "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$",
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ [^)]+\\) \\- "
    "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$",
    "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$",
    "^ *The file is already fully retrieved; nothing to do\\.",
    "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  \\(try\\: *[0-9]+\\)  (.+)$",
    "^Location\\: .* \\[following\\]$",
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] URL\\:(.+) \\[([0-9]+)[^\\]]*\\] \\-\\> \"(.+)\" \\[[0-9]+\\]$",
    "^([a-z]+\\://.+)\\:$",
    "^.+\\: Invalid URL (.+)\\: [^:]+$",
    "^File \\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? already there\\x3b not retrieving\\.$",
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] ERROR ([0-9]+)\\: (.*)\\.$",
    "^Connecting to .+\\.\\.\\. failed\\: Connection refused\\.$",
    "^Resolving .+\\.\\.\\. failed\\: (Name or service not known|No address associated with hostname)\\.$",
    "^(Connecting to .+\\.\\.\\. failed\\: Connection timed out\\.$|Read error \\(Connection timed out\\)|"
    "[0-9: \\-]+ \\([^)]*\\) \\- Read error at byte [^(]*\\(Connection timed out\\))",
    "^(Read error \\(|[0-9: \\-]+ \\([^)]*\\) \\- (Read error|Connection closed) at byte )",
    "^(Connecting to|Resolving) .+\\.\\.\\. failed\\: .+\\.$",
};

// Whether the plain search, which has no filter, matches exactly the
// subject's bytes; false also when it gave up.
bool PlainMatches(regex::RegProgram* prog, std::string_view subject, bool case_sensitive) {
  const char* error = nullptr;
  std::vector<char> bytes(subject.begin(), subject.end());
  return regex::SearchPlain(prog, bytes.data(), bytes.size(), case_sensitive, &error) && !error;
}

regex::ProgramPtr Compiled(const char* pattern) {
  const char* error = nullptr;
  return regex::Compile(pattern, &error);
}

// The lines (split at LF) of a block that a scanner built on the filter
// hands to exec(): with a literal, each line that holds a hit of find(),
// if admits() takes it, and the search goes on at the next line; without
// one, every line admits() takes.
std::vector<bool> Candidates(const RegExpFilter& filter, const std::string& block,
                             const std::vector<std::string_view>& lines) {
  std::vector<bool> out(lines.size(), false);
  if (filter.never) return out;
  std::vector<size_t> starts;
  for (const std::string_view& line : lines) starts.push_back(static_cast<size_t>(line.data() - block.data()));
  if (filter.literal.empty()) {
    for (size_t k = 0; k < lines.size(); ++k) out[k] = filter.admits(lines[k]);
    return out;
  }
  for (size_t at = 0; at <= block.size();) {
    size_t hit = filter.find(block, at);
    if (hit == std::string_view::npos) break;
    size_t k = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), hit) - starts.begin()) - 1;
    if (filter.admits(lines[k])) out[k] = true;
    at = starts[k] + lines[k].size() + 1;
  }
  return out;
}

std::vector<std::string_view> SplitLines(const std::string& block) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t end = block.find('\n', start);
    lines.push_back(std::string_view(block).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Real log lines, then lines built to sit near the shipped patterns'
// edges: capitals, the literal cut short or moved, a NUL, CP866 letters,
// lines longer than a short string.
std::vector<std::string> Subjects() {
  using namespace std::string_literals;
  const char* env = std::getenv("NORVEX_WGET_LOGS");
  const std::string dir = env && *env ? env : NORVEX_WGET_LOGS;
  std::vector<std::string> out;
  for (const char* log : {"wget-1.21-C.log", "wget-1.21-UTF8.log"})
    for (const std::string& line : ReadLines(dir + "/" + log)) out.push_back(line);
  const std::string made[] = {
      "",
      "2026-12-22 01:47:30 (150 MB/s) - 'files/a/b.zip' saved [1000/1000]",
      "2026-12-22 01:47:30 (150 MB/s) - 'files/a/b.zip' SAVED [1000/1000]",
      "2026-12-22 01:47:30 (150 MB/s) - 'files/a/b.zip' saved[1000/1000]",
      "2026-12-22 01:47:30 (150 MB/s) - 'files/a/b.zip' saved [1000/1000]x",
      "12:34:56 (1.2 KB/s) - `dir/file.zip' saved [12345/12345]",
      " 12:34:56 (1 B/s) - 'x' saved [1]",
      "2026-12-22 01:47:30 (1 KB/s) - '\xa0\x80' saved [12]",
      "2026-12-22 01:47:30 (1 KB/s) - 'a\0b' saved [12]"s,
      "2026-12-22 01:47:30 (1 KB/s) - 'a' saved [12]\0 saved ["s,
      "--2026-12-22 01:47:30--  http://host/pub/file.zip",
      "--12:34:56--  http://host/",
      "--2026-12-22 01:47:30--  (try: 2)  http://host/pub/file.zip",
      "--2026-12-22 01:47:30-- http://host/",
      "   The file is already fully retrieved; nothing to do.",
      "THE FILE IS ALREADY FULLY RETRIEVED; NOTHING TO DO.",
      "Location: http://host/b [following]",
      "2026-12-22 01:47:30 URL:http://h/a [6/6] -> \"files/h/a\" [1]",
      "http://h/a:",
      "list: Invalid URL ftp2://h/x: Unsupported scheme 'ftp2'",
      "File 'files/a' already there; not retrieving.",
      "2026-12-22 01:47:30 ERROR 404: File not found.",
      "Connecting to host (host)|1.2.3.4|:80... failed: Connection refused.",
      "Resolving nohost... failed: Name or service not known.",
      "Connecting to host... failed: Connection timed out.",
      "Read error (Connection timed out) in headers.",
      "2026-12-22 01:47:30 (1 KB/s) - Read error at byte 5 (Connection timed out).",
      "2026-12-22 01:47:30 (1 KB/s) - Connection closed at byte 5. Retrying.",
      "Resolving host... failed: Temporary failure.",
      "2026-12-22 01:47:30 (150 MB/s) - 'files/" + std::string(400, 'f') + "' saved [1000/1000]",
      "--2026-12-22 01:47:30--  http://host/" + std::string(300, 'u'),
      std::string(300, ' ') + "The file is already fully retrieved; nothing to do.",
  };
  out.insert(out.end(), std::begin(made), std::end(made));
  return out;
}

TEST(RegExpFilter, LetsThroughEveryLineThePlainSearchMatches) {
  const std::vector<std::string> subjects = Subjects();
  ASSERT_GT(subjects.size(), 100u);
  std::string block;
  for (const std::string& s : subjects) {
    if (!block.empty()) block += '\n';
    block += s;
  }
  const std::vector<std::string_view> lines = SplitLines(block);
  for (const char* pattern : kShipped) {
    RegExp re(pattern);
    regex::ProgramPtr prog = Compiled(pattern);
    ASSERT_TRUE(re.compiled() && prog) << pattern;
    for (bool mode : {kFold, kSens}) {
      SCOPED_TRACE(std::string(pattern) + (mode ? " sens" : " fold"));
      const RegExpFilter& filter = re.prefilter(mode);
      std::vector<bool> candidates = Candidates(filter, block, lines);
      int matched = 0;
      for (size_t k = 0; k < lines.size(); ++k) {
        if (!PlainMatches(prog.get(), lines[k], mode)) continue;
        ++matched;
        EXPECT_TRUE(filter.admits(lines[k])) << "'" << lines[k] << "'";
        EXPECT_TRUE(candidates[k]) << "'" << lines[k] << "'";
      }
      // The block holds a line for each of them.
      if (mode == kFold) {
        EXPECT_GT(matched, 0);
      }
    }
  }
}

// Whether the place sets take the subject's bytes after the first, up to
// the first NUL.
bool PlacesTake(const RegExpFilter& filter, std::string_view subject) {
  for (size_t k = 1; k < RegExpFilter::kPlaces && k < subject.size() && subject[k] != '\0'; ++k) {
    if (!filter.mayStand(k, static_cast<unsigned char>(subject[k]))) return false;
  }
  return true;
}

// The place sets take every subject the plain search matches, and refuse
// the lines of a download that only begin like a pattern.
TEST(RegExpFilter, PlacesTakeEveryLineThePlainSearchMatches) {
  using namespace std::string_literals;
  std::vector<std::string> subjects = Subjects();
  const std::string near[] = {"Reusing existing connection to h:80.", "HTTP request sent, awaiting response... 200 OK",
                              "Length: 1000 (0K) [application/zip]", "Saving to: 'files/a'",
                              "     0K .......... 100%  101M=0.001s", "Read errors", "READ ERROR (x", "Re\0ad"s,
                              "Loc", "2026-12-22 01:47:30 (1 KB/s) - Connection closed at byte 5.", "a:", "ab://c:"};
  subjects.insert(subjects.end(), std::begin(near), std::end(near));
  int refused = 0;
  for (const char* pattern : kShipped) {
    RegExp re(pattern);
    regex::ProgramPtr prog = Compiled(pattern);
    ASSERT_TRUE(re.compiled() && prog) << pattern;
    for (bool mode : {kFold, kSens}) {
      SCOPED_TRACE(std::string(pattern) + (mode ? " sens" : " fold"));
      const RegExpFilter& filter = re.prefilter(mode);
      for (const std::string& line : subjects) {
        const bool takes = PlacesTake(filter, line);
        if (PlainMatches(prog.get(), line, mode)) {
          EXPECT_TRUE(takes) << "'" << line << "'";
        } else if (!takes && filter.admits(line.substr(0, 1))) {
          ++refused;
        }
      }
    }
  }
  EXPECT_GT(refused, 40);
}

// The sets of some patterns, place by place.
TEST(RegExpFilter, Places) {
  struct Case {
    const char* pattern;
    size_t k;
    const char* takes;
    const char* refuses;
  };
  const Case cases[] = {
      {"^Read error", 2, "aA", "bu "},
      {"^(Read error|[0-9]+ at)", 2, "aA0 ", "bu-"},
      {"^ab?c$", 1, "bc", "ad"},
      {"^ab?c$", 2, "c", "ab"},
      {"^a[0-9]*x$", 5, "x5", "ay"},
      {"^a+b$", 3, "ab", "c"},
      {"^a+b", 3, "c", ""},  // after "ab" the match has ended
      {"^ab", 2, "x\xff", ""},   // the match may end before
      {"^a.*", 3, "x", ""},
      {"^a$", 1, "", "ab"},
      {"abc", 1, "x", ""},  // not anchored: every byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " at " + std::to_string(c.k));
    RegExp re(c.pattern);
    const RegExpFilter& filter = re.prefilter(kFold);
    for (const char* t = c.takes; *t; ++t) EXPECT_TRUE(filter.mayStand(c.k, static_cast<unsigned char>(*t))) << *t;
    for (const char* r = c.refuses; *r; ++r) EXPECT_FALSE(filter.mayStand(c.k, static_cast<unsigned char>(*r))) << *r;
  }
}

// Literals inside groups: the filter lets through every subject the plain
// search matches, over all short strings of a few pieces.
TEST(RegExpFilter, LetsThroughWhatGroupsMatch) {
  const char* const patterns[] = {"(ab)+cd", "^x(yz)+w", "(a(bc)d)e", "^([a-z]+\\://.+)\\:$", "x(ab)?y",
                                  "(ab|cd)ef", "((ab)c)+d", "(a*)bc", "(ab)(cd)", "^(x)yz(w)",
                                  "(abcd|x)ef", "x(abcd)?y"};
  const char* const pieces[] = {"a", "b", "c", "d", "e", "f", "x", "y", "z", "w", "ab", "cd", "yz", ":", "//", "B", "://", "b:"};
  std::vector<std::string> subjects = {""};
  for (size_t round = 0, begin = 0; round < 3; ++round) {
    const size_t end = subjects.size();
    for (size_t i = begin; i < end; ++i)
      for (const char* p : pieces) subjects.push_back(subjects[i] + p);
    begin = end;
  }
  for (const char* pattern : patterns) {
    RegExp re(pattern);
    regex::ProgramPtr prog = Compiled(pattern);
    ASSERT_TRUE(re.compiled() && prog) << pattern;
    for (bool mode : {kFold, kSens}) {
      int matched = 0;
      for (const std::string& subject : subjects) {
        if (!PlainMatches(prog.get(), subject, mode)) continue;
        ++matched;
        ASSERT_TRUE(re.prefilter(mode).admits(subject)) << pattern << " on '" << subject << "'" << (mode ? " sens" : " fold");
      }
      EXPECT_GT(matched, 0) << pattern;
    }
  }
}

// execAdmitted() on what the filter admits gives what exec() gives, groups
// and all.
TEST(RegExpFilter, ExecAdmittedAgreesWithExec) {
  const std::vector<std::string> subjects = Subjects();
  for (const char* pattern : kShipped) {
    RegExp re(pattern), admitted(pattern);
    for (bool mode : {kFold, kSens}) {
      SCOPED_TRACE(std::string(pattern) + (mode ? " sens" : " fold"));
      int matched = 0;
      for (const std::string& subject : subjects) {
        if (!re.prefilter(mode).admits(subject)) continue;
        const bool found = re.exec(std::string_view(subject), mode);
        ASSERT_EQ(admitted.execAdmitted(subject, mode), found) << "'" << subject << "'";
        if (!found) continue;
        ++matched;
        for (int n = 0; n < 10; ++n) {
          size_t a = 0, b = 0, c = 0, d = 0;
          ASSERT_EQ(re.group(n, a, b), admitted.group(n, c, d)) << n;
          EXPECT_EQ(a, c);
          EXPECT_EQ(b, d);
        }
      }
      if (mode == kFold) {
        EXPECT_GT(matched, 0);
      }
    }
  }
}

// For every byte as the pattern's and every byte as the subject's: the
// filter's case rule lets through what the walk takes, for literals of
// one character (folded by the upper-case form) and of two (a-z only).
TEST(RegExpFilter, TheCaseRuleLetsThroughEveryByteTheWalkTakes) {
  auto hex = [](int c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    return std::string(buf);
  };
  for (int x = 1; x < 256; ++x) {
    const std::string patterns[] = {"^.*" + hex(x), "^" + hex(x) + "q", "x*q" + hex(x) + "$"};
    for (const std::string& pattern : patterns) {
      RegExp re(pattern.c_str());
      regex::ProgramPtr prog = Compiled(pattern.c_str());
      ASSERT_TRUE(re.compiled() && prog) << pattern;
      for (int y = 1; y < 256; ++y) {
        const std::string subjects[] = {std::string(1, static_cast<char>(y)),
                                        std::string(1, static_cast<char>(y)) + "Q",
                                        "Q" + std::string(1, static_cast<char>(y))};
        for (const std::string& subject : subjects) {
          for (bool mode : {kFold, kSens}) {
            if (!PlainMatches(prog.get(), subject, mode)) continue;
            EXPECT_TRUE(re.prefilter(mode).admits(subject)) << pattern << " on " << hex(y) << (mode ? " sens" : " fold");
          }
        }
      }
    }
  }
}

// What a scanner reads off the filter of a few patterns.
TEST(RegExpFilter, Fields) {
  struct Case {
    const char* pattern;
    bool case_sensitive;
    std::string literal;
    bool anchored;
    size_t from;
    std::string begins;  // bytes mayBegin() takes, of those below
  } cases[] = {
      {kShipped[0], kFold, " saved [", true, 20, " 0123456789-"},
      {kShipped[2], kFold, "--  ", true, 10, "-"},
      {kShipped[3], kFold, "The file is already fully retrieved; nothing to do.", true, 0, " Tt"},
      {kShipped[3], kSens, "The file is already fully retrieved; nothing to do.", true, 0, " T"},
      {"abc.*", kFold, "abc", false, 0, " -0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZTabcdefghijklmnopqrstuvwxyzt"},
      {"a|b", kFold, "", false, 0, " -0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZTabcdefghijklmnopqrstuvwxyzt"},
      // Literals in a row make one, and the longest run wins.
      {"^x+ab\\cd(e)fgh", kSens, "abcd", true, 1, "x"},
      {"^[ab]?(x)*yz\\.\\.\\.[0-9]", kSens, "yz...", true, 0, "abxy"},
      // A group of one alternative is passed through, once or more; one that
      // may be left out, or has more alternatives, is not.
      {"^([a-z]+\\://.+)\\:$", kSens, "://", true, 1, "abcdefghijklmnopqrstuvwxyzt"},
      {"^x(yz)+w", kSens, "yz", true, 1, "x"},
      {"^x(yz)?w", kSens, "w", true, 1, "x"},
      {"^(a|bc)de", kSens, "de", true, 0, "ab"},
  };
  const std::string probe = " -0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZTabcdefghijklmnopqrstuvwxyzt";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + (c.case_sensitive ? " sens" : " fold"));
    RegExp re(c.pattern);
    ASSERT_TRUE(re.compiled()) << re.lastError();
    const RegExpFilter& f = re.prefilter(c.case_sensitive);
    EXPECT_FALSE(f.never);
    EXPECT_EQ(f.literal, c.literal);
    EXPECT_EQ(f.folds, !c.case_sensitive);
    EXPECT_EQ(f.anchored, c.anchored);
    EXPECT_EQ(f.from, c.from);
    std::string begins;
    for (char ch : probe)
      if (f.mayBegin(static_cast<unsigned char>(ch)) && begins.find(ch) == std::string::npos) begins += ch;
    std::string expected;
    for (char ch : probe)
      if (c.begins.find(ch) != std::string::npos && expected.find(ch) == std::string::npos) expected += ch;
    EXPECT_EQ(begins, expected);
  }
  RegExp failed("(a");
  EXPECT_TRUE(failed.prefilter(kFold).never);
  EXPECT_FALSE(failed.prefilter(kFold).admits("(a"));
}

// find() over a block: the first place at or after `from` where the
// literal stands by the case rule.
TEST(RegExpFilter, Find) {
  using namespace std::string_literals;
  const size_t npos = std::string_view::npos;
  struct Case {
    const char* pattern;
    bool case_sensitive;
    std::string text;
    size_t from;
    size_t expected;
  } cases[] = {
      {"x*saved \\[", kFold, "a saved [1]\nb SAVED [2]", 0, 2},
      {"x*saved \\[", kFold, "a saved [1]\nb SAVED [2]", 3, 14},
      {"x*saved \\[", kSens, "a saved [1]\nb SAVED [2]", 3, npos},
      {"x*saved \\[", kFold, "saved", 0, npos},
      {"x*saved \\[", kFold, "saved [", 8, npos},
      {"x*saved \\[", kFold, "sav\0ed [ saved ["s, 0, 9},
      // One byte for another where their upper-case forms agree, CP866
      // letters too (more than a literal of two characters takes).
      {"x*\xa0\xa1", kFold, "..\x80\x81", 0, 2},
      {"x*\xa0\xa1", kSens, "..\x80\x81", 0, npos},
      // No literal: from itself.
      {"a|b", kFold, "xyz", 2, 2},
      {"a|b", kFold, "xyz", 4, npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " from " + std::to_string(c.from));
    RegExp re(c.pattern);
    ASSERT_TRUE(re.compiled()) << re.lastError();
    EXPECT_EQ(re.prefilter(c.case_sensitive).find(c.text, c.from), c.expected);
  }
}

// find() compares eight bytes at a time under a mask where a fold changes
// one bit of a byte, byte by byte otherwise. Literals of every length up to
// past two words, placed at every offset of texts that end at them or a
// few bytes on, whole, in the other case, or with one byte changed: find()
// agrees with a plain compare by UpChar.
TEST(RegExpFilter, FindAgreesWithAPlainCompare) {
  const char* literals[] = {"a", "saved [", "--  ", "abcdefgh", "x.y:z-w1", "The file is", "\xa0\xa1" "bc",
                            "\xe0\xe1zzzzzzz", "ab\xf1" "cdefghijklmnopq", "1234567890:;<=>?@"};
  for (const char* literal : literals) {
    std::string pattern = "x*";
    for (const char* c = literal; *c; ++c) {
      if (!std::isalnum(static_cast<unsigned char>(*c))) pattern += '\\';
      pattern += *c;
    }
    RegExp re(pattern.c_str());
    ASSERT_TRUE(re.compiled()) << literal;
    for (bool mode : {kFold, kSens}) {
      const RegExpFilter& f = re.prefilter(mode);
      ASSERT_EQ(f.literal, literal);
      auto plain = [&](std::string_view text, size_t from) {
        const std::string& lit = f.literal;
        for (size_t at = from; at + lit.size() <= text.size(); ++at) {
          size_t i = 0;
          while (i < lit.size() && (mode ? text[at + i] == lit[i]
                                         : UpChar(static_cast<unsigned char>(text[at + i])) ==
                                               UpChar(static_cast<unsigned char>(lit[i]))))
            ++i;
          if (i == lit.size()) return at;
        }
        return std::string_view::npos;
      };
      std::vector<std::string> forms = {f.literal, UpString(f.literal)};
      for (size_t k = 0; k < f.literal.size(); ++k) {
        std::string changed = f.literal;
        changed[k] = static_cast<char>(changed[k] ^ 0x20);
        forms.push_back(changed);
        changed[k] = static_cast<char>(changed[k] ^ 0x21);
        forms.push_back(changed);
      }
      for (const std::string& form : forms) {
        for (size_t before = 0; before <= 9; ++before) {
          for (size_t after = 0; after <= 9; ++after) {
            const std::string text = std::string(before, '.') + form + std::string(after, ',');
            SCOPED_TRACE(std::string(literal) + " in '" + text + "'" + (mode ? " sens" : " fold"));
            EXPECT_EQ(f.find(text, 0), plain(text, 0));
            EXPECT_EQ(f.find(text, before), plain(text, before));
          }
        }
      }
    }
  }
}

// Lines full of places where the literal's rarest byte stands in one case
// and never in the other, with the literal nowhere, at the end, or in the
// middle: find() gives what the plain compare gives (and looks for each of
// the two bytes once over the line, so long lines of them stay linear).
TEST(RegExpFilter, FindAmongManyNearMatches) {
  RegExp re("^.+\\: Invalid URL (.+)\\: [^:]+$");
  ASSERT_TRUE(re.compiled());
  for (bool mode : {kFold, kSens}) {
    const RegExpFilter& f = re.prefilter(mode);
    for (const char* unit : {" inv", " INV", "Invalid URLx", ": Invalid URL"}) {
      for (const char* tail : {"", ": Invalid URL ", "..: invalid url ."}) {
        std::string text;
        for (int i = 0; i < 3000; ++i) text += unit;
        text += tail;
        SCOPED_TRACE(std::string(unit) + " then '" + tail + "'" + (mode ? " sens" : " fold"));
        std::string subject_upper = mode ? text : UpString(text);
        std::string literal_upper = mode ? f.literal : UpString(f.literal);
        EXPECT_EQ(f.find(text, 0), subject_upper.find(literal_upper));
      }
    }
  }
}

// The pairs' places, asked for in order, are every place of either byte.
TEST(RegExpFilter, PairsFindEveryPlaceInOrder) {
  const std::string text = "aXbxxAbbA..a";
  for (auto [a, b] : {std::pair<char, char>{'a', 'A'}, {'b', 'b'}, {'x', 'z'}, {'q', 'r'}}) {
    std::vector<size_t> expected, forward, backward;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == a || text[i] == b) expected.push_back(i);
    regex::ForwardPair f(text.data() + text.size(), a, b);
    for (const char* p = f.next(text.data()); p; p = f.next(p + 1)) forward.push_back(p - text.data());
    regex::BackwardPair r(text.data(), a, b);
    for (const char* p = r.prev(text.data() + text.size() - 1); p; p = p > text.data() ? r.prev(p - 1) : nullptr)
      backward.insert(backward.begin(), p - text.data());
    EXPECT_EQ(forward, expected) << a << b;
    EXPECT_EQ(backward, expected) << a << b;
  }
}

// The walk over ops serves every compiled pattern: none falls back to the
// node walk, which is the plain search.
TEST(RegExpFilter, EveryCompiledPatternGetsOps) {
  const char* more[] = {"", "a", "(a|b)*c", "x?y?z", "(((a)))", "[^x]*$", "\\0", "^$", "(a*)?b", ".+.+.+"};
  std::vector<const char*> patterns(std::begin(kShipped), std::end(kShipped));
  patterns.insert(patterns.end(), std::begin(more), std::end(more));
  std::string many;
  for (int i = 0; i < 127; ++i) many += "(.)";
  patterns.push_back(many.c_str());
  for (const char* pattern : patterns) {
    const char* error = nullptr;
    regex::ProgramPtr prog = regex::Compile(pattern, &error);
    ASSERT_TRUE(prog) << pattern;
    EXPECT_NE(prog->flat, nullptr) << pattern;
  }
}

}  // namespace
