// Substitution: "&" is the whole match, "\0" to "\9" are groups 1 to 10,
// other backslash sequences are escapes.
#include <cstring>

#include "regex/program.h"

namespace regex {

void Substitute(const RegProgram* prog, const char* templ, char* dest, size_t limit, const char** error) {
  if (!prog || !templ || !dest) {
    *error = "NULL parm to regsub";
    return;
  }
  if (prog->code()[0] != PROGRAM_MAGIC) {
    *error = "damaged regexp fed to regsub";
    return;
  }
  size_t out = 0;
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
      if (out < limit) dest[out++] = c;
      continue;
    }
    const char* start = prog->groupStart[group];
    const char* end = prog->groupEnd[group];
    if (!start || !end || end <= start) continue;
    if (end[-1] == '\0') {
      *error = "damaged match string";
      break;
    }
    // The rest of a long expansion is cut off.
    size_t n = static_cast<size_t>(end - start);
    if (n > limit - out) n = limit - out;
    std::memcpy(dest + out, start, n);
    out += n;
  }
  dest[out] = '\0';
}

}  // namespace regex
