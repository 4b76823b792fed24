#include "control/control_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "macro/macro.h"
#include "support/datetime.h"
#include "support/testing/test_util.h"

namespace {

namespace fs = std::filesystem;

const char* const kKeys[] = {"Url", "UrlFileName", "LogExt", "Report", "FilesBBSName", "RestExt"};
constexpr int32_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

class ControlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    Reset();
  }
  void TearDown() override {
    DestroyControlFile(file_);
    EXPECT_EQ(file_, nullptr);
  }

  // A fresh reader with the test keys.
  void Reset() {
    DestroyControlFile(file_);
    file_ = CreateControlFile();
    for (const char* key : kKeys) AddKey(*file_, key);
  }
  std::string Write(const std::string& bytes, const std::string& name = "norvex.ctl") {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Loads the bytes; false when the load reported failure.
  bool Load(const std::string& bytes) { return !LoadControlFile(*file_, Write(bytes)); }

  // Every key that has values, as "Name=[v1][v2]", blank-separated.
  std::string Values() const {
    std::string out;
    for (int32_t k = 0; k < kKeyCount; ++k) {
      std::string key;
      for (int32_t v = 0; !GetValue(*file_, k, v).empty(); ++v) key += "[" + GetValue(*file_, k, v).str() + "]";
      if (!key.empty()) out += (out.empty() ? "" : " ") + std::string(kKeys[k]) + "=" + key;
    }
    return out;
  }
  std::vector<int32_t> Wrong() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < WrongLineCount(*file_); ++i) out.push_back(WrongLine(*file_, i));
    return out;
  }

  test_util::TempDir temp_{"control-test-"};
  fs::path dir_;
  ControlFile* file_ = nullptr;
};

struct Case {
  const char* text;
  const char* values;
  std::vector<int32_t> wrong;
};

