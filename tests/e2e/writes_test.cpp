// Every file norvex writes is whole or untouched: its outputs on a disk that
// fills up, outputs that would fall on an input, outputs through links, and
// names that the old DOS rules cut or split.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string UrlLine(const std::string& url) { return "--2026-12-22 01:47:30--  " + url + "\n"; }
std::string SavedLine(const std::string& path, const std::string& size = "1/1") {
  return "2026-12-22 01:47:30 (677 KB/s) - '" + path + "' saved [" + size + "]\n";
}

/// Every entry below dir with its kind, mode and bytes (or link target);
/// names in skip are left out.
std::map<std::string, std::string> Snapshot(const std::string& dir, const std::set<std::string>& skip = {}) {
  // A map sorts by name, so two snapshots compare equal whatever order the directory is read in.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().lexically_relative(dir).string();
    // The name is the whole path below dir, so skipping "filler" drops the one at the top and
    // would keep a "d/filler".
    if (skip.count(name)) continue;
    // lstat describes a link itself, not its target, so a link that was replaced by a plain file
    // with the same bytes still shows as a change.
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    // The mask keeps the permission bits and drops the file type, which is added in words below.
    // The number is printed in decimal: mode 0640 reads "mode 416".
    std::string what = "mode " + std::to_string(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) what += " link to " + fs::read_symlink(e.path()).string();
    else if (S_ISREG(st.st_mode)) what += ": " + ReadFile(e.path());
    else if (S_ISDIR(st.st_mode)) what += " directory";
    files[name] = what;
  }
  return files;
}

// The size test must come first: with a text shorter than end the unsigned subtraction would wrap
// round to a huge position.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// A command whose output a failing disk must leave as it was.
struct Writer {
  // Names the case in traces and is also glued into the directory name: "disk" + "/checklog" +
  // "-old" gives disk/checklog-old, a directory inside disk.
  const char* what;
  std::vector<std::string> args;
  // Relative to the directory the command runs in, as are the file names in args.
  std::string output;
  std::string old_bytes;
  std::function<void(const std::string& dir)> setup;
  std::string ending;  ///< the last bytes the command prints
};

std::vector<Writer> Writers() {
  return {
      {"/checklog", {"/checklog", "log", "list"}, "list.rest", "old rest\n",
       [](const std::string& dir) {
         // The log names one saved file, so at least 499 of the 500 lines are left for the rest
         // file. That is over 12,000 bytes, well past the 4 KiB limit used below.
         std::string list;
         for (int i = 0; i < 500; ++i) list += "http://h/dir/file" + std::to_string(i) + ".zip\n";
         WriteFile(dir + "/list", list);
         WriteFile(dir + "/log", SavedLine("file0.zip"));
       },
       "processing [list] to [list.rest]... \r\ncannot write [list.rest]!\r\n"},
      {"/validate", {"/validate", "list"}, "list.valid", "old valid\n",
       [](const std::string& dir) {
         std::string list;
         for (int i = 0; i < 500; ++i) list += "http://h/a b c " + std::to_string(i) + "\n";
         WriteFile(dir + "/list", list);
       },
       "validating [list] -> [list.valid]... \r\ncannot write [list.valid]!\r\n"},
      {"/descript", {"/descript", "log"}, "d/descript.ion", "old.zip from before\r\n",
       [](const std::string& dir) {
         // The files must exist to be described, but may be empty. An entry takes at least 49
         // bytes (name, blank, URL, line end), so 300 of them pass 14,000 bytes and cannot fit
         // under the 4 KiB limit.
         std::string log;
         for (int i = 0; i < 300; ++i) {
           std::string name = "f" + std::to_string(i) + ".zip";
           WriteFile(dir + "/d/" + name, "");
           log += UrlLine("http://h/a/long/path/to/the/files/" + name) + SavedLine("d/" + name);
         }
         WriteFile(dir + "/log", log);
       },
       "cannot write [d/descript.ion]!\r\n" "cannot save [d/descript.ion] ass desciption file!\r\ndone!\r\n"},
  };
}

class WritesTest : public ::testing::Test {
 protected:
  // Runs norvex in cwd, or in the test's own directory when cwd is empty. The C locale without
  // LANGUAGE keeps messages untranslated, since the tests compare them literally.
  RunResult Norvex(const std::vector<std::string>& args, const std::string& cwd = "") {
    RunOptions o;
    o.cwd = cwd.empty() ? dir_.path() : cwd;
    o.env = {{"LC_ALL", "C"}};
    o.unset_env = {"LANGUAGE"};
    // The namespace is spelt out because ::testing::Test has a member named Run, which would hide
    // this function inside a fixture.
    return e2e::Run(args, o);
  }
  TempDir dir_;
};

