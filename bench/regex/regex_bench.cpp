#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regexp.h"

namespace {

const char kNewDownloaded[] =
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- "
    "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$";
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
    std::filesystem::path dir = env && *env ? env : NORVEX_WGET_LOGS;
    std::vector<std::filesystem::path> logs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.path().extension() == ".log") logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    std::vector<std::string> out;
    for (const auto& log : logs) {
      std::ifstream in(log, std::ios::binary);
      for (std::string line; std::getline(in, line);) out.push_back(line);
    }
    return out;
  }();
  return lines;
}

void Finish(benchmark::State& state, size_t lines, long matches) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
  // Shown as seconds per line with an SI prefix: "395n" is 395 ns.
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(lines),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  state.counters["matches"] = static_cast<double>(matches);
}

void Engine(benchmark::State& state, const char* pattern, bool case_sensitive) {
  std::vector<ShortString> lines(Lines().begin(), Lines().end());
  if (lines.empty()) return state.SkipWithError("no Wget logs found");
  RegExp re(pattern);
  long matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const ShortString& line : lines) matches += re.exec(line, case_sensitive);
    benchmark::DoNotOptimize(matches);
  }
  Finish(state, lines.size(), matches);
}

// The same lines as views, matched where they lie.
void EngineView(benchmark::State& state, const char* pattern, bool case_sensitive) {
  const std::vector<std::string>& lines = Lines();
  if (lines.empty()) return state.SkipWithError("no Wget logs found");
  RegExp re(pattern);
  long matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const std::string& line : lines) matches += re.exec(std::string_view(line), case_sensitive);
    benchmark::DoNotOptimize(matches);
  }
  Finish(state, lines.size(), matches);
}

// Log lines of about `length` bytes, as a download of a long path writes
// them: the URL line, the progress line, the saved line, a blank.
std::vector<std::string> LongLines(size_t length) {
  std::string path = "files/mirror.example.org/pub/";
  while (path.size() + 80 < length) path += "\\320\\260/";
  path += "name.zip";
  return {"--2026-12-22 01:47:30--  http://mirror.example.org/" + path.substr(6),
          "     0K .......... .......... .......... .......... .......... 100%  101M=0.001s" +
              std::string(length > 80 ? length - 80 : 0, ' '),
          "2026-12-22 01:47:30 (150 MB/s) - '" + path + "' saved [1000/1000]", ""};
}

// exec over long lines, and the first group of every match taken whole.
void LongEngine(benchmark::State& state, const char* pattern, size_t length) {
  std::vector<std::string> lines = LongLines(length);
  RegExp re(pattern);
  long matches = 0;
  size_t taken = 0;
  for (auto _ : state) {
    matches = 0;
    for (const std::string& line : lines) {
      if (!re.exec(std::string_view(line), false)) continue;
      ++matches;
      taken += re.subText("\\0").size();
    }
    benchmark::DoNotOptimize(taken);
  }
  Finish(state, lines.size(), matches);
}

void StdRegex(benchmark::State& state, const char* pattern, bool case_sensitive) {
  const std::vector<std::string>& lines = Lines();
  if (lines.empty()) return state.SkipWithError("no Wget logs found");
  auto flags = std::regex::ECMAScript;
  if (!case_sensitive) flags |= std::regex::icase;
  std::regex re(pattern, flags);
  std::smatch m;
  long matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const std::string& line : lines) matches += std::regex_search(line, m, re);
    benchmark::DoNotOptimize(matches);
  }
  Finish(state, lines.size(), matches);
}

void PlainScan(benchmark::State& state) {
  std::vector<ShortString> lines(Lines().begin(), Lines().end());
  if (lines.empty()) return state.SkipWithError("no Wget logs found");
  long matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const ShortString& line : lines) matches += line.view().find(" saved [") != std::string_view::npos;
    benchmark::DoNotOptimize(matches);
  }
  Finish(state, lines.size(), matches);
}

BENCHMARK_CAPTURE(Engine, NewDownloaded_fold, kNewDownloaded, false);
BENCHMARK_CAPTURE(StdRegex, NewDownloaded_icase, kNewDownloadedEcma, false);
BENCHMARK_CAPTURE(Engine, NewDownloaded_exact, kNewDownloaded, true);
BENCHMARK_CAPTURE(StdRegex, NewDownloaded_exact, kNewDownloadedEcma, true);
BENCHMARK_CAPTURE(Engine, OldDownloaded_fold, kOldDownloaded, false);
BENCHMARK_CAPTURE(StdRegex, OldDownloaded_icase, kOldDownloadedEcma, false);
BENCHMARK_CAPTURE(Engine, NewUrl_fold, kNewUrl, false);
BENCHMARK_CAPTURE(StdRegex, NewUrl_icase, kNewUrlEcma, false);
BENCHMARK(PlainScan);
BENCHMARK_CAPTURE(EngineView, NewDownloaded_fold, kNewDownloaded, false);
BENCHMARK_CAPTURE(EngineView, OldDownloaded_fold, kOldDownloaded, false);
BENCHMARK_CAPTURE(EngineView, NewUrl_fold, kNewUrl, false);
BENCHMARK_CAPTURE(LongEngine, NewDownloaded_300, kNewDownloaded, 300);
BENCHMARK_CAPTURE(LongEngine, NewDownloaded_4000, kNewDownloaded, 4000);
BENCHMARK_CAPTURE(LongEngine, NewDownloaded_70000, kNewDownloaded, 70000);
BENCHMARK_CAPTURE(LongEngine, NewUrl_300, kNewUrl, 300);
BENCHMARK_CAPTURE(LongEngine, NewUrl_4000, kNewUrl, 4000);
BENCHMARK_CAPTURE(LongEngine, NewUrl_70000, kNewUrl, 70000);

}  // namespace
