// Logs that the real Wget wrote in German, French and Russian, read with
// the installed catalogs of Wget, and logs in which no Wget line is
// recognised.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

const std::string kLogs = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../data/wget-i18n/";
const char kLocale[] = "/usr/share/locale";

std::string WithoutPort(std::string text) {
  for (size_t at = 0; (at = text.find("127.0.0.1:", at)) != std::string::npos;) {
    at += 10;
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    text.replace(at, end - at, "PORT");
  }
  return text;
}

// The URLs of a log's URL lines, each once, in their order.
std::string ListOf(const std::string& log) {
  std::string list;
  std::set<std::string> seen;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    const size_t url = line.find("--  http://");
    if (line.starts_with("--") && url != std::string::npos && seen.insert(line.substr(url + 4)).second)
      list += line.substr(url + 4) + "\n";
    at = end + 1;
  }
  return list;
}

bool HasCatalogs(const std::string& language) {
  struct stat st;
  const std::string folder = std::string(kLocale) + "/" + language + "/LC_MESSAGES/";
  return stat((folder + "wget.mo").c_str(), &st) == 0 && stat((folder + "libc.mo").c_str(), &st) == 0;
}

class LanguagesTest : public ::testing::Test {
 protected:
  RunResult Norvex(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    RunOptions o;
    o.cwd = dir_.path();
    o.env = {{"LC_ALL", "C"}, {"LANGUAGE", "C"}};
    for (const auto& [name, value] : env) o.env[name] = value;
    return e2e::Run(args, o);
  }
  /// /checklog and /descript of the log of a language: the output with
  /// the port as PORT, the rest file, the exit code.
  std::string Read(const std::string& language, const std::string& run,
                   const std::map<std::string, std::string>& env = {}) {
    const std::string log = ReadFile(kLogs + language + "-" + run + ".log");
    WriteFile(dir_ / "log", log);
    WriteFile(dir_ / "list", ListOf(log));
    RunResult r = Norvex({"/checklog", "log", "list", "/descript", "log"}, env);
    return WithoutPort(r.out + "--- rest\n" + ReadFile(dir_ / "list.rest") + "--- exit " +
                       std::to_string(r.exit_code));
  }
  TempDir dir_;
};

// Wget's own catalogs read the logs it wrote in another language: the same
// report, rest and descriptions as the English log of the same run.
TEST_F(LanguagesTest, LogsReadAsTheirEnglishTwins) {
  if (kWin32Build) GTEST_SKIP() << "no system folder of message catalogs on Win32";
  for (const char* language : {"de", "fr", "ru"}) {
    if (!HasCatalogs(language)) GTEST_SKIP() << "no Wget and C library catalogs for " << language;
    struct Case {
      const char* run;
      const char* report;
    } cases[] = {{"fetch", "38 bytes in 2 files"}, {"nc", "2,054 bytes in 2 files"}, {"N", "2,054 bytes in 2 files"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.run);
      const std::string english = Read("en", c.run);
      EXPECT_EQ(Read(language, c.run), english);
      // Not because nothing is read in either: the English log saved files.
      EXPECT_NE(english.find(c.report), std::string::npos) << english;
    }
  }
}

// NORVEX_LOCALE_DIR names the folder of the catalogs: a copy of the
// system's German ones reads the German log; without catalogs a log in
// another language is read as before: its URL lines, and no outcome.
TEST_F(LanguagesTest, CatalogsFromTheFolderNamed) {
  if (kWin32Build) GTEST_SKIP() << "no system folder of message catalogs on Win32";
  if (!HasCatalogs("de")) GTEST_SKIP() << "no Wget and C library catalogs for de";
  TempDir copy;
  for (const char* domain : {"wget.mo", "wget-gnulib.mo", "libc.mo"}) {
    const std::string from = std::string(kLocale) + "/de/LC_MESSAGES/" + domain;
    struct stat st;
    if (stat(from.c_str(), &st) == 0) WriteFile(copy / (std::string("de/LC_MESSAGES/") + domain), ReadFile(from));
  }
  EXPECT_EQ(Read("de", "fetch", {{"NORVEX_LOCALE_DIR", copy.path()}}), Read("en", "fetch"));

  TempDir empty;
  const std::string german = Read("de", "fetch", {{"NORVEX_LOCALE_DIR", empty.path()}});
  EXPECT_NE(german.find("0 bytes in 0 files complete downloads;"), std::string::npos) << german;
  EXPECT_EQ(german.find("no Wget line recognised"), std::string::npos) << german;
  EXPECT_EQ(german.find("downloaded file ["), std::string::npos) << german;
  EXPECT_TRUE(german.ends_with("--- exit 0")) << german;
}

