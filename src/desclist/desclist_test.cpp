#include "desclist/desclist.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_seam.h"
#include "support/platform.h"
#include "support/stream.h"
#include "support/strings.h"
#include "support/testing/test_util.h"

namespace {

constexpr std::string_view kSep = kDescriptionSeparator;

class DescListTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.str(); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  /// The names in a directory of the fixture, sorted.
  std::set<std::string> Listing(const std::string& sub = "") const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path(sub))) names.insert(e.path().filename().string());
    return names;
  }
  /// load then save of the bytes; the saved bytes.
  std::string RoundTrip(const std::string& bytes) {
    Write(Path("in"), bytes);
    DescriptionList list;
    EXPECT_FALSE(list.load(Path("in"), kSep));
    EXPECT_FALSE(list.save(Path("out"), kSep));
    return Read(Path("out"));
  }

  test_util::TempDir temp_{"desclist_test-"};
  std::string dir_;
};

/// The entries as "name|line|line" strings, verbatim lines marked with '=' .
std::vector<std::string> Dump(const DescriptionList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.count(); ++i) {
    const DescriptionEntry* e = list.at(i);
    std::string s(e->name());
    for (int32_t j = 0; j < e->lines().count(); ++j) {
      s += e->lines().at(j).verbatim ? "|=" : "|";
      s += e->lines().at(j).text;
    }
    out.push_back(s);
  }
  return out;
}

TEST(DescriptionEntryTest, NameWithBlankIsQuoted) {
  EXPECT_EQ(DescriptionEntry("my file.zip").name(), "\"my file.zip\"");
  EXPECT_EQ(DescriptionEntry("plain.zip").name(), "plain.zip");
  EXPECT_EQ(DescriptionEntry("plain.zip").key(), "PLAIN.ZIP");
  EXPECT_EQ(DescriptionEntry("my file.zip").fileName(), "my file.zip");
  // Names are never cut, quoted or not.
  const std::string long_name = std::string(300, 'a') + " b";
  EXPECT_EQ(DescriptionEntry(long_name).name(), "\"" + long_name + "\"");
  EXPECT_EQ(DescriptionEntry(long_name).fileName(), long_name);
}

TEST(DescriptionListTest, InsertKeepsOrderAndFirstOfEqualNames) {
  DescriptionList list;
  std::vector<bool> taken;
  for (const char* name : {"b.zip", "a c.zip", "A.zip", "\xa0.txt", "Z", "z", "a.zi", "z", "\x80.TXT", "b.zip"}) {
    auto e = std::make_unique<DescriptionEntry>(name);
    e->addLine(std::string("from ") + name + " " + std::to_string(taken.size()));
    taken.push_back(list.insert(std::move(e)));
  }
  // Quoted names sort by the quote; upper-casing folds code page 866 too
  // (0xA0 -> 0x80, which sorts after 'Z'); a prefix sorts first; names equal
  // upper-cased are two files and sort by their bytes, except where the
  // file system takes them for one (Win32); a name held already keeps its
  // first entry.
  if (kCaseBlindFileNames) {
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, true, true, false, true, false, false, false}));
    EXPECT_EQ(Dump(list), (std::vector<std::string>{"\"a c.zip\"|from a c.zip 1", "a.zi|from a.zi 6",
                                                    "A.zip|from A.zip 2", "b.zip|from b.zip 0", "Z|from Z 4",
                                                    "\xa0.txt|from \xa0.txt 3"}));
  } else {
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, true, true, true, true, false, true, false}));
    EXPECT_EQ(Dump(list), (std::vector<std::string>{"\"a c.zip\"|from a c.zip 1", "a.zi|from a.zi 6",
                                                    "A.zip|from A.zip 2", "b.zip|from b.zip 0", "Z|from Z 4",
                                                    "z|from z 5", "\x80.TXT|from \x80.TXT 8",
                                                    "\xa0.txt|from \xa0.txt 3"}));
  }
}

