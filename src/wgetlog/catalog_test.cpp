/*
 * Builds .mo message catalogs in memory, feeds them to MessageCatalog, and checks that the line
 * patterns made from them recognise translated Wget logs. MakeMo supplies the bytes for most
 * tests, either straight to parse() or through the CatalogFiles fixture, which writes them below a
 * scratch folder. The later tests work on patterns: formats become regular expressions, Recognise
 * runs those over log lines, and Show turns the finds into one text to compare. The last group
 * uses the catalogs installed on the machine and recorded logs, and skips where either is absent.
 */
#include "wgetlog/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "regex/regexp.h"
#include "wgetlog/log_test_util.h"

namespace {

using log_test::WithoutPort;

namespace fs = std::filesystem;
using namespace std::string_literals;

// Either string may hold NULs of its own: a plural entry keeps its forms in one string, split by
// NUL.
struct MoEntry {
  std::string original, translation;
};

// Overwrites four bytes in place, so the buffer must already reach at + 4. The value 0x950412de
// becomes de 12 04 95 in little endian, where the shifts run 0, 8, 16, 24, and 95 04 12 de in big
// endian, where they run 24, 16, 8, 0.
void PutWord(std::string& bytes, size_t at, uint32_t value, bool big_endian) {
  for (int k = 0; k < 4; ++k) {
    const int shift = big_endian ? 24 - 8 * k : 8 * k;
    bytes[at + k] = static_cast<char>((value >> shift) & 0xff);
  }
}

// A .mo file: the head, the table of originals at 28, the table of
// translations after it, then the strings, each with its NUL.
std::string MakeMo(const std::vector<MoEntry>& entries, bool big_endian, uint32_t revision = 0) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  // Each table row is 8 bytes, a length and an offset. For the 7 entries of kSample the originals
  // lie at 28, the translations at 28 + 56 = 84, and the first string at 28 + 112 = 140.
  // RefusesDamagedFiles relies on this layout when it picks which words to spoil.
  const uint32_t originals = 28, translations = 28 + 8 * n;
  // Head and both tables are allocated at once, since PutWord cannot grow the buffer. The head's
  // words at 20 and 24 are not written again and stay zero.
  std::string bytes(28 + 16 * n, '\0');
  PutWord(bytes, 0, 0x950412de, big_endian);
  PutWord(bytes, 4, revision, big_endian);
  PutWord(bytes, 8, n, big_endian);
  PutWord(bytes, 12, originals, big_endian);
  PutWord(bytes, 16, translations, big_endian);
  // The offset is the buffer's size before the string is appended, so the row has to be filled in
  // first. The length leaves out the closing NUL but counts those inside a plural entry.
  auto add = [&](uint32_t table, uint32_t i, const std::string& s) {
    PutWord(bytes, table + 8 * i, static_cast<uint32_t>(s.size()), big_endian);
    PutWord(bytes, table + 8 * i + 4, static_cast<uint32_t>(bytes.size()), big_endian);
    bytes += s;
    bytes += '\0';
  };
  for (uint32_t i = 0; i < n; ++i) add(originals, i, entries[i].original);
  for (uint32_t i = 0; i < n; ++i) add(translations, i, entries[i].translation);
  return bytes;
}

// One entry for each case of lookup: the header under the empty original, a context joined to its
// message by \x04, the same message without context, a plural pair, and an entry with no
// translation. The plural strings need the s suffix, because a plain literal would end at the
// inner \0.
const std::vector<MoEntry> kSample = {
    {"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);\n"},
    {"zebra", "Zebra-X"},  // out of order: the reader sorts for itself
    {"hello", "hallo"},
    {"menu\x04Open", "Aufmachen"},
    {"Open", "Offen"},
    {"%d file\0%d files"s, "%d Datei\0%d Dateien"s},
    {"untranslated", ""},
};

