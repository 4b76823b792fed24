#include "support/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Paths, PathParts) {
  struct Case {
    const char* path;
    const char* dir;
    const char* file;
  } cases[] = {
      {"FILE", "", "FILE"},          {"", "", ""},
      {"/home/u/f", "/home/u", "f"}, {"C:FILE", "C:", "FILE"},
      {"C:/FILE", "C:/", "FILE"},    {"\\x", "\\", "x"},
      {"dir/", "dir", ""},           {"c:\\dl\\a.zip", "c:\\dl\\", "a.zip"},
      {"/f", "/", "f"},              {"a/b/c.txt", "a/b", "c.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JustPathName(c.path), c.dir) << c.path;
    EXPECT_EQ(JustFileName(c.path), c.file) << c.path;
  }
  EXPECT_EQ(JustFileName("d/" + std::string(70, 'n')).size(), 64u);
  EXPECT_EQ(EnsureBackslash(""), "");
  EXPECT_EQ(EnsureBackslash("C:"), "C:");
  EXPECT_EQ(EnsureBackslash("dir"), "dir/");
  EXPECT_EQ(EnsureBackslash("dir/"), "dir/");
  EXPECT_EQ(StripBackslash("dir//"), "dir/");
  EXPECT_EQ(StripBackslash("C:"), "C:");
}

TEST(Paths, NamePartsSplitAtEveryDosDelimiter) {
  struct Case {
    std::string path, part;
  } cases[] = {
      {"a\0b.zip"s, "b.zip"},   {"x:y\\z/w", "w"}, {"c:a.zip", "a.zip"},
      {"plain", "plain"},        {"dir/", ""},      {"", ""},
      {std::string(70, 'n'), std::string(70, 'n')},
  };
  for (const Case& c : cases) EXPECT_EQ(DosNamePart(c.path), c.part) << c.path;
  // FileNamePart reads only the first 255 bytes and keeps at most 64 of the name.
  EXPECT_EQ(FileNamePart(std::string(70, 'n')), std::string(64, 'n'));
  const std::string late = std::string(250, 'a') + "/" + std::string(10, 'b') + "/c";
  EXPECT_EQ(FileNamePart(late), std::string(4, 'b'));
  EXPECT_EQ(DosNamePart(late), "c");
}

TEST(Paths, TheBuildSplitsAtItsSeparatorOnly) {
  struct Case {
    const char* path;
    const char* dir;
    const char* file;
  } cases[] = {
      {"a/b\\c:d", "a/", "b\\c:d"}, {"plain", "", "plain"}, {"/f", "/", "f"},
      {"dir/", "dir/", ""},          {"", "", ""},           {"C:\\dl\\a.zip", "", "C:\\dl\\a.zip"},
      {"x/y/z.txt", "x/y/", "z.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SeparatorDirectory(c.path), c.dir) << c.path;
    EXPECT_EQ(SeparatorFileName(c.path), c.file) << c.path;
  }
  EXPECT_EQ(SeparatorFileName("d/" + std::string(70, 'n')).str(), std::string(64, 'n'));
}

TEST(Paths, MoveDirectories) {
  struct Case {
    const char* path;
    const char* dir;       // MoveDirectory
    const char* resolved;  // ResolvedMoveDirectory of it, in "/cur"
  } cases[] = {
      {"f", "", "/cur/"},          {"x/y/f", "x/y/", "x/y/"}, {"/f", "/", "/"},
      {"x//f", "x/", "x/"},        {"C:/f", "C:/", "C:/"},    {"C:f", "C:", "C:"},
  };
  for (const Case& c : cases) {
    ShortString dir = MoveDirectory(c.path);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(ResolvedMoveDirectory(dir, "/cur"), c.resolved) << c.path;
  }
  EXPECT_EQ(ResolvedMoveDirectory(ShortString(), "/cur/"), "/cur/");
  // A doubled final separator goes.
  EXPECT_EQ(ResolvedMoveDirectory(ShortString("a//"), "/cur"), "a/");
}

TEST(Paths, DirectoryChains) {
  struct Case {
    const char* full;
    const char* chain;
  } cases[] = {
      {"/a/b/f.txt", "/a/b/"}, {"/f", "/"}, {"f", ""}, {"/a/b/", "/a/b/"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryChain(c.full), c.chain) << c.full;
  EXPECT_TRUE(IsDrive("C:"));
  EXPECT_FALSE(IsDrive("C:/"));
  EXPECT_FALSE(IsDrive("/a"));
}

}  // namespace
