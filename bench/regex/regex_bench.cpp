/*
 * Times regular-expression matching per line over real Wget logs, setting RegExp beside std::regex
 * and a bare substring search, then times RegExp on made-up lines of growing length. Each factory
 * compiles its pattern and prepares its input up front, then hands back a closure, so Run times
 * matching alone. The log lines are loaded once, by main's first call to Lines(), and shared by
 * every case after that. The match counts printed beside the times show whether two engines agree
 * on the same pattern.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include "regex/regexp.h"

namespace {

// The doubled backslashes leave escapes such as \xe2 for RegExp to read, while the ECMAScript twin
// below holds the raw bytes. The optional bytes let both plain quotes and the three-byte UTF-8
// curly quotes match.
const char kNewDownloaded[] =
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- "
    "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$";
// The time must open the line, so a line that starts with a date is refused here.
const char kOldDownloaded[] =
    "^[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- \\`(.+)\\' saved \\[([0-9]+)\\/*.+\\]$";
const char kNewUrl[] = "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$";

// The same patterns in ECMAScript syntax.
const char kNewDownloadedEcma[] =
    "^[0-9\\-]* ?[0-9][0-9]:[0-9][0-9]:[0-9][0-9] \\([0-9.]+ .+\\) - "
    "\xe2?\x80?[`'\x98](.+)['\xe2]\x80?\x99? saved \\[([0-9]+)[^\\]]*\\]$";
const char kOldDownloadedEcma[] =
    "^[0-9][0-9]:[0-9][0-9]:[0-9][0-9] \\([0-9.]+ .+\\) - `(.+)' saved \\[([0-9]+)/*.+\\]$";
const char kNewUrlEcma[] = "^--[0-9\\-]* ?[0-9][0-9]:[0-9][0-9]:[0-9][0-9]--  (.+)$";

// Every line of every *.log in the folder of real Wget logs.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    const char* env = std::getenv("NORVEX_WGET_LOGS");
    // An unset or empty variable falls back to the macro of the same name.
    std::filesystem::path dir = env && *env ? env : NORVEX_WGET_LOGS;
    std::vector<std::filesystem::path> logs;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields no entries instead of throwing, and the
    // list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.path().extension() == ".log") logs.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the line order the same from run to run.
    std::sort(logs.begin(), logs.end());
    std::vector<std::string> out;
    for (const auto& log : logs) {
      std::ifstream in(log, std::ios::binary);
      // Only the newline is cut: blank lines count as lines, and a CR before the newline stays in
      // the text.
      for (std::string line; std::getline(in, line);) out.push_back(line);
    }
    return out;
  }();
  return lines;
}

// What the optimizer must not drop.
volatile long g_sink;

/// One pass over its lines; the matches it counted.
using Pass = std::function<long()>;

/// Times passes of the case until they have taken 0.2 s, five times over,
/// and prints the median time a line took.
void Run(const char* name, size_t lines, const Pass& pass) {
  // Also keeps the division by the line count below from dividing by zero.
  if (lines == 0) {
    std::printf("%-34s %12s\n", name, "no lines");
    return;
  }
  using Clock = std::chrono::steady_clock;
  long matches = pass();  // warm
  std::vector<double> per_line;
  for (int round = 0; round < 5; ++round) {
    long passes = 0;
    const Clock::time_point start = Clock::now();
    double seconds = 0;
    do {
      matches = pass();
      ++passes;
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 0.2);
    // For example, 100 passes over 20 lines in 0.2 s give 2e8 / 2000 = 100,000 ns a line.
    per_line.push_back(seconds * 1e9 / static_cast<double>(passes * static_cast<long>(lines)));
  }
  std::sort(per_line.begin(), per_line.end());
  g_sink = matches;
  // Index 2 is the middle of the five sorted rounds; matches is the count of one pass, not a sum.
  std::printf("%-34s %9.1f ns/line %8zu lines %8ld matches\n", name, per_line[2], lines, matches);
}

Pass Engine(const char* pattern, bool case_sensitive) {
  // The ShortString copies are made here, outside the timing. Shared pointers keep the closure
  // copyable, as std::function requires, and let its const call operator use a non-const RegExp.
  auto lines = std::make_shared<std::vector<ShortString>>(Lines().begin(), Lines().end());
  auto re = std::make_shared<RegExp>(pattern);
  return [=] {
    long matches = 0;
    for (const ShortString& line : *lines) matches += re->exec(line, case_sensitive);
    return matches;
  };
}

// The same lines as views, matched where they lie.
Pass EngineView(const char* pattern, bool case_sensitive) {
  auto re = std::make_shared<RegExp>(pattern);
  return [=] {
    long matches = 0;
    for (const std::string& line : Lines()) matches += re->exec(std::string_view(line), case_sensitive);
    return matches;
  };
}

// Log lines of about `length` bytes, as a download of a long path writes
// them: the URL line, the progress line, the saved line, a blank.
std::vector<std::string> LongLines(size_t length) {
  // The loop leaves 80 bytes for the text around the path. For length 300 the path grows from 29
  // in steps of 9 to 227, and the name makes it 235; the saved line adds 53 more, 288 in all.
  std::string path = "files/mirror.example.org/pub/";
  while (path.size() + 80 < length) path += "\\320\\260/";
  path += "name.zip";
  return {"--2026-12-22 01:47:30--  http://mirror.example.org/" + path.substr(6),
          "     0K .......... .......... .......... .......... .......... 100%  101M=0.001s" +
              std::string(length > 80 ? length - 80 : 0, ' '),
          "2026-12-22 01:47:30 (150 MB/s) - '" + path + "' saved [1000/1000]", ""};
}

// exec over long lines, and the first group of every match taken whole.
Pass LongEngine(const char* pattern, size_t length) {
  auto lines = std::make_shared<std::vector<std::string>>(LongLines(length));
  auto re = std::make_shared<RegExp>(pattern);
  return [=] {
    long matches = 0;
    size_t taken = 0;
    for (const std::string& line : *lines) {
      if (!re->exec(std::string_view(line), false)) continue;
      ++matches;
      taken += re->subText("\\0").size();
    }
    // Storing the total keeps the group extraction from being optimized away; Run overwrites it
    // with the match count afterwards.
    g_sink = static_cast<long>(taken);
    return matches;
  };
}

Pass StdRegex(const char* pattern, bool case_sensitive) {
  auto flags = std::regex::ECMAScript;
  if (!case_sensitive) flags |= std::regex::icase;
  auto re = std::make_shared<std::regex>(pattern, flags);
  return [=] {
    std::smatch m;
    long matches = 0;
    for (const std::string& line : Lines()) matches += std::regex_search(line, m, *re);
    return matches;
  };
}

long PlainScan() {
  long matches = 0;
  // Counts the text anywhere in the line, so the total can exceed that of the exact patterns,
  // which also demand it.
  for (const std::string& line : Lines()) matches += line.find(" saved [") != std::string::npos;
  return matches;
}

}  // namespace

int main() {
  const size_t n = Lines().size();
  // Not an error: the log cases print "no lines" and the long-line cases still run.
  if (n == 0) std::printf("no Wget logs found: set NORVEX_WGET_LOGS\n");
  Run("Engine NewDownloaded fold", n, Engine(kNewDownloaded, false));
  Run("std::regex NewDownloaded icase", n, StdRegex(kNewDownloadedEcma, false));
  Run("Engine NewDownloaded exact", n, Engine(kNewDownloaded, true));
  Run("std::regex NewDownloaded exact", n, StdRegex(kNewDownloadedEcma, true));
  Run("Engine OldDownloaded fold", n, Engine(kOldDownloaded, false));
  Run("std::regex OldDownloaded icase", n, StdRegex(kOldDownloadedEcma, false));
  Run("Engine NewUrl fold", n, Engine(kNewUrl, false));
  Run("std::regex NewUrl icase", n, StdRegex(kNewUrlEcma, false));
  Run("PlainScan ' saved ['", n, PlainScan);
  Run("EngineView NewDownloaded fold", n, EngineView(kNewDownloaded, false));
  Run("EngineView OldDownloaded fold", n, EngineView(kOldDownloaded, false));
  Run("EngineView NewUrl fold", n, EngineView(kNewUrl, false));
  for (size_t length : {300, 4000, 70000}) {
    // The 4 is the number of lines LongLines returns; a change there must be made here too, or the
    // time per line is wrong.
    Run(("LongEngine NewDownloaded " + std::to_string(length)).c_str(), 4, LongEngine(kNewDownloaded, length));
    Run(("LongEngine NewUrl " + std::to_string(length)).c_str(), 4, LongEngine(kNewUrl, length));
  }
  return 0;
}