// Gives each test a scratch folder of its own, made before the body runs and removed with all its
// contents afterwards.
class CatalogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // create_directory returns false when the folder exists already, so a number that is taken
    // leads to another draw instead of two runs sharing one folder.
    do {
      dir_ = fs::temp_directory_path() / ("norvex-catalog-" + std::to_string(random()));
    } while (!fs::create_directory(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Makes the folders above the file as needed and replaces a file of the same name. The stream is
  // a temporary, closed at the end of its statement, so the bytes are written out before the path
  // is returned.
  std::string Write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(CatalogFiles, ReadsBothByteOrders) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big endian" : "little endian");
    MessageCatalog catalog;
    ASSERT_EQ(catalog.read(Write("c.mo", MakeMo(kSample, big_endian))), 0);
    EXPECT_EQ(catalog.size(), kSample.size());
    EXPECT_EQ(catalog.find("hello"), "hallo");
    EXPECT_EQ(catalog.find("zebra"), "Zebra-X");
    EXPECT_EQ(catalog.find("Open"), "Offen");
    EXPECT_EQ(catalog.find("menu", "Open"), "Aufmachen");
    // A context that is not in the catalog does not fall back to the entry without one, although
    // "Open" alone has a translation.
    EXPECT_EQ(catalog.find("other", "Open"), std::nullopt);
    // A plural entry is found by its singular alone, the part before the NUL, and find() gives the
    // first form only. plurals() gives all the forms, and none for an entry that has no plural.
    EXPECT_EQ(catalog.find("%d file"), "%d Datei");
    EXPECT_EQ(catalog.plurals("%d file"), (std::vector<std::string_view>{"%d Datei", "%d Dateien"}));
    EXPECT_TRUE(catalog.plurals("hello").empty());
    // An empty translation counts as none for find(), while text() answers with the original. The
    // entry is still counted in size().
    EXPECT_EQ(catalog.find("untranslated"), std::nullopt);
    EXPECT_EQ(catalog.find("missing"), std::nullopt);
    // A mere prefix of "hello" must not match it, which a search comparing only the shorter length
    // would allow.
    EXPECT_EQ(catalog.find("hell"), std::nullopt);
    EXPECT_EQ(catalog.text("untranslated"), "untranslated");
    EXPECT_EQ(catalog.text("hello"), "hallo");
    EXPECT_EQ(catalog.charset(), "UTF-8");
  }
}

// The source is destroyed before the copy is asked. A copy whose entries still pointed into the
// source's bytes would read freed memory here.
TEST_F(CatalogFiles, ACopyKeepsItsEntries) {
  MessageCatalog copy;
  {
    MessageCatalog catalog;
    ASSERT_EQ(catalog.parse(MakeMo(kSample, false)), 0);
    copy = catalog;
  }
  EXPECT_EQ(copy.find("hello"), "hallo");
}

TEST_F(CatalogFiles, MissingFileGivesTheSystemsError) {
  MessageCatalog catalog;
  // The folder was newly made for this test, so the name cannot exist in it. A positive result is
  // the system's error number.
  EXPECT_GT(catalog.read((dir_ / "none.mo").string()), 0);
  EXPECT_TRUE(catalog.empty());
}

TEST(Catalog, RecodesTranslationsToTheLogsCharset) {
  MessageCatalog catalog;
  ASSERT_EQ(catalog.parse(MakeMo({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"},
                                  {"File %s saved.\n", "Datei \xbb%s\xab gesichert.\n"},
                                  {"plain", "schlicht"}},
                                 false)),
            0);
  EXPECT_EQ(catalog.charset(), "ISO-8859-1");
  // The two spellings name one set, so the recode succeeds and the bytes 0xbb and 0xab stay
  // single.
  EXPECT_EQ(catalog.recode("ISO8859-1"), 0);  // the same set: nothing to do
  EXPECT_EQ(catalog.find("File %s saved.\n"), "Datei \xbb%s\xab gesichert.\n");
  ASSERT_EQ(catalog.recode("UTF-8"), 0);
  EXPECT_EQ(catalog.charset(), "UTF-8");
  // Each quote mark grows from one byte to two, 0xbb to c2 bb and 0xab to c2 ab. The strings after
  // it therefore move, and the lookups that follow show that the entries still lead to the right
  // text.
  EXPECT_EQ(catalog.find("File %s saved.\n"), "Datei \xc2\xbb%s\xc2\xab gesichert.\n");
  EXPECT_EQ(catalog.find("plain"), "schlicht");
  EXPECT_EQ(catalog.size(), 3u);

  // A set the system cannot convert from leaves the catalog as it was.
  ASSERT_EQ(catalog.parse(MakeMo({{"", "Content-Type: text/plain; charset=no-such-set\n"}, {"a", "b\xff"}}, false)),
            0);
  // Both the name of the set and the bytes must survive the failure, so that a caller can go on
  // with the catalog unconverted.
  EXPECT_NE(catalog.recode("UTF-8"), 0);
  EXPECT_EQ(catalog.charset(), "no-such-set");
  EXPECT_EQ(catalog.find("a"), "b\xff");
  // No set named: the bytes are taken as they are.
  ASSERT_EQ(catalog.parse(MakeMo({{"a", "b\xff"}}, false)), 0);
  EXPECT_EQ(catalog.recode("UTF-8"), 0);
  EXPECT_EQ(catalog.find("a"), "b\xff");
}