// A log read twice (English, then with its language) tells of a file it
// cannot find once, though both readings meet it.
TEST_F(LanguagesTest, AMissingFileOfAMixedLogIsToldOnce) {
  if (kWin32Build) GTEST_SKIP() << "no system folder of message catalogs on Win32";
  if (!HasCatalogs("de")) GTEST_SKIP() << "no Wget and C library catalogs for de";
  // German runs lead, so that the language is found from the log's first
  // lines; the English run saved the files of the first German one again.
  const std::string german = WithoutPort(ReadFile(kLogs + "de-fetch.log"));
  const std::string english = WithoutPort(ReadFile(kLogs + "en-fetch.log"));
  auto port = [](std::string text, const std::string& number) {
    for (size_t at = 0; (at = text.find(":PORT", at)) != std::string::npos;) text.replace(++at, 4, number);
    return text;
  };
  WriteFile(dir_ / "log", port(german, "40000") + port(german, "40001") + port(german, "40002") +
                             port(english, "40000"));
  const RunResult r = Norvex({"/descript", "log"});
  std::map<std::string, int> told;
  for (size_t at = 0; (at = r.out.find("downloaded file [", at)) != std::string::npos; ++at)
    ++told[r.out.substr(at, r.out.find(']', at) - at)];
  EXPECT_EQ(told.size(), 6u) << r.out;
  for (const auto& [line, count] : told) EXPECT_EQ(count, 1) << line;
}

// A log that holds lines, none of them Wget's, says so in both commands;
// an empty log, or one of empty lines, does not.
TEST_F(LanguagesTest, NoWgetLineRecognised) {
  struct Case {
    const char* what;
    std::string log;
    bool said;
  } cases[] = {
      {"text", "garbage\r\nmore garbage\r\n", true},
      {"one line without an end", "not a log", true},
      {"empty", "", false},
      {"empty lines", "\n\r\n\n", false},
      {"a URL line", "--2027-01-03 00:17:46--  http://h/a.txt\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "my log", c.log);
    WriteFile(dir_ / "list", "http://h/a.txt\n");
    RunResult r = Norvex({"/checklog", "my log", "list", "/descript", "my log"});
    const std::string said = "no Wget line recognised in [my log]\r\n";
    size_t first = r.out.find(said);
    if (c.said) {
      ASSERT_NE(first, std::string::npos) << r.out;
      EXPECT_NE(r.out.find("reading log file [my log]... \r\n" + said + "0 bytes in 0 files"), std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("descripting log file [my log]... \r\n" + said + "done!\r\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.exit_code, 2);
    } else {
      EXPECT_EQ(first, std::string::npos) << r.out;
      EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    EXPECT_EQ(ReadFile(dir_ / "list.rest"), "http://h/a.txt\n");
  }
}

// A launch whose command writes no Wget line stops after its first pass
// with that reason, and keeps the list's URLs as missing.
TEST_F(LanguagesTest, LaunchStopsWhenNoWgetLineIsRecognised) {
  if (kWin32Build) GTEST_SKIP() << "the command is a shell script";
  WriteFile(dir_ / "garbage.sh", "#!/bin/sh\necho 'this is not what Wget writes' >> \"$1\"\n");
  ASSERT_EQ(chmod((dir_ / "garbage.sh").c_str(), 0755), 0);
  WriteFile(dir_ / "norvex.ctl", "LaunchDelay 0\nWriteToLog no\nLaunchCommand ./garbage.sh @LogFile\n");
  WriteFile(dir_ / "list", "http://h/a.txt\nhttp://h/b.txt\n");
  RunResult r = Norvex({"/launch", "list"});
  size_t runs = 0;
  for (size_t at = r.out.find("running ["); at != std::string::npos; at = r.out.find("running [", at + 1)) ++runs;
  EXPECT_EQ(runs, 1u) << r.out;
  const std::string said = "reading log file [list.log]... \r\nno Wget line recognised in [list.log]\r\n";
  EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
  // Said once, by the check; the launch's end line gives it as its reason.
  size_t said_lines = 0;
  for (size_t at = r.out.find("recognised in [list.log]\r\n"); at != std::string::npos;
       at = r.out.find("recognised in [list.log]\r\n", at + 1))
    ++said_lines;
  EXPECT_EQ(said_lines, 1u) << r.out;
  EXPECT_NE(r.out.find("force downloading(tm) stopped: no Wget line recognised in [list.log]!\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("2 url(s) still missing"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(dir_ / "list"), "http://h/a.txt\nhttp://h/b.txt\n");
}

}  // namespace
}  // namespace e2e
