// /descript from the command line: the console bytes, the description files
// and their modes, on real Wget logs and on logs made here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>
#include <cstdio>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

const std::string kRealLogs = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../data/wget-logs/";

std::string UrlLine(const std::string& url) { return "--2026-12-22 01:47:30--  " + url + "\n"; }
std::string SavedLine(const std::string& path) {
  return "2026-12-22 01:47:30 (677 KB/s) - '" + path + "' saved [1/1]\n";
}

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

unsigned DefaultMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

class DescriptTest : public ::testing::Test {
 protected:
  std::string Prefix() { return StartWithoutConfig(); }
  std::string Expected(const std::string& log, const std::string& messages) {
    return Prefix() + "\r\nmake descriptions of exist files in [" + log + "]:\r\ndescripting log file [" + log +
           "]... \r\n" + messages + "done!\r\n";
  }
  RunResult Describe(const std::string& log) { return RunNorvex(dir_.path(), {"/descript", log}); }
  /// Creates the file and its directories.
  void Touch(const std::string& path) {
    std::string full = dir_ / path;
    for (size_t i = full.find('/', dir_.path().size() + 1); i != std::string::npos; i = full.find('/', i + 1)) {
      ::mkdir(full.substr(0, i).c_str(), 0755);
    }
    WriteFile(full, "x");
  }
  TempDir dir_;
};

TEST_F(DescriptTest, RealLogsInBothLocales) {
  const std::string pub = "files/127.0.0.1:8080/pub/";
  for (const char* log : {"wget-1.21-C.log", "wget-1.21-UTF8.log"}) {
    SCOPED_TRACE(log);
    TempDir dir;
    WriteFile(dir / "log", ReadFile(kRealLogs + log));
    // (The Cyrillic name as the program's code page makes it on this host.)
    for (const std::string& f : {pub + "readme.txt", pub + "sub/big.bin", pub + "my file.txt",
                                 pub + AsHostSees("\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip")}) {
      std::string full = dir / f;
      for (size_t i = full.find('/', dir.path().size() + 1); i != std::string::npos; i = full.find('/', i + 1))
        ::mkdir(full.substr(0, i).c_str(), 0755);
      WriteFile(full, "x");
    }
    // UPPER.ZIP is not on disk: its directory gets no description file.
    RunResult r = RunNorvex(dir.path(), {"/descript", "log"});
    EXPECT_EQ(r.out, Expected("log", "downloaded file [files/127.0.0.1:8080/chunked/pub/UPPER.ZIP] not found;\r\n"));
    EXPECT_EQ(ReadFile(dir / (pub + "descript.ion")),
              "\"my file.txt\" http://127.0.0.1:8080/pub/my%20file.txt\r\n"
              "readme.txt http://127.0.0.1:8080/pub/readme.txt\r\n"
              "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip http://127.0.0.1:8080/pub/%D1%84%D0%B0%D0%B9%D0%BB.zip\r\n");
    EXPECT_EQ(ReadFile(dir / (pub + "sub/descript.ion")), "big.bin http://127.0.0.1:8080/pub/sub/big.bin\r\n");
    EXPECT_FALSE(Exists(dir / "files/127.0.0.1:8080/chunked/pub/descript.ion"));
    EXPECT_EQ(ModeOf(dir / (pub + "descript.ion")), DefaultMode());
  }
}