TEST(Catalog, RefusesDamagedFiles) {
  const std::string good = MakeMo(kSample, false);
  const size_t n = kSample.size();
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    int code;
  };
  // Makes a function that returns the good file with one word replaced. The place and the value
  // are captured by copy, since the function outlives this call; the good file is captured by
  // reference and must outlive the table of cases.
  auto with_word = [&](size_t at, uint32_t value) {
    return [=, &good] {
      std::string b = good;
      PutWord(b, at, value, false);
      return b;
    };
  };
  // Several numbers are chosen to overflow 32-bit sums. Originals at 0xfffffff0 plus 56 bytes of
  // table would wrap to 0x28, and a length of 0xffffffff plus its NUL would wrap to 0, both of
  // which look harmless to a careless range check. The count of size / 8 rows needs no wrap: the
  // table alone would nearly fill the file, and it starts at 28, so it runs past the end.
  const std::vector<Case> cases = {
      {"empty", [] { return std::string(); }, kCatalogNotMo},
      {"no magic", [] { return std::string(64, 'x'); }, kCatalogNotMo},
      {"head cut short", [&] { return good.substr(0, 20); }, kCatalogDamaged},
      {"revision 2.0", with_word(4, 2u << 16), kCatalogDamaged},
      {"huge count", with_word(8, 0xffffffffu), kCatalogDamaged},
      {"count one too many", with_word(8, static_cast<uint32_t>(good.size() / 8)), kCatalogDamaged},
      {"originals beyond the end", with_word(12, 0xfffffff0u), kCatalogDamaged},
      {"translations beyond the end", with_word(16, static_cast<uint32_t>(good.size())), kCatalogDamaged},
      {"string offset beyond the end", with_word(28 + 4, 0xffffff00u), kCatalogDamaged},
      {"string length beyond the end", with_word(28 + 8 + 0, 0x7fffffffu), kCatalogDamaged},
      {"translation length wraps", with_word(28 + 8 * n, 0xffffffffu), kCatalogDamaged},
      {"string without its NUL", [&] { std::string b = good; b.back() = 'x'; return b; }, kCatalogDamaged},
      {"file cut inside the strings", [&] { return good.substr(0, good.size() - 3); }, kCatalogDamaged},
      {"too big", [] { return std::string(kCatalogMaxBytes + 1, '\0'); }, kCatalogTooBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageCatalog catalog;
    // A good parse comes first, so that the checks below prove a refused file also clears what the
    // catalog held before, rather than leaving old entries in use.
    ASSERT_EQ(catalog.parse(good), 0);
    EXPECT_EQ(catalog.parse(c.bytes()), c.code);
    EXPECT_TRUE(catalog.empty());
    EXPECT_EQ(catalog.find("hello"), std::nullopt);
  }
  // Minor revision 1 and an empty catalog are fine.
  MessageCatalog catalog;
  EXPECT_EQ(catalog.parse(MakeMo(kSample, true, 1)), 0);
  EXPECT_EQ(catalog.parse(MakeMo({}, true)), 0);
  EXPECT_TRUE(catalog.empty());
}

