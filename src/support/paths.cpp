/*
 * Splits paths by scanning back from the end for the last delimiter, then cutting there. One scan
 * uses the DOS delimiter set through a lookup table, the other the build's own separators.
 * Functions that return a view point into the caller's bytes, which must outlive the result.
 */
#include "support/paths.h"

#include <string>

namespace {

// IsDosPathDelimiter by byte, one lookup.
struct DosDelimiters {
  constexpr DosDelimiters() {
    for (int c = 0; c < 256; ++c) is[c] = IsDosPathDelimiter(static_cast<unsigned char>(c));
  }
  bool is[256] = {};
};
// Filled at compile time, so it is ready before any code runs.
constexpr DosDelimiters kDosDelimiters;

// 1-based index of the last DOS delimiter, 0 when there is none.
size_t LastDosDelimiter(std::string_view path) {
  // Read as unsigned, bytes above 127 index the upper half of the table instead of going negative.
  const unsigned char* const p = reinterpret_cast<const unsigned char*>(path.data());
  for (size_t i = path.size(); i > 0; --i)
    if (kDosDelimiters.is[p[i - 1]]) return i;
  return 0;
}

// The walk ends at the closing NUL, so a NUL byte in a path is no separator here, though it is a
// DOS delimiter.
bool IsSeparator(char c) {
  for (const char* s = kPathSeparators; *s; ++s)
    if (c == *s) return true;
  return false;
}

// Where the last of kPathSeparators stands, or npos: find_last_of() without
// a search of the set for every byte.
size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

// A path as a short string holds it: its first 255 bytes.
std::string_view Short(std::string_view path) { return path.substr(0, ShortString::kMax); }

}  // namespace

std::string_view DosNamePart(std::string_view path) { return path.substr(LastDosDelimiter(path)); }

// The cut to 255 bytes comes before the split, so a delimiter further on has no effect.
std::string_view FileNamePart(std::string_view path) { return DosNamePart(Short(path)).substr(0, kFileNameMax); }

ShortString JustPathName(std::string_view path) {
  std::string_view s = Short(path);
  size_t i = LastDosDelimiter(s);
  if (i == 0) return ShortString();
  if (i == 1) return ShortString(s.substr(0, 1));
  // Two bytes are certain here, so i - 2 is in range. With '/' as separator "a/b" gives "a", but
  // "C:/x" keeps "C:/", since "C:" alone would mean another place.
  if (s[i - 1] == kPathSeparator && s[i - 2] != kDriveMark) return ShortString(s.substr(0, i - 1));
  return ShortString(s.substr(0, i));
}

ShortString JustFileName(std::string_view path) { return ShortString(FileNamePart(path)); }

ShortString EnsureBackslash(std::string_view path) {
  ShortString s(path);
  // An empty path stays empty, as its last byte reads as NUL; it does not turn into the root.
  if (IsDosPathDelimiter(s.back())) return s;
  return s + kPathSeparator;
}

ShortString StripBackslash(std::string_view path) {
  ShortString s(path);
  if (!s.empty() && s.back() == static_cast<unsigned char>(kPathSeparator)) s.resize(s.size() - 1);
  return s;
}

ShortString MoveDirectory(std::string_view path) { return EnsureBackslash(JustPathName(path)); }

ShortString ResolvedMoveDirectory(const ShortString& directory, std::string_view current) {
  // The current directory needs its final separator first: without it JustPathName would take
  // "/tmp" for a name in "/" and drop "tmp".
  ShortString d = directory.empty() ? EnsureBackslash(current) : directory;
  return EnsureBackslash(JustPathName(d));
}

ShortString SeparatorDirectory(std::string_view path) {
  std::string_view s = Short(path);
  size_t slash = LastSeparator(s);
  return slash == std::string_view::npos ? ShortString() : ShortString(s.substr(0, slash + 1));
}

ShortString SeparatorFileName(std::string_view path) {
  std::string_view s = Short(path);
  size_t slash = LastSeparator(s);
  // After a final separator the start equals the size, which substr allows and answers with an
  // empty name.
  return ShortString(s.substr(slash == std::string_view::npos ? 0 : slash + 1, kFileNameMax));
}

size_t NextSeparator(std::string_view path, size_t from) { return path.find_first_of(kPathSeparators, from); }

std::string_view WholeSeparatorDirectory(std::string_view path) {
  size_t slash = LastSeparator(path);
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

ShortString DirectoryChain(std::string_view full_name) {
  // The drive mark ends a chain only in a DOS-style build: there "C:f" gives "C:", elsewhere it
  // holds no directory.
  const std::string chain_ends = std::string(kPathSeparators) + (kDosStyleBuild ? std::string(1, kDriveMark) : "");
  size_t last = full_name.find_last_of(chain_ends);
  return EnsureBackslash(last == std::string_view::npos ? std::string_view() : full_name.substr(0, last + 1));
}

bool IsDrive(std::string_view path) { return kDosStyleBuild && path.size() == 2 && path[1] == kDriveMark; }
