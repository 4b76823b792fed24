// /descript as one writer among others: two runs saving into one description
// file at the same moment, description files that are links, and
// directories whose paths are longer than 255 bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string UrlLine(const std::string& url) { return "--2026-12-22 01:47:30--  " + url + "\n"; }
std::string SavedLine(const std::string& path) {
  return "2026-12-22 01:47:30 (677 KB/s) - '" + path + "' saved [1/1]\n";
}

/// Every entry below dir (links not followed) with its kind and bytes or
/// link target.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const fs::file_status st = e.symlink_status();
    std::string what;
    if (fs::is_symlink(st)) what = "link to " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(st)) what = "file: " + ReadFile(e.path().string());
    else what = "directory";
    entries[e.path().lexically_relative(dir).string()] = what;
  }
  return entries;
}

class DescriptWritersTest : public ::testing::Test {
 protected:
  std::string Expected(const std::string& log, const std::string& messages) {
    return StartWithoutConfig() + "\r\nmake descriptions of exist files in [" + log + "]:\r\ndescripting log file [" +
           log + "]... \r\n" + messages + "done!\r\n";
  }
  /// Creates the file and its directories.
  void Touch(const std::string& path) {
    fs::create_directories(fs::path(dir_ / path).parent_path());
    WriteFile(dir_ / path, "x");
  }
  TempDir dir_;
};

/// Reads n bytes from fd, waiting at most seconds for each; false when they
/// do not come.
bool ReadBytes(int fd, size_t n, int seconds) {
  char buffer[16];
  while (n > 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, seconds * 1000) != 1) return false;
    const ssize_t got = ::read(fd, buffer, n < sizeof buffer ? n : sizeof buffer);
    if (got <= 0) return false;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Two runs describe files of one folder at the same moment, each from its own
// log, 20 times: every time the description file holds the entries of both.
// Each run is held by a shell until both are there, then both are let go at
// once.
TEST_F(DescriptWritersTest, TwoWritersOfOneDescriptionFileLoseNothing) {
  constexpr int kFiles = 300;
  std::string log_a, log_b, both;
  for (const char* side : {"a", "b"}) {
    std::string& log = side[0] == 'a' ? log_a : log_b;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = side + std::to_string(1000 + i) + ".zip";
      Touch("d/" + name);
      log += UrlLine("http://h/" + name) + SavedLine("d/" + name);
      both += name + " http://h/" + name + "\r\n";
    }
  }
  WriteFile(dir_ / "log_a", log_a);
  WriteFile(dir_ / "log_b", log_b);
  const std::string ready = dir_ / "ready", go = dir_ / "go";
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  // Held open both ways here, neither FIFO ever blocks an opener or ends.
  const int ready_fd = ::open(ready.c_str(), O_RDWR | O_CLOEXEC);
  const int go_fd = ::open(go.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(ready_fd, 0);
  ASSERT_GE(go_fd, 0);
  auto held_run = [&](const std::string& log) {
    // Says it is there, waits for its line on go, then becomes norvex.
    std::vector<std::string> args = {"-c", "printf x > ready && read -r line < go && exec \"$@\"", "sh"};
    for (const std::string& word : NorvexCommand()) args.push_back(word);
    args.push_back("/descript");
    args.push_back(log);
    RunOptions options;
    options.cwd = dir_.path();
    options.program = "/bin/sh";
    return e2e::Run(args, options);
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fs::remove(dir_ / "d/descript.ion");
    RunResult ra, rb;
    std::thread ta([&] { ra = held_run("log_a"); });
    std::thread tb([&] { rb = held_run("log_b"); });
    const bool both_there = ReadBytes(ready_fd, 2, 60);
    // Each shell's read takes one line, byte by byte.
    const ssize_t let_go = ::write(go_fd, "\n\n", 2);
    ta.join();
    tb.join();
    ASSERT_TRUE(both_there);
    ASSERT_EQ(let_go, 2);
    EXPECT_EQ(ra.exit_code, 0) << ra.out << ra.err;
    EXPECT_EQ(rb.exit_code, 0) << rb.out << rb.err;
    EXPECT_EQ(ra.out, Expected("log_a", ""));
    EXPECT_EQ(rb.out, Expected("log_b", ""));
    const std::string got = ReadFile(dir_ / "d/descript.ion");
    EXPECT_TRUE(got == both) << "entries: " << std::count(got.begin(), got.end(), '\n') << " of " << 2 * kFiles;
    // No lock and no new file stays behind.
    size_t others = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "d")) others += e.path().extension() != ".zip";
    EXPECT_EQ(others, 1u);
  }
  ::close(ready_fd);
  ::close(go_fd);
}

