// Wget's own message catalogs, read at run time, and the log-line patterns
// they give: a log that Wget wrote in another language is recognised from
// the translations of the very messages it printed. No translated text
// lives in the program.
//
// The catalog. A GNU gettext .mo file, either byte order: a 28-byte head of
// 32-bit words (magic 0x950412de, revision, N, the offset of the table of
// originals, the offset of the table of translations, the hash table's size
// and offset), then two tables of N (length, offset) pairs, each naming a
// NUL-terminated string. An original "ctx\x04msgid" has a context; one with
// a NUL in it is a plural entry, "msgid\0msgid_plural", whose translation
// holds the forms one after the other, NUL between them. A file that does
// not keep to this (a string out of bounds or unterminated, tables beyond
// the end, a major revision above 1) is refused whole.
//
// Where Wget's words come from (Wget 1.21, read from its installed
// catalogs): the messages are the domain "wget" (LANG/LC_MESSAGES/wget.mo);
// the quote marks around a name, which Wget's quote() adds to the %s, are
// the translations of the msgids "`" and "'" in the domain "wget-gnulib"
// (wget-gnulib.mo beside it) or, with none, U+2018 / U+2019 in a UTF-8
// locale and ' ' in any other; the text of a system error ("Connection
// refused") is the C library's own, the domain "libc". The URL line
// "--%s--  %s" is never translated.
//
// The msgids each kind of line is built from (kWgetLineMsgids has them all):
//
//   downloaded       "%s (%s) - %s saved [%s/%s]\n\n"
//                    "%s (%s) - %s saved [%s]\n\n"
//                    first group the path, second the size
//   already_there    "File %s already there; not retrieving.\n\n"
//                    "File %s already there; not retrieving.\n"
//   not_modified     "File %s not modified on server. Omitting download.\n\n"
//                    "Server file no newer than local file %s -- not retrieving.\n\n"
//                    "Remote file no newer than local file %s -- not retrieving.\n"
//                    first group the path (quote marks taken off)
//   retry_url        "--%s--  %s  %s" (untranslated) with "(try:%2d)" in
//                    the middle; first group the URL
//   redirected       "Location: %s%s\n" with " [following]" after the target
//   fully_retrieved  "\n    The file is already fully retrieved; nothing to do.\n\n"
//   http_error       "%s ERROR %d: %s.\n"; first group the code, second the text
//   refused, host_not_found, timed_out, connect_failed
//                    "Connecting to %s:%d... ", "Connecting to %s|%s|:%d... ",
//                    "Connecting to [%s]:%d... " or "Resolving %s... ",
//                    followed on the same line by "failed: %s.\n", whose %s
//                    is the C library's "Connection refused", "Name or
//                    service not known" or "No address associated with
//                    hostname", "Connection timed out" (any text for
//                    connect_failed; the English ones without the C
//                    library's catalog), or by "failed: timed out.\n"
//   timed_out, read_error
//                    "Read error (%s) in headers.\n",
//                    "%s (%s) - Read error at byte %s (%s).",
//                    "%s (%s) - Read error at byte %s/%s (%s). ",
//                    "%s (%s) - Connection closed at byte %s. " (read_error
//                    only); timed_out where the error is "Connection timed
//                    out". Wget goes on in the same line: no end anchor
//   invalid_url      "%s: Invalid URL %s: %s\n"; first group the URL
//
// A format that does not end in a line feed is the start of a line that
// Wget finishes with other words: its pattern is anchored at the start only.
// Catalogs need not be in the log's character set (Wget's Danish catalog is
// ISO-8859-1, the Slovenian ISO-8859-2; gettext converts to the locale's
// set as Wget prints): recode() them before the patterns are built.
#ifndef NORVEX_WGETLOG_CATALOG_H_
#define NORVEX_WGETLOG_CATALOG_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Why a catalog was refused, besides the system's error codes (> 0).
enum : int {
  kCatalogNotMo = -1,    ///< no .mo magic number in either byte order
  kCatalogDamaged = -2,  ///< a table or string lies out of bounds, or an unknown revision
  kCatalogTooBig = -3,   ///< the file is larger than kCatalogMaxBytes
};
inline constexpr size_t kCatalogMaxBytes = 16u << 20;

