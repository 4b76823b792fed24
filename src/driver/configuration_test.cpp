/*
 * Checks that a control file's lines end up in the right fields of the global settings record,
 * that faulty or absent files are reported as expected, and that the list of places to look in
 * follows the environment. The fixture gives each of its tests a fresh current directory,
 * controlled environment variables and default settings. A test then writes norvex.ctl there, runs
 * the reader with standard output captured, and compares both the output and a text dump of the
 * whole record. Because the record, the environment and the current directory belong to the
 * process, every helper that changes them also puts them back. The two suites at the end need no
 * fixture, as they compare computed names.
 */
#include "driver/configuration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "support/platform.h"
#include "support/testing/test_util.h"

namespace {

namespace fs = std::filesystem;
using test_util::kWin32;

// Every field as one line, so that a failing comparison shows the field.
std::string Dump(const SettingsRecord& s) {
  // The set is written out in byte order, so two equal sets give the same text however they were
  // built.
  std::string symbols;
  // The counter is an int because an 8-bit one could not reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c)
    if (s.ValidSymbols.test(c)) symbols += static_cast<char>(c);
  return "Downloaded=" + s.Downloaded + "\nFilePathName=" + s.FilePathName + "\nFileSize=" + s.FileSize +
         "\nRestExt=" + s.RestExt + "\nReport=" + s.Report + "\nValidSymbols=" + symbols +
         "\nValidatedExt=" + s.ValidatedExt + "\nFilesBBSName=" + s.FilesBBSName +
         "\nHiddenFilesBBS=" + (s.HiddenFilesBBS ? "yes" : "no") + "\nUrl=" + s.Url +
         "\nUrlFileName=" + s.UrlFileName + "\nLaunchCommand=" + s.LaunchCommand + "\nLogExt=" + s.LogExt +
         "\nBreakExt=" + s.BreakExt + "\nLaunchDelay=" + std::to_string(s.LaunchDelay) +
         "\nWriteToLog=" + (s.WriteToLog ? "yes" : "no") + "\nFullyRetrieved=" + s.FullyRetrieved +
         "\nRetryUrl=" + s.RetryUrl + "\nRedirected=" + s.Redirected + "\nBriefDownloaded=" + s.BriefDownloaded +
         "\nBriefUrl=" + s.BriefUrl + "\nInvalidUrl=" + s.InvalidUrl + "\nAlreadyThere=" + s.AlreadyThere +
         "\nHttpError=" + s.HttpError + "\nConnectionRefused=" + s.ConnectionRefused +
         "\nHostNotFound=" + s.HostNotFound + "\nTimedOut=" + s.TimedOut + "\nReadError=" + s.ReadError +
         "\nConnectFailed=" + s.ConnectFailed + "\nGiveUpAfter=" + std::to_string(s.GiveUpAfter) +
         "\nLaunchJobs=" + std::to_string(s.LaunchJobs) + "\nJobsPerHost=" + std::to_string(s.JobsPerHost) +
         "\nTempExt=" + s.TempExt + "\n";
}

// The defaults, leaving the global record as it was.
SettingsRecord Defaults() {
  // SetDefaults writes into the global record, so the record is copied out first and put back
  // afterwards. A test may therefore call this after Read() without losing the result it is about
  // to compare.
  SettingsRecord saved = Settings;
  SetDefaults();
  SettingsRecord defaults = Settings;
  Settings = saved;
  return defaults;
}

// Sets (or, with nullptr, removes) environment variables for one scope.
class ScopedEnv {
 public:
  // The old value of each variable is noted before it is changed, so the destructor can bring the
  // earlier environment back.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The value is copied into a string because the pointer from getenv may become invalid once
      // the environment changes. An unset variable is kept as nullopt, apart from one set to the
      // empty text, so that it is removed again rather than left empty.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) test_util::SetEnv(name, value);
      else test_util::UnsetEnv(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) test_util::SetEnv(name, *value);
      else test_util::UnsetEnv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Fixture that isolates a test from the machine it runs on. SetUp and TearDown mirror each other,
// and the members are destroyed after TearDown, so the process has left the temporary directory by
// the time temp_ goes away.
class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory has to be read before the change below, or TearDown would have nowhere to
    // return to.
    old_dir_ = fs::current_path();
    dir_ = temp_.path();
    fs::current_path(dir_);
    // No user's settings file is in the way: the user's place is in the
    // test's directory, the machine's is none (Win32) or /etc.
    user_place_ = dir_.string() + (kWin32 ? "\\appdata" : "");
    // The string behind HOME is a temporary that lives until the end of this statement; that is
    // long enough, since the constructor runs within it. XDG_CONFIG_HOME is removed so that the
    // user's place on POSIX is derived from HOME.
    env_ = std::make_unique<ScopedEnv>(std::initializer_list<std::pair<const char*, const char*>>{
        {"HOME", dir_.string().c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"APPDATA", user_place_.c_str()},
        {"ProgramData", nullptr}});
    SetDefaults();
  }
  void TearDown() override {
    env_.reset();
    fs::current_path(old_dir_);
    SetDefaults();
  }

