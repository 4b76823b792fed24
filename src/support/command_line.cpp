/*
 * Cuts the text in one left-to-right pass over a single index: the program word first, then each
 * argument byte by byte.
 */
#include "support/command_line.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

ParsedCommand ParseCommandLine(const std::string& line) {
  ParsedCommand r;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  size_t start = i;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  r.program = line.substr(start, i - start);
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Trailing blanks end here, so they add no empty argument.
    if (i >= line.size()) break;
    std::string word;
    char quote = 0;
    while (i < line.size() && (quote || !IsBlank(line[i]))) {
      char c = line[i++];
      if (quote) {
        // Only the character that opened the stretch closes it, so the ' in "it's here" is plain
        // text.
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      }
      word += c;
    }
    r.args.push_back(word);
  }
  return r;
}