// A description file that is a link, to a file elsewhere or to nothing (or
// whose lock's name is one), is not written through: the run says so and
// fails, and nothing is made or changed, not even in a directory of 300
// bytes, whose name the messages give whole.
TEST_F(DescriptWritersTest, ADescriptionFileThatIsALinkIsRefused) {
  if (kWin32Build) GTEST_SKIP() << "a link of this host is no Win32 link: Wine shows it as the file it names";
  const std::string deep = std::string(100, 'p') + "/" + std::string(100, 'q') + "/" + std::string(100, 'r') + "/";
  struct Case {
    const char* what;
    std::string directory;  // of the saved file
    std::string link;       // the link's name in it
    std::string to;         // what it names ("@" stands for the test's directory)
    std::string why;
  } cases[] = {
      {"a link to a file elsewhere", "d/", "descript.ion", "../store/all.ion", "it is a symbolic link"},
      {"a dangling link", "d/", "descript.ion", "../made/by/it.ion", "it is a symbolic link"},
      {"a dangling absolute link", "d/", "descript.ion", "@/abs/new.ion", "it is a symbolic link"},
      {"a link in a directory of 300 bytes", deep, "descript.ion", "../../../store/all.ion",
       "it is a symbolic link"},
      {"a lock whose name is a link", "d/", "descript.ion.lock", "../made/lock",
       "[d/descript.ion.lock] is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / c.directory);
    WriteFile(dir / (c.directory + "a.zip"), "a");
    WriteFile(dir / "store/all.ion", "old.zip kept as it was\r\n");
    const std::string to = c.to[0] == '@' ? dir.path() + c.to.substr(1) : c.to;
    fs::create_symlink(to, dir / (c.directory + c.link));
    WriteFile(dir / "log", UrlLine("http://h/a.zip") + SavedLine(c.directory + "a.zip"));
    const auto before = Snapshot(dir.path());
    RunResult r = RunNorvex(dir.path(), {"/descript", "log"});
    const std::string file = c.directory + "descript.ion";
    EXPECT_EQ(r.out, Expected("log", "cannot write [" + file + "]: " + c.why + "\r\ncannot save [" + file +
                                         "] ass desciption file!\r\n"));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// Saved files in a directory whose path is 300 bytes are described; messages
// about such paths are whole; a path the system cannot take at all (past its
// 4096 bytes) fails with its message.
TEST_F(DescriptWritersTest, DirectoriesOfAnyLength) {
  if (kWin32Build) GTEST_SKIP() << "a Win32 path holds at most 259 bytes";
  const std::string deep =
      "f/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') + "/";
  ASSERT_GT(deep.size(), 300u);
  std::string beyond;
  while (beyond.size() < 4200) beyond += std::string(200, 'z') + "/";
  Touch(deep + "one.zip");
  Touch(deep + "two.zip");
  WriteFile(dir_ / "log", UrlLine("http://h/one.zip") + SavedLine(deep + "one.zip") +
                              UrlLine("http://h/gone.zip") + SavedLine(deep + "gone.zip") +
                              UrlLine("http://h/far.zip") + SavedLine(beyond + "far.zip") +
                              UrlLine("http://h/two.zip") + SavedLine(deep + "two.zip"));
  RunResult r = RunNorvex(dir_.path(), {"/descript", "log"});
  // (Compared whole, printed without the 4 KB path.)
  const std::string expected = Expected("log", "downloaded file [" + deep + "gone.zip] not found;\r\n"
                                               "downloaded file [" + beyond + "far.zip] not found;\r\n");
  EXPECT_TRUE(r.out == expected) << r.out.substr(0, 2000);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(dir_ / (deep + "descript.ion")), "one.zip http://h/one.zip\r\ntwo.zip http://h/two.zip\r\n");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / deep)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"descript.ion", "one.zip", "two.zip"}));
}

}  // namespace
}  // namespace e2e
