// Input: pattern NUL subject NUL template NUL template ... (missing parts are
// empty). Checks that matching and expansion stay inside their buffers and
// that the reported spans are consistent, for the subject as a short string
// and as a subject of any length, and once more repeated past 255 bytes;
// that the search agrees with the plain one, and that the filter a block
// scanner uses lets through every line the plain search matches.
// Subjects of any length are handed over as exactly their bytes, with
// nothing after them, so a read past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "regex/accel.h"
#include "regex/flat.h"
#include "regex/program.h"
#include "regex/regexp.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every group's span from group(), -1 where it took no part.
std::vector<long> Groups(const RegExp& re) {
  std::vector<long> spans;
  for (int n = 0; n < regex::kGroupCount; ++n) {
    size_t start = 0, end = 0;
    bool in = re.group(n, start, end);
    spans.push_back(in ? static_cast<long>(start) : -1);
    spans.push_back(in ? static_cast<long>(end) : -1);
  }
  return spans;
}

void CheckMatch(const RegExp& re, size_t subject_len) {
  size_t start = 0, end = 0;
  Check(re.group(0, start, end));
  Check(start <= end && end <= subject_len);
  for (int n = 1; n < regex::kGroupCount; ++n) {
    if (re.group(n, start, end)) Check(start <= end && end <= subject_len);
  }
}

// sub() gives the start of what subText() gives, cut at 255 bytes; small
// destinations with a guard byte after them are never overrun.
void CheckTemplates(RegExp& re, const std::vector<std::string>& parts) {
  for (size_t t = 2; t < parts.size(); ++t) {
    ShortString out = re.sub(parts[t].c_str());
    Check(out.size() <= ShortString::kMax);
    if (re.compiled()) Check(out.view() == std::string_view(re.subText(parts[t].c_str())).substr(0, ShortString::kMax));
    for (size_t dest_size : {size_t{0}, size_t{1}, size_t{7}}) {
      char dest[8];
      std::memset(dest, '#', sizeof dest);
      re.sub(parts[t].c_str(), dest, dest_size);
      Check(dest[7] == '#');
      // A failed engine writes nothing at all.
      if (dest_size && re.compiled()) Check(std::memchr(dest, 0, dest_size) != nullptr);
    }
  }
}

// The lines (split at LF) that a block scanner built on the filter hands
// to exec(): with a literal, each line that holds a hit of find() and that
// admits() takes, the search going on at the next line; without one,
// every line that admits() takes.
std::vector<bool> Candidates(const RegExpFilter& filter, const std::string& block,
                             const std::vector<std::string_view>& lines) {
  std::vector<bool> out(lines.size(), false);
  if (filter.never) return out;
  for (size_t k = 0, at = 0; k < lines.size(); ++k) {
    size_t start = static_cast<size_t>(lines[k].data() - block.data());
    size_t end = start + lines[k].size();
    if (filter.literal.empty()) {
      out[k] = filter.admits(lines[k]);
      continue;
    }
    if (at > end) continue;
    size_t hit = filter.find(block, at > start ? at : start);
    if (hit == std::string_view::npos) break;
    if (hit > end) continue;
    out[k] = filter.admits(lines[k]);
    at = end + 1;
  }
  return out;
}