TEST_F(DescriptTest, WhichFilesGetWhichUrl) {
  // A backslash and a colon are part of a Linux name; on Win32 a backslash
  // separates directories and no name holds a colon.
  const bool linux_names = !kWin32Build;
  Touch("early.zip");
  Touch("a/one.zip");
  Touch("a/two.zip");
  Touch("a/old.zip");
  if (linux_names) Touch("a/c\\d.txt");
  Touch("a/q'uote.txt");
  if (linux_names) Touch("a/x:y.txt");
  Touch("b/three.zip");
  Touch("plain.zip");
  WriteFile(dir_ / "a/descript.ion", "old.zip kept as it was\r\n >with its second line\r\nnoblank\r\n");
  WriteFile(dir_ / "descript.ion", "zzz.zip from before\r\n");
  WriteFile(dir_ / "log",
            SavedLine("early.zip") +                                     // before any URL: ignored
            UrlLine("http://h/pair") + SavedLine("a/one.zip") + SavedLine("a/two.zip") +
            UrlLine("http://h/old.zip") + SavedLine("a/old.zip") +      // described already
            (linux_names ? UrlLine("http://h/c%5Cd.txt") + SavedLine("a/c\\\\d.txt") : "") +
            UrlLine("http://h/q'uote.txt") + SavedLine("a/q\\'uote.txt") +
            (linux_names ? UrlLine("http://h/x:y.txt") + SavedLine("a/x:y.txt") : "") +
            UrlLine("http://h/gone.zip") + SavedLine("a/gone.zip") +
            UrlLine("http://h/ready.zip") + "    The file is already fully retrieved; nothing to do.\n" +
            UrlLine("http://h/three.zip") + SavedLine("b/three.zip") +
            UrlLine("http://h/plain.zip") + SavedLine("plain.zip"));
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", "downloaded file [a/gone.zip] not found;\r\n"));
  EXPECT_EQ(ReadFile(dir_ / "a/descript.ion"),
            std::string(linux_names ? "c\\d.txt http://h/c%5Cd.txt\r\n" : "") +
                "old.zip kept as it was\r\n >with its second line\r\nnoblank\r\n"
                "one.zip http://h/pair\r\n"
                "q'uote.txt http://h/q'uote.txt\r\n"
                "two.zip http://h/pair\r\n" +
                (linux_names ? "x:y.txt http://h/x:y.txt\r\n" : ""));
  EXPECT_EQ(ReadFile(dir_ / "b/descript.ion"), "three.zip http://h/three.zip\r\n");
  EXPECT_EQ(ReadFile(dir_ / "descript.ion"), "plain.zip http://h/plain.zip\r\nzzz.zip from before\r\n");
  // Nothing but the description files and the downloads is left behind.
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "a")) left.insert(e.path().filename().string());
  std::set<std::string> expected{"descript.ion", "old.zip", "one.zip", "q'uote.txt", "two.zip"};
  if (linux_names) expected.insert({"c\\d.txt", "x:y.txt"});
  EXPECT_EQ(left, expected);
}

TEST_F(DescriptTest, DirectoriesAreSwitchedAndComparedExactly) {
  Touch("dir/x.zip");
  // Win32 takes DIR for dir: one directory there.
  Touch(kWin32Build ? "dir/y.zip" : "DIR/y.zip");
  Touch("dir/z.zip");
  Touch("b/z.zip");
  // a's and b's description files are directories: each is saved once, at
  // the end, the one the log left longest ago first, and fails.
  Touch("a/1.zip");
  Touch("a/2.zip");
  ::mkdir((dir_ / "a/descript.ion").c_str(), 0755);
  ::mkdir((dir_ / "b/descript.ion").c_str(), 0755);
  WriteFile(dir_ / "log", UrlLine("http://h/1") + SavedLine("dir/x.zip") + SavedLine("DIR/y.zip") +
                              SavedLine("dir/z.zip") + SavedLine("a/1.zip") + SavedLine("b/z.zip") +
                              SavedLine("a/2.zip"));
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log",
                            "cannot write [b/descript.ion]!\r\n" "cannot save [b/descript.ion] ass desciption file!\r\n"
                            "cannot write [a/descript.ion]!\r\n" "cannot save [a/descript.ion] ass desciption file!\r\n"));
  // On Linux dir/ and DIR/ are two directories, each with its own file; on
  // Win32 one, whose file has all three.
  if (kWin32Build) {
    EXPECT_EQ(ReadFile(dir_ / "dir/descript.ion"), "x.zip http://h/1\r\ny.zip http://h/1\r\nz.zip http://h/1\r\n");
    EXPECT_FALSE(Exists(dir_ / "DIR"));
  } else {
    EXPECT_EQ(ReadFile(dir_ / "dir/descript.ion"), "x.zip http://h/1\r\nz.zip http://h/1\r\n");
    EXPECT_EQ(ReadFile(dir_ / "DIR/descript.ion"), "y.zip http://h/1\r\n");
  }
}