  static void WriteControl(const std::string& bytes) {
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before anything reads it. Binary mode keeps line ends as given on Win32, and truncation
    // drops the text of the case before.
    std::ofstream("norvex.ctl", std::ios::binary | std::ios::trunc) << bytes;
  }
  // Runs ReadConfiguration and returns what it wrote.
  static std::string Read() {
    // Output is captured even where a test ignores the returned text, which keeps the reader's
    // messages out of the test log.
    test_util::CaptureStdout();
    ReadConfiguration("norvex");
    return test_util::CapturedStdout();
  }

  test_util::TempDir temp_{"configuration-test-"};
  fs::path old_dir_;
  fs::path dir_;
  std::string user_place_;
  std::unique_ptr<ScopedEnv> env_;
};

// One control file text and the difference it should make. An empty change means that the text
// must leave every default in place.
struct MapCase {
  const char* text;
  std::function<void(SettingsRecord&)> change;  // applied to the defaults
};

// Most rows begin with LaunchDelay 66666 because that key is applied even when missing: without it
// the delay would become 0 and hide what the row is about. The row holding just that line changes
// nothing, which shows that 66666 is the default. Where a key is given twice the first value
// counts, so yes followed by no leaves HiddenFilesBBS at its default.
TEST_F(ConfigurationTest, ValuesMapByType) {
  // In the job rows, a word such as many ends up as 1, the lower bound, and 500 as 32, the upper
  // one. JobsPerHost -3 is also raised to 1, which is its default, so that row changes LaunchJobs
  // alone. In the Report row the doubled @ comes out single and the call stays unexpanded, while
  // @Dir, defined in the file itself, is replaced at once.
  const MapCase cases[] = {
      // a control file without the key, or with an empty one, gives no delay
      {"", [](SettingsRecord& s) { s.LaunchDelay = 0; }},
      {"LaunchDelay", [](SettingsRecord& s) { s.LaunchDelay = 0; }},
      {"LaunchDelay soon", [](SettingsRecord& s) { s.LaunchDelay = 0; }},
      {"LaunchDelay 1500", [](SettingsRecord& s) { s.LaunchDelay = 1500; }},
      {"launchdelay -5", [](SettingsRecord& s) { s.LaunchDelay = -5; }},
      {"LaunchDelay 66666", [](SettingsRecord&) {}},
      // only yes and no, in any case, move a switch
      {"LaunchDelay 66666\nWriteToLog Yes", [](SettingsRecord& s) { s.WriteToLog = true; }},
      {"LaunchDelay 66666\nWriteToLog YES", [](SettingsRecord& s) { s.WriteToLog = true; }},
      {"LaunchDelay 66666\nWriteToLog \"yes\"", [](SettingsRecord& s) { s.WriteToLog = true; }},
      {"LaunchDelay 66666\nWriteToLog y", [](SettingsRecord&) {}},
      {"LaunchDelay 66666\nWriteToLog", [](SettingsRecord&) {}},
      {"LaunchDelay 66666\nHiddenFilesBBS no", [](SettingsRecord& s) { s.HiddenFilesBBS = false; }},
      {"LaunchDelay 66666\nHiddenFilesBBS NO", [](SettingsRecord& s) { s.HiddenFilesBBS = false; }},
      {"LaunchDelay 66666\nHiddenFilesBBS y", [](SettingsRecord&) {}},
      {"LaunchDelay 66666\nHiddenFilesBBS nope", [](SettingsRecord&) {}},
      {"LaunchDelay 66666\nHiddenFilesBBS no\nHiddenFilesBBS yes", [](SettingsRecord& s) { s.HiddenFilesBBS = false; }},
      {"LaunchDelay 66666\nHiddenFilesBBS yes\nHiddenFilesBBS no", [](SettingsRecord&) {}},
      // a set is replaced whole, byte for byte, without ranges
      {"LaunchDelay 66666\nValidSymbols abc-", [](SettingsRecord& s) { s.ValidSymbols = MakeCharSet("abc-"); }},
      {"LaunchDelay 66666\nValidSymbols \"a z\"", [](SettingsRecord& s) { s.ValidSymbols = MakeCharSet("a z"); }},
      {"LaunchDelay 66666\nValidSymbols", [](SettingsRecord&) {}},
      // texts: an empty value keeps the default
      {"LaunchDelay 66666\nRestExt", [](SettingsRecord&) {}},
      {"LaunchDelay 66666\nRestExt \"\"", [](SettingsRecord&) {}},
      {"LaunchDelay 66666\nFullyRetrieved", [](SettingsRecord&) {}},
      // GiveUpAfter keeps its default unless a value is given
      {"LaunchDelay 66666\nGiveUpAfter", [](SettingsRecord&) {}},
      {"LaunchDelay 66666\nGiveUpAfter 0", [](SettingsRecord& s) { s.GiveUpAfter = 0; }},
      {"LaunchDelay 66666\nGiveUpAfter 10", [](SettingsRecord& s) { s.GiveUpAfter = 10; }},
      {"LaunchDelay 66666\nGiveUpAfter never", [](SettingsRecord& s) { s.GiveUpAfter = 0; }},
      // job counts: a missing value keeps the default, the rest is held to 1 .. 32
      {"LaunchDelay 66666\nLaunchJobs", [](SettingsRecord&) {}},
      {"LaunchDelay 66666\nLaunchJobs 16\nJobsPerHost 2",
       [](SettingsRecord& s) { s.LaunchJobs = 16; s.JobsPerHost = 2; }},
      {"LaunchDelay 66666\nLaunchJobs 0\nJobsPerHost -3", [](SettingsRecord& s) { s.LaunchJobs = 1; }},
      {"LaunchDelay 66666\nLaunchJobs many\nJobsPerHost 500",
       [](SettingsRecord& s) { s.LaunchJobs = 1; s.JobsPerHost = 32; }},
      {"LaunchDelay 66666\nReport @@num{,|@filessize} total",
       [](SettingsRecord& s) { s.Report = "@num{,|@filessize} total"; }},
      {"LaunchDelay 66666\nLaunchCommand wget -i @InFile -a @LogFile",
       [](SettingsRecord& s) { s.LaunchCommand = "wget -i @InFile -a @LogFile"; }},
      {"LaunchDelay 66666\n@Define @Dir /dl\nFilesBBSName @Dir/files.bbs",
       [](SettingsRecord& s) { s.FilesBBSName = "/dl/files.bbs"; }},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The expectation starts from a full set of defaults, so the comparison also catches a key
    // that disturbs a field other than its own.
    SettingsRecord expected = Defaults();
    c.change(expected);
    // The reader applies values on top of what the record holds, so the changes of the previous
    // case must be cleared first.
    SetDefaults();
    WriteControl(c.text);
    EXPECT_EQ(Read(), "reading configuration file [norvex.ctl]...done!\r\n");
    EXPECT_EQ(Dump(Settings), Dump(expected));
  }
}