TEST(DescriptionListTest, MergeTakesWhatInsertsWouldTake) {
  // Two lists of overlapping names in every spelling, merged, against the
  // first list with the second one's entries inserted one by one.
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    DescriptionList merged, more, inserted;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
      names.push_back(std::string(rng() % 2 ? "g" : "G") + std::to_string(rng() % 200) + (rng() % 3 ? ".zip" : " x.ZIP"));
    }
    const size_t held = round % 4 == 0 ? 0 : rng() % names.size();  // an empty file too
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string text = "line " + std::to_string(i);
      auto one = std::make_unique<DescriptionEntry>(names[i]);
      one->addLine(text);
      auto two = std::make_unique<DescriptionEntry>(names[i]);
      two->addLine(text);
      if (i < held) {
        merged.insert(std::move(one));
      } else {
        more.insert(std::move(one));
      }
      inserted.insert(std::move(two));
    }
    merged.merge(more);
    EXPECT_EQ(more.count(), 0);
    EXPECT_EQ(Dump(merged), Dump(inserted)) << "round " << round;
  }
}

// Inserts the names one by one against a plain model: the distinct names,
// ordered by their upper-cased form and then by their bytes (on Win32 one
// name for all its spellings, the first one inserted).
void ExpectInsertsAsTheModelTakes(const std::vector<std::string>& names) {
  DescriptionList list;
  std::set<std::pair<std::string, std::string>> model;
  std::set<std::string> keys;
  for (const std::string& name : names) {
    bool fresh = kCaseBlindFileNames ? keys.insert(UpString(name)).second : !model.count({UpString(name), name});
    if (fresh) model.emplace(UpString(name), name);
    EXPECT_EQ(list.insert(std::make_unique<DescriptionEntry>(name)), fresh) << name;
  }
  ASSERT_EQ(list.count(), static_cast<int32_t>(model.size()));
  int32_t i = 0;
  for (const auto& [key, name] : model) EXPECT_EQ(list.at(i++)->name(), name);
}

TEST(DescriptionListTest, ManyInsertsStaySorted) {
  // Names at random, repeated in both spellings.
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    names.push_back(std::string(rng() % 2 ? "f" : "F") + std::to_string(rng() % 1500) + (rng() % 2 ? ".bin" : ".BIN"));
  }
  ExpectInsertsAsTheModelTakes(names);
}

TEST(DescriptionListTest, InsertsInOrderStaySorted) {
  // Names mostly after the last one held, with every spelling and repeats
  // among them, against the same plain model.
  struct Order {
    const char* what;
    std::vector<std::string> names;
  };
  std::vector<std::string> rising, spelled;
  for (int i = 100; i < 400; ++i) {
    const std::string n = "f" + std::to_string(i);
    rising.push_back(n + ".bin");
    spelled.push_back(n + (i % 3 ? ".bin" : ".BIN"));
    if (i % 5 == 0) spelled.push_back(n + (i % 3 ? ".BIN" : ".bin"));  // the other spelling next
    if (i % 7 == 0) spelled.push_back(spelled[spelled.size() - 2]);  // one held already, not the last
    if (i % 11 == 0) spelled.push_back(spelled.back());               // the last one again
  }
  const Order orders[] = {{"rising", rising}, {"spelled", spelled}};
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    ExpectInsertsAsTheModelTakes(order.names);
  }
}

TEST(DescriptionListDeathTest, IndexOutOfRangeIsError213) {
  DescriptionList list;
  EXPECT_EXIT(list.at(0), ::testing::ExitedWithCode(213), "");
}

struct LoadCase {
  const char* what;
  std::string file;
  std::vector<std::string> entries;
  std::string saved;
};

