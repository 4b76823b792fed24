// Input: pattern NUL subject NUL template NUL template ... (missing parts are
// empty). Checks that matching and expansion stay inside their buffers and
// that the reported spans are consistent, for the subject as a short string
// and as a subject of any length, and once more repeated past 255 bytes.
// Subjects of any length are handed over as exactly their bytes, with
// nothing after them, so a read past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
  // Past 255 bytes, the subject again and again; not for a pattern that is
  // too hard for the plain search already.
  std::string longer;
  if (prog && CheckAgainstPlain(prog.get(), subject)) {
    while (!subject.empty() && longer.size() <= 256) longer += subject;
    if (!longer.empty()) CheckAgainstPlain(prog.get(), longer);
  }

  RegExp re(parts[0].c_str());
  Check(re.compiled() == (re.lastError() == nullptr));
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
