#include "regex/regexp.h"

#include <cstring>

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
  // The search copies the subject only when a try is due: a line refused by
  // the hints alone is never copied, and the copy of a failed exec means
  // nothing anyway. Nothing reads past the first NUL, so one terminator does
  // the work of clearing the whole copy.
  if (!impl_->program) return false;
  impl_->base = impl_->subject;
  return regex::Search(impl_->program.get(), subject.data(), subject.size(), case_sensitive, &impl_->last_error,
                       impl_->subject);
}

bool RegExp::exec(std::string_view subject, bool case_sensitive) {
  impl_->case_sensitive = case_sensitive;
  if (!impl_->program) return false;
  const char* data = subject.data() ? subject.data() : "";
  impl_->base = data;
  return regex::Search(impl_->program.get(), data, subject.size(), case_sensitive, &impl_->last_error);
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

bool RegExp::refusesFirstByte(unsigned char first, bool case_sensitive) const {
  return !impl_->program || regex::RefusesFirstByte(impl_->program.get(), first, case_sensitive);
}

const char* RegExp::lastError() const { return impl_->last_error; }

bool RegExp::compiled() const { return impl_->program != nullptr; }

std::string RegExp::Dump() const { return impl_->program ? regex::Dump(*impl_->program) : std::string(); }
