// What /checklog and /descript share: reading the paths Wget writes into its
// log, and the file-name keys by which list lines meet downloaded files.
#ifndef NORVEX_COMMANDS_LOG_LINES_H_
#define NORVEX_COMMANDS_LOG_LINES_H_

#include <string>
#include <string_view>

#include "commands/key_table.h"
#include "support/short_string.h"

/// Undoes the escapes Wget puts into a quoted path: "\\" for a backslash,
/// "\'" for the quote, "\a" "\b" "\f" "\n" "\r" "\t" "\v" for those control
/// bytes and three octal digits for any other byte it will not print. Any
/// other backslash stays as it is. Paths of any length.
std::string UnescapeWgetPath(std::string_view path);
/// The same into *out, which keeps its room.
void UnescapeWgetPath(std::string_view path, std::string* out);

/// "%XX" (hex digits in either case) becomes that byte; a '%' without two
/// hex digits after it stays.
std::string PercentDecode(std::string_view text);

/// The upper-cased file-name part (at most 64 bytes): what CompareFileNames
/// compares.
ShortString FileNameKey(std::string_view path);
/// FileNameKey of the percent-decoded name part (which is split again at
/// any delimiter the decoding brought in).
ShortString DecodedFileNameKey(std::string_view path);

/// Compares the upper-cased file-name parts of two paths byte by byte:
/// negative, zero or positive.
int CompareFileNames(std::string_view a, std::string_view b);

/// The files a log reports as done, by their file-name keys (names equal
/// under CompareFileNames are one).
class DownloadedNames {
 public:
  /// Adds the file-name key of a path, unless it is empty (a path that
  /// ends in a delimiter names no file).
  void add(std::string_view path);
  /// Adds a key made by FileNameKey or DecodedFileNameKey.
  void addKey(const ShortString& key);
  /// True when a name of that key was added. The first call after an add
  /// makes the names' table.
  bool contains(const ShortString& key);
  /// Names added, each time it was.
  size_t size() const { return added_; }

 private:
  KeyTable keys_;
  size_t added_ = 0;
};

#endif  // NORVEX_COMMANDS_LOG_LINES_H_
