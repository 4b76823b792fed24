// /checklog and /descript on logs that the real GNU Wget writes here, in the
// C locale, against the tests' own server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

class WgetLogsTest : public ::testing::Test {
 protected:
  WgetLogsTest() : run_(dir_ / "run"), server_(dir_ / "site") {}
  void SetUp() override {
    WriteFile(run_ + "/.keep", "");
    for (const std::string name : {"plain.txt", "a'b.txt", "c\\d.txt", "e\tf.txt", "\xd1\x84.zip"})
      WriteFile(dir_ / ("site/pub/" + name), name);
    server_.Start();
  }
  void TearDown() override { server_.Stop(); }

  /// One Wget pass over the list, appending to the log.
  void Wget(const std::string& log) {
    RunOptions o;
    o.cwd = run_;
    o.program = WgetPath();
    o.env = {{"LC_ALL", "C"}};
    o.timeout_seconds = 60;
    e2e::Run({"--no-config", "--no-proxy", "--force-directories", "--input-file=list", "--tries=1", "--timeout=10",
         "--directory-prefix=files", "--continue", "--restrict-file-names=nocontrol", "--append-output=" + log},
        o);
  }
  std::string Pub() { return "files/127.0.0.1:" + std::to_string(server_.port()) + "/pub/"; }
  static std::string Prefix() { return StartWithoutConfig(); }

  TempDir dir_;
  std::string run_;
  HttpServer server_;
};

TEST_F(WgetLogsTest, EscapedNamesAndFilesAlreadyComplete) {
  const std::string base = server_.BaseUrl() + "pub/";
  struct Name {
    std::string file, url, logged;  // logged: as the C-locale log writes it
  };
  // Wget writes \' \\ \t and octal escapes into the C-locale log. A
  // backslash or a tab is no part of a Win32 name, and a name this host's
  // Wget writes in UTF-8 bytes reaches a Win32 program under Wine in others.
  std::vector<Name> names = {{"a'b.txt", "a'b.txt", "a\\'b.txt"}, {"plain.txt", "plain.txt", "plain.txt"}};
  if (!kWin32Build) {
    names.insert(names.begin() + 1, {{"c\\d.txt", "c%5Cd.txt", "c\\\\d.txt"}, {"e\tf.txt", "e%09f.txt", "e\\tf.txt"}});
    names.push_back({"\xd1\x84.zip", "%D1%84.zip", "\\321\\204.zip"});
  }
  std::string list;
  size_t bytes = 0;
  for (const Name& n : names) {
    list += base + n.url + "\n";
    bytes += n.file.size();
  }
  list += base + "missing.zip\n";
  WriteFile(run_ + "/list", list);

  Wget("first.log");
  ASSERT_TRUE(Exists(run_ + "/" + Pub() + "plain.txt"));
  std::string first = ReadFile(run_ + "/first.log");
  for (const Name& n : names) EXPECT_NE(first.find(n.logged + "' saved"), std::string::npos) << n.logged;

  RunResult r = RunNorvex(run_, {"/checklog", "first.log", "list", "/descript", "first.log"});
  EXPECT_EQ(r.out, Prefix() +
                       "\r\nchecking log [first.log] in filelist [list]:\r\nreading log file [first.log]... \r\n" +
                       std::to_string(bytes) + " bytes in " + std::to_string(names.size()) +
                       " files complete downloads;\r\nprocessing [list] to [list.rest]... done!\r\n"
                       "\r\nmake descriptions of exist files in [first.log]:\r\n"
                       "descripting log file [first.log]... \r\ndone!\r\n");
  EXPECT_EQ(ReadFile(run_ + "/list.rest"), base + "missing.zip\n");
  std::string descriptions;
  for (const Name& n : names) descriptions += n.file + " " + base + n.url + "\r\n";
  EXPECT_EQ(ReadFile(run_ + "/" + Pub() + "descript.ion"), descriptions);

  // Again with --continue: every file is complete, so the log has no saved
  // line, only "already fully retrieved" after each URL.
  Wget("second.log");
  std::string second = ReadFile(run_ + "/second.log");
  EXPECT_EQ(second.find("' saved ["), std::string::npos);
  EXPECT_NE(second.find("The file is already fully retrieved; nothing to do."), std::string::npos);
  r = RunNorvex(run_, {"/checklog", "second.log", "list", "/descript", "second.log"});
  EXPECT_EQ(r.out, Prefix() +
                       "\r\nchecking log [second.log] in filelist [list]:\r\nreading log file [second.log]... \r\n"
                       "0 bytes in 0 files complete downloads;\r\nprocessing [list] to [list.rest]... done!\r\n"
                       "\r\nmake descriptions of exist files in [second.log]:\r\n"
                       "descripting log file [second.log]... \r\ndone!\r\n");
  EXPECT_EQ(ReadFile(run_ + "/list.rest"), base + "missing.zip\n");
  EXPECT_EQ(ReadFile(run_ + "/" + Pub() + "descript.ion"), descriptions);
}

}  // namespace
}  // namespace e2e
