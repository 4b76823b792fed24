// bench_regex_walk: one pattern over every line of the given logs, once,
// for instruction counts under callgrind:
//
//   valgrind --tool=callgrind --toggle-collect='*ExecLines*'
//       bench_regex_walk [--short] [--matched|--refused] PATTERN LOG...
//
// PATTERN is the name of a shipped pattern (or "list" to print the names).
// Lines are matched case-insensitive, as the commands match them: as
// views of the lines, or with --short as short strings; all of them, or
// only those the pattern matches (--matched) or refuses (--refused), as
// sorted by a first pass outside ExecLines. It prints the lines, the
// matches and, when a group took part, the bytes of group 1.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regexp.h"

namespace {

struct Shipped {
  const char* name;
  const char* pattern;
};

// The patterns of the settings, and those the outcome reader adds.
const Shipped kPatterns[] = {
    {"Downloaded",
     "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- "
     "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$"},
    {"DownloadedRate",
     "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ [^)]+\\) \\- "
     "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$"},
    {"Url", "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$"},
    {"FullyRetrieved", "^ *The file is already fully retrieved; nothing to do\\."},
    {"RetryUrl", "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  \\(try\\: *[0-9]+\\)  (.+)$"},
    {"Redirected", "^Location\\: .* \\[following\\]$"},
    {"BriefDownloaded",
     "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] URL\\:(.+) \\[([0-9]+)[^\\]]*\\] \\-\\> \"(.+)\" "
     "\\[[0-9]+\\]$"},
    {"BriefUrl", "^([a-z]+\\://.+)\\:$"},
    {"InvalidUrl", "^.+\\: Invalid URL (.+)\\: [^:]+$"},
    {"AlreadyThere",
     "^File \\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? already there\\x3b not retrieving\\.$"},
    {"HttpError", "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] ERROR ([0-9]+)\\: (.*)\\.$"},
    {"ConnectionRefused", "^Connecting to .+\\.\\.\\. failed\\: Connection refused\\.$"},
    {"HostNotFound",
     "^Resolving .+\\.\\.\\. failed\\: (Name or service not known|No address associated with hostname)\\.$"},
    {"TimedOut",
     "^(Connecting to .+\\.\\.\\. failed\\: Connection timed out\\.$|Read error \\(Connection timed out\\)|"
     "[0-9: \\-]+ \\([^)]*\\) \\- Read error at byte [^(]*\\(Connection timed out\\))"},
    {"ReadError", "^(Read error \\(|[0-9: \\-]+ \\([^)]*\\) \\- (Read error|Connection closed) at byte )"},
    {"ConnectFailed", "^(Connecting to|Resolving) .+\\.\\.\\. failed\\: .+\\.$"},
};

struct Tally {
  long matches = 0;
  size_t taken = 0;
};

// Kept out of line so that callgrind can count it alone.
__attribute__((noinline)) void ExecLines(RegExp& re, const std::vector<std::string>& lines, Tally& tally) {
  for (const std::string& line : lines) {
    if (!re.exec(std::string_view(line), false)) continue;
    ++tally.matches;
    size_t start = 0, end = 0;
    if (re.group(1, start, end)) tally.taken += end - start;
  }
}

__attribute__((noinline)) void ExecShortLines(RegExp& re, const std::vector<ShortString>& lines, Tally& tally) {
  for (const ShortString& line : lines) {
    if (!re.exec(line, false)) continue;
    ++tally.matches;
    size_t start = 0, end = 0;
    if (re.group(1, start, end)) tally.taken += end - start;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool short_lines = false;
  int keep = -1;  // all lines; 1 the matched ones, 0 the refused ones
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (std::strcmp(argv[arg], "--short") == 0) {
      short_lines = true;
    } else if (std::strcmp(argv[arg], "--matched") == 0) {
      keep = 1;
    } else if (std::strcmp(argv[arg], "--refused") == 0) {
      keep = 0;
    } else {
      arg = argc;
    }
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: bench_regex_walk [--short] [--matched|--refused] PATTERN|list LOG...\n");
    return 2;
  }
  const char* name = argv[arg++];
  const Shipped* shipped = nullptr;
  for (const Shipped& s : kPatterns) {
    if (std::strcmp(name, "list") == 0) std::printf("%s\n", s.name);
    if (std::strcmp(name, s.name) == 0) shipped = &s;
  }
  if (!shipped) return std::strcmp(name, "list") == 0 ? 0 : 2;
  std::vector<std::string> lines;
  for (; arg < argc; ++arg) {
    std::ifstream in(argv[arg], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[arg]);
      return 2;
    }
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  RegExp re(shipped->pattern);
  if (!re.compiled()) {
    std::fprintf(stderr, "%s: %s\n", shipped->name, re.lastError());
    return 2;
  }
  if (keep >= 0) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
      if (re.exec(std::string_view(line), false) == (keep == 1)) kept.push_back(line);
    lines.swap(kept);
  }
  Tally tally;
  if (short_lines) {
    std::vector<ShortString> cut(lines.begin(), lines.end());
    ExecShortLines(re, cut, tally);
  } else {
    ExecLines(re, lines, tally);
  }
  std::printf("%s: %zu lines, %ld matches, %zu bytes of group 1\n", shipped->name, lines.size(), tally.matches,
              tally.taken);
  return 0;
}
