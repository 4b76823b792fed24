#include "regex/regexp.h"

#include <cstring>

#include "regex/accel.h"
#include "regex/program.h"

struct RegExp::Impl {
  regex::ProgramPtr program;  // null when the pattern did not compile
  const char* last_error = nullptr;
  bool case_sensitive = false;
  const char* base = nullptr;  // where the latest match's positions point
  char subject[ShortString::kMax + 1];  // the latest short subject
};

RegExp::RegExp(const char* pattern) : impl_(new Impl) {
  std::memset(impl_->subject, 0, sizeof impl_->subject);
  impl_->base = impl_->subject;
  impl_->program = regex::Compile(pattern, &impl_->last_error);
}

RegExp::~RegExp() = default;

bool RegExp::exec(const ShortString& subject, bool case_sensitive) {
  impl_->case_sensitive = case_sensitive;
  if (!impl_->program) return false;
  // The search runs on the short string itself, which a NUL follows; only
  // a match is copied, and its positions moved onto the copy. The copy of
  // a failed exec would mean nothing anyway.
  regex::RegProgram* prog = impl_->program.get();
  impl_->base = impl_->subject;
  if (!Admitted(subject.view(), case_sensitive)) return false;
  if (!regex::SearchAdmitted(prog, subject.data(), subject.size(), case_sensitive, &impl_->last_error, true))
    return false;
  std::memcpy(impl_->subject, subject.data(), subject.size() + 1);
  for (int n = 0; n <= prog->groups; ++n) {
    if (prog->groupStart[n]) prog->groupStart[n] = impl_->subject + (prog->groupStart[n] - subject.data());
    if (prog->groupEnd[n]) prog->groupEnd[n] = impl_->subject + (prog->groupEnd[n] - subject.data());
  }
  return true;
}

bool RegExp::exec(std::string_view subject, bool case_sensitive) {
  impl_->case_sensitive = case_sensitive;
  if (!impl_->program) return false;
  const char* data = subject.data() ? subject.data() : "";
  impl_->base = data;
  if (!Admitted(std::string_view(data, subject.size()), case_sensitive)) return false;
  return regex::SearchAdmitted(impl_->program.get(), data, subject.size(), case_sensitive, &impl_->last_error, false);
}

bool RegExp::execAdmitted(std::string_view subject, bool case_sensitive) {
  impl_->case_sensitive = case_sensitive;
  if (!impl_->program) return false;
  const char* data = subject.data() ? subject.data() : "";
  impl_->base = data;
  return regex::SearchAdmitted(impl_->program.get(), data, subject.size(), case_sensitive, &impl_->last_error, false);
}

// The filter's test, before any walk: a subject it refuses has no match.
bool RegExp::Admitted(std::string_view subject, bool case_sensitive) const {
  regex::RegProgram* prog = impl_->program.get();
  if (!prog->accel || prog->accel->filter[case_sensitive].admits(subject)) return true;
  prog->groupStart[0] = nullptr;
  return false;
}

// A failed search leaves entry 0 empty, but the other entries may still
// point into an earlier subject, which may be gone: expansions then see no
// groups.
void RegExp::Forget() const {
  regex::RegProgram* prog = impl_->program.get();
  if (!prog || prog->groupStart[0]) return;
  for (int n = 0; n <= prog->groups; ++n) {
    prog->groupStart[n] = nullptr;
    prog->groupEnd[n] = nullptr;
  }
}

void RegExp::sub(const char* templ, char* dest, size_t dest_size) {
  if (dest_size == 0) dest = nullptr;  // no room even for the NUL
  size_t limit = dest_size ? dest_size - 1 : 0;
  if (limit > ShortString::kMax) limit = ShortString::kMax;
  Forget();
  regex::Substitute(impl_->program.get(), templ, dest, limit, &impl_->last_error);
}

ShortString RegExp::sub(const char* templ) {
  char buf[ShortString::kMax + 1];
  buf[0] = '\0';
  sub(templ, buf, sizeof buf);
  return ShortString(buf);
}

std::string RegExp::subText(const char* templ) const {
  Forget();
  return regex::SubstituteText(impl_->program.get(), templ, &impl_->last_error);
}

unsigned char RegExp::decodeEscape(const char*& cursor) { return regex::decodeEscape(cursor); }

bool RegExp::group(int n, size_t& start, size_t& end) const {
  const regex::RegProgram* prog = impl_->program.get();
  if (!prog || !prog->groupStart[0] || n < 0 || n >= regex::kGroupCount) return false;
  const char* s = prog->groupStart[n];
  const char* e = prog->groupEnd[n];
  if (!s || !e) return false;
  start = static_cast<size_t>(s - impl_->base);
  end = static_cast<size_t>(e - impl_->base);
  return true;
}

const RegExpFilter& RegExp::prefilter(bool case_sensitive) const {
  static const RegExpFilter kNever = [] {
    RegExpFilter f;
    f.never = true;
    return f;
  }();
  const regex::RegProgram* prog = impl_->program.get();
  return prog && prog->accel ? prog->accel->filter[case_sensitive] : kNever;
}

bool RegExp::refusesFirstByte(unsigned char first, bool case_sensitive) const {
  const RegExpFilter& f = prefilter(case_sensitive);
  return f.never || (f.anchored && !f.mayBegin(first));
}

const char* RegExp::lastError() const { return impl_->last_error; }

bool RegExp::compiled() const { return impl_->program != nullptr; }

std::string RegExp::Dump() const { return impl_->program ? regex::Dump(*impl_->program) : std::string(); }