TEST(Catalog, GarbleDoesNotCrash) {
  // The seed is fixed, so a round that fails will fail again on the next run.
  std::mt19937 random(22);
  const std::string good = MakeMo(kSample, false);
  for (int round = 0; round < 2000; ++round) {
    std::string b = good;
    for (int k = 0; k < 4; ++k) b[random() % b.size()] = static_cast<char>(random());
    MessageCatalog catalog;
    // Changed bytes may land in the text of a string, which leaves a well-formed file, so either
    // result is allowed. After a success the lookups follow the stored offsets, where a bad one
    // that was let through would show; after a refusal nothing may remain.
    if (catalog.parse(b) == 0) {
      (void)catalog.find("hello");
      (void)catalog.plurals("%d file");
      (void)catalog.charset();
    } else {
      EXPECT_TRUE(catalog.empty());
    }
  }
}

TEST_F(CatalogFiles, ListsWgetCatalogsByLanguage) {
  const std::string mo = MakeMo(kSample, false);
  Write("fr/LC_MESSAGES/wget.mo", mo);
  Write("de/LC_MESSAGES/wget.mo", mo);
  Write("de/LC_MESSAGES/wget-gnulib.mo", mo);
  Write("de/LC_MESSAGES/libc.mo", mo);
  Write("xx/LC_MESSAGES/other.mo", mo);
  Write("stray-file", mo);
  fs::create_directories(dir_ / "yy/LC_MESSAGES/wget.mo");  // not a file
  const std::string root = dir_.string();
  const std::vector<WgetCatalogFiles> found = ListWgetCatalogs(root);
  // Only de and fr have a regular file named wget.mo. The folder xx lacks it, in yy it is a
  // directory, and stray-file is no language folder. French was written first, yet German leads,
  // as the list is sorted by language.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].language, "de");
  EXPECT_EQ(fs::path(found[0].messages), dir_ / "de/LC_MESSAGES/wget.mo");
  EXPECT_EQ(fs::path(found[0].quotes), dir_ / "de/LC_MESSAGES/wget-gnulib.mo");
  EXPECT_EQ(fs::path(found[0].system), dir_ / "de/LC_MESSAGES/libc.mo");
  EXPECT_EQ(found[1].language, "fr");
  // Only wget.mo is required; the other two names are left empty when their files are absent, and
  // callers test for that before reading.
  EXPECT_EQ(found[1].quotes, "");
  EXPECT_EQ(found[1].system, "");
  EXPECT_TRUE(ListWgetCatalogs((dir_ / "missing").string()).empty());
}

// Each text is checked twice: against the exact spelling of its pattern, then by running that
// pattern. A ';' and control characters are written as \x and two hex digits, while bytes from
// 0x80 up pass through unchanged.
TEST(Catalog, LiteralPatternMatchesItsTextOnly) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"saved [", "saved \\["},
      {"a.b*c+d?e|f(g)h^i$j\\k", "a\\.b\\*c\\+d\\?e\\|f\\(g\\)h\\^i\\$j\\\\k"},
      {"x; y", "x\\x3b y"},
      {"tab\there\x01", "tab\\x09here\\x01"},
      {"]-{}/:'`", "]-{}/:'`"},
      {"\xc2\xbb\xd1\x81", "\xc2\xbb\xd1\x81"},
      {"", ""},
  };
  for (const auto& [text, pattern] : table) {
    SCOPED_TRACE(text);
    EXPECT_EQ(LiteralPattern(text), pattern);
    RegExp whole(("^" + pattern + "$").c_str());
    ASSERT_TRUE(whole.compiled()) << whole.lastError();
    EXPECT_TRUE(whole.exec(text, true));
    if (!text.empty()) {
      EXPECT_FALSE(whole.exec(text + "x", true));
    }
  }
  // Without the escape the dot would match the b.
  EXPECT_FALSE(RegExp(("^" + LiteralPattern("a.c") + "$").c_str()).exec("abc", true));
}

