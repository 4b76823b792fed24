#include "wgetlog/languages.h"
#include "wgetlog/log_test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using log_test::KindName;
using log_test::WithoutPort;

namespace fs = std::filesystem;

const char kLocale[] = "/usr/share/locale";


/// The downloads and saved files of a log, one line each, ports as PORT.
class Outcomes : public WgetLogSink {
 public:
  void saved(std::string_view path, std::string_view size, const Download*) override {
    text += "saved " + std::string(path) + " [" + std::string(size) + "]\n";
  }
  void present(std::string_view path) override { text += "present " + std::string(path) + "\n"; }
  void ended(const Download& d) override {
    text += d.url + " " + KindName(d.outcome);
    if (d.outcome == OutcomeKind::kHttpError) text += " " + d.http_code + " " + d.http_text;
    if (!d.path.empty()) text += " " + d.path;
    text += "\n";
  }
  std::string text;
};


std::string Read(const fs::path& log, const WgetLogPatterns& patterns) {
  BufferedStream in(log.string(), kModeReadShared, kStreamBuffer);
  EXPECT_EQ(in.status(), 0) << log;
  Outcomes outcomes;
  EXPECT_TRUE(ReadWgetLog(in, patterns, outcomes));
  return WithoutPort(outcomes.text);
}

// The languages of this system's catalogs; none on Win32, which has no
// system folder of them.
const std::vector<WgetLanguage>& AllInstalled() {
#ifdef _WIN32
  static const std::vector<WgetLanguage> all;
#else
  static const std::vector<WgetLanguage> all = WgetLanguages({kLocale});
#endif
  return all;
}

// A name for a temporary file or folder of this test.
std::string TempName() {
  static int made = 0;
  return (fs::temp_directory_path() / ("languages_test." + std::to_string(getpid()) + "." + std::to_string(++made)))
      .string();
}

const WgetLanguage* Installed(const std::string& name) {
  const std::vector<WgetLanguage>& all = AllInstalled();
  auto it = std::find_if(all.begin(), all.end(), [&](const WgetLanguage& l) { return l.files.language == name; });
  return it == all.end() ? nullptr : &*it;
}

// What each log says, in every language alike.
const char kFetch[] =
    "saved files/127.0.0.1:PORT/pub/a.txt [6]\n"
    "http://127.0.0.1:PORT/pub/a.txt saved files/127.0.0.1:PORT/pub/a.txt\n"
    "http://127.0.0.1:PORT/pub/missing.bin http 404 Not Found\n"
    "http://127.0.0.1:PORT/pub/r.bin refused\n"
    "http://nohost.invalid/pub/u.bin no-host\n"
    "saved files/127.0.0.1:PORT/pub/moved.txt [32]\n"
    "http://127.0.0.1:PORT/pub/moved.txt saved files/127.0.0.1:PORT/pub/moved.txt\n";
const char kNc[] =
    "saved files/127.0.0.1:PORT/pub/a.txt [6]\n"
    "http://127.0.0.1:PORT/pub/a.txt saved files/127.0.0.1:PORT/pub/a.txt\n"
    "saved files/127.0.0.1:PORT/pub/b.bin [2048]\n"
    // -nc names no URL: the download before goes on to the log's end.
    "present files/127.0.0.1:PORT/pub/a.txt\n"
    "present files/127.0.0.1:PORT/pub/b.bin\n"
    "http://127.0.0.1:PORT/pub/b.bin saved files/127.0.0.1:PORT/pub/b.bin\n";
const char kN[] =
    "saved files/127.0.0.1:PORT/pub/a.txt [6]\n"
    "http://127.0.0.1:PORT/pub/a.txt saved files/127.0.0.1:PORT/pub/a.txt\n"
    "saved files/127.0.0.1:PORT/pub/b.bin [2048]\n"
    "http://127.0.0.1:PORT/pub/b.bin saved files/127.0.0.1:PORT/pub/b.bin\n"
    "http://127.0.0.1:PORT/pub/a.txt complete\n"
    "http://127.0.0.1:PORT/pub/b.bin complete\n";

