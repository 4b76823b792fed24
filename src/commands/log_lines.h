// What /checklog and /descript share: reading the paths Wget writes into its
// log, and the file-name keys by which list lines meet downloaded files.
#ifndef NORVEX_COMMANDS_LOG_LINES_H_
#define NORVEX_COMMANDS_LOG_LINES_H_

#include <string>
#include <string_view>
#include <vector>

#include "support/short_string.h"

/// Undoes the escapes Wget puts into a quoted path: "\\" for a backslash,
/// "\'" for the quote, "\a" "\b" "\f" "\n" "\r" "\t" "\v" for those control
/// bytes and three octal digits for any other byte it will not print. Any
/// other backslash stays as it is. Paths of any length.
std::string UnescapeWgetPath(std::string_view path);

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

/// The files a log reports as done, ordered by CompareFileNames; duplicates
/// allowed. Filled first, then searched.
class DownloadedNames {
 public:
  /// Adds the file-name key of a path.
  void add(std::string_view path);
  /// Adds a key made by FileNameKey or DecodedFileNameKey.
  void addKey(const ShortString& key);
  /// True when a name of that key was added.
  bool contains(const ShortString& key);
  size_t size() const { return keys_.size(); }

 private:
  std::vector<std::string> keys_;
  bool sorted_ = true;
};

#endif  // NORVEX_COMMANDS_LOG_LINES_H_