/// One message catalog (.mo), held whole in memory.
class MessageCatalog {
 public:
  /// Reads and checks the file: 0, the system's error code, or one of the
  /// kCatalog codes. A refused file leaves the catalog empty.
  int read(const std::string& name);
  /// The same for the bytes of a catalog.
  int parse(std::string bytes);

  /// Entries, the header (the translation of "") included.
  size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  /// The translation of msgid (in the context, when one is given); for a
  /// plural entry its first form. None when the catalog has no entry, or
  /// an empty translation (gettext then prints the msgid itself).
  std::optional<std::string_view> find(std::string_view msgid) const;
  std::optional<std::string_view> find(std::string_view context, std::string_view msgid) const;
  /// Every form of the plural entry whose singular msgid this is, in order.
  std::vector<std::string_view> plurals(std::string_view msgid) const;
  /// What gettext prints for msgid: its translation, else msgid itself.
  std::string_view text(std::string_view msgid) const;
  /// The character set of the translations: at first the value of
  /// "charset=" in the header's Content-Type (empty without one), after
  /// recode() the set they were turned into.
  const std::string& charset() const { return charset_; }
  /// Turns every translation into the character set `to`, as gettext does
  /// for the locale a program runs in (a catalog may be ISO-8859-2 and the
  /// log UTF-8): 0, or the error of the conversion, and then the catalog
  /// is as it was. Nothing to do when the sets are one, or none is named.
  int recode(const std::string& to);

 private:
  struct Span {
    uint32_t offset = 0, length = 0;  ///< a string of bytes_, its NUL after it
  };
  struct Entry {
    Span original;     ///< "ctx\x04msgid", "msgid" or "msgid\0msgid_plural"
    Span translation;  ///< every form, NUL between them
  };
  std::string_view view(Span s) const;
  /// The original up to its first NUL: what entries are sorted and found by.
  std::string_view key(const Entry& e) const;
  const Entry* lookup(std::string_view key) const;

  std::string bytes_;
  std::vector<Entry> index_;  ///< sorted by key
  std::string charset_;
};

/// Where the catalogs of Wget for one language lie.
struct WgetCatalogFiles {
  std::string language;  ///< the folder's name: "de", "pt_BR", "sr@latin"
  std::string messages;  ///< LANG/LC_MESSAGES/wget.mo
  std::string quotes;    ///< wget-gnulib.mo beside it; empty when there is none
  std::string system;    ///< libc.mo beside it; empty when there is none
};
/// The folders where this system keeps message catalogs (none on Win32,
/// where a Wget build brings its own folder, if any).
std::vector<std::string> SystemLocaleFolders();
/// Every language under the locale folder that has a wget.mo, sorted by
/// language; empty when the folder cannot be read.
std::vector<WgetCatalogFiles> ListWgetCatalogs(const std::string& locale_folder);

/// Turns a text into a pattern that matches exactly it: the characters
/// ^ $ . [ ( ) | ? + * \ and ; get a backslash, control bytes are written
/// \xNN; every other byte (those from 128 up included) stands as it is.
std::string LiteralPattern(std::string_view text);
/// A pattern for any one of the texts: the literal of the only one, else a
/// group of alternatives "(a|b)" (texts repeated are taken once).
std::string AnyOfPattern(const std::vector<std::string>& texts);
/// Groups a pattern text opens: every "(" outside a bracket set and not
/// after a backslash.
int CountGroups(std::string_view pattern);