// The filter lets through every line of a block that the plain search
// matches: the subject between other text, in a few lines.
void CheckFilter(regex::RegProgram* prog, const std::string& subject, bool case_sensitive) {
  const RegExpFilter& filter = prog->accel->filter[case_sensitive];
  const std::string block = "x\n" + subject + "\n" + subject + subject + "\n\n" + subject;
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t end = block.find('\n', start);
    lines.push_back(std::string_view(block).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<bool> candidates = Candidates(filter, block, lines);
  for (size_t k = 0; k < lines.size(); ++k) {
    std::vector<char> bytes(lines[k].begin(), lines[k].end());
    const char* error = nullptr;
    if (!regex::SearchPlain(prog, bytes.data(), bytes.size(), case_sensitive, &error) || error) continue;
    Check(filter.admits(lines[k]));
    Check(candidates[k]);
  }
}

// The search with all its shortcuts against the plain one, over exactly the
// subject's bytes: the same answer and the same spans, unless either gave
// up on a walk that grew too long. False when one did.
bool CheckAgainstPlain(regex::RegProgram* prog, const std::string& subject) {
  bool completed = true;
  std::vector<char> bytes(subject.begin(), subject.end());
  auto spans = [&] {
    std::vector<std::ptrdiff_t> out;
    for (int n = 0; n < regex::kGroupCount; ++n) {
      out.push_back(prog->groupStart[n] ? prog->groupStart[n] - bytes.data() : -1);
      out.push_back(prog->groupEnd[n] ? prog->groupEnd[n] - bytes.data() : -1);
    }
    return out;
  };
  for (bool case_sensitive : {false, true}) {
    const char* fast_error = nullptr;
    bool fast = regex::Search(prog, bytes.data(), bytes.size(), case_sensitive, &fast_error);
    std::vector<std::ptrdiff_t> fast_spans = spans();
    const char* plain_error = nullptr;
    bool plain = regex::SearchPlain(prog, bytes.data(), bytes.size(), case_sensitive, &plain_error);
    if (fast_error || plain_error) {
      completed = false;
      continue;
    }
    Check(fast == plain);
    if (plain) Check(fast_spans == spans());
    if (plain) Check(prog->accel->filter[case_sensitive].admits(std::string_view(bytes.data(), bytes.size())));
  }
  return completed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  while (parts.size() < 3) parts.emplace_back();
  const std::string& subject = parts[1];
  const char* error = nullptr;
  regex::ProgramPtr prog = regex::Compile(parts[0].c_str(), &error);
  // Every program the compiler makes is walked over ops, not node by node.
  if (prog) Check(prog->flat != nullptr);
  // Past 255 bytes, the subject again and again; not for a pattern that is
  // too hard for the plain search already.
  std::string longer;
  if (prog && CheckAgainstPlain(prog.get(), subject)) {
    while (!subject.empty() && longer.size() <= 256) longer += subject;
    if (!longer.empty()) CheckAgainstPlain(prog.get(), longer);
    for (bool case_sensitive : {false, true}) CheckFilter(prog.get(), subject, case_sensitive);
  }

  RegExp re(parts[0].c_str());
  Check(re.compiled() == (re.lastError() == nullptr));
  Check(re.prefilter(false).never == !re.compiled() && re.prefilter(true).never == !re.compiled());
  (void)re.Dump();
  ShortString short_subject(subject);
  std::vector<char> bytes(subject.begin(), subject.end());
  std::vector<char> cut(bytes);  // the subject, a NUL, the subject again
  cut.push_back('\0');
  cut.insert(cut.end(), subject.begin(), subject.end());
  const std::vector<char> long_bytes(longer.begin(), longer.end());
  for (bool case_sensitive : {false, true}) {
    bool matched = re.exec(short_subject, case_sensitive);
    if (!re.compiled()) Check(!matched);
    if (matched) CheckMatch(re, short_subject.size());
    std::vector<long> spans = Groups(re);
    CheckTemplates(re, parts);
    // The whole subject, matched where it lies: as the short string when it
    // fits in one.
    bool whole = re.exec(std::string_view(bytes.data(), bytes.size()), case_sensitive);
    if (whole) CheckMatch(re, bytes.size());
    if (bytes.size() <= ShortString::kMax) Check(whole == matched && Groups(re) == spans);
    spans = Groups(re);
    CheckTemplates(re, parts);
    // A NUL ends the subject: what follows it changes nothing.
    Check(re.exec(std::string_view(cut.data(), cut.size()), case_sensitive) == whole);
    Check(Groups(re) == spans);
    if (longer.empty()) continue;
    if (re.exec(std::string_view(long_bytes.data(), long_bytes.size()), case_sensitive)) CheckMatch(re, longer.size());
    CheckTemplates(re, parts);
  }
  return 0;
}