// A log that goes back and forth between more directories than are held at
// once: each description file left for others is saved, and read again when
// the log comes back. Every file ends as if it had been read and saved at
// every change of directory.
TEST_F(DescriptTest, BackAndForthBetweenManyDirectories) {
  for (int dirs : {3, 16, 17, 40}) {
    SCOPED_TRACE(dirs);
    TempDir dir;
    std::string log;
    std::vector<std::string> expected(dirs);
    for (int d = 0; d < dirs; ++d) {
      const std::string name = "d" + std::to_string(d);
      ::mkdir((dir / name).c_str(), 0755);
      // An old entry that sorts between the new ones.
      WriteFile(dir / (name + "/descript.ion"), "f1.zip old one\r\n >its second line\r\n");
    }
    for (int round = 0; round < 3; ++round) {
      for (int d = 0; d < dirs; ++d) {
        const std::string file = "f" + std::to_string(round * 2) + ".zip";
        const std::string path = "d" + std::to_string(d) + "/" + file;
        WriteFile(dir / path, "x");
        log += UrlLine("http://h/" + path) + SavedLine(path);
        expected[d] += file + " http://h/" + path + "\r\n";
        if (round == 0) expected[d] += "f1.zip old one\r\n >its second line\r\n";
        // Gone before the run: reported, not described.
        log += UrlLine("http://h/gone") + SavedLine("d" + std::to_string(d) + "/gone.zip");
        // Described already: the old entry stays, whenever the file is read.
        if (round == 1) {
          const std::string old = "d" + std::to_string(d) + "/f1.zip";
          WriteFile(dir / old, "x");
          log += UrlLine("http://h/again") + SavedLine(old);
        }
      }
    }
    WriteFile(dir / "log", log);
    RunResult r = RunNorvex(dir.path(), {"/descript", "log"});
    std::string messages;
    for (int round = 0; round < 3; ++round)
      for (int d = 0; d < dirs; ++d) messages += "downloaded file [d" + std::to_string(d) + "/gone.zip] not found;\r\n";
    EXPECT_EQ(r.out, Expected("log", messages));
    for (int d = 0; d < dirs; ++d) EXPECT_EQ(ReadFile(dir / ("d" + std::to_string(d) + "/descript.ion")), expected[d]) << d;
  }
}

// A log that stays among a few directories but adds more than is held in
// memory: the files entered longest ago are saved and read again as it goes,
// and every one ends whole, its old entries first in their places.
TEST_F(DescriptTest, FewDirectoriesPastWhatIsHeld) {
  const int dirs = 3, files = 3000;
  const std::string long_part(4000, 'a');  // long descriptions fill memory soon
  std::string log;
  std::vector<std::string> expected(dirs);
  for (int d = 0; d < dirs; ++d) {
    ::mkdir((dir_ / ("d" + std::to_string(d))).c_str(), 0755);
    WriteFile(dir_ / ("d" + std::to_string(d) + "/descript.ion"), "f1500.zip old one\r\n");
  }
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.zip", i);
    const int d = i % dirs;
    const std::string path = "d" + std::to_string(d) + "/" + name;
    const std::string url = "http://h/" + long_part + "/" + path;
    WriteFile(dir_ / path, "x");
    log += UrlLine(url) + SavedLine(path);
    if (i == 1500) {
      for (std::string& e : expected) e += "f1500.zip old one\r\n";  // in its place in each
    } else {
      expected[d] += std::string(name) + " " + url + "\r\n";
    }
  }
  WriteFile(dir_ / "log", log);
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", ""));
  for (int d = 0; d < dirs; ++d) {
    const std::string got = ReadFile(dir_ / ("d" + std::to_string(d) + "/descript.ion"));
    EXPECT_EQ(got.size(), expected[d].size()) << d;
    EXPECT_TRUE(got == expected[d]) << d;  // too long to print
  }
}

