#include "regex/regexp.h"

#include <cstring>

#include "regex/program.h"

struct RegExp::Impl {
  regex::ProgramPtr program;  // null when the pattern did not compile
  const char* last_error = nullptr;
  bool case_sensitive = false;
  char subject[ShortString::kMax + 1];  // the latest subject; matches point here
};

RegExp::RegExp(const char* pattern) : impl_(new Impl) {
  std::memset(impl_->subject, 0, sizeof impl_->subject);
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
  return regex::Search(impl_->program.get(), subject.data(), subject.size(), case_sensitive, &impl_->last_error,
                       impl_->subject);
}

void RegExp::sub(const char* templ, char* dest, size_t dest_size) {
  if (dest_size == 0) dest = nullptr;  // no room even for the NUL
  size_t limit = dest_size ? dest_size - 1 : 0;
  if (limit > ShortString::kMax) limit = ShortString::kMax;
  regex::Substitute(impl_->program.get(), templ, dest, limit, &impl_->last_error);
}

ShortString RegExp::sub(const char* templ) {
  char buf[ShortString::kMax + 1];
  buf[0] = '\0';
  sub(templ, buf, sizeof buf);
  return ShortString(buf);
}

unsigned char RegExp::decodeEscape(const char*& cursor) { return regex::decodeEscape(cursor); }

bool RegExp::group(int n, size_t& start, size_t& end) const {
  const regex::RegProgram* prog = impl_->program.get();
  if (!prog || n < 0 || n >= regex::kGroupCount) return false;
  const char* s = prog->groupStart[n];
  const char* e = prog->groupEnd[n];
  if (!s || !e) return false;
  start = static_cast<size_t>(s - impl_->subject);
  end = static_cast<size_t>(e - impl_->subject);
  return true;
}

const char* RegExp::lastError() const { return impl_->last_error; }

bool RegExp::compiled() const { return impl_->program != nullptr; }

std::string RegExp::Dump() const { return impl_->program ? regex::Dump(*impl_->program) : std::string(); }
