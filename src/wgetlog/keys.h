// The keys by which list lines meet what a log says: a URL in the one form
// Wget would write it, a file name as the build compares names, and the
// decodings they share (Wget's escapes in a quoted path, "%XX").
//
// Invariant: a key depends on nothing but its text: two texts that Wget
// takes for one URL, or that name one file, give equal keys, and a key
// never holds less than its text tells apart (but for the 64-byte cut of
// file names).
#ifndef NORVEX_WGETLOG_KEYS_H_
#define NORVEX_WGETLOG_KEYS_H_

#include <string>
#include <string_view>

#include "support/short_string.h"
#include "wgetlog/key_table.h"

/// A list line as Wget reads it: a UTF-8 byte-order mark, blanks, tabs and
/// the other space characters around it and a "#fragment" taken off.
std::string_view ListLineUrl(std::string_view line);

/// The form in which URLs are compared, made alike wherever Wget would write
/// one URL in two ways: the text as ListLineUrl leaves it; "http://" in
/// front when it names no scheme; scheme and host in lower case, without a
/// user or password, without the scheme's default port; "/" when there is
/// no path; every "%XX" whose byte is not one of ";/?:@&=+$,%#" decoded,
/// the others with upper-case digits; a '%' that starts no escape as "%25".
std::string UrlKey(std::string_view url);
/// UrlKey without a copy where it can: the key, which lies in url itself
/// when url is in that form already, else in *key (which keeps its room).
std::string_view UrlKeyInto(std::string_view url, std::string* key);

/// The host of a URL in lower case, without a user, a password or a port
/// ("[::1]" keeps its brackets); empty when it names none.
std::string UrlHost(std::string_view url);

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

#endif  // NORVEX_WGETLOG_KEYS_H_
