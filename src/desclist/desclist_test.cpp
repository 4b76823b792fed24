#include "desclist/desclist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

const ShortString kSep(" >");

class DescListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/desclist_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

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

  std::string dir_;
};

/// The entries as "name|line|line" strings, verbatim lines marked with '=' .
std::vector<std::string> Dump(const DescriptionList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.count(); ++i) {
    const DescriptionEntry* e = list.at(i);
    std::string s = e->name().str();
    for (int32_t j = 0; j < e->lines().count(); ++j) {
      s += e->lines().at(j)->verbatim ? "|=" : "|";
      s += e->lines().at(j)->text.str();
    }
    out.push_back(s);
  }
  return out;
}

TEST(DescriptionEntryTest, NameWithBlankIsQuoted) {
  EXPECT_EQ(DescriptionEntry("my file.zip").name(), "\"my file.zip\"");
  EXPECT_EQ(DescriptionEntry("plain.zip").name(), "plain.zip");
  EXPECT_EQ(DescriptionEntry("plain.zip").key(), "PLAIN.ZIP");
  // The quoted form is cut to 255 bytes like every short string.
  EXPECT_EQ(DescriptionEntry(ShortString(std::string(254, 'a') + " b")).name().size(), 255u);
}

TEST(DescriptionListTest, InsertKeepsOrderAndFirstOfEqualNames) {
  DescriptionList list;
  for (const char* name : {"b.zip", "a c.zip", "A.zip", "\xa0.txt", "Z", "z", "a.zi"}) {
    auto e = std::make_unique<DescriptionEntry>(name);
    e->addLine(ShortString("from ") + name);
    list.insert(std::move(e));
  }
  // Quoted names sort by the quote; upper-casing folds code page 866 too
  // (0xA0 -> 0x80, which sorts after 'Z'); a prefix sorts first.
  EXPECT_EQ(Dump(list), (std::vector<std::string>{"\"a c.zip\"|from a c.zip", "a.zi|from a.zi", "A.zip|from A.zip",
                                                  "b.zip|from b.zip", "Z|from Z", "\xa0.txt|from \xa0.txt"}));
}

TEST(DescriptionListTest, ManyInsertsStaySorted) {
  DescriptionList list;
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    auto e = std::make_unique<DescriptionEntry>(ShortString("f" + std::to_string(rng() % 3000) + ".bin"));
    list.insert(std::move(e));
  }
  ASSERT_GT(list.count(), 1000);
  for (int32_t i = 1; i < list.count(); ++i) EXPECT_LT(list.at(i - 1)->key().view(), list.at(i)->key().view());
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
      {"first of equal names wins", "X.ZIP one\nx.zip two\n", {"X.ZIP|one"}, "X.ZIP one\r\n"},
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
      {"two quotes, a blank and the separator", "a 1\n\"\" >x\n", {"a|1|=\"\" >x"}, "a 1\r\n\"\" >x\r\n"},
      {"lines before the first entry", " >orphan\nheader\nz 1\n", {"z|1"}, " >orphan\r\nheader\r\nz 1\r\n"},
      {"odd lines of a dropped duplicate move to the first", "a 1\nA 2\nodd\nb 3\n", {"a|1|=odd", "b|3"},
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
  mkdir(Path("adir").c_str(), 0755);
  EXPECT_TRUE(list.load(Path("adir"), kSep));
  EXPECT_EQ(list.count(), 0);
}

TEST_F(DescListTest, SaveOfEmptyListWritesEmptyFileAndCreatesDirectories) {
  DescriptionList list;
  EXPECT_FALSE(list.save(Path("new/deeper/descript.ion"), kSep));
  EXPECT_EQ(Read(Path("new/deeper/descript.ion")), "");
  EXPECT_EQ(Listing("new/deeper"), std::set<std::string>{"descript.ion"});
}

TEST_F(DescListTest, SaveKeepsModeOfTheFileItReplaces) {
  Write(Path("d.ion"), "old 1\r\n");
  chmod(Path("d.ion").c_str(), 0640);
  DescriptionList list;
  ASSERT_FALSE(list.load(Path("d.ion"), kSep));
  list.insert(std::make_unique<DescriptionEntry>("new"));
  ASSERT_FALSE(list.save(Path("d.ion"), kSep));
  EXPECT_EQ(Read(Path("d.ion")), "new \r\nold 1\r\n");
  struct stat st;
  ASSERT_EQ(stat(Path("d.ion").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(), std::set<std::string>{"d.ion"});
}

TEST_F(DescListTest, FailedSaveLeavesOldFileAlone) {
  // The target is a directory: nothing may be written over it.
  mkdir(Path("d.ion").c_str(), 0755);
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
    auto e = std::make_unique<DescriptionEntry>(ShortString("f" + std::to_string(i)));
    e->addLine(ShortString(std::string(100, 'x')));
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
  ASSERT_EQ(::symlink("store/all.ion", Path("descript.ion").c_str()), 0);
  DescriptionList list;
  ASSERT_FALSE(list.load(Path("descript.ion"), kSep));
  auto e = std::make_unique<DescriptionEntry>("new.zip");
  e->addLine("http://h/new.zip");
  list.insert(std::move(e));
  ASSERT_FALSE(list.save(Path("descript.ion"), kSep));
  struct stat st;
  ASSERT_EQ(::lstat(Path("descript.ion").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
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
        case 5: line = "\"\" " + pick(words); odd.push_back(line); break;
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

}  // namespace
