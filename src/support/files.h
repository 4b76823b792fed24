// Whole-file operations: tests, directory chains, sizes, copy, move, erase,
// and the millisecond pause. Actions return 0 for success, -1 when they
// refused before touching anything, else the system's error code.
#ifndef NORVEX_SUPPORT_FILES_H_
#define NORVEX_SUPPORT_FILES_H_

#include <cstdint>
#include <string_view>

#include <string>

#include "support/platform.h"
#include "support/short_string.h"

/// True for an existing entry that is not a directory.
bool FileExists(std::string_view name);
/// FileExists for a name of any length, not cut at 255 bytes (a path that
/// Wget saved may be longer).
bool WholeNameFileExists(std::string_view name);
/// True when the directory (a name of any length) exists and has an entry.
bool DirExists(std::string_view directory);
/// Reads the file from where it stands to its end, dropping the bytes: 0
/// at the end, else the error code of the read that failed. Where the
/// system can, the bytes go to the null device without being copied out.
int ReadToEnd(platform::Handle h);
/// Size of the first entry matching the name ('*', '?' allowed); -1 if none.
int64_t FileSizeOf(std::string_view name);
/// Creates every missing directory of the name (of any length); true when
/// all exist after.
bool MakeFileDirs(std::string_view name);
/// Copies (or appends) source to destination, keeping the time stamp and
/// attributes of the source. A copy that is not appended replaces the
/// destination whole or not at all. A short write is an error.
int FileCopy(std::string_view source, std::string_view destination, bool append);
/// Moves source onto destination, replacing it. Across file systems the
/// source is copied, and erased only when the copy is whole.
int FileMove(std::string_view source, std::string_view destination);
/// True when writing output would write over input: the same name as the
/// program holds names (cut at 255 bytes; case-blind in a DOS-style build),
/// the same file on disk (through links and hard links too), or the same
/// place once both names are made whole and their "." and ".." taken out.
bool IsSameFile(std::string_view output, std::string_view input);
/// Where a file of that name lies, or would lie once made: the nearest
/// directory of its path that exists (the name's own links followed first)
/// and the rest of the path below it. Names of one place name one file.
struct FilePlace {
  bool found = false;  ///< some directory of the path exists
  platform::FileIdentity directory;
  std::string rest;    ///< the path below it; with none found, the whole name made full
};
FilePlace PlaceOf(std::string_view name);
/// Equal places (the rest compared without case in a DOS-style build).
bool SamePlace(const FilePlace& a, const FilePlace& b);
/// Writes the directory's entries to disk ("" is the current one): a file
/// renamed in it stays renamed after a power loss. 0 or the error code.
int SyncDirectory(std::string_view directory);
/// Deletes a file that nobody holds.
int FileErase(std::string_view name);
void DelayMs(int32_t ms);

/// DOS attribute bits of a name of any length, through the platform; 0 or
/// error code.
int GetFileAttr(std::string_view name, uint8_t* attributes);
int SetFileAttr(std::string_view name, uint8_t attributes);

#endif  // NORVEX_SUPPORT_FILES_H_
