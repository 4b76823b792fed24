#include "support/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParseCommandLine, WordsQuotesAndBlanks) {
  struct Case {
    std::string line;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"", "", {}},
      {" \t ", "", {}},
      {"wget", "wget", {}},
      {"wget -c -w 6", "wget", {"-c", "-w", "6"}},
      // leading blanks do not eat into the first argument
      {"   wget --tries=2", "wget", {"--tries=2"}},
      {"\twget\t-x\t\t-y \t", "wget", {"-x", "-y"}},
      {"wget  a   b  ", "wget", {"a", "b"}},
      // quoted stretches stay whole, quotes included
      {"wget \"a b\" c", "wget", {"\"a b\"", "c"}},
      {"wget 'a b' c", "wget", {"'a b'", "c"}},
      {"wget -O\"my file\".txt x", "wget", {"-O\"my file\".txt", "x"}},
      {"wget \"it's here\" 'say \"hi\"'", "wget", {"\"it's here\"", "'say \"hi\"'"}},
      {"wget \"a\tb\"", "wget", {"\"a\tb\""}},
      {"wget \"\" ''", "wget", {"\"\"", "''"}},
      // an unclosed quote runs to the end of the line
      {"wget \"a b  c", "wget", {"\"a b  c"}},
      // the program word ends at the first blank, quotes or not; the quote
      // left behind opens a stretch of its own
      {"\"my prog\" x", "\"my", {"prog\" x"}},
      {"/usr/bin/wget --append-output=l.log", "/usr/bin/wget", {"--append-output=l.log"}},
      // a shell redirection is an ordinary argument
      {"wget -i list >>list.log", "wget", {"-i", "list", ">>list.log"}},
  };
  for (const Case& c : cases) {
    ParsedCommand p = ParseCommandLine(c.line);
    EXPECT_EQ(p.program, c.program) << "[" << c.line << "]";
    EXPECT_EQ(p.args, c.args) << "[" << c.line << "]";
  }
}

}  // namespace
