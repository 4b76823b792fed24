/*
 * Checks the path helpers with tables of inputs and expected results, covering how a path is
 * split, joined to a directory and cut to length. Where the two builds differ, a row or a whole
 * table carries both answers and kWin32 picks the one to compare. The tests share no state and
 * touch no files, so they can run in any order, and the paths in them need not exist.
 */
#include "support/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

#ifdef _WIN32
// An ordinary constant rather than more #ifdefs, so the expectations for both systems are compiled
// in every build.
constexpr bool kWin32 = true;
#else
constexpr bool kWin32 = false;
#endif

// The separator appended and stripped is the build's ('\' on Win32, '/' on
// Linux); the split of JustPathName is at every DOS delimiter on both.
TEST(Paths, PathParts) {
  // The directory loses its final separator only if that is the build's own and the directory is
  // no root: "/home/u/f" gives "/home/u" on Linux but keeps the slash on Win32, while "/f" stays
  // "/" on both.
  struct Case {
    const char* path;
    const char* dir_linux;
    const char* dir_win32;
    const char* file;
  } cases[] = {
      {"FILE", "", "", "FILE"},
      {"", "", "", ""},
      {"/home/u/f", "/home/u", "/home/u/", "f"},
      {"C:FILE", "C:", "C:", "FILE"},
      {"C:/FILE", "C:/", "C:/", "FILE"},
      {"C:\\FILE", "C:\\", "C:\\", "FILE"},
      {"\\x", "\\", "\\", "x"},
      {"dir/", "dir", "dir/", ""},
      {"dir/file", "dir", "dir/", "file"},
      {"c:\\dl\\a.zip", "c:\\dl\\", "c:\\dl", "a.zip"},
      {"/f", "/", "/", "f"},
      {"a/b/c.txt", "a/b", "a/b/", "c.txt"},
      {"a\\b\\c.txt", "a\\b\\", "a\\b", "c.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JustPathName(c.path), kWin32 ? c.dir_win32 : c.dir_linux) << c.path;
    EXPECT_EQ(JustFileName(c.path), c.file) << c.path;
  }
  // The name is cut to 64 bytes, here from 70.
  EXPECT_EQ(JustFileName("d/" + std::string(70, 'n')).size(), 64u);

  struct Edit {
    const char* path;
    const char* ensured;
    const char* stripped;
  };
  // Appending is skipped after any DOS delimiter, but stripping removes just one '/': "dir\" comes
  // back unchanged from both calls, and "dir//" still ends in a slash once stripped.
  const std::vector<Edit> linux_edits = {
      {"", "", ""}, {"C:", "C:", "C:"}, {"dir", "dir/", "dir"}, {"dir/", "dir/", "dir"},
      {"dir//", "dir//", "dir/"}, {"dir\\", "dir\\", "dir\\"},
  };
  const std::vector<Edit> win32_edits = {
      {"", "", ""}, {"C:", "C:", "C:"}, {"dir", "dir\\", "dir"}, {"dir/", "dir/", "dir/"},
      {"dir\\\\", "dir\\\\", "dir\\"}, {"dir\\", "dir\\", "dir"},
  };
  for (const Edit& e : kWin32 ? win32_edits : linux_edits) {
    EXPECT_EQ(EnsureBackslash(e.path), e.ensured) << e.path;
    EXPECT_EQ(StripBackslash(e.path), e.stripped) << e.path;
  }
}

TEST(Paths, NamePartsSplitAtEveryDosDelimiter) {
  struct Case {
    // Held as std::string because the first path contains a NUL byte, at which a C string would
    // end.
    std::string path, part;
  } cases[] = {
      {"a\0b.zip"s, "b.zip"},   {"x:y\\z/w", "w"}, {"c:a.zip", "a.zip"},
      {"plain", "plain"},        {"dir/", ""},      {"", ""},
      {std::string(70, 'n'), std::string(70, 'n')},
  };
  for (const Case& c : cases) EXPECT_EQ(DosNamePart(c.path), c.part) << c.path;
  // FileNamePart reads only the first 255 bytes and keeps at most 64 of the name.
  EXPECT_EQ(FileNamePart(std::string(70, 'n')), std::string(64, 'n'));
  // The first 'a' run and its slash take 251 bytes, so a 255-byte reading has room for four of the
  // 'b's and never reaches "/c".
  const std::string late = std::string(250, 'a') + "/" + std::string(10, 'b') + "/c";
  EXPECT_EQ(FileNamePart(late), std::string(4, 'b'));
  EXPECT_EQ(DosNamePart(late), "c");
  // Every byte, at the start, within and at the end of a path.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool splits = b == 0 || c == '/' || c == ':' || c == '\\';
    // Names the byte by number in a failure, since many of the values are not printable.
    SCOPED_TRACE(b);
    EXPECT_EQ(DosNamePart(std::string(1, c) + "ab"), splits ? "ab" : std::string(1, c) + "ab");
    EXPECT_EQ(DosNamePart("ab" + std::string(1, c) + "cd"), splits ? "cd" : "ab" + std::string(1, c) + "cd");
    EXPECT_EQ(DosNamePart("ab" + std::string(1, c)), splits ? "" : "ab" + std::string(1, c));
  }
}