TEST_F(DescListTest, LoadAndSaveCases) {
  const LoadCase cases[] = {
      {"continuation line", "readme.txt First line\r\n >second line\r\n", {"readme.txt|First line|second line"},
       "readme.txt First line\r\n >second line\r\n"},
      {"quoted name", "\"my file.zip\" Great stuff\n", {"\"my file.zip\"|Great stuff"},
       "\"my file.zip\" Great stuff\r\n"},
      {"quotes inside the description", "tool.zip The \"best\" tool\n", {"tool.zip|The \"best\" tool"},
       "tool.zip The \"best\" tool\r\n"},
      {"name and blank only", "a.zip \n", {"a.zip|"}, "a.zip \r\n"},
      {"first of equal names wins", "x.zip one\nx.zip two\n >2\n", {"x.zip|one"}, "x.zip one\r\n"},
      // where the file system tells case apart
      kCaseBlindFileNames
          ? LoadCase{"names differing in case are one file", "x.zip two\nX.ZIP one\n", {"x.zip|two"},
                     "x.zip two\r\n"}
          : LoadCase{"names differing in case are two files", "x.zip two\nX.ZIP one\n", {"X.ZIP|one", "x.zip|two"},
                     "X.ZIP one\r\nx.zip two\r\n"},
      {"saved in upper-cased order", "b.zip 1\n\"a c.zip\" 2\nA.zip 3\n", {"\"a c.zip\"|2", "A.zip|3", "b.zip|1"},
       "\"a c.zip\" 2\r\nA.zip 3\r\nb.zip 1\r\n"},
      {"all line ends and empty lines", "a 1\r >2\n\n\rb 3\n\r >4", {"a|1|2", "b|3|4"},
       "a 1\r\n >2\r\nb 3\r\n >4\r\n"},
      {"quoted name without a blank loses its quotes", "\"abc\" d\n", {"abc|d"}, "abc d\r\n"},
      {"quoted name without a blank after the quote", "\"a b\"c\n", {"\"a b\"|c"}, "\"a b\" c\r\n"},
      {"quote opened but not closed", "\"abc def\n", {"abc|def"}, "abc def\r\n"},
      {"empty file", "", {}, ""},
      // Lines that name no entry stay where they were, byte for byte.
      {"line without a blank", "a 1\nlonely\nb 2\n", {"a|1|=lonely", "b|2"}, "a 1\r\nlonely\r\nb 2\r\n"},
      {"line starting with a blank", "a 1\n   indented\n >2\n", {"a|1|=   indented|2"},
       "a 1\r\n   indented\r\n >2\r\n"},
      {"two quotes and a blank", "a 1\n\"\" x\n", {"a|1|=\"\" x"}, "a 1\r\n\"\" x\r\n"},
      {"two quotes, a blank and the separator continue", "a 1\n\"\" >x\n", {"a|1|x"}, "a 1\r\n >x\r\n"},
      {"two quotes and the separator before any entry", "\"\" >x\na 1\n", {"a|1"}, "\"\" >x\r\na 1\r\n"},
      {"lines before the first entry", " >orphan\nheader\nz 1\n", {"z|1"}, " >orphan\r\nheader\r\nz 1\r\n"},
      {"odd lines of a dropped duplicate move to the first", "a 1\na 2\nodd\nb 3\n", {"a|1|=odd", "b|3"},
       "a 1\r\nodd\r\nb 3\r\n"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write(Path("in"), c.file);
    DescriptionList list;
    EXPECT_FALSE(list.load(Path("in"), kSep));
    EXPECT_EQ(Dump(list), c.entries);
    EXPECT_FALSE(list.save(Path("out"), kSep));
    EXPECT_EQ(Read(Path("out")), c.saved);
  }
}

TEST_F(DescListTest, MissingFileOrDirectoryLoadsEmptyAndFails) {
  DescriptionList list;
  auto e = std::make_unique<DescriptionEntry>("x");
  list.insert(std::move(e));
  EXPECT_TRUE(list.load(Path("missing"), kSep));
  EXPECT_EQ(list.count(), 0);
  std::filesystem::create_directory(Path("adir"));
  EXPECT_TRUE(list.load(Path("adir"), kSep));
  EXPECT_EQ(list.count(), 0);
}

TEST_F(DescListTest, SaveOfEmptyListWritesEmptyFileAndCreatesDirectories) {
  DescriptionList list;
  EXPECT_FALSE(list.save(Path("new/deeper/descript.ion"), kSep));
  EXPECT_EQ(Read(Path("new/deeper/descript.ion")), "");
  EXPECT_EQ(Listing("new/deeper"), std::set<std::string>{"descript.ion"});
}

// The rights of the file it replaces: its mode on POSIX, its attributes
// (hidden here) on Win32.
TEST_F(DescListTest, SaveKeepsModeOfTheFileItReplaces) {
  Write(Path("d.ion"), "old 1\r\n");
  if (test_util::kWin32) {
    ASSERT_EQ(platform::SetAttributes(Path("d.ion"), platform::kAttrHidden | platform::kAttrArchive), 0);
  } else {
    test_util::SetMode(Path("d.ion"), 0640);
  }
  DescriptionList list;
  ASSERT_FALSE(list.load(Path("d.ion"), kSep));
  list.insert(std::make_unique<DescriptionEntry>("new"));
  ASSERT_FALSE(list.save(Path("d.ion"), kSep));
  EXPECT_EQ(Read(Path("d.ion")), "new \r\nold 1\r\n");
  if (test_util::kWin32) {
    uint8_t a = 0;
    ASSERT_EQ(platform::GetAttributes(Path("d.ion"), &a), 0);
    EXPECT_NE(a & platform::kAttrHidden, 0);
  } else {
    EXPECT_EQ(test_util::ModeOf(Path("d.ion")), 0640u);
  }
  EXPECT_EQ(Listing(), std::set<std::string>{"d.ion"});
}

TEST_F(DescListTest, FailedSaveLeavesOldFileAlone) {
  // The target is a directory: nothing may be written over it.
  std::filesystem::create_directory(Path("d.ion"));
  Write(Path("d.ion/inside"), "keep");
  DescriptionList list;
  list.insert(std::make_unique<DescriptionEntry>("a"));
  EXPECT_TRUE(list.save(Path("d.ion"), kSep));
  EXPECT_EQ(Read(Path("d.ion/inside")), "keep");
  EXPECT_EQ(Listing(), std::set<std::string>{"d.ion"});

  // A directory of the path is a plain file: no temporary file can be made.
  Write(Path("plain"), "data");
  EXPECT_TRUE(list.save(Path("plain/d.ion"), kSep));
  EXPECT_EQ(Read(Path("plain")), "data");
}

TEST_F(DescListTest, FailedWriteLeavesOldFileAlone) {
  // A disk that fills up on the first write of the new contents.
  Write(Path("d.ion"), "old 1\r\n");
  DescriptionList list;
  ASSERT_FALSE(list.load(Path("d.ion"), kSep));
  for (int i = 0; i < 500; ++i) {
    auto e = std::make_unique<DescriptionEntry>("f" + std::to_string(i));
    e->addLine(std::string(100, 'x'));
    list.insert(std::move(e));
  }
  ArmFileFault(FileStep::kWrite, 1, ENOSPC);
  EXPECT_TRUE(list.save(Path("d.ion"), kSep));
  DisarmFileFaults();
  EXPECT_EQ(Read(Path("d.ion")), "old 1\r\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"d.ion"});
}

TEST_F(DescListTest, ALinkedDescriptionFileIsWrittenThrough) {
  std::filesystem::create_directories(Path("store"));
  Write(Path("store/all.ion"), "old.zip kept\r\n");
  std::string why;
  if (!test_util::MakeSymlink("store/all.ion", Path("descript.ion"), &why)) GTEST_SKIP() << why;
  DescriptionList list;
  ASSERT_FALSE(list.load(Path("descript.ion"), kSep));
  auto e = std::make_unique<DescriptionEntry>("new.zip");
  e->addLine("http://h/new.zip");
  list.insert(std::move(e));
  ASSERT_FALSE(list.save(Path("descript.ion"), kSep));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(Path("descript.ion"))));
  EXPECT_EQ(Read(Path("store/all.ion")), "new.zip http://h/new.zip\r\nold.zip kept\r\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"descript.ion", "store"}));
  EXPECT_EQ(Listing("store"), std::set<std::string>{"all.ion"});
}

// Files made of every kind of line, the odd ones included: whatever a load
// keeps, a save must write back, and the text of every line that names no
// entry must survive.
TEST_F(DescListTest, RoundTripKeepsTextOfEveryOddLine) {
  std::mt19937 rng(12345);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  const std::vector<std::string> names = {"a.zip", "B.ZIP", "b.zip", "c", "\"my file.zip\"", "\xa0\xe0.txt", "x>y"};
  const std::vector<std::string> words = {"", "text", "two words", "\"quoted\"", " lead", "tab\there", ">", "\x01\xff"};
  const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\n\r"};
  for (int round = 0; round < 300; ++round) {
    std::string file;
    std::vector<std::string> odd;
    int lines = static_cast<int>(rng() % 12);
    for (int i = 0; i < lines; ++i) {
      std::string line;
      switch (rng() % 7) {
        case 0: case 1: line = pick(names) + " " + pick(words); break;
        case 2: line = " >" + pick(words); break;
        case 3: line = "nospace" + std::to_string(rng() % 5); odd.push_back(line); break;
        case 4: line = " indented " + pick(words); odd.push_back(line); break;
        case 5:
          // Two quotes and a blank name nothing, unless the separator follows.
          line = "\"\" " + pick(words);
          if (line[3] != '>') odd.push_back(line);
          break;
        case 6: line = ""; break;
      }
      file += line + pick(ends);
    }
    SCOPED_TRACE(file);
    std::string once = RoundTrip(file);
    std::string twice = RoundTrip(once);
    EXPECT_EQ(once, twice);
    std::string framed = "\r\n" + once;
    for (const std::string& o : odd) EXPECT_NE(framed.find("\r\n" + o + "\r\n"), std::string::npos) << o;
  }
}

// Lines and names of any length come back whole, past the 255 bytes of a
// short string and past the bound of the long-line reader as well.
TEST_F(DescListTest, LongLinesAndNamesStayWhole) {
  const std::string big = std::string(kLongLineMax + 5, 'x');
  const std::string name300(300, 'n');
  struct Case {
    const char* what;
    std::string file;  // as it is saved again
    std::string first_name;
  };
  const Case cases[] = {
      {"first line of 300 bytes", "a.zip " + std::string(300, 'd') + "\r\n", "a.zip"},
      {"continuation of 300 bytes", "a.zip d\r\n >" + std::string(300, 'c') + "\r\n", "a.zip"},
      {"first line past the reader's bound", "a.zip " + big + "\r\nb.zip 2\r\n", "a.zip"},
      {"verbatim line past the reader's bound", "a.zip 1\r\n" + big + "\r\n", "a.zip"},
      {"leading line past the reader's bound", " >" + big + "\r\na.zip 1\r\n", "a.zip"},
      {"name of 255 bytes", std::string(255, 'n') + " d\r\n", std::string(255, 'n')},
      {"name of 300 bytes", name300 + " d\r\n", name300},
      {"quoted name of 300 bytes", "\"" + name300 + " x\" d\r\n", "\"" + name300 + " x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(Path("in"), c.file);
    DescriptionList list;
    ASSERT_FALSE(list.load(Path("in"), kSep));
    ASSERT_GE(list.count(), 1);
    EXPECT_EQ(list.at(0)->name(), c.first_name);
    ASSERT_FALSE(list.save(Path("out"), kSep));
    EXPECT_TRUE(Read(Path("out")) == c.file);  // not EXPECT_EQ: the texts run to megabytes
  }
}

struct NameCase {
  std::string name;
  bool holds;
  const char* why;
};

const NameCase kNameCases[] = {
    {"plain.zip", true, ""},
    {"my file.zip", true, ""},
    {"a\"b.zip", true, ""},
    {"ends.zip\"", true, ""},
    {" lead.zip", true, ""},
    {"trail.zip ", true, ""},
    {"two  blanks", true, ""},
    {">x.zip", true, ""},
    {"x >y.zip", true, ""},
    {"tab\there", true, ""},
    {std::string("nul\0byte", 8), true, ""},
    {std::string(300, 'n'), true, ""},
    {std::string(300, 'n') + " b", true, ""},
    {"", false, "its name is empty"},
    {"a\nfake.zip injected", false, "its name holds a line end"},
    {"a\rb.zip", false, "its name holds a line end"},
    {"\n", false, "its name holds a line end"},
    {"My \"best\" song.mp3", false, "its name holds both a blank and a double quote"},
    {"\" x", false, "its name holds both a blank and a double quote"},
    {"\"quoted.zip", false, "its name begins with a double quote"},
    {"\"", false, "its name begins with a double quote"},
    {" >x y", false, "its name begins with the continuation mark"},
    {" >", false, "its name begins with the continuation mark"},
};

TEST(CanHoldNameTest, TellsWhy) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.name);
    std::string why = "unchanged";
    EXPECT_EQ(CanHoldName(c.name, &why), c.holds);
    EXPECT_EQ(why, c.holds ? "unchanged" : c.why);
    EXPECT_EQ(CanHoldName(c.name, nullptr), c.holds);
  }
}