TEST(Catalog, AnyOfAndGroupCount) {
  EXPECT_EQ(AnyOfPattern({"\xc2\xbb"}), "\xc2\xbb");
  // Duplicates are dropped and the rest keep their order. Several choices need a group around
  // them, which shifts the numbers of later groups; a single choice, as above, stays bare.
  EXPECT_EQ(AnyOfPattern({"'", "(", "'"}), "('|\\()");
  // Only a '(' that opens a group counts, not one that is escaped or stands in a bracket class. In
  // "[]()]x(y)" the first ']' is a member of the class, being at its start, so the class ends at
  // the second ']' and the one group is (y).
  const std::vector<std::pair<std::string, int>> table = {
      {"", 0},           {"(a)(b)", 2},        {"\\(a\\)", 0},      {"[(]x", 0},   {"[]()]x(y)", 1},
      {"[^]()](z)", 1},  {"[\\](](q)", 1},     {"((a)|b)", 2},      {"\\\\(a)", 1}, {"[-(]", 0},
  };
  for (const auto& [pattern, groups] : table) EXPECT_EQ(CountGroups(pattern), groups) << pattern;
}

TEST(Catalog, FormatsBecomePatterns) {
  // The members are, in order, the pattern, whether it is captured, and patterns to put before and
  // after it outside the capture. So path yields "<(.+)>".
  const FormatArgument any{".+"}, group{"[0-9]+", true}, path{".+", true, "<", ">"};
  struct Case {
    std::string format;
    std::vector<FormatArgument> arguments;
    bool anchored;
    std::string pattern;  // empty: not a format
    // The capture group of each argument, by the argument's place in the format's list and not in
    // the text; 0 means not captured. In "[%4$s] %3$s ok (%1$s)" the fourth argument comes first
    // in the text and gets group 1, the third gets group 2, hence {0, 0, 2, 1}.
    std::vector<int> groups;
  };
  // A final newline turns into '$'; a format without one, such as "Connecting to %s:%d... ", stays
  // open since the line goes on. A '*' width uses up an argument of its own, %m uses none. Groups
  // inside the text put before an argument count too: with "(a|b)" ahead, the next capture is
  // group 2. A newline in the middle is refused, as is an unknown or unfinished conversion.
  const std::vector<Case> table = {
      {"%s (%s) - %s saved [%s/%s]\n\n", {any, any, path, group}, true,
       "^.+ \\(.+\\) - <(.+)> saved \\[([0-9]+)/.*]$", {0, 0, 1, 2, 0}},
      {"[%4$s] %3$s ok (%1$s)\n", {any, {}, path, group}, true, "^\\[([0-9]+)] <(.+)> ok \\(.+\\)$", {0, 0, 2, 1}},
      {"%1$s and %1$s\n", {group}, true, "^([0-9]+) and ([0-9]+)$", {1}},
      {"(try:%2d)", {}, false, "\\(try: *\\-?[0-9]+\\)", {0}},
      {"%-10s|", {}, false, ".* *\\|", {0}},
      {"%ld items, %lu left, %x, %c%%\n", {}, true, "^\\-?[0-9]+ items, [0-9]+ left, [0-9A-Fa-f]+, .%$",
       {0, 0, 0, 0}},
      {"%*d.%.*s;%n\n", {}, true, "^ *\\-?[0-9]+\\..*\\x3b$", {0, 0, 0, 0, 0}},
      {"\n    The file is there.\n\n", {}, true, "^    The file is there\\.$", {}},
      {"%s: %m (%d)\n", {{"", true}}, true, "^(.*): .+ \\(\\-?[0-9]+\\)$", {1, 0}},
      {"Connecting to %s:%d... ", {any, any}, true, "^Connecting to .+:.+\\.\\.\\. ", {0, 0}},
      {"%s\n", {{"", false, "(a|b)", ""}, }, true, "^(a|b).*$", {0}},
      {"%s %s\n", {{"x", false, "(a|b)", ""}, group}, true, "^(a|b)x ([0-9]+)$", {0, 2}},
      {"50%", {}, true, "", {}},
      {"%y", {}, true, "", {}},
      {"%", {}, false, "", {}},
      {"two\nlines\n", {}, true, "", {}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.format);
    FormatPattern p = PatternFromFormat(c.format, c.arguments, c.anchored);
    EXPECT_EQ(p.ok, !c.pattern.empty());
    if (!p.ok) continue;
    EXPECT_EQ(p.text, c.pattern);
    EXPECT_EQ(p.groupOf, c.groups);
    EXPECT_TRUE(RegExp(p.text.c_str()).compiled());
  }
}