// Linux splits at '/' alone (a backslash or a colon is part of a name);
// Win32 at '\' and '/' alike.
TEST(Paths, TheBuildSplitsAtItsSeparatorsOnly) {
  struct Case {
    const char* path;
    const char* dir_linux;
    const char* dir_win32;
  } cases[] = {
      {"a/b\\c:d", "a/", "a/b\\"},
      {"plain", "", ""},
      {"/f", "/", "/"},
      {"dir/", "dir/", "dir/"},
      {"", "", ""},
      {"C:\\dl\\a.zip", "", "C:\\dl\\"},
      {"x/y/z.txt", "x/y/", "x/y/"},
      {"x\\y/z.txt", "x\\y/", "x\\y/"},
      {"x/y\\z.txt", "x/", "x/y\\"},
  };
  for (const Case& c : cases) {
    const std::string dir = kWin32 ? c.dir_win32 : c.dir_linux;
    EXPECT_EQ(SeparatorDirectory(c.path).str(), dir) << c.path;
    // The name must be exactly what follows the directory, so the two parts joined give the path
    // again. Each expected directory must therefore be a prefix of its path.
    EXPECT_EQ(SeparatorFileName(c.path).str(), std::string(c.path).substr(dir.size())) << c.path;
    EXPECT_EQ(WholeSeparatorDirectory(c.path), dir) << c.path;
  }
  EXPECT_EQ(SeparatorFileName("d/" + std::string(70, 'n')).str(), std::string(64, 'n'));
  // The result is an index: the backslash is at 1 and the slash at 3. A search from 4 sees only
  // "c".
  EXPECT_EQ(NextSeparator("a\\b/c"), kWin32 ? 1u : 3u);
  EXPECT_EQ(NextSeparator("a\\b/c", 4), std::string_view::npos);
  // Past 255 bytes the whole split still finds the last separator.
  const std::string deep = std::string(200, 'd') + "/" + std::string(100, 'e') + "/f";
  EXPECT_EQ(WholeSeparatorDirectory(deep), deep.substr(0, deep.size() - 1));
  // The short form sees only the first 255 bytes of this 303-byte path, where the last separator
  // is at index 200.
  EXPECT_EQ(SeparatorDirectory(deep).str(), std::string(200, 'd') + "/");
}

TEST(Paths, MoveDirectories) {
  struct Case {
    const char* path;
    const char* dir;       // MoveDirectory
    const char* resolved;  // ResolvedMoveDirectory of it, in the current directory below
  };
  // An empty directory resolves to the current one plus a separator, whereas "C:" stays as it is
  // and gains none.
  const std::vector<Case> linux_cases = {
      {"f", "", "/cur/"},     {"x/y/f", "x/y/", "x/y/"}, {"/f", "/", "/"},
      {"x//f", "x/", "x/"},   {"C:/f", "C:/", "C:/"},    {"C:f", "C:", "C:"},
  };
  const std::vector<Case> win32_cases = {
      {"f", "", "C:\\cur\\"},          {"x\\y\\f", "x\\y\\", "x\\y\\"}, {"\\f", "\\", "\\"},
      {"x\\\\f", "x\\", "x\\"},     {"C:\\f", "C:\\", "C:\\"},       {"C:f", "C:", "C:"},
      {"x/y/f", "x/y/", "x/y/"},
  };
  const char* current = kWin32 ? "C:\\cur" : "/cur";
  for (const Case& c : kWin32 ? win32_cases : linux_cases) {
    ShortString dir = MoveDirectory(c.path);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(ResolvedMoveDirectory(dir, current), c.resolved) << c.path;
  }
  const std::string sep(1, kPathSeparator);
  // A current directory that already ends in a separator gets no second one.
  EXPECT_EQ(ResolvedMoveDirectory(ShortString(), std::string(current) + sep).str(), std::string(current) + sep);
  // A doubled final separator goes.
  EXPECT_EQ(ResolvedMoveDirectory(ShortString("a" + sep + sep), current).str(), "a" + sep);
}

TEST(Paths, DirectoryChains) {
  struct Case {
    const char* full;
    // On Linux the chain ends at the last '/', so "C:\a/b\f" gives "C:\a/" and a path without a
    // slash gives an empty chain.
    const char* chain_linux;
    const char* chain_win32;
  } cases[] = {
      {"/a/b/f.txt", "/a/b/", "/a/b/"},
      {"/f", "/", "/"},
      {"f", "", ""},
      {"/a/b/", "/a/b/", "/a/b/"},
      {"C:\\a\\f", "", "C:\\a\\"},
      {"C:\\a/b\\f", "C:\\a/", "C:\\a/b\\"},
      {"C:f", "", "C:"},
      // The drive mark ends a chain only where there are drives.
      {"/cwd/host:8080.txt", "/cwd/", "/cwd/host:"},
      {"/cwd/a:b/f", "/cwd/a:b/", "/cwd/a:b/"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryChain(c.full), kWin32 ? c.chain_win32 : c.chain_linux) << c.full;
  EXPECT_EQ(IsDrive("C:"), kDosStyleBuild);
  // A drive is the letter and colon alone; anything after them makes it a path, even in a
  // DOS-style build.
  EXPECT_FALSE(IsDrive("C:/"));
  EXPECT_FALSE(IsDrive("/a"));
}

}  // namespace