// One description file reached by several spellings of its directory, or
// by the directories of several files, is one file in memory too: nothing
// one of them adds is lost to another.
TEST_F(DescriptTest, SpellingsOfOneDescriptionFile) {
  Touch("a/1.zip");
  Touch("a/2.zip");
  Touch("a/3.zip");
  Touch("b/4.zip");
  ASSERT_EQ(::symlink("a", (dir_ / "l").c_str()), 0);
  const std::string log = UrlLine("http://h/1") + SavedLine("a/1.zip") + UrlLine("http://h/2") + SavedLine("./a/2.zip") +
                          UrlLine("http://h/3") + SavedLine("l/3.zip") + UrlLine("http://h/4") + SavedLine("b/4.zip") +
                          UrlLine("http://h/5") + SavedLine("a/../a/3.zip");
  WriteFile(dir_ / "log", log);
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", ""));
  EXPECT_EQ(ReadFile(dir_ / "a/descript.ion"), "1.zip http://h/1\r\n2.zip http://h/2\r\n3.zip http://h/3\r\n");
  EXPECT_EQ(ReadFile(dir_ / "b/descript.ion"), "4.zip http://h/4\r\n");

  // One file above the directories, and one below a directory that is yet
  // to be made, reached through the link.
  for (const char* bbs : {"../all.bbs", "new/all.bbs"}) {
    SCOPED_TRACE(bbs);
    TempDir dir;
    for (const char* f : {"a/1.zip", "a/2.zip", "b/3.zip"}) {
      ::mkdir((dir / std::string(f).substr(0, 1)).c_str(), 0755);
      WriteFile(dir / f, "x");
    }
    ASSERT_EQ(::symlink("a", (dir / "l").c_str()), 0);
    WriteFile(dir / "norvex.ctl", std::string("FilesBBSName ") + bbs + "\n");
    WriteFile(dir / "log", UrlLine("http://h/1") + SavedLine("a/1.zip") + UrlLine("http://h/3") + SavedLine("b/3.zip") +
                               UrlLine("http://h/2") + SavedLine("l/2.zip"));
    r = RunNorvex(dir.path(), {"/descript", "log"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    if (std::string(bbs) == "../all.bbs") {
      EXPECT_EQ(ReadFile(dir / "all.bbs"), "1.zip http://h/1\r\n2.zip http://h/2\r\n3.zip http://h/3\r\n");
    } else {
      EXPECT_EQ(ReadFile(dir / "a/new/all.bbs"), "1.zip http://h/1\r\n2.zip http://h/2\r\n");
      EXPECT_EQ(ReadFile(dir / "b/new/all.bbs"), "3.zip http://h/3\r\n");
    }
  }
}

// Whether a saved file is there, told from the directory's listing or one
// by one: only plain files count, links to them too, and names are taken
// exactly.
TEST_F(DescriptTest, WhichSavedFilesAreThere) {
  std::string log;
  std::string expected;
  std::string messages;
  // Enough files that the directory is listed.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "p" + std::to_string(100 + i) + ".zip";
    Touch("d/" + name);
    log += UrlLine("http://h/" + name) + SavedLine("d/" + name);
    expected += name + " http://h/" + name + "\r\n";
  }
  ::symlink("p100.zip", (dir_ / "d/link.zip").c_str());
  ::symlink("missing.zip", (dir_ / "d/dangling.zip").c_str());
  ::mkdir((dir_ / "d/sub.zip").c_str(), 0755);
  // Wine shows a pipe as a plain file, and Win32 finds names case-blind and
  // without their trailing blanks.
  if (!kWin32Build) ::mkfifo((dir_ / "d/fifo.zip").c_str(), 0644);
  Touch("d/Upper.zip");
  struct Case {
    std::string name;
    bool there;
  } cases[] = {
      {"link.zip", true}, {"dangling.zip", false}, {"sub.zip", false}, {"fifo.zip", false},
      {"upper.zip", kWin32Build}, {"Upper.zip", true}, {"p100.zip ", kWin32Build}, {"", false},
  };
  for (const Case& c : cases) {
    log += UrlLine("http://h/" + c.name) + SavedLine("d/" + c.name);
    if (!c.there) messages += "downloaded file [d/" + c.name + "] not found;\r\n";
  }
  WriteFile(dir_ / "log", log);
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", messages));
  if (kWin32Build) {
    EXPECT_EQ(ReadFile(dir_ / "d/descript.ion"), "\"p100.zip \" http://h/p100.zip \r\nlink.zip http://h/link.zip\r\n" +
                                                     expected + "upper.zip http://h/upper.zip\r\n");
  } else {
    EXPECT_EQ(ReadFile(dir_ / "d/descript.ion"),
              "link.zip http://h/link.zip\r\n" + expected + "Upper.zip http://h/Upper.zip\r\n");
  }
}

// Whatever a run does not add stays as it was, byte for byte: descriptions
// past 255 bytes, names that differ only in case, lines the format never
// writes.
TEST_F(DescriptTest, ALargeDirectoryIsFoundInItsListing) {
  // More names than a listing's first table holds, looked up in another
  // order than the system lists them, with missing names of the same
  // length among them.
  std::string log;
  std::vector<std::string> lines;
  std::string messages;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "f" + std::to_string(10000 + (i * 7919) % 3000) + ".zip";
    const bool there = i % 500 != 250;
    if (there) {
      Touch("big/" + name);
      lines.push_back(name + " http://h/" + name + "\r\n");
    } else {
      messages += "downloaded file [big/" + name + "] not found;\r\n";
    }
    log += UrlLine("http://h/" + name) + SavedLine("big/" + name);
  }
  std::sort(lines.begin(), lines.end());
  std::string expected;
  for (const std::string& line : lines) expected += line;
  WriteFile(dir_ / "log", log);
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", messages));
  EXPECT_EQ(ReadFile(dir_ / "big/descript.ion"), expected);
}