// A name the file can hold reads back as the same entry; any other is
// refused by insert, and the saved file is what it would be without it.
TEST_F(DescListTest, InsertTakesExactlyTheNamesTheFileHolds) {
  const std::string before = "keep.zip old line\r\n >more\r\n";
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.name);
    Write(Path("d.ion"), before);
    DescriptionList list;
    ASSERT_FALSE(list.load(Path("d.ion"), kSep));
    auto e = std::make_unique<DescriptionEntry>(c.name);
    ASSERT_TRUE(e->addLine("http://host/new"));
    EXPECT_EQ(list.insert(std::move(e)), c.holds);
    EXPECT_EQ(list.count(), c.holds ? 2 : 1);
    ASSERT_FALSE(list.save(Path("d.ion"), kSep));
    if (!c.holds) {
      EXPECT_EQ(Read(Path("d.ion")), before);
      continue;
    }
    DescriptionList again;
    ASSERT_FALSE(again.load(Path("d.ion"), kSep));
    ASSERT_EQ(again.count(), 2);
    bool found = false;
    for (int32_t i = 0; i < again.count(); ++i) {
      const DescriptionEntry* got = again.at(i);
      if (got->fileName() != c.name) continue;
      found = true;
      ASSERT_EQ(got->lines().count(), 1);
      EXPECT_EQ(got->lines().at(0).text, "http://host/new");
    }
    EXPECT_TRUE(found);
  }
}