// The first pattern each line matches (case-blind, as the commands match),
// with the texts of its two fields.
struct Recognised {
  WgetLineKind kind;
  std::string first, second;
};
// Lines that no pattern matches add nothing, so the result can be shorter than the input. Since
// the first match wins, the order of the patterns decides between a narrow kind and a broad one,
// such as refused and connect_failed.
std::vector<Recognised> Recognise(const std::vector<WgetLinePattern>& patterns, const std::vector<std::string>& lines) {
  // Compiled once for all lines, and kept at the same index as its pattern, which the loop below
  // depends on.
  std::vector<std::unique_ptr<RegExp>> engines;
  for (const WgetLinePattern& p : patterns) {
    engines.push_back(std::make_unique<RegExp>(p.pattern.c_str()));
    EXPECT_TRUE(engines.back()->compiled()) << p.pattern << ": " << engines.back()->lastError();
  }
  std::vector<Recognised> found;
  for (const std::string& line : lines) {
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (!engines[i]->exec(std::string_view(line), false)) continue;
      auto field = [&](int group) {
        size_t start, end;
        // Group 0 stands for a field this kind of line does not have; a group that took no part in
        // the match also gives an empty text.
        return group && engines[i]->group(group, start, end) ? line.substr(start, end - start) : std::string();
      };
      found.push_back({patterns[i].kind, field(patterns[i].first), field(patterns[i].second)});
      break;
    }
  }
  return found;
}

// One line for each find, so that a failed comparison prints both whole lists side by side.
std::string Show(const std::vector<Recognised>& found) {
  std::string out;
  for (const Recognised& r : found) out += std::string(WgetLineKindName(r.kind)) + " [" + r.first + "] [" + r.second + "]\n";
  return out;
}

TEST(Catalog, MadeUpLanguage) {
  // Three catalogs share the work: Wget's own messages, the quote marks, and the system's error
  // texts. A message missing from its catalog is expected in English.
  MessageCatalog messages, quotes, system;
  ASSERT_EQ(messages.parse(MakeMo(
                {
                    {"%s (%s) - %s saved [%s/%s]\n\n", "[%4$s/%5$s] %3$s is saved; %1$s (%2$s)\n\n"},
                    {"File %s already there; not retrieving.\n\n", "%s exists\n\n"},
                    {"Location: %s%s\n", "Goto %s%s\n"},
                    {" [following]", " (onward)"},
                    {"%s ERROR %d: %s.\n", "%s FAULT %d: %s!\n"},
                    {"Connecting to %s:%d... ", "Dialling %s port %d... "},
                    {"failed: %s.\n", "broke: %s.\n"},
                    {"(try:%2d)", "(attempt %2d)"},
                    {"Resolving %s... ", "Looking up %s... "},
                },
                true)),
            0);
  ASSERT_EQ(quotes.parse(MakeMo({{"`", "<<"}, {"'", ">>"}}, false)), 0);
  ASSERT_EQ(system.parse(MakeMo({{"Connection refused", "Nope; refused"}}, false)), 0);
  const std::vector<std::string> lines = {
      "[6/6] <<dir/a.txt>> is saved; 2027-01-03 00:12:32 (1,2 MB/s)",
      "[6/6] dir/a.txt is saved; 2027-01-03 00:12:32 (1,2 MB/s)",  // no quotes: not this language's
      "--2027-01-03 00:12:32--  (attempt  2)  http://h/a",
      "Goto http://h/b (onward)",
      "Goto http://h/b [following]",
      "2027-01-03 00:12:32 FAULT 404: Not Found!",
      "Dialling h port 80... broke: Nope; refused.",
      "Dialling h port 80... broke: Gone away.",
      "Looking up nohost.invalid... broke: Name or service not known.",
      "<<dir/b.bin>> exists",
      "File <<dir/c>> not modified on server. Omitting download.",  // untranslated: English words, own quotes
      "--2027-01-03 00:12:32--  http://h/a",
  };
  const std::vector<WgetLinePattern> patterns = WgetLinePatterns(messages, &quotes, &system);
  // Three of the twelve lines leave no trace: the saved line without quotes, the redirect that
  // ends in the English "[following]", and the plain URL line at the end. In the first line the
  // size comes before the path, yet the fields come out as path, then size, because they follow
  // the arguments' numbers. "Nope; refused" gives refused, while the unknown reason "Gone away"
  // falls to connect_failed.
  EXPECT_EQ(Show(Recognise(patterns, lines)),
            "downloaded [dir/a.txt] [6]\n"
            "retry_url [http://h/a] []\n"
            "redirected [] []\n"
            "http_error [404] [Not Found]\n"
            "refused [] []\n"
            "connect_failed [] []\n"
            "host_not_found [] []\n"
            "already_there [dir/b.bin] []\n"
            "not_modified [dir/c] []\n");
  for (const WgetLinePattern& p : patterns) {
    SCOPED_TRACE(p.msgid);
    EXPECT_EQ(p.translated, messages.find(p.msgid).has_value());
  }
}