/// What one argument of a printf format becomes in its pattern. With an
/// empty `pattern` a wildcard for the conversion: ".*" for %s, "\-?[0-9]+"
/// for %d and %i ("[0-9]+" for %u, hexadecimal digits for %x), led by " *"
/// when a width pads it. `before` and `after` go around it (they may open
/// groups of their own); `group` puts the pattern itself in a group.
struct FormatArgument {
  FormatArgument() = default;
  FormatArgument(std::string pattern_text, bool grouped = false, std::string before_text = {},
                 std::string after_text = {})
      : pattern(std::move(pattern_text)),
        group(grouped),
        before(std::move(before_text)),
        after(std::move(after_text)) {}
  std::string pattern;
  bool group = false;
  std::string before, after;
};
/// A format turned into a pattern.
struct FormatPattern {
  bool ok = false;        ///< false for a format that is not printf's (a lone '%', an unknown conversion)
  std::string text;       ///< the pattern
  std::vector<int> groupOf;  ///< argument i's group (the one `group` asked for), 0 without one
};
/// The pattern of a printf format (the text of a translation): literal text
/// as LiteralPattern makes it, "%%" a percent sign, every conversion (%s,
/// %d, %ld, %2d, %1$s, %-10s, %*d ...) the pattern of its argument (%m,
/// which takes none, any text), the arguments counted from 0 in the
/// format's own order or by their n$ position, as printf takes them. A
/// width or precision "*" takes an argument too. Groups are numbered as
/// the engine numbers them: by their "(" from the left, so a translation
/// that moves its arguments moves their groups, and groupOf tells where
/// each went.
/// anchored: the leading and trailing line feeds of the format are taken
/// off, the pattern starts with "^", and it ends with "$" when the format
/// ended in a line feed; a line feed left inside fails the format. Not
/// anchored: the format is taken as a piece of a line, as it is.
FormatPattern PatternFromFormat(std::string_view format, const std::vector<FormatArgument>& arguments,
                                bool anchored = true);

/// The kinds of Wget log line that catalogs give patterns for; the names
/// are those of the log reader's kinds.
enum class WgetLineKind {
  kDownloaded,
  kAlreadyThere,
  kNotModified,
  kRetryUrl,
  kRedirected,
  kFullyRetrieved,
  kHttpError,
  kRefused,
  kHostNotFound,
  kTimedOut,
  kReadError,
  kConnectFailed,
  kInvalidUrl,
};
/// The kind's name as the log reader spells it ("downloaded", "not_modified").
const char* WgetLineKindName(WgetLineKind kind);
/// The msgids of the messages that give each kind its pattern, as listed
/// above, the C library's ones after them. Each msgid once.
extern const std::vector<std::string_view> kWgetLineMsgids;
extern const std::vector<std::string_view> kSystemErrorMsgids;

/// One pattern for one kind of line, in one language.
struct WgetLinePattern {
  WgetLineKind kind;
  std::string msgid;     ///< the main msgid it was built from
  std::string pattern;
  int first = 0;         ///< the group of the kind's first field (path, URL, code), 0 for none
  int second = 0;        ///< the second (size, error text), 0 for none
  bool translated = false;  ///< the catalog translates the main msgid (else the pattern is Wget's English)
};
/// The patterns of every kind for the language of these catalogs: quotes
/// and system may be null (quote marks and error texts as described above).
/// The patterns hold the catalogs' bytes: recode() them to the character
/// set of the log first (UTF-8 for a log made in a UTF-8 locale).
/// Messages the catalog lacks give the English line, as Wget then prints.
/// The patterns come in the order of WgetLineKind, the order in which
/// a line is tried against them: a line of an earlier kind may match a
/// later pattern too (a refused connection is also a failed connect).
std::vector<WgetLinePattern> WgetLinePatterns(const MessageCatalog& messages, const MessageCatalog* quotes,
                                              const MessageCatalog* system);

#endif  // NORVEX_WGETLOG_CATALOG_H_