// However the log goes among directories that are listed (one after
// another, back and forth, after many small ones, among more than are held
// and back to those saved), every file there is described in its own
// directory and every missing one is reported, in the log's order.
TEST_F(DescriptTest, ListedDirectoriesInEveryOrderOfTheLog) {
  struct Shape {
    const char* what;
    std::vector<std::pair<std::string, int>> runs;  // directory, files saved there in a row
  };
  std::vector<Shape> shapes(4);
  shapes[0].what = "one after another";
  for (int d = 0; d < 6; ++d) shapes[0].runs.push_back({"g" + std::to_string(d), 40});
  shapes[1].what = "back and forth among three";
  for (int i = 0; i < 120; ++i) shapes[1].runs.push_back({"a" + std::to_string(i % 3), 1});
  shapes[2].what = "many small ones, then large ones";
  for (int d = 0; d < 12; ++d) shapes[2].runs.push_back({"s" + std::to_string(d), 3});
  for (int d = 0; d < 3; ++d) shapes[2].runs.push_back({"b" + std::to_string(d), 40});
  shapes[3].what = "more than are held, and back";
  for (int round = 0; round < 2; ++round) {
    for (int d = 0; d < 20; ++d) shapes[3].runs.push_back({"m" + std::to_string(d), 20});
  }
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    TempDir dir;
    std::string log;
    std::string messages;
    std::map<std::string, std::vector<std::string>> lines;
    std::map<std::string, int> next;
    for (const auto& [d, count] : shape.runs) {
      ::mkdir((dir / d).c_str(), 0755);
      for (int i = 0; i < count; ++i) {
        const int n = next[d]++;
        const std::string name = "f" + std::to_string(100 + n) + ".zip";
        const std::string path = d + "/" + name;
        if (n % 13 == 5) {
          messages += "downloaded file [" + path + "] not found;\r\n";
        } else {
          WriteFile(dir / path, "x");
          lines[d].push_back(name + " http://h/" + path + "\r\n");
        }
        log += UrlLine("http://h/" + path) + SavedLine(path);
      }
    }
    WriteFile(dir / "log", log);
    RunResult r = RunNorvex(dir.path(), {"/descript", "log"});
    EXPECT_EQ(r.out, Expected("log", messages));
    for (auto& [d, got] : lines) {
      std::sort(got.begin(), got.end());
      std::string expected;
      for (const std::string& line : got) expected += line;
      EXPECT_EQ(ReadFile(dir / (d + "/descript.ion")), expected) << d;
    }
  }
}

TEST_F(DescriptTest, ExistingDescriptionsSurviveByteForByte) {
  Touch("f/x.zip");
  if (!kWin32Build) Touch("f/X.Zip");  // the same file on Win32
  Touch("f/New.ZIP");
  const std::string old_file = " >a line before any entry\r\n"
                               "X.ZIP upper one\r\n" +
                               ("x.zip " + std::string(600, 'd') + "\r\n >" + std::string(400, 'c') + "\r\n") +
                               "odd-line-without-blanks\r\n"
                               "\"\" two quotes and a blank\r\n";
  WriteFile(dir_ / "f/descript.ion", old_file);
  WriteFile(dir_ / "log", UrlLine("http://h/x.zip") + SavedLine("f/x.zip") + UrlLine("http://h/X.Zip") +
                              SavedLine("f/X.Zip") + UrlLine("http://h/New.ZIP") + SavedLine("f/New.ZIP"));
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", ""));
  // Where names are blind to case (Win32), X.ZIP, X.Zip and x.zip are one
  // file, and of two entries for one file the first read stays.
  EXPECT_EQ(ReadFile(dir_ / "f/descript.ion"),
            " >a line before any entry\r\n"
            "New.ZIP http://h/New.ZIP\r\n"
            "X.ZIP upper one\r\n" +
                (kWin32Build ? ""
                             : "X.Zip http://h/X.Zip\r\n" +
                                   ("x.zip " + std::string(600, 'd') + "\r\n >" + std::string(400, 'c') + "\r\n")) +
                "odd-line-without-blanks\r\n"
                "\"\" two quotes and a blank\r\n");

  // A second run over the same log changes nothing.
  const std::string once = ReadFile(dir_ / "f/descript.ion");
  r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", ""));
  EXPECT_EQ(ReadFile(dir_ / "f/descript.ion"), once);
}