TEST_F(ControlFileTest, Lines) {
  const Case cases[] = {
      // key names ignore case; the first word must be the whole name
      {"URL x", "Url=[x]", {}},
      {"url x", "Url=[x]", {}},
      {"Urls x", "", {1}},
      {"Url=x", "", {1}},
      {"UrlFileName x", "UrlFileName=[x]", {}},
      {"Url\tx", "Url=[x]", {}},
      {"\t  LogExt \t .x \t", "LogExt=[.x]", {}},
      {"LogExt a   b", "LogExt=[a   b]", {}},
      // comments cut everything from the first ';', inside quotes too
      {"logext   .log ; old files", "LogExt=[.log]", {}},
      {"LogExt \".a;b\"", "LogExt=[.a]", {}},
      {"; Url x", "", {}},
      {"Url x;", "Url=[x]", {}},
      // quotes go at both ends only, after the blanks
      {"Report \"  spaced  \"", "Report=[  spaced  ]", {}},
      {"Report \"a \"b\" c\"", "Report=[a \"b\" c]", {}},
      {"Report \"\"\"x\"\"", "Report=[x]", {}},
      // a key with no value is still recognised
      {"Url", "", {}},
      {"Url \"\"", "", {}},
      {"Url    ", "", {}},
      // values pass through the macro language
      {"Report @num{,|@filessize} bytes", "Report=[@filessize bytes]", {}},
      {"Report @@num{,|@filessize} bytes", "Report=[@num{,|@filessize} bytes]", {}},
      {"Report @UpStr{abc}", "Report=[ABC]", {}},
      {"@UpStr{url} x", "Url=[x]", {}},
      // a line that only expansion empties is still wrong
      {"@AddMac{@X|1}", "", {1}},
      {"@Define", "", {}},
      {"@DEFINE @X", "", {}},
      {"@Defined @X 1", "", {1}},
      {"", "", {}},
      {"  \t ", "", {}},
      {"foo", "", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reset();
    ASSERT_TRUE(Load(c.text));
    EXPECT_EQ(Values(), c.values);
    EXPECT_EQ(Wrong(), c.wrong);
  }
}

TEST_F(ControlFileTest, Files) {
  const Case cases[] = {
      {"@define @Dir c:\\dl\nFilesBBSName @Dir\\files.bbs", "FilesBBSName=[c:\\dl\\files.bbs]", {}},
      {"@Define @Dir c:\\dl files\nFilesBBSName @Dir", "FilesBBSName=[c:\\dl]", {}},
      {"@Define @Dir\nFilesBBSName x@Dir", "FilesBBSName=[x]", {}},
      {"@Define\t@Dir\tq\nLogExt @dir", "LogExt=[q]", {}},
      // a definition line is expanded first: the old value becomes the name
      {"@Define @Dir @Tmp\n@Define @Dir zz\nLogExt @Tmp", "LogExt=[zz]", {}},
      {"@Define @Dir a\n@Define @@Dir b\nLogExt @Dir", "LogExt=[b]", {}},
      // macros made by a call on a wrong line live on
      {"@AddMac{@Ext|.z}\nLogExt @Ext", "LogExt=[.z]", {1}},
      // every value is kept, in file order
      {"\n\nUrl first\n\n\n\n\n\nurl second", "Url=[first][second]", {}},
      {"; one\n\n;three\n   \n\t\n; six\nfoo\nUrl x\nbar", "Url=[x]", {7, 9}},
      // CR, LF, CR LF and LF CR each end one line
      {"Url a\r\nLogExt b\rReport c\n\rRestExt d", "Url=[a] LogExt=[b] Report=[c] RestExt=[d]", {}},
      {"x\r\ny", "", {1, 2}},
      {"x\n\ry", "", {1, 2}},
      {"x\n\ny", "", {1, 3}},
      {"x\r\rx\n\nx\n", "", {1, 3, 5}},
      {"\n\n\n", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reset();
    ASSERT_TRUE(Load(c.text));
    EXPECT_EQ(Values(), c.values);
    EXPECT_EQ(Wrong(), c.wrong);
  }
}

// Two calls deferred with "@@" are both stored as calls, and the report
// made from the stored value fills both in.
TEST_F(ControlFileTest, DeferredReportWithTwoCalls) {
  SetClockForTesting([] {
    DateTimeRec r;
    r.Year = 2001;
    r.Month = 3;
    r.Day = 5;
    return r;
  });
  Reset();
  SetClockForTesting(nullptr);
  ASSERT_TRUE(Load("Report @@num{,|@filessize} bytes in @@num{,|@filescount} files on @cDateStr\n"));
  ShortString report = GetValue(*file_, 3, 0);
  EXPECT_EQ(report.str(), "@num{,|@filessize} bytes in @num{,|@filescount} files on 05/03/01");
  MacroEngine* engine = CreateMacroEngine();
  DefineMacro(*engine, "@filescount", "5", 0);
  DefineMacro(*engine, "@filessize", "300019", 0);
  ExpandText(*engine, report);
  DestroyMacroEngine(engine);
  EXPECT_EQ(report.str(), "300,019 bytes in 5 files on 05/03/01");
}

TEST_F(ControlFileTest, FirstValueIsTheEarliestLine) {
  ASSERT_TRUE(Load("Url skip\n\nLogExt .a\nReport r\n\n\n\n\nLogExt .b\n"));
  EXPECT_EQ(GetValue(*file_, 2, 0), ".a");
  EXPECT_EQ(GetValue(*file_, 2, 1), ".b");
  EXPECT_EQ(GetValue(*file_, 2, 2), "");
}

TEST_F(ControlFileTest, LongLinesKeepTheirFirst255Bytes) {
  std::string value(300, 'v');
  ASSERT_TRUE(Load("LogExt " + value + "\nUrl u"));
  EXPECT_EQ(GetValue(*file_, 2, 0).str(), std::string(255 - 7, 'v'));
  EXPECT_EQ(GetValue(*file_, 0, 0), "u");

  // A line of ten megabytes costs one wrong line and nothing after it.
  ASSERT_TRUE(Load(std::string(10 << 20, 'x') + "\nRestExt .r\n"));
  EXPECT_EQ(Wrong(), (std::vector<int32_t>{1}));
  EXPECT_EQ(GetValue(*file_, 5, 0), ".r");
}

TEST_F(ControlFileTest, LoadingTwiceClearsWrongLinesButAddsValuesAgain) {
  std::string path = Write("foo\nUrl a\n");
  ASSERT_FALSE(LoadControlFile(*file_, path));
  ASSERT_FALSE(LoadControlFile(*file_, path));
  EXPECT_EQ(Values(), "Url=[a][a]");
  EXPECT_EQ(Wrong(), (std::vector<int32_t>{1}));
}

TEST_F(ControlFileTest, FailsWithoutFileOrKeys) {
  EXPECT_TRUE(LoadControlFile(*file_, (dir_ / "missing.ctl").string()));
  fs::create_directory(dir_ / "dir.ctl");
  EXPECT_TRUE(LoadControlFile(*file_, (dir_ / "dir.ctl").string()));
  EXPECT_TRUE(LoadControlFile(*file_, ""));

  ControlFile* bare = CreateControlFile();
  EXPECT_TRUE(LoadControlFile(*bare, Write("foo\n")));
  EXPECT_EQ(WrongLineCount(*bare), 0);
  DestroyControlFile(bare);

  // Blank and comment lines only: a good load with nothing in it.
  EXPECT_FALSE(LoadControlFile(*file_, Write("\n; c\n   \n\t;x\n")));
  EXPECT_EQ(Values(), "");
  EXPECT_EQ(WrongLineCount(*file_), 0);
}

TEST_F(ControlFileTest, IndexesOutOfRange) {
  ASSERT_TRUE(Load("Url a\nfoo\n"));
  EXPECT_EQ(GetValue(*file_, 0, 0), "a");
  EXPECT_EQ(GetValue(*file_, 0, 1), "");
  EXPECT_EQ(GetValue(*file_, 1, 0), "");
  EXPECT_EQ(GetValue(*file_, kKeyCount, 0), "");
  EXPECT_EQ(GetValue(*file_, -1, 0), "");
  EXPECT_EQ(GetValue(*file_, 0, -1), "");
  EXPECT_EQ(WrongLine(*file_, 0), 2);
  EXPECT_EQ(WrongLine(*file_, 1), -1);
  EXPECT_EQ(WrongLine(*file_, -1), -1);
}

TEST_F(ControlFileTest, DuplicateKeysGiveTheFirstOneTheValue) {
  AddKey(*file_, "url");
  ASSERT_TRUE(Load("URL a"));
  EXPECT_EQ(GetValue(*file_, 0, 0), "a");
  EXPECT_EQ(GetValue(*file_, kKeyCount, 0), "");
}

TEST_F(ControlFileTest, BinaryContentGivesWrongLinesOnly) {
  std::mt19937 random(7);
  std::string garbage;
  for (int i = 0; i < (1 << 20); ++i) garbage += static_cast<char>(random() & 0xff);
  ASSERT_TRUE(Load(garbage));
  EXPECT_GT(WrongLineCount(*file_), 0);
  for (int32_t i = 1; i < WrongLineCount(*file_); ++i) EXPECT_LT(WrongLine(*file_, i - 1), WrongLine(*file_, i));

  Reset();
  ASSERT_TRUE(Load(std::string(100000, '\0')));
  EXPECT_EQ(Wrong(), (std::vector<int32_t>{1}));
  EXPECT_EQ(Values(), "");
}

}  // namespace