// Both switches are tried from a chosen starting value, because a word that is ignored can be told
// from one that sets the switch only if the start differs from what it might set. So y starts from
// false and n from true. The value is compared whole: yes no moves nothing.
TEST_F(ConfigurationTest, SwitchesMoveOnlyOnYesOrNo) {
  const struct {
    const char* value;
    bool before, after;
  } cases[] = {
      {"Yes", false, true}, {"YES", false, true}, {"yes", false, true}, {"y", false, false},
      {"", false, false},   {"No", true, false},  {"nO", true, false},  {"n", true, true},
      {"yes no", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // For the empty value each line is a key followed by a single space, which counts as a key
    // without a value.
    WriteControl(std::string("HiddenFilesBBS ") + c.value + "\nWriteToLog " + c.value + "\n");
    // The starting values go in after the defaults of SetUp and before the read, which must build
    // on them.
    Settings.HiddenFilesBBS = c.before;
    Settings.WriteToLog = c.before;
    Read();
    EXPECT_EQ(Settings.HiddenFilesBBS, c.after);
    EXPECT_EQ(Settings.WriteToLog, c.after);
  }
}

// Pairs each key with a pointer to the member it should fill. A new text setting needs a row here,
// or a mix-up between its key and another field would go unnoticed.
TEST_F(ConfigurationTest, EveryTextKeyReachesItsOwnField) {
  const struct {
    SettingKey key;
    std::string SettingsRecord::*field;
  } texts[] = {
      {kKeyDownloaded, &SettingsRecord::Downloaded},     {kKeyFilePathName, &SettingsRecord::FilePathName},
      {kKeyFileSize, &SettingsRecord::FileSize},         {kKeyRestExt, &SettingsRecord::RestExt},
      {kKeyReport, &SettingsRecord::Report},             {kKeyValidatedExt, &SettingsRecord::ValidatedExt},
      {kKeyFilesBBSName, &SettingsRecord::FilesBBSName}, {kKeyUrl, &SettingsRecord::Url},
      {kKeyUrlFileName, &SettingsRecord::UrlFileName},   {kKeyLaunchCommand, &SettingsRecord::LaunchCommand},
      {kKeyLogExt, &SettingsRecord::LogExt},             {kKeyBreakExt, &SettingsRecord::BreakExt},
      {kKeyFullyRetrieved, &SettingsRecord::FullyRetrieved}, {kKeyRetryUrl, &SettingsRecord::RetryUrl},
      {kKeyRedirected, &SettingsRecord::Redirected},         {kKeyBriefDownloaded, &SettingsRecord::BriefDownloaded},
      {kKeyBriefUrl, &SettingsRecord::BriefUrl},             {kKeyInvalidUrl, &SettingsRecord::InvalidUrl},
      {kKeyAlreadyThere, &SettingsRecord::AlreadyThere},     {kKeyHttpError, &SettingsRecord::HttpError},
      {kKeyConnectionRefused, &SettingsRecord::ConnectionRefused},
      {kKeyHostNotFound, &SettingsRecord::HostNotFound},     {kKeyTimedOut, &SettingsRecord::TimedOut},
      {kKeyReadError, &SettingsRecord::ReadError},           {kKeyConnectFailed, &SettingsRecord::ConnectFailed},
  };
  for (const auto& t : texts) {
    std::string name = kSettingKeyNames[t.key];
    SCOPED_TRACE(name);
    SettingsRecord expected = Defaults();
    // The value contains the key's own name, so a text that lands in the wrong field shows up as
    // two differing lines in the dump, and the value names the key it came from.
    expected.*t.field = "value of " + name;
    SetDefaults();
    // The line also exercises the syntax around a value: several spaces after the key, quotes that
    // are taken off, and a trailing note after the semicolon that must not become part of the
    // text.
    WriteControl("LaunchDelay 66666\n" + name + "   \"value of " + name + "\"  ; note\n");
    EXPECT_EQ(Read(), "reading configuration file [norvex.ctl]...done!\r\n");
    EXPECT_EQ(Dump(Settings), Dump(expected));
  }
}

TEST_F(ConfigurationTest, WrongLinesAreReportedThenTheGoodOnesApply) {
  WriteControl("; two mistakes\nUrls x\nLogExt .lg\nfoo bar\nLaunchDelay 10\n");
  SettingsRecord expected = Defaults();
  expected.LogExt = ".lg";
  expected.LaunchDelay = 10;
  // A steady clock is used because the system clock may be set while the test waits.
  auto start = std::chrono::steady_clock::now();
  std::string out = Read();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out,
            "reading configuration file [norvex.ctl]...\r\n"
            "wrong line [#2] in [norvex.ctl];\r\n"
            "wrong line [#4] in [norvex.ctl];\r\n"
            "check hands (3 seconds)...\r\n"
            "done!\r\n");
  // Only a lower bound is checked: a busy machine may take longer, but the user must get the full
  // three seconds to read the messages.
  EXPECT_GE(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(Dump(Settings), Dump(expected));
}

// Without any control file even LaunchDelay keeps its default, unlike with a file that lacks the
// key, which gives 0.
TEST_F(ConfigurationTest, MissingFileOrDirectoryKeepsEveryDefault) {
  std::string beside = ControlFileBeside(test_util::RunningProgram()).str();
  // Every place tried gets its own line, in search order, and the last one adds that the defaults
  // are used.
  std::string expected_out = "reading configuration file...\r\n"
                             "configuration file [norvex.ctl] not found;\r\n"
                             "configuration file [" + beside + "] not found;\r\n";
  if (kWin32) {
    expected_out += "configuration file [" + user_place_ + "\\norvex\\norvex.ctl] not found, using defaults;\r\n";
  } else {
    // On POSIX the list ends with the machine's own file, so this expectation holds on a machine
    // that has no /etc/norvex.ctl.
    expected_out += "configuration file [" + dir_.string() + "/.config/norvex/norvex.ctl] not found;\r\n"
                    "configuration file [/etc/norvex.ctl] not found, using defaults;\r\n";
  }
  // A control file beside the test program would be found and read, so the test stops here rather
  // than fail with a confusing comparison.
  ASSERT_FALSE(fs::exists(beside));
  EXPECT_EQ(Read(), expected_out);
  EXPECT_EQ(Dump(Settings), Dump(Defaults()));

  // A directory of the right name does not count as a control file, so the search must go on and
  // print the same lines as before.
  fs::create_directory("norvex.ctl");
  EXPECT_EQ(Read(), expected_out);
  EXPECT_EQ(Dump(Settings), Dump(Defaults()));
}

// The example control file of README.md, between its marker lines, with the
// code block's indent taken off.
std::string ReadmeExample() {
  // Three steps up from src/driver/configuration_test.cpp lead to the project's root. The fixture
  // has already changed the current directory, so __FILE__ must be an absolute path for the file
  // to be found.
  std::ifstream in(fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md");
  std::string line, out;
  bool inside = false;
  while (std::getline(in, line)) {
    // The order of these three steps keeps both marker lines out of the result: the end is tested
    // before a line is added, and the begin marker switches adding on only for the lines after it.
    if (line == "<!-- example control file: end -->") return out;
    // A line without the four spaces, such as a blank one, is kept as it is, so the line count
    // stays the same.
    if (inside) out += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
    inside = inside || line == "<!-- example control file: begin -->";
  }
  // With no end marker the collected text is dropped, so the caller's check for @Define fails
  // instead of a half-read example being tested.
  return "";
}

std::string Today() {
  const platform::LocalTime t = platform::Now();
  char text[16];
  // Day, month and the last two digits of the year, each padded to two: 5 March 2026 gives
  // 05/03/26.
  std::snprintf(text, sizeof text, "%02u/%02u/%02u", t.day, t.month, t.year % 100);
  return text;
}

TEST_F(ConfigurationTest, ReadmeExampleGivesTheSettingsItNames) {
  const std::string example = ReadmeExample();
  ASSERT_NE(example.find("@Define"), std::string::npos) << "no example control file between the markers of README.md";
  WriteControl(example);
  // The date is read on both sides of the call because midnight may pass between them; the date
  // that went into the report must be one of the two.
  const std::string before = Today();
  EXPECT_EQ(Read(), "reading configuration file [norvex.ctl]...done!\r\n");
  const std::string after = Today();
  auto expected = [](const std::string& date) {
    SettingsRecord s = Defaults();
    s.FilesBBSName = "files.bbs";
    s.HiddenFilesBBS = false;
    s.LaunchDelay = 30000;
    // @Area is replaced; @InFile and @LogFile wait for the launch.
    s.LaunchCommand = "wget --input-file=@InFile --directory-prefix=/srv/files --continue --append-output=@LogFile";
    // Both escaped calls wait for the report; the date is taken now.
    s.Report = "@num{,|@filessize} bytes in @num{,|@filescount} files on " + date;
    return Dump(s);
  };
  std::string got = Dump(Settings);
  // A match with the later date is enough. Otherwise the earlier date decides, and EXPECT_EQ
  // prints both dumps if that fails too.
  if (got != expected(after)) {
    EXPECT_EQ(got, expected(before));
  }
}

TEST_F(ConfigurationTest, ExampleFileGivesExactlyTheDefaults) {
  fs::path example = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "norvex.ctl";
  ASSERT_TRUE(fs::exists(example)) << example;
  // The copy lands in the test's current directory, the first place searched, so no other control
  // file can be taken instead.
  fs::copy_file(example, "norvex.ctl");
  // Start from something else, so that every default must come from the file.
  Settings.LaunchDelay = 1;
  // Both switches start opposite to their defaults, so the example has to state yes for one and no
  // for the other.
  Settings.HiddenFilesBBS = false;
  Settings.WriteToLog = true;
  EXPECT_EQ(Read(), "reading configuration file [norvex.ctl]...done!\r\n");
  // The fields not changed above still hold the defaults from SetUp; for them this shows that the
  // example's values do not differ.
  EXPECT_EQ(Dump(Settings), Dump(Defaults()));
}

// The directories named here need not exist, since the list is built from the variables alone. The
// two variables play different parts by platform: on Win32 each adds a place of its own, on POSIX
// HOME serves when XDG_CONFIG_HOME gives no absolute path.
TEST(ControlFilePlacesTest, AfterHereAndBesideTheProgramTheUsersThenTheMachines) {
  const std::string beside = ControlFileBeside(test_util::RunningProgram()).str();
  struct Case {
    const char* user;     // XDG_CONFIG_HOME (POSIX), APPDATA (Win32); nullptr: unset
    const char* machine;  // HOME (POSIX), ProgramData (Win32); nullptr: unset
    std::vector<std::string> places;  // after beside
  };
#ifdef _WIN32
  const char* const user = "APPDATA";
  const char* const machine = "ProgramData";
  // These 243 characters and the 18 of \norvex\norvex.ctl make 261, more than the 255 a
  // ShortString holds. The string must outlive the table, which keeps a pointer into it.
  const std::string long_dir = "C:\\" + std::string(240, 'd');
  const Case cases[] = {
      {"C:\\u\\roam", "C:\\pd", {"C:\\u\\roam\\norvex\\norvex.ctl", "C:\\pd\\norvex\\norvex.ctl"}},
      {"C:\\u\\roam\\", nullptr, {"C:\\u\\roam\\norvex\\norvex.ctl"}},
      {nullptr, "\\\\server\\pd", {"\\\\server\\pd\\norvex\\norvex.ctl"}},
      // A place that is not absolute is left out.
      {"roam", "C:pd", {}},
      {"", "", {}},
      // A name too long to hold whole is left out rather than cut.
      {long_dir.c_str(), "C:\\pd", {"C:\\pd\\norvex\\norvex.ctl"}},
  };
#else
  const char* const user = "XDG_CONFIG_HOME";
  const char* const machine = "HOME";
  // With /norvex/norvex.ctl this comes to 241 + 18 = 259 characters, over the 255 of a
  // ShortString. An absolute XDG_CONFIG_HOME that is too long does not bring HOME back in, so its
  // row expects no user's place.
  const std::string long_dir = "/" + std::string(240, 'd');
  const Case cases[] = {
      {"/x/cfg", "/h", {"/x/cfg/norvex/norvex.ctl"}},
      {"/x/cfg/", "/h", {"/x/cfg/norvex/norvex.ctl"}},
      {"/", "/h", {"/norvex/norvex.ctl"}},
      // XDG_CONFIG_HOME unset, empty or relative: HOME's .config.
      {nullptr, "/h", {"/h/.config/norvex/norvex.ctl"}},
      {"", "/h", {"/h/.config/norvex/norvex.ctl"}},
      {"cfg", "/h/", {"/h/.config/norvex/norvex.ctl"}},
      {"./cfg", "/h", {"/h/.config/norvex/norvex.ctl"}},
      // Neither gives an absolute place: there is no user's place.
      {nullptr, nullptr, {}},
      {"", "", {}},
      {"cfg", "home", {}},
      // A name too long to hold whole is left out rather than cut.
      {long_dir.c_str(), "/h", {}},
      {nullptr, long_dir.c_str(), {}},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(user) + "=" + (c.user ? c.user : "(unset)") + " " + machine + "=" +
                 (c.machine ? c.machine : "(unset)"));
    // Declared inside the loop so that the variables are restored before the next case sets its
    // own.
    ScopedEnv env{{user, c.user}, {machine, c.machine}};
    std::vector<std::string> expected{"norvex.ctl", beside};
    expected.insert(expected.end(), c.places.begin(), c.places.end());
    // The machine's file closes the list on POSIX whatever the variables say.
    if (!kWin32) expected.push_back("/etc/norvex.ctl");
    std::vector<std::string> places;
    for (const ShortString& place : ControlFilePlaces("norvex")) places.push_back(place.str());
    EXPECT_EQ(places, expected);
  }
}

// The directory is kept up to and including its last separator, and the program's own name goes
// together with its extension: norvex.exe becomes norvex.ctl. Slash, backslash and the colon of a
// drive count as separators on every platform, as the cases are the same for all.
TEST(ControlFileBesideTest, Names) {
  const struct {
    const char* program;
    const char* name;
  } cases[] = {
      {"/usr/local/bin/norvex", "/usr/local/bin/norvex.ctl"},
      {"/norvex", "/norvex.ctl"},
      {"./norvex", "./norvex.ctl"},
      {"bin/norvex", "bin/norvex.ctl"},
      {"norvex", "norvex.ctl"},
      {"", "norvex.ctl"},
      {"C:\\bin\\norvex.exe", "C:\\bin\\norvex.ctl"},
      {"C:\\norvex.exe", "C:\\norvex.ctl"},
      {"C:norvex.exe", "C:norvex.ctl"},
  };
  for (const auto& c : cases) EXPECT_EQ(ControlFileBeside(c.program), c.name) << c.program;
}

}  // namespace