// New entries written merged in are what merge() and save() make of the same
// entries: the file's entries stay, the first of equal new names wins, a
// name the file cannot hold is refused and a text with a line end gives no
// line. Entries at random, in every spelling, on an existing file and none.
TEST_F(DescListTest, NewDescriptionsWriteAsMergedEntries) {
  std::mt19937 rng(5);
  std::vector<std::string> pool;
  for (const NameCase& c : kNameCases) pool.push_back(c.name);
  const size_t fixed = pool.size();
  for (int i = 0; i < 60; ++i) {
    pool.push_back(std::string(i % 2 ? "n" : "N") + std::to_string(i % 25) + (i % 3 ? ".zip" : " x.ZIP"));
  }
  const char* texts[] = {"http://h/a", "", "two\r\nlines", "http://h/\"q\" b"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string file;
    if (round % 4 != 0) {
      file = "header line\r\n";
      for (int i = 0; i < 20; ++i) {
        const std::string& n = pool[fixed + rng() % (pool.size() - fixed)];
        file += (n.find(' ') != std::string::npos ? "\"" + n + "\"" : n) + " old " + std::to_string(i) + "\r\n";
        if (i % 7 == 0) file += " >more\r\n";
      }
    }
    Write(Path("in"), file);
    DescriptionList merged, more, written;
    ASSERT_FALSE(merged.load(Path("in"), kSep));
    ASSERT_FALSE(written.load(Path("in"), kSep));
    NewDescriptions added;
    const int count = static_cast<int>(rng() % 80);
    for (int i = 0; i < count; ++i) {
      const std::string& name = pool[rng() % pool.size()];
      const std::string text = std::string(texts[rng() % 4]) + std::to_string(i);
      auto e = std::make_unique<DescriptionEntry>(name);
      e->addLine(text);
      EXPECT_EQ(added.add(name, text), more.insert(std::move(e))) << name;
    }
    EXPECT_EQ(added.count(), more.count());
    merged.merge(more);
    ASSERT_FALSE(merged.save(Path("merged"), kSep));
    FileReplacement out;
    ASSERT_FALSE(written.write(Path("written"), kSep, out, added));
    ASSERT_EQ(out.commit(), 0);
    EXPECT_EQ(Read(Path("written")), Read(Path("merged")));
  }
}

