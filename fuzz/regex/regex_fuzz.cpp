// Input: pattern NUL subject NUL template NUL template ... (missing parts are
// empty). Checks that matching and expansion stay inside their buffers and
// that the reported spans are consistent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "regex/program.h"
#include "regex/regexp.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckMatch(const RegExp& re, size_t subject_len) {
  size_t start = 0, end = 0;
  Check(re.group(0, start, end));
  Check(start <= end && end <= subject_len);
  for (int n = 1; n < 128; ++n) {
    if (re.group(n, start, end)) Check(start <= end && end <= subject_len);
  }
}

// The search with all its shortcuts against the plain one: the same answer
// and the same spans, unless either gave up on a walk that grew too long.
void CheckAgainstPlain(const std::string& pattern, const ShortString& subject) {
  const char* error = nullptr;
  regex::ProgramPtr prog = regex::Compile(pattern.c_str(), &error);
  if (!prog) return;
  size_t length = std::strlen(subject.c_str());
  for (bool case_sensitive : {false, true}) {
    char fast_copy[256] = {0}, plain_copy[256] = {0};
    std::memcpy(fast_copy, subject.c_str(), length);
    std::memcpy(plain_copy, subject.c_str(), length);
    const char* fast_error = nullptr;
    bool fast = regex::Search(prog.get(), fast_copy, length, case_sensitive, &fast_error);
    std::vector<std::ptrdiff_t> spans;
    for (int n = 0; n < regex::kGroupCount && fast; ++n) {
      spans.push_back(prog->groupStart[n] ? prog->groupStart[n] - fast_copy : -1);
      spans.push_back(prog->groupEnd[n] ? prog->groupEnd[n] - fast_copy : -1);
    }
    const char* plain_error = nullptr;
    bool plain = regex::SearchPlain(prog.get(), plain_copy, case_sensitive, &plain_error);
    if (fast_error || plain_error) continue;
    Check(fast == plain);
    for (int n = 0; n < regex::kGroupCount && plain; ++n) {
      Check(spans[2 * n] == (prog->groupStart[n] ? prog->groupStart[n] - plain_copy : -1));
      Check(spans[2 * n + 1] == (prog->groupEnd[n] ? prog->groupEnd[n] - plain_copy : -1));
    }
  }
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

  RegExp re(parts[0].c_str());
  Check(re.compiled() == (re.lastError() == nullptr));
  (void)re.Dump();
  ShortString subject(parts[1]);
  size_t subject_len = std::strlen(subject.c_str());
  for (bool case_sensitive : {false, true}) {
    bool matched = re.exec(subject, case_sensitive);
    if (!re.compiled()) Check(!matched);
    if (matched) CheckMatch(re, subject_len);
    for (size_t t = 2; t < parts.size(); ++t) {
      ShortString out = re.sub(parts[t].c_str());
      Check(out.size() <= ShortString::kMax);
      // Small destinations with a guard byte after them.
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
  CheckAgainstPlain(parts[0], subject);
  return 0;
}
