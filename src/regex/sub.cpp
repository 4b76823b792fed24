// Substitution: "&" is the whole match, "\0" to "\9" are groups 1 to 10,
// other backslash sequences are escapes.
#include <cstring>

#include "regex/program.h"

namespace regex {

namespace {

// Whether templ can be expanded from prog's last match into dest.
bool Ready(const RegProgram* prog, const char* templ, const void* dest, const char** error) {
  if (!prog || !templ || !dest) {
    *error = "NULL parm to regsub";
    return false;
  }
  if (prog->code()[0] != PROGRAM_MAGIC) {
    *error = "damaged regexp fed to regsub";
    return false;
  }
  return true;
}

// Hands the expansion of templ to out(bytes, n), piece by piece.
template <typename Out>
void Expand(const RegProgram* prog, const char* templ, const char** error, Out out) {
  for (const char* src = templ; *src;) {
    char c = *src++;
    int group = -1;
    if (c == '&') {
      group = 0;
    } else if (c == '\\' && *src >= '0' && *src <= '9') {
      group = *src++ - '0' + 1;
    } else if (c == '\\') {
      c = static_cast<char>(decodeEscape(src));
    }
    if (group < 0) {
      out(&c, 1);
      continue;
    }
    const char* start = prog->groupStart[group];
    const char* end = prog->groupEnd[group];
    if (!start || !end || end <= start) continue;
    if (end[-1] == '\0') {
      *error = "damaged match string";
      return;
    }
    out(start, static_cast<size_t>(end - start));
  }
}

}  // namespace

void Substitute(const RegProgram* prog, const char* templ, char* dest, size_t limit, const char** error) {
  if (!Ready(prog, templ, dest, error)) return;
  size_t used = 0;
  // The rest of a long expansion is cut off.
  Expand(prog, templ, error, [&](const char* bytes, size_t n) {
    if (n > limit - used) n = limit - used;
    std::memcpy(dest + used, bytes, n);
    used += n;
  });
  dest[used] = '\0';
}

std::string SubstituteText(const RegProgram* prog, const char* templ, const char** error) {
  std::string out;
  if (!Ready(prog, templ, &out, error)) return out;
  // An escape that gives a NUL ends the text, as it ends the one in dest.
  bool ended = false;
  Expand(prog, templ, error, [&](const char* bytes, size_t n) {
    if (ended) return;
    if (const void* nul = std::memchr(bytes, 0, n)) {
      n = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
      ended = true;
    }
    out.append(bytes, n);
  });
  return out;
}

}  // namespace regex