TEST(DescriptionEntryTest, LineWithLineEndIsRefused) {
  DescriptionEntry e("a.zip");
  EXPECT_TRUE(e.addLine("ok"));
  EXPECT_FALSE(e.addLine("one\nfake.zip two"));
  EXPECT_FALSE(e.addLine("cr\r"));
  EXPECT_TRUE(e.addLine(""));
  ASSERT_EQ(e.lines().count(), 2);
  EXPECT_EQ(e.lines().at(0).text, "ok");
  EXPECT_EQ(e.lines().at(1).text, "");
}

// Lines of any length, added one by one, come back whole and in order,
// the long ones among the short.
TEST(DescriptionEntryTest, ManyLinesOfAnyLengthComeBackInOrder) {
  const size_t lengths[] = {0, 1, 63, 64, 127, 128, 300, 16383, 16384, 70000};
  DescriptionEntry e("many.zip");
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    texts.emplace_back(lengths[i % std::size(lengths)], static_cast<char>('a' + i % 26));
    ASSERT_TRUE(e.addLine(texts.back()));
  }
  EXPECT_EQ(e.name(), "many.zip");
  ASSERT_EQ(e.lines().count(), 200);
  size_t i = 0;
  for (const DescriptionLine line : e.lines()) {
    ASSERT_LT(i, texts.size());
    EXPECT_TRUE(line.text == texts[i]) << i;  // not EXPECT_EQ: the texts run long
    EXPECT_FALSE(line.verbatim);
    ++i;
  }
  EXPECT_EQ(i, texts.size());
  EXPECT_TRUE(e.lines().at(199).text == texts[199]);
}