/// A tmpfs of its own, unmounted when the test ends.
class SmallDisk {
 public:
  // Mounting takes privileges that a test run may lack. A failure is therefore kept in reason_
  // rather than reported here, and the caller asks mounted() before using the disk.
  SmallDisk(const std::string& path, size_t bytes) : path_(path) {
    fs::create_directories(path);
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
    else reason_ = std::strerror(errno);
  }
  // MNT_DETACH takes the mount out of the tree at once, even if something still holds a file on
  // it. A SmallDisk is local to a loop pass, so it is gone before the fixture's dir_ is removed.
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  /// Takes every free byte, in a file named "filler".
  void Fill() {
    FILE* f = std::fopen((path_ + "/filler").c_str(), "wb");
    // A failing ASSERT returns from this helper alone, not from the test, and needs the helper to
    // return void.
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'f');
    // Without the flush a full disk could stay unnoticed for a while, as stdio may take a block
    // into its buffer and report success. The loop ends at the first short write or failed flush.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

TEST_F(WritesTest, AFullDiskLeavesEveryOutputAsItWas) {
  for (const Writer& w : Writers()) {
    for (bool old_exists : {true, false}) {
      SCOPED_TRACE(std::string(w.what) + (old_exists ? " over an old file" : " with no old file"));
      const std::string disk = dir_ / (std::string("disk") + w.what + (old_exists ? "-old" : "-new"));
      SmallDisk small(disk, 256 * 1024);
      if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << small.reason();
      // The inputs and the old output need room, so they are written before Fill() takes the rest.
      w.setup(disk);
      // Mode 0640 is set so that an output rebuilt with default rights would differ in the
      // snapshot even with equal bytes.
      if (old_exists) {
        WriteFile(disk + "/" + w.output, w.old_bytes);
        ::chmod((disk + "/" + w.output).c_str(), 0640);
      }
      small.Fill();
      const auto before = Snapshot(disk, {"filler"});
      RunResult r = Norvex(w.args, disk);
      EXPECT_TRUE(EndsWith(r.out, w.ending)) << r.out;
      EXPECT_EQ(r.exit_code, 2);
      // Equality also covers names: no temporary file may be left behind, and with no old file the
      // output must not appear at all.
      EXPECT_EQ(Snapshot(disk, {"filler"}), before);
    }
  }
}

TEST_F(WritesTest, AFileSizeLimitLeavesEveryOutputAsItWas) {
  // The system refuses every byte past 4 KiB of a file, as a full disk does;
  // the signal that would end the program is ignored, so the writes fail.
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.what);
    const std::string dir = dir_ / (std::string("limit") + w.what);
    w.setup(dir);
    WriteFile(dir + "/" + w.output, w.old_bytes);
    ::chmod((dir + "/" + w.output).c_str(), 0640);
    const auto before = Snapshot(dir);
    RunOptions o;
    o.cwd = dir;
    o.env = {{"LC_ALL", "C"}};
    o.program = "/bin/sh";
    // ulimit -f counts blocks of 512 bytes, so 8 gives 4096. An ignored signal stays ignored
    // across exec. The first word after the script becomes $0 and the others "$@", so exec gets
    // the norvex command and its arguments unsplit.
    std::vector<std::string> args = {"-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" \"$@\""};
    for (const std::string& word : NorvexCommand()) args.push_back(word);
    args.insert(args.end(), w.args.begin(), w.args.end());
    RunResult r = e2e::Run(args, o);
    EXPECT_TRUE(EndsWith(r.out, w.ending)) << r.out;
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

TEST_F(WritesTest, NoOutputFallsOnAnInput) {
  // One of the two listed files is saved, so /checklog would have b.zip to write to the rest file
  // if it did not stop.
  const std::string log = SavedLine("a.zip");
  const std::string list = "http://h/a.zip\nhttp://h/b.zip\n";
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> setup;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"the rest file is the log", [&](const std::string& d) { WriteFile(d + "/list.rest", log); WriteFile(d + "/list", list); },
       {"/checklog", "list.rest", "list"}, "output [list.rest] is the same file as input [list.rest]!\r\n"},
      {"the log spelt another way", [&](const std::string& d) { WriteFile(d + "/list.rest", log); WriteFile(d + "/list", list); },
       {"/checklog", "./list.rest", "list"}, "output [list.rest] is the same file as input [./list.rest]!\r\n"},
      {"the rest file links to the log",
       [&](const std::string& d) {
         WriteFile(d + "/wget.log", log);
         WriteFile(d + "/list", list);
         fs::create_symlink("wget.log", d + "/list.rest");
       },
       {"/checklog", "wget.log", "list"}, "output [list.rest] is the same file as input [wget.log]!\r\n"},
      {"the rest file is a hard link of the list",
       [&](const std::string& d) {
         WriteFile(d + "/log", log);
         WriteFile(d + "/list", list);
         // Two names of one inode: neither is a link to the other, so comparing resolved paths
         // would not show that they are the same file.
         fs::create_hard_link(d + "/list", d + "/list.rest");
       },
       {"/checklog", "log", "list"}, "output [list.rest] is the same file as input [list]!\r\n"},
      {"the validated file links to the list",
       [&](const std::string& d) {
         WriteFile(d + "/list", list);
         fs::create_symlink("list", d + "/list.valid");
       },
       {"/validate", "list"}, "output [list.valid] is the same file as input [list]!\r\n"},
      {"the validated file is reached through a directory",
       [&](const std::string& d) {
         WriteFile(d + "/sub/list", list);
         fs::create_symlink("sub", d + "/other");
         // A relative target is read from the link's own directory: sub/list.valid leads to
         // other/list, and other leads to sub, so the end is sub/list, the input itself.
         fs::create_symlink("../other/list", d + "/sub/list.valid");
       },
       {"/validate", "sub/list"}, "output [sub/list.valid] is the same file as input [sub/list]!\r\n"},
      {"the launch log links to the list",
       [&](const std::string& d) {
         // The clash is on the log name here, yet the expected message names the working copy, as
         // in the next case.
         WriteFile(d + "/list", list);
         fs::create_symlink("list", d + "/list.log");
       },
       {"/launch", "list"}, "\r\nlaunch wget to [list]...\r\nunable to open [list.temp]. exiting...\r\n"},
      {"the working copy links to the list",
       [&](const std::string& d) {
         WriteFile(d + "/list", list);
         fs::create_symlink("list", d + "/list.temp");
       },
       {"/launch", "list"}, "\r\nlaunch wget to [list]...\r\nunable to open [list.temp]. exiting...\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = dir_ / ("case" + std::to_string(n++));
    fs::create_directories(dir);
    // A Wget that would run leaves a mark.
    WriteFile(dir + "/norvex.ctl", "LaunchCommand touch wget-ran\nLaunchDelay 0\n");
    c.setup(dir);
    // Taken after the setup and the control file, so a "wget-ran" mark or a changed input shows up
    // as a difference.
    const auto before = Snapshot(dir);
    RunResult r = Norvex(c.args, dir);
    EXPECT_TRUE(EndsWith(r.out, c.message)) << r.out;
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// On Linux as nobody; on Win32, which has no user nobody, a read-only file
// refuses everyone (Wine shows a file without its owner's write bit so).
TEST_F(WritesTest, OutputsAUserMayNotReplaceAreLeftAlone) {
  const bool as_nobody = !kWin32Build;
  if (as_nobody && (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0))
    GTEST_SKIP() << "needs root and setpriv to run as nobody";
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> setup;
    std::vector<std::string> args;
    std::string ending;
    bool nobody_only;  // rights of a directory: no Win32 attribute holds them
  } cases[] = {
      {"a read-only validated file of its own",
       [](const std::string& d) {
         // The file belongs to the user who runs the command, in a directory open to everyone, so
         // the system would let that user rename a new file over it. The refusal has to come from
         // the file's own read-only mode.
         WriteFile(d + "/list", "a b\n");
         WriteFile(d + "/list.valid", "old\n");
         ::chmod((d + "/list.valid").c_str(), 0444);
         ::chown((d + "/list.valid").c_str(), 65534, 65534);
       },
       {"/validate", "list"}, "\r\n\r\ncannot open [list.valid] for reading with locking!\r\n", false},
      {"a rest file it may write in a directory it may not",
       [](const std::string& d) {
         // The reverse case: the file is open to everyone, but its directory lets only its owner
         // create or rename entries, so nobody could not put a new file in its place.
         WriteFile(d + "/sub/list", "http://h/a.zip\n");
         WriteFile(d + "/log", "x\n");
         WriteFile(d + "/sub/list.rest", "old\n");
         ::chmod((d + "/sub/list.rest").c_str(), 0666);
         ::chmod((d + "/sub").c_str(), 0755);
       },
       {"/checklog", "log", "sub/list"}, "\r\ncannot open [sub/list.rest] for reading with locking!\r\n", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.nobody_only && !as_nobody) continue;
    const std::string dir = dir_ / ("user" + std::to_string(n++));
    fs::create_directories(dir);
    // After the setup, the fixture's directory is opened so that nobody can pass through it, and
    // the case's directory so that nobody can create files there. What is refused is then due to
    // the case alone.
    c.setup(dir);
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(dir.c_str(), 0777);
    const auto before = Snapshot(dir);
    RunOptions o;
    o.cwd = dir;
    o.env = {{"LC_ALL", "C"}};
    std::vector<std::string> args;
    if (as_nobody) {
      o.program = "/usr/bin/setpriv";
      // Clearing the groups matters: root's supplementary groups would otherwise stay and could
      // still grant rights. The case's own arguments follow the binary.
      args = {"--reuid=65534", "--regid=65534", "--clear-groups", NorvexBinary()};
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = e2e::Run(args, o);
    EXPECT_TRUE(EndsWith(r.out, c.ending)) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

TEST_F(WritesTest, ADescriptionFileThatIsALinkIsNotWrittenThrough) {
  if (kWin32Build) GTEST_SKIP() << "a link of this host is no Win32 link: Wine shows it as the file it names";
  WriteFile(dir_ / "files/a.zip", "a");
  WriteFile(dir_ / "store/all.ion", "old.zip kept as it was\r\n");
  // The target is read from files/, so it names store/all.ion. The test then checks three things:
  // the link is still a link, its target kept its bytes, and nothing new lies beside it.
  fs::create_symlink("../store/all.ion", dir_ / "files/descript.ion");
  WriteFile(dir_ / "log", UrlLine("http://h/a.zip") + SavedLine("files/a.zip"));
  RunResult r = Norvex({"/descript", "log"});
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "cannot write [files/descript.ion]: it is a symbolic link\r\n"
                              "cannot save [files/descript.ion] ass desciption file!\r\ndone!\r\n")) << r.out;
  EXPECT_TRUE(fs::is_symlink(dir_ / "files/descript.ion"));
  EXPECT_EQ(ReadFile(dir_ / "store/all.ion"), "old.zip kept as it was\r\n");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "files")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a.zip", "descript.ion"}));
}

TEST_F(WritesTest, TwoRunsSavingOneDescriptionFileAtOnce) {
  // Each run describes its own files in the same description file, which is
  // always whole (that neither loses the other's entries is checked in
  // descript_writers_test.cpp).
  std::string log_a, log_b;
  // Counting from 1000 gives every name four digits, so order by name and order by number agree:
  // a1000.zip to a1199.zip, then the b files.
  for (int i = 0; i < 200; ++i) {
    std::string a = "a" + std::to_string(1000 + i) + ".zip", b = "b" + std::to_string(1000 + i) + ".zip";
    WriteFile(dir_ / ("d/" + a), "");
    WriteFile(dir_ / ("d/" + b), "");
    log_a += UrlLine("http://h/" + a) + SavedLine("d/" + a);
    log_b += UrlLine("http://h/" + b) + SavedLine("d/" + b);
  }
  WriteFile(dir_ / "log_a", log_a);
  WriteFile(dir_ / "log_b", log_b);
  std::string only_a, only_b;
  for (int i = 0; i < 200; ++i) only_a += "a" + std::to_string(1000 + i) + ".zip http://h/a" + std::to_string(1000 + i) + ".zip\r\n";
  for (int i = 0; i < 200; ++i) only_b += "b" + std::to_string(1000 + i) + ".zip http://h/b" + std::to_string(1000 + i) + ".zip\r\n";
  // The file may hold one run's entries or both, but with both, the a entries come first whichever
  // run finished last.
  const std::set<std::string> whole = {only_a, only_b, only_a + only_b};
  // On Win32 no file is replaced while another holds it open: a run that
  // meets the other's open file says it cannot save, and leaves it whole.
  auto saved_or_held = [](const RunResult& r) {
    // Off Win32 only exit code 0 passes. On Win32 code 2 passes too, but only along with the
    // message that the file could not be saved.
    if (!kWin32Build || r.exit_code == 0) return r.exit_code == 0;
    return r.exit_code == 2 && r.out.find("cannot save [d/descript.ion] ass desciption file!\r\n") != std::string::npos;
  };
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    // Each round starts without the file; otherwise entries kept from an earlier round could hide
    // what this one wrote.
    fs::remove(dir_ / "d/descript.ion");
    RunResult ra, rb;
    std::thread ta([&] { ra = Norvex({"/descript", "log_a"}); });
    std::thread tb([&] { rb = Norvex({"/descript", "log_b"}); });
    // Both threads must be joined before ra, rb and the file are read, as each thread fills its
    // own result.
    ta.join();
    tb.join();
    EXPECT_TRUE(saved_or_held(ra)) << ra.out;
    EXPECT_TRUE(saved_or_held(rb)) << rb.out;
    EXPECT_TRUE(whole.count(ReadFile(dir_ / "d/descript.ion")));
    size_t entries = 0;
    // The iterator leaves out "." and "..", so a name counted here is a real dot file left in the
    // directory, and there must be none.
    for (const auto& e : fs::directory_iterator(dir_ / "d")) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u);
  }
}

