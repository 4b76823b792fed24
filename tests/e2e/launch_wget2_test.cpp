// /launch running GNU Wget2 (found on PATH) against the tests' own server on
// 127.0.0.1: its log is read as Wget's is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class LaunchWget2Test : public ::testing::Test {
 protected:
  LaunchWget2Test() : run_(dir_ / "run"), server_(dir_ / "site") {}

  void SetUp() override {
    if (kWin32Build) GTEST_SKIP() << "the Win32 runs start the stand-in Wget only";
    if (FindOnPath("wget2").empty()) GTEST_SKIP() << "no wget2 on PATH";
    WriteFile(run_ + "/.keep", "");
    Site("a.txt", "hello\n");
    Site("sub/b.txt", "second file\n");
    Site("big/big.bin", std::string(300000, 'b'));
    Site("sub/c.txt", "the target\n");
    server_.Redirect("/old.txt", "/sub/c.txt");
    server_.Start();
  }
  void TearDown() override {
    if (!IsSkipped()) server_.Stop();
  }

  void Site(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("site/" + path), bytes); }
  std::string Url(const std::string& path) { return server_.BaseUrl() + path; }
  /// Wget2's folder of a host has no port.
  std::string Saved(const std::string& path) { return run_ + "/files/127.0.0.1/" + path; }
  std::string Run(const std::string& file) { return run_ + "/" + file; }

  TempDir dir_;
  std::string run_;
  HttpServer server_;
};

TEST_F(LaunchWget2Test, ListWithA404) {
  WriteFile(Run("norvex.ctl"),
            "LaunchDelay 0\nLaunchCommand wget2 --force-directories --input-file=@InFile --directory-prefix=files "
            "--continue --append-output=@LogFile\n");
  std::string list;
  for (const char* path : {"a.txt", "missing.bin", "big/big.bin", "sub/b.txt", "old.txt"}) list += Url(path) + "\n";
  WriteFile(Run("list"), list);
  RunOptions o;
  o.cwd = run_;
  o.env = {{"LC_ALL", "C"}, {"LANGUAGE", "C"}};
  o.unset_env = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};
  o.timeout_seconds = 90;
  RunResult r = e2e::Run({"/launch", "list"}, o);

  // 6 + 300000 + 12 + 11 bytes, the sizes of the files on disk.
  EXPECT_NE(r.out.find("\r\n300,029 bytes in 4 files complete downloads;\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pass 1: 4 of 5 done, 1 missing (404 Not Found 1)\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pass 3: 4 of 5 done, 0 missing, 1 given up\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("pass 4"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("force downloading(tm) done!\r\n1 url(s) given up, kept in [list.failed]\r\n")) << r.out;
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(Run("list.failed")), Url("missing.bin") + "\t404 Not Found\n");
  EXPECT_EQ(server_.RequestCount("/a.txt"), 1);
  EXPECT_EQ(server_.RequestCount("/missing.bin"), 3);

  // Each file once, described once: no copies of a second fetch.
  EXPECT_EQ(ReadFile(Saved("a.txt")), "hello\n");
  EXPECT_EQ(ReadFile(Saved("old.txt")), "the target\n");
  EXPECT_EQ(ReadFile(Saved("descript.ion")), "a.txt " + Url("a.txt") + "\r\nold.txt " + Url("old.txt") + "\r\n");
  EXPECT_EQ(ReadFile(Saved("sub/descript.ion")), "b.txt " + Url("sub/b.txt") + "\r\n");
  EXPECT_EQ(ReadFile(Saved("big/descript.ion")), "big.bin " + Url("big/big.bin") + "\r\n");
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(run_ + "/files"))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), run_ + "/files/127.0.0.1").string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "big/big.bin", "big/descript.ion", "descript.ion", "old.txt",
                                             "sub/b.txt", "sub/descript.ion"}));
}

}  // namespace
}  // namespace e2e