TEST_F(DescriptTest, EntryNamesAreWholeFileNames) {
  // The log line is read up to 255 bytes, which leaves room for names well
  // past 64 bytes.
  const std::string plain = std::string(150, 'p') + ".zip";
  const std::string blank = std::string(100, 'b') + " " + std::string(40, 'c') + ".zip";
  Touch("n/" + plain);
  Touch("n/" + blank);
  WriteFile(dir_ / "log", UrlLine("http://h/p") + SavedLine("n/" + plain) + UrlLine("http://h/b") +
                              SavedLine("n/" + blank));
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", ""));
  EXPECT_EQ(ReadFile(dir_ / "n/descript.ion"), "\"" + blank + "\" http://h/b\r\n" + plain + " http://h/p\r\n");
}

TEST_F(DescriptTest, NamesTheFileCannotHoldAreNotDescribed) {
  if (kWin32Build) GTEST_SKIP() << "no Win32 file name holds a line end, a '\"' or a '>'";
  struct Case {
    std::string on_disk;  // the file's name
    std::string logged;   // as Wget's log gives it
    std::string message;  // empty when the file is described
  };
  const Case cases[] = {
      {"a\nfake.zip injected", "a\\nfake.zip injected",
       "downloaded file [c/a\\nfake.zip injected] not described, its name holds a line end;\r\n"},
      {"cr\rname.zip", "cr\\rname.zip", "downloaded file [c/cr\\rname.zip] not described, its name holds a line end;\r\n"},
      {"My \"best\" song.mp3", "My \"best\" song.mp3",
       "downloaded file [c/My \"best\" song.mp3] not described, its name holds both a blank and a double quote;\r\n"},
      {"\"quoted.zip", "\"quoted.zip",
       "downloaded file [c/\"quoted.zip] not described, its name begins with a double quote;\r\n"},
      {" >cont inued.zip", " >cont inued.zip",
       "downloaded file [c/ >cont inued.zip] not described, its name begins with the continuation mark;\r\n"},
      {"fine\"name.zip", "fine\"name.zip", ""},
  };
  const std::string old_file = "keep.zip kept as it was\r\n >second line\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    TempDir dir;
    ::mkdir((dir / "c").c_str(), 0755);
    WriteFile(dir / ("c/" + c.on_disk), "x");
    WriteFile(dir / "c/descript.ion", old_file);
    WriteFile(dir / "log", UrlLine("http://h/new") + SavedLine("c/" + c.logged));
    RunResult r = RunNorvex(dir.path(), {"/descript", "log"});
    EXPECT_EQ(r.out, Expected("log", c.message));
    if (c.message.empty()) {
      EXPECT_EQ(ReadFile(dir / "c/descript.ion"), c.on_disk + " http://h/new\r\n" + old_file);
    } else {
      EXPECT_EQ(ReadFile(dir / "c/descript.ion"), old_file);
    }
  }
}

