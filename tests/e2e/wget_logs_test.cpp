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
    for (const std::string& name : {"plain.txt", "a'b.txt", "c\\d.txt", "e\tf.txt", "\xd1\x84.zip"})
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
  const std::vector<std::string> urls = {base + "plain.txt", base + "a'b.txt", base + "c%5Cd.txt",
                                         base + "e%09f.txt", base + "%D1%84.zip", base + "missing.zip"};
  std::string list;
  for (const std::string& u : urls) list += u + "\n";
  WriteFile(run_ + "/list", list);

  Wget("first.log");
  ASSERT_TRUE(Exists(run_ + "/" + Pub() + "e\tf.txt"));
  // Wget writes \' \\ \t and octal escapes into the C-locale log.
  std::string first = ReadFile(run_ + "/first.log");
  EXPECT_NE(first.find("a\\'b.txt' saved"), std::string::npos);
  EXPECT_NE(first.find("c\\\\d.txt' saved"), std::string::npos);
  EXPECT_NE(first.find("e\\tf.txt' saved"), std::string::npos);
  EXPECT_NE(first.find("\\321\\204.zip' saved"), std::string::npos);

  RunResult r = RunNorvex(run_, {"/checklog", "first.log", "list", "/descript", "first.log"});
  EXPECT_EQ(r.out, Prefix() +
                       "\r\nchecking log [first.log] in filelist [list]:\r\nreading log file [first.log]... \r\n"
                       "36 bytes in 5 files complete downloads;\r\nprocessing [list] to [list.rest]... done!\r\n"
                       "\r\nmake descriptions of exist files in [first.log]:\r\n"
                       "descripting log file [first.log]... \r\ndone!\r\n");
  EXPECT_EQ(ReadFile(run_ + "/list.rest"), base + "missing.zip\n");
  const std::string descriptions = "a'b.txt " + urls[1] + "\r\nc\\d.txt " + urls[2] + "\r\ne\tf.txt " + urls[3] +
                                   "\r\nplain.txt " + urls[0] + "\r\n\xd1\x84.zip " + urls[4] + "\r\n";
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