// A large file in falling order, with repeated names, names differing only
// in case and continuation lines, loads to exactly the entries a reader of
// the rules expects, in order (names differing in case one entry where the
// file system takes them for one file).
TEST_F(DescListTest, LargeFileInFallingOrderLoadsToTheRightEntries) {
  constexpr int kEntries = 100000;
  auto name = [](int i, bool upper) {
    char buf[32];
    std::snprintf(buf, sizeof buf, upper ? "F%06d.ZIP" : "f%06d.zip", i);
    return std::string(buf);
  };
  std::string file;
  for (int i = kEntries; i > 0; --i) {
    file += name(i, false) + " url " + std::to_string(i) + "\r\n";
    if (i % 5 == 0) file += " >more " + std::to_string(i) + "\n";
    if (i % 7 == 0) file += name(i, false) + " repeated\r\n >dropped\r\n";
    if (i % 11 == 0) file += name(i, true) + " upper " + std::to_string(i) + "\r\n";
  }
  Write(Path("big.ion"), file);
  DescriptionList list;
  ASSERT_FALSE(list.load(Path("big.ion"), kSep));

  std::vector<std::string> expected;
  std::string saved;
  for (int i = 1; i <= kEntries; ++i) {
    if (i % 11 == 0 && !kCaseBlindFileNames) {
      expected.push_back(name(i, true) + "|upper " + std::to_string(i));
      saved += name(i, true) + " upper " + std::to_string(i) + "\r\n";
    }
    std::string e = name(i, false) + "|url " + std::to_string(i);
    saved += name(i, false) + " url " + std::to_string(i) + "\r\n";
    if (i % 5 == 0) {
      e += "|more " + std::to_string(i);
      saved += " >more " + std::to_string(i) + "\r\n";
    }
    expected.push_back(e);
  }
  std::vector<std::string> got = Dump(list);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "entry " << i;

  // One more entry still goes to its place.
  auto e = std::make_unique<DescriptionEntry>("f050000.zi");
  ASSERT_TRUE(e->addLine("new"));
  ASSERT_TRUE(list.insert(std::move(e)));
  ASSERT_FALSE(list.save(Path("out.ion"), kSep));
  saved.insert(saved.find(name(50000, false)), "f050000.zi new\r\n");
  EXPECT_TRUE(Read(Path("out.ion")) == saved);
}