TEST_F(DescriptTest, ModesOfDescriptionFiles) {
  Touch("ro/f.zip");
  Touch("g/f.zip");
  WriteFile(dir_ / "ro/descript.ion", "e.zip old\r\n");
  ::chmod((dir_ / "ro/descript.ion").c_str(), 0444);
  WriteFile(dir_ / "g/descript.ion", "e.zip old\r\n");
  ::chmod((dir_ / "g/descript.ion").c_str(), 0660);
  WriteFile(dir_ / "log", UrlLine("http://h/f.zip") + SavedLine("ro/f.zip") + SavedLine("g/f.zip"));
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Expected("log", ""));
  EXPECT_EQ(ReadFile(dir_ / "ro/descript.ion"), "e.zip old\r\nf.zip http://h/f.zip\r\n");
  // With HiddenFilesBBS on, the file ends with its current attributes plus
  // Hidden; on Linux only read-only reaches the file, and saving made it
  // writable. The other bits stay those of the old file; of them Win32
  // keeps only the read-only attribute, which Wine shows as the write bits.
  if (kWin32Build) {
    EXPECT_NE(ModeOf(dir_ / "ro/descript.ion") & 0200, 0u);
    EXPECT_NE(ModeOf(dir_ / "g/descript.ion") & 0200, 0u);
  } else {
    EXPECT_EQ(ModeOf(dir_ / "ro/descript.ion"), 0644u);
    EXPECT_EQ(ModeOf(dir_ / "g/descript.ion"), 0660u);
  }
}

TEST_F(DescriptTest, BadLogs) {
  ::mkdir((dir_ / "adir").c_str(), 0755);
  RunResult r = Describe("adir");
  EXPECT_EQ(r.out, Prefix() + "\r\nmake descriptions of exist files in [adir]:\r\nlog [adir] not found!\r\n");
  r = Describe("");
  EXPECT_EQ(r.out, Prefix() + "\r\nmake descriptions of exist files in []:\r\nlog [] not found!\r\n");

  std::string garbage;
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  Touch("k/f.zip");
  std::string hostile = garbage + "\n" + std::string(1 << 20, 'u') + "\n" + UrlLine("http://h/" + std::string(300, 'w')) +
                        std::string("\0\0\0\n", 4) + SavedLine("k/f.zip");
  WriteFile(dir_ / "log", hostile);
  r = Describe("log");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Expected("log", ""));
  // The 1 MiB line is read and passed over; the long URL line is whole.
  EXPECT_EQ(ReadFile(dir_ / "k/descript.ion"), "f.zip http://h/" + std::string(300, 'w') + "\r\n");
}

TEST_F(DescriptTest, UnreadableLogDescribesNothing) {
  // The memory at address 0 of a process cannot be read.
  ASSERT_EQ(::symlink("/proc/self/mem", (dir_ / "mem").c_str()), 0);
  RunResult r = Describe("mem");
  EXPECT_EQ(r.out, Prefix() + "\r\nmake descriptions of exist files in [mem]:\r\n" +
                       "descripting log file [mem]... \r\ncannot read [mem]!\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(Exists(dir_ / "descript.ion"));
}

TEST_F(DescriptTest, HiddenOffAndOwnFileNameFromTheControlFile) {
  WriteFile(dir_ / "norvex.ctl", "HiddenFilesBBS no\nFilesBBSName files.bbs\n");
  Touch("ro/f.zip");
  Touch("new/f.zip");
  WriteFile(dir_ / "ro/files.bbs", "e.zip old\r\n");
  ::chmod((dir_ / "ro/files.bbs").c_str(), 0440);
  WriteFile(dir_ / "log", UrlLine("http://h/f.zip") + SavedLine("ro/f.zip") + SavedLine("new/f.zip"));
  RunResult r = Describe("log");
  EXPECT_EQ(r.out, Banner() + "reading configuration file [norvex.ctl]...done!\r\n" +
                       "\r\nmake descriptions of exist files in [log]:\r\ndescripting log file [log]... \r\ndone!\r\n");
  // A file that existed keeps its attributes (and its other mode bits); a
  // new one those it was made with.
  EXPECT_EQ(ReadFile(dir_ / "ro/files.bbs"), "e.zip old\r\nf.zip http://h/f.zip\r\n");
  if (kWin32Build) {
    EXPECT_EQ(ModeOf(dir_ / "ro/files.bbs") & 0222, 0u);  // read-only, all Win32 keeps of 0440
  } else {
    EXPECT_EQ(ModeOf(dir_ / "ro/files.bbs"), 0440u);
  }
  EXPECT_EQ(ReadFile(dir_ / "new/files.bbs"), "f.zip http://h/f.zip\r\n");
  EXPECT_EQ(ModeOf(dir_ / "new/files.bbs"), DefaultMode());
  EXPECT_FALSE(Exists(dir_ / "ro/descript.ion"));
}

}  // namespace
}  // namespace e2e