class RealLanguages : public ::testing::TestWithParam<const char*> {};

// The logs of de, fr and ru, read with the defaults and the lines of their
// catalogs, give what the English twin gives with the defaults alone.
TEST_P(RealLanguages, LogsReadAsTheirEnglishTwins) {
  const std::string name = GetParam();
  const fs::path logs = NORVEX_WGET_I18N_LOGS;
  const WgetLanguage* language = Installed(name);
  if (!language || language->files.system.empty()) GTEST_SKIP() << "no Wget and C library catalogs for " << name;
  const WgetLogPatterns defaults = DefaultWgetLogPatterns();
  const WgetLogPatterns patterns = WithLanguages(defaults, defaults, {LanguagePatterns(*language)});
  struct Case {
    const char* run;
    const char* outcomes;
  } cases[] = {{"fetch", kFetch}, {"nc", kNc}, {"N", kN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    const fs::path log = logs / (name + "-" + c.run + ".log");
    const fs::path twin = logs / (std::string("en-") + c.run + ".log");
    EXPECT_EQ(Read(twin, defaults), c.outcomes);
    EXPECT_EQ(Read(log, patterns), c.outcomes);
    // The English one is read alike with the languages added, and the
    // defaults alone find no outcome in the other.
    EXPECT_EQ(Read(twin, patterns), c.outcomes);
    EXPECT_NE(Read(log, defaults), c.outcomes);
  }
}

// The lines the defaults do not know tell the language.
TEST_P(RealLanguages, SampleTellsTheLanguage) {
  const std::string name = GetParam();
  const fs::path logs = NORVEX_WGET_I18N_LOGS;
  if (!Installed(name)) GTEST_SKIP() << "no Wget catalog for " << name;
  const std::vector<WgetLanguage>& all = AllInstalled();
  for (const char* run : {"fetch", "nc", "N"}) {
    SCOPED_TRACE(run);
    BufferedStream log((logs / (name + "-" + run + ".log")).string(), kModeReadShared, kStreamBuffer);
    const WgetLogSample sample = SampleWgetLog(log, DefaultWgetLogPatterns());
    EXPECT_TRUE(sample.any_line);
    EXPECT_FALSE(sample.english);
    const std::vector<size_t> found = LanguagesOfLines(sample.unknown, all);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(all[found[0]].files.language, name);
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogs, RealLanguages, ::testing::Values("de", "fr", "ru"));

TEST(Languages, EnglishLogNeedsNone) {
  const fs::path logs = NORVEX_WGET_I18N_LOGS;
  for (const char* run : {"en-fetch.log", "en-nc.log", "en-N.log"}) {
    BufferedStream log((logs / run).string(), kModeReadShared, kStreamBuffer);
    const WgetLogSample sample = SampleWgetLog(log, DefaultWgetLogPatterns());
    EXPECT_TRUE(sample.english) << run;
    EXPECT_TRUE(sample.recognised) << run;
  }
}

TEST(Languages, SampleOfLinesNoPatternKnows) {
  const std::string name = TempName();
  struct Case {
    const char* bytes;
    bool any_line, recognised, english;
    size_t unknown;
  } cases[] = {
      {"", false, false, false, 0},
      {"\n\r\n\n", false, false, false, 0},
      {"garbage\nmore garbage\n", true, false, false, 2},
      {"--2027-01-03 00:17:46--  http://h/a\nWird gespeichert.\n", true, true, false, 1},
      // One kind of line in English is not enough: a translation may keep it.
      {"2027-01-03 00:17:46 ERROR 404: Not Found.\nx\n2027-01-03 00:17:46 ERROR 403: Forbidden.\n", true, true,
       false, 1},
      {"2027-01-03 00:17:46 ERROR 404: Not Found.\nConnecting to h:1... failed: Connection refused.\nx\n", true,
       true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::ofstream(name, std::ios::binary) << c.bytes;
    BufferedStream log(name, kModeReadShared, kStreamBuffer);
    const WgetLogSample sample = SampleWgetLog(log, DefaultWgetLogPatterns());
    EXPECT_EQ(sample.any_line, c.any_line);
    EXPECT_EQ(sample.recognised, c.recognised);
    EXPECT_EQ(sample.english, c.english);
    EXPECT_EQ(sample.unknown.size(), c.unknown);
  }
  std::remove(name.c_str());
}

TEST(Languages, NoCatalogsNoLanguages) {
  const std::string folder = TempName();
  ASSERT_TRUE(fs::create_directory(folder));
  EXPECT_TRUE(WgetLanguages({folder}).empty());
  EXPECT_TRUE(LanguagesOfLines({"Wird in »a« gespeichert."}, WgetLanguages({folder})).empty());
  fs::remove_all(folder);
}

// Only the kinds at their defaults take the languages' lines; a user's own
// pattern, or a saved line whose templates are the user's, stays as it is.
TEST(Languages, OwnPatternsStayTheirs) {
  const WgetLanguage* de = Installed("de");
  if (!de) GTEST_SKIP() << "no Wget catalog for de";
  const WgetLogPatterns defaults = DefaultWgetLogPatterns();
  WgetLogPatterns own = defaults;
  own.already_there = "^mine (.+)$";
  own.path_text = "\\0";
  own.size_text = "[\\1]";
  const WgetLogPatterns localized = WithLanguages(own, defaults, {LanguagePatterns(*de)});
  EXPECT_EQ(localized.already_there, own.already_there);
  EXPECT_EQ(localized.downloaded, own.downloaded);
  EXPECT_EQ(localized.url, own.url);
  EXPECT_NE(localized.http_error, own.http_error);
  EXPECT_EQ(localized.http_error.substr(0, defaults.http_error.size() + 1), defaults.http_error + "|");
  EXPECT_EQ(WithLanguages(defaults, defaults, {}).downloaded, defaults.downloaded);
}

// In a pattern of alternatives each counts its groups from 1, in templates
// as well.
TEST(Languages, AlternativesCountTheirOwnGroups) {
  const std::string name = TempName();
  std::ofstream(name, std::ios::binary) << "--2027-01-03 00:17:46--  http://h/a\n"
                                           "got (x) a [6]\n"
                                           "--2027-01-03 00:17:46--  http://h/b\n"
                                           "es hat b (y) mit [7]\n"
                                           "--2027-01-03 00:17:46--  http://h/c\n"
                                           "E 503 (Busy)\n"
                                           "--2027-01-03 00:17:46--  http://h/d\n"
                                           "F 404 Gone\n";
  WgetLogPatterns p;
  p.url = DefaultWgetLogPatterns().url;
  p.downloaded = "^got (\\(x\\)) (.+) \\[([0-9]+)\\]$|^es hat (.+) (\\(y\\)) mit \\[([0-9]+)\\]$";
  p.path_text = "\\1";
  p.size_text = "<\\2>";
  p.http_error = "^E ([0-9]+) \\((.+)\\)$|^F ([0-9]+) (.+)$";
  BufferedStream log(name, kModeReadShared, kStreamBuffer);
  Outcomes outcomes;
  ASSERT_TRUE(ReadWgetLog(log, p, outcomes));
  EXPECT_EQ(outcomes.text,
            "saved a [<6>]\n"
            "http://h/a saved a\n"
            "saved (y) [<7>]\n"
            "http://h/b saved (y)\n"
            "http://h/c http 503 Busy\n"
            "http://h/d http 404 Gone\n");
  // One that does not compile whole recognises no line, whatever its parts.
  p.http_error = "^E ([0-9]+) \\((.+)\\)$|^F ([0-9]+ (.+)$";
  BufferedStream again(name, kModeReadShared, kStreamBuffer);
  Outcomes broken;
  ASSERT_TRUE(ReadWgetLog(again, p, broken));
  EXPECT_NE(broken.text.find("http://h/c none\nhttp://h/d none\n"), std::string::npos) << broken.text;
  std::remove(name.c_str());
}

}  // namespace