// ---- The real catalogs and the logs that real Wget wrote with them.

const char kLocale[] = "/usr/share/locale";

// Blank lines and a closing carriage return are dropped, and the bytes are otherwise kept as they
// are. A file that cannot be opened gives an empty list, which then fails the comparison with
// Expected.
std::vector<std::string> ReadLines(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// What the English patterns find in the English log of a case, with the
// port written as PORT: every language must find the same.
std::string Expected(const std::string& run) {
  if (run == "fetch")
    return "downloaded [files/127.0.0.1:PORT/pub/a.txt] [6]\n"
           "http_error [404] [Not Found]\n"
           "refused [] []\n"
           "host_not_found [] []\n"
           "redirected [] []\n"
           "downloaded [files/127.0.0.1:PORT/pub/moved.txt] [32]\n";
  if (run == "nc")
    return "downloaded [files/127.0.0.1:PORT/pub/a.txt] [6]\n"
           "downloaded [files/127.0.0.1:PORT/pub/b.bin] [2048]\n"
           "already_there [files/127.0.0.1:PORT/pub/a.txt] []\n"
           "already_there [files/127.0.0.1:PORT/pub/b.bin] []\n";
  // Reached for the run named "N", the third one the tests use; any other name would get this text
  // too.
  return "downloaded [files/127.0.0.1:PORT/pub/a.txt] [6]\n"
         "downloaded [files/127.0.0.1:PORT/pub/b.bin] [2048]\n"
         "not_modified [files/127.0.0.1:PORT/pub/a.txt] []\n"
         "not_modified [files/127.0.0.1:PORT/pub/b.bin] []\n";
}


TEST(RealCatalogs, EnglishWithoutCatalogs) {
  const fs::path logs = NORVEX_WGET_I18N_LOGS;
  // Only the fetch log is looked for. Once it is there, the nc and N logs are required, and a
  // missing one fails the test instead of skipping it.
  if (!fs::exists(logs / "en-fetch.log")) GTEST_SKIP() << "no logs in " << logs;
  const MessageCatalog none;
  const std::vector<WgetLinePattern> patterns = WgetLinePatterns(none, nullptr, nullptr);
  for (const WgetLinePattern& p : patterns) EXPECT_FALSE(p.translated) << p.msgid;
  for (const std::string run : {"fetch", "nc", "N"}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(WithoutPort(Show(Recognise(patterns, ReadLines(logs / ("en-" + run + ".log"))))), Expected(run));
  }
}

// The parameter is a language's name, used both as the folder under kLocale and as the prefix of
// its log files.
class RealCatalogs : public ::testing::TestWithParam<const char*> {};

TEST_P(RealCatalogs, LocalizedLogsReadAsTheirEnglishTwins) {
  const std::string language = GetParam();
  const fs::path logs = NORVEX_WGET_I18N_LOGS;
  const fs::path folder = fs::path(kLocale) / language / "LC_MESSAGES";
  if (!fs::exists(folder / "wget.mo") || !fs::exists(folder / "wget-gnulib.mo"))
    GTEST_SKIP() << "no Wget catalogs for " << language;
  if (!fs::exists(logs / (language + "-fetch.log"))) GTEST_SKIP() << "no logs in " << logs;

  std::vector<WgetCatalogFiles> installed = ListWgetCatalogs(kLocale);
  auto it = std::find_if(installed.begin(), installed.end(),
                         [&](const WgetCatalogFiles& f) { return f.language == language; });
  // Must be an ASSERT, since the iterator is dereferenced next.
  ASSERT_NE(it, installed.end());
  MessageCatalog messages, quotes, system;
  ASSERT_EQ(messages.read(it->messages), 0);
  ASSERT_EQ(quotes.read(it->quotes), 0);
  const bool has_system = !it->system.empty() && system.read(it->system) == 0;
  // The expected text holds a refused line, whose reason is worded by the C library and not by
  // Wget. Without that catalog the translated reason could not be told from other failures.
  if (!has_system) GTEST_SKIP() << "no C library catalog for " << language;

  // The quote marks come from the gnulib domain, not from Wget's own.
  EXPECT_TRUE(quotes.find("`").has_value());
  EXPECT_TRUE(quotes.find("'").has_value());
  EXPECT_FALSE(messages.find("`").has_value());

  const std::vector<WgetLinePattern> patterns = WgetLinePatterns(messages, &quotes, &system);
  for (const std::string run : {"fetch", "nc", "N"}) {
    // The same expected text serves every language, which is what makes the localized logs twins
    // of the English ones. The second check in the loop is the control: the finds must come from
    // the translations and not from English words left in the log.
    SCOPED_TRACE(run);
    const std::vector<std::string> lines = ReadLines(logs / (language + "-" + run + ".log"));
    EXPECT_EQ(WithoutPort(Show(Recognise(patterns, lines))), Expected(run));
    // The English patterns find none of it.
    EXPECT_EQ(Show(Recognise(WgetLinePatterns(MessageCatalog(), nullptr, nullptr), lines)), "");
  }
  for (WgetLineKind kind : {WgetLineKind::kDownloaded, WgetLineKind::kAlreadyThere, WgetLineKind::kNotModified,
                            WgetLineKind::kHttpError, WgetLineKind::kRedirected, WgetLineKind::kRefused}) {
    EXPECT_TRUE(std::any_of(patterns.begin(), patterns.end(),
                            [&](const WgetLinePattern& p) { return p.kind == kind && p.translated; }))
        << WgetLineKindName(kind);
  }
}

// The prefix makes these run as Languages/RealCatalogs, apart from the plain tests of the suite
// RealCatalogs.
INSTANTIATE_TEST_SUITE_P(Languages, RealCatalogs, ::testing::Values("de", "fr", "ru"));

TEST(RealCatalogs, EveryInstalledCatalogGivesPatternsThatCompile) {
  const std::vector<WgetCatalogFiles> installed = ListWgetCatalogs(kLocale);
  if (installed.empty()) GTEST_SKIP() << "no Wget catalogs under " << kLocale;
  for (const WgetCatalogFiles& files : installed) {
    SCOPED_TRACE(files.language);
    MessageCatalog messages, quotes;
    ASSERT_EQ(messages.read(files.messages), 0);
    EXPECT_EQ(messages.recode("UTF-8"), 0) << messages.charset();
    const bool has_quotes = !files.quotes.empty() && quotes.read(files.quotes) == 0;
    if (has_quotes) {
      EXPECT_EQ(quotes.recode("UTF-8"), 0) << quotes.charset();
    }
    // Quotes are passed only if their file was read; a null pointer stands for no catalog, as in
    // the English test.
    const std::vector<WgetLinePattern> patterns = WgetLinePatterns(messages, has_quotes ? &quotes : nullptr, nullptr);
    // A lower bound, so that an empty or much shortened list cannot pass simply because the loop
    // below has little to check.
    EXPECT_GE(patterns.size(), 20u);
    for (const WgetLinePattern& p : patterns) {
      RegExp engine(p.pattern.c_str());
      EXPECT_TRUE(engine.compiled()) << p.msgid << ": " << p.pattern << ": " << engine.lastError();
    }
  }
}

}  // namespace
