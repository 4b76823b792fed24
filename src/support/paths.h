// How a path splits into its directory and its name. The build's separator,
// the drive mark and the DOS delimiter set live here and nowhere else; every
// split in the program goes through these functions.
//
// Two rules stand side by side:
//  - the DOS-style rules of JustPathName and its kin, which split at any of
//    the DOS delimiters whatever the build (a Wget log or a list may name a
//    file in either style);
//  - the build's own rule, which splits at the system's separators only (on
//    Linux '/', where a backslash or a colon is part of a name; on Win32
//    '\' and '/').
#ifndef NORVEX_SUPPORT_PATHS_H_
#define NORVEX_SUPPORT_PATHS_H_

#include <cstddef>
#include <string_view>

#include "support/short_string.h"

#ifdef _WIN32
/// The separator the path functions append and join directory chains with.
inline constexpr char kPathSeparator = '\\';
/// Where the build's own rule splits: the system takes '/' for '\' too.
inline constexpr char kPathSeparators[] = "\\/";
#else
/// The separator the path functions append and join directory chains with.
inline constexpr char kPathSeparator = '/';
/// Where the build's own rule splits.
inline constexpr char kPathSeparators[] = "/";
#endif
/// A build for a DOS-style system: drive letters, names cut to their first
/// kFileNameMax bytes where files are moved, names that compare case-blind.
#if defined(_WIN32)
inline constexpr bool kDosStyleBuild = true;
#else
inline constexpr bool kDosStyleBuild = false;
#endif
/// The mark after a drive letter ("C:").
inline constexpr char kDriveMark = ':';
/// The longest file-name part a split keeps.
inline constexpr size_t kFileNameMax = 64;

/// The DOS delimiter set {NUL, '/', ':', '\'}. The NUL is in it so that an
/// empty text, whose last byte reads as NUL, ends in a delimiter.
inline constexpr bool IsDosPathDelimiter(unsigned char c) {
  return c == 0 || c == '/' || c == kDriveMark || c == '\\';
}

// The DOS-style rules.

/// The text after the last DOS delimiter, not cut.
std::string_view DosNamePart(std::string_view path);
/// The file-name part of the first 255 bytes of path: at most kFileNameMax
/// bytes after the last DOS delimiter.
std::string_view FileNamePart(std::string_view path);

/// The directory part: empty without a delimiter; the first byte alone when
/// that is the only delimiter; without the final separator unless a drive
/// mark stands before it; else up to and including the delimiter.
ShortString JustPathName(std::string_view path);
/// FileNamePart as a short string.
ShortString JustFileName(std::string_view path);
/// The path with kPathSeparator appended unless it ends in a DOS delimiter.
ShortString EnsureBackslash(std::string_view path);
/// The path without one final kPathSeparator.
ShortString StripBackslash(std::string_view path);

/// The directory a move joins a name to: EnsureBackslash(JustPathName(path)).
ShortString MoveDirectory(std::string_view path);
/// A directory from MoveDirectory made whole: the current directory when
/// empty, then normalised once more, which drops a doubled final separator.
ShortString ResolvedMoveDirectory(const ShortString& directory, std::string_view current);

// The build's own rule.

/// The directory part up to and including the last of kPathSeparators;
/// empty when there is none.
ShortString SeparatorDirectory(std::string_view path);
/// At most kFileNameMax bytes after the last of kPathSeparators.
ShortString SeparatorFileName(std::string_view path);
/// Where the next of kPathSeparators stands at or after from, or npos.
size_t NextSeparator(std::string_view path, size_t from = 0);
/// SeparatorDirectory of a path of any length, not cut.
std::string_view WholeSeparatorDirectory(std::string_view path);

/// The directory chain of a full name, as the chain is made: up to and
/// including the last of kPathSeparators (or, in a DOS-style build, drive
/// mark), with EnsureBackslash.
ShortString DirectoryChain(std::string_view full_name);
/// True for a drive alone, as "C:", in a DOS-style build; elsewhere "C:" is
/// a name like any other.
bool IsDrive(std::string_view path);

#endif  // NORVEX_SUPPORT_PATHS_H_