TEST_F(WritesTest, AColonIsPartOfAName) {
  if (kWin32Build) GTEST_SKIP() << "a colon is a drive mark on Win32, never part of a name (Wine lets it through)";
  WriteFile(dir_ / "host:8080.txt", "http://host:8080/a b\n");
  RunResult r = Norvex({"/validate", "host:8080.txt"});
  EXPECT_TRUE(EndsWith(r.out, "validating [host:8080.txt] -> [host:8080.txt.valid]... done!\r\n")) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "host:8080.txt.valid"), "http://host:8080/a%20b\n");
  // Exactly two names: nothing called "host" or cut at the colon may appear.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"host:8080.txt", "host:8080.txt.valid"}));
}

/// wget as PATH finds it; empty when there is none.
std::string WgetOnPath() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // For "/a:/b" this tries /a/wget, then /b/wget, then start is 6, past the length 5, and the loop
  // ends. An empty part, as in "::" or an unset PATH, has end equal to start and is passed over.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/wget";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

TEST_F(WritesTest, ALaunchOfAListWithALongNameGetsItsSecondPass) {
  const std::string wget = kWin32Build ? WgetProgram() : WgetOnPath();
  if (wget.empty()) GTEST_SKIP() << "no wget on PATH";
  HttpServer server(dir_ / "site");
  WriteFile(dir_ / "site/a.txt", "first\n");
  WriteFile(dir_ / "site/b.txt", "second\n");
  // The first request for b.txt fails, and -t 1 in the command below allows one try per pass, so
  // only a second pass can fetch it.
  server.FailOnce("/b.txt");
  server.Start();
  // The working copy's rest file moves onto the working copy after the first
  // pass; a DOS-style move would cut both names to 64 bytes and fail. (The
  // command, with the name in it twice, stays below 255 bytes.)
  const std::string name(80, 'l');
  const std::string run = dir_ / "run";
  WriteFile(run + "/" + name, server.BaseUrl() + "a.txt\n" + server.BaseUrl() + "b.txt\n");
  // The test relies on @InFile and @LogFile being filled in by norvex for each pass. -x stores
  // files under a directory named after the host, which the path checked below expects.
  WriteFile(run + "/norvex.ctl",
            "LaunchDelay 0\nLaunchCommand " + wget + " --no-config -Y off -x -t 1 -T 10 -c -P files -i @InFile -a @LogFile\n");
  RunResult r = Norvex({"/launch", name}, run);
  server.Stop();
  EXPECT_EQ(r.out.find("unable to rename"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "force downloading(tm) done!\r\n")) << r.out;
  // One failed request and one good one: fewer means no second pass, more means a file already
  // fetched was asked for again.
  EXPECT_EQ(server.RequestCount("/b.txt"), 2);
  const std::string files = run + "/files/" + HostDirectory("127.0.0.1", server.port()) + "/";
  EXPECT_EQ(ReadFile(files + "b.txt"), "second\n");
  EXPECT_FALSE(Exists(run + "/" + name + ".temp"));
  EXPECT_FALSE(Exists(run + "/" + name + ".temp.rest"));
}

}  // namespace
}  // namespace e2e