// A file that exists but cannot be read to its end loads as a failure, and
// the list then refuses to save over it, so none of its text is lost.
TEST_F(DescListTest, FileThatCannotBeReadWholeIsNeverReplaced) {
  const std::string mem = Path("mem.ion");
  test_util::UnreadableFile unreadable(mem);
  std::string why;
  if (!unreadable.made(&why)) GTEST_SKIP() << why;
  DescriptionList list;
  list.insert(std::make_unique<DescriptionEntry>("old.zip"));
  EXPECT_TRUE(list.load(mem, kSep));
  EXPECT_EQ(list.count(), 0);
  list.insert(std::make_unique<DescriptionEntry>("new.zip"));
  EXPECT_TRUE(list.save(mem, kSep));
  EXPECT_TRUE(unreadable.intact());

  // After freeAll the list may be saved again.
  list.freeAll();
  list.insert(std::make_unique<DescriptionEntry>("new.zip"));
  EXPECT_FALSE(list.save(Path("other.ion"), kSep));
  EXPECT_EQ(Read(Path("other.ion")), "new.zip \r\n");
}

TEST_F(DescListTest, FileThatCannotBeOpenedIsNeverReplaced) {
  const std::string file = Path("d.ion");
#ifdef _WIN32
  // Another program keeps the file to itself.
  Write(file, "secret.zip kept\r\n");
  {
    test_util::HeldExclusively held(file);
    ASSERT_TRUE(held.held());
    DescriptionList list;
    EXPECT_TRUE(list.load(file, kSep));
    list.insert(std::make_unique<DescriptionEntry>("new.zip"));
    EXPECT_TRUE(list.save(file, kSep));
    EXPECT_EQ(list.count(), 1);
  }
  EXPECT_EQ(Read(file), "secret.zip kept\r\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"d.ion"});
#else
  if (getuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  Write(file, "secret.zip kept\r\n");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  // As nobody the file cannot be opened, though its directory is writable.
  EXPECT_EXIT(
      {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        DescriptionList list;
        bool load_failed = list.load(file, kSep);
        list.insert(std::make_unique<DescriptionEntry>("new.zip"));
        bool save_failed = list.save(file, kSep);
        _exit(load_failed && save_failed && list.count() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Read(file), "secret.zip kept\r\n");
#endif
}

}  // namespace
