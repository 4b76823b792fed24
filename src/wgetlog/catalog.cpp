/*
 * Loads gettext message catalogs and turns the printf formats found in them into regular
 * expressions for log lines. MessageCatalog checks the raw bytes once in parse(), keeps them
 * whole, and answers lookups with views into them, so a view dies when the catalog is read, parsed
 * or recoded again. PatternFromFormat() translates one format and records which group each
 * argument landed in. Builder looks up the known msgids, runs them through it, and emits the
 * patterns kind by kind. A catalog must be recoded before its patterns are built, since they copy
 * its bytes.
 */
#include "wgetlog/catalog.h"

#include <algorithm>
#include <cstring>

#include "support/platform.h"

namespace {

constexpr uint32_t kMoMagic = 0x950412de;
constexpr size_t kHeadBytes = 28;

// Does no bounds check: the caller must know that at + 4 lies within bytes. The bytes are widened
// to uint32_t before shifting, because a top byte of 0x80 or more shifted by 24 would overflow an
// int.
uint32_t Word(const std::string& bytes, uint64_t at, bool big_endian) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  if (big_endian) return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Without a NUL, find() gives npos and substr() returns the whole view.
std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

// The charset named in a catalog's header.
std::string HeaderCharset(std::optional<std::string_view> header) {
  if (!header) return std::string();
  // The 8 skipped below is the length of "charset=". A header line "Content-Type: text/plain;
  // charset=ISO-8859-2\n" gives "ISO-8859-2", the line feed ending the name.
  size_t at = header->find("charset=");
  if (at == std::string_view::npos) return std::string();
  std::string_view rest = header->substr(at + 8);
  return std::string(rest.substr(0, rest.find_first_of(" \t\r\n;")));
}

// "utf-8" and "UTF8" are one set.
std::string CharsetKey(std::string_view name) {
  std::string key;
  // Upper-cases ASCII letters only, by hand, so the result does not depend on the C locale.
  for (char c : name)
    if (c != '-' && c != '_') key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return key;
}

}  // namespace

// Checks everything against the local bytes and index first and fills the members only once all
// strings have passed. Since the members are cleared at the top, any early return leaves an empty
// catalog.
int MessageCatalog::parse(std::string bytes) {
  bytes_.clear();
  index_.clear();
  charset_.clear();
  if (bytes.size() > kCatalogMaxBytes) return kCatalogTooBig;
  // Four bytes are enough to look for the magic number. A short file without it is no catalog at
  // all, while one that has it but lacks the full 28-byte head is reported as damaged.
  if (bytes.size() < 4) return kCatalogNotMo;
  bool big_endian;
  // The magic number read in the wrong order does not match, so whichever reading fits tells the
  // byte order for all later words.
  if (Word(bytes, 0, false) == kMoMagic) {
    big_endian = false;
  } else if (Word(bytes, 0, true) == kMoMagic) {
    big_endian = true;
  } else {
    return kCatalogNotMo;
  }
  if (bytes.size() < kHeadBytes) return kCatalogDamaged;
  const uint64_t size = bytes.size();
  const uint32_t revision = Word(bytes, 4, big_endian);
  const uint64_t n = Word(bytes, 8, big_endian);
  const uint64_t originals = Word(bytes, 12, big_endian);
  const uint64_t translations = Word(bytes, 16, big_endian);
  // The high 16 bits are the major revision: 0x00010000 is accepted, 0x00020000 refused.
  if ((revision >> 16) > 1) return kCatalogDamaged;
  // The words were widened to 64 bits, so 8 * n cannot wrap even for the largest count. This must
  // come before the reserve() below: it limits n to an eighth of the file size, so a damaged count
  // cannot ask for a huge allocation.
  if (originals + 8 * n > size || translations + 8 * n > size) return kCatalogDamaged;

  // A string is (length, offset) and its NUL: all of it inside the file.
  auto string_at = [&](uint64_t table, uint64_t i, Span* out) {
    const uint64_t length = Word(bytes, table + 8 * i, big_endian);
    const uint64_t offset = Word(bytes, table + 8 * i + 4, big_endian);
    // Strictly less than size leaves room for the NUL. In a 100-byte file, offset 90 with length 9
    // passes if byte 99 is NUL; length 10 is refused before any byte is looked at.
    if (offset + length >= size || bytes[offset + length] != '\0') return false;
    *out = {static_cast<uint32_t>(offset), static_cast<uint32_t>(length)};
    return true;
  };
  std::vector<Entry> index;
  index.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    Entry e;
    if (!string_at(originals, i, &e.original) || !string_at(translations, i, &e.translation)) return kCatalogDamaged;
    index.push_back(e);
  }
  // The bytes must be in place before the sort, because key() reads them through bytes_. The sort
  // in turn must come before find(), which searches by halves. Being stable, it keeps entries with
  // equal keys in file order, and lookup() then returns the first of them.
  bytes_ = std::move(bytes);
  index_ = std::move(index);
  std::stable_sort(index_.begin(), index_.end(),
                   [this](const Entry& a, const Entry& b) { return key(a) < key(b); });
  charset_ = HeaderCharset(find(""));
  return 0;
}

// Clears the catalog before opening the file, so a failed open or read also leaves it empty
// instead of holding the previous language.
int MessageCatalog::read(const std::string& name) {
  bytes_.clear();
  index_.clear();
  charset_.clear();
  platform::Handle h = -1;
  if (int error = platform::OpenExisting(name, platform::kRead, &h, platform::kDenyNone)) return error;
  std::string bytes;
  char buffer[65536];
  int error = 0;
  for (;;) {
    long got = platform::ReadFile(h, buffer, sizeof buffer, &error);
    if (got < 0) break;
    if (got == 0) {
      // Makes the end of the file count as success, whatever the last call left in error.
      error = 0;
      break;
    }
    // Tested before appending, so the string never grows beyond the limit, however long the file
    // is. The loop is left by break in each case, so that the handle gets closed below.
    if (bytes.size() + static_cast<size_t>(got) > kCatalogMaxBytes) {
      error = kCatalogTooBig;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  platform::CloseFile(h);
  if (error) return error;
  return parse(std::move(bytes));
}

std::string_view MessageCatalog::view(Span s) const { return std::string_view(bytes_).substr(s.offset, s.length); }

std::string_view MessageCatalog::key(const Entry& e) const { return UpToNul(view(e.original)); }

// Finds the first entry whose key is not less than wanted, then checks that it is equal. The
// pointer leads into index_ and is good only until the catalog changes.
const MessageCatalog::Entry* MessageCatalog::lookup(std::string_view wanted) const {
  auto it = std::lower_bound(index_.begin(), index_.end(), wanted,
                             [this](const Entry& e, std::string_view k) { return key(e) < k; });
  return it != index_.end() && key(*it) == wanted ? &*it : nullptr;
}

std::optional<std::string_view> MessageCatalog::find(std::string_view msgid) const {
  const Entry* e = lookup(msgid);
  if (!e) return std::nullopt;
  // For a plural entry this cuts the translation down to its first form. An empty form counts as
  // no translation, so text() falls back to the msgid.
  std::string_view first = UpToNul(view(e->translation));
  if (first.empty()) return std::nullopt;
  return first;
}

std::optional<std::string_view> MessageCatalog::find(std::string_view context, std::string_view msgid) const {
  // The joined key is a local string, but the view returned points into bytes_, so it outlives
  // this call.
  std::string wanted(context);
  wanted += '\x04';
  wanted += msgid;
  return find(wanted);
}

std::vector<std::string_view> MessageCatalog::plurals(std::string_view msgid) const {
  std::vector<std::string_view> forms;
  const Entry* e = lookup(msgid);
  // The key stops at the first NUL, so lookup() finds plain entries too. Only a NUL within the
  // full original marks a plural one; any other entry gives an empty list.
  if (!e || view(e->original).find('\0') == std::string_view::npos) return forms;
  std::string_view rest = view(e->translation);
  // Each round takes the text up to the next NUL, and the last form is the one without a NUL after
  // it. "a\0b" gives "a" and "b"; an empty translation gives one empty form.
  for (;;) {
    size_t nul = rest.find('\0');
    forms.push_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return forms;
}

// The result may be msgid itself, so the caller's text must live as long as the view is used.
std::string_view MessageCatalog::text(std::string_view msgid) const {
  auto found = find(msgid);
  return found ? *found : msgid;
}

// Builds a new byte string and a new index beside the old ones and swaps them in only at the end,
// which is why an error in the middle leaves the catalog untouched. The originals are copied
// unconverted, so their order, and with it the binary search, stays valid without a new sort.
int MessageCatalog::recode(const std::string& to) {
  if (charset_.empty() || CharsetKey(charset_) == CharsetKey(to)) return 0;
  std::string bytes;
  std::vector<Entry> index = index_;
  std::string converted;
  for (Entry& e : index) {
    // The new place goes into a separate Span because view(e.original) on the next line still
    // needs the old offset into bytes_.
    Span original{static_cast<uint32_t>(bytes.size()), e.original.length};
    bytes.append(view(e.original));
    bytes += '\0';
    if (int error = platform::ConvertCharset(charset_, to, view(e.translation), &converted)) return error;
    // The text can outgrow the limit here: conversion may lengthen it, and strings that shared
    // bytes in the file now get a copy each. The limit also keeps the offsets within uint32_t.
    if (bytes.size() + converted.size() + 1 > kCatalogMaxBytes) return kCatalogTooBig;
    e.translation = {static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(converted.size())};
    e.original = original;
    bytes += converted;
    bytes += '\0';
  }
  bytes_ = std::move(bytes);
  index_ = std::move(index);
  charset_ = to;
  return 0;
}

std::vector<std::string> SystemLocaleFolders() {
#ifdef _WIN32
  return {};
#else
  return {"/usr/share/locale", "/usr/local/share/locale"};
#endif
}

std::vector<WgetCatalogFiles> ListWgetCatalogs(const std::string& locale_folder) {
  std::vector<WgetCatalogFiles> found;
  std::string base = locale_folder;
  // An empty folder name gets no slash, so it stays relative instead of turning into the root.
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  // Gives the name back if it is a regular file, else an empty string, which is how a missing
  // companion catalog is shown in the result.
  auto plain = [](const std::string& name) { return platform::Stat(name).is_regular ? name : std::string(); };
  platform::ListDirectories(locale_folder, [&](std::string_view language) {
    const std::string folder = base + std::string(language) + "/LC_MESSAGES/";
    std::string messages = plain(folder + "wget.mo");
    if (!messages.empty())
      found.push_back({std::string(language), messages, plain(folder + "wget-gnulib.mo"), plain(folder + "libc.mo")});
    return true;
  });
  // Makes the result independent of the order in which the directory is listed.
  std::sort(found.begin(), found.end(),
            [](const WgetCatalogFiles& a, const WgetCatalogFiles& b) { return a.language < b.language; });
  return found;
}

std::string LiteralPattern(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    // Where char is signed, bytes from 128 up would be negative and pass for control bytes below,
    // so the tests use the unsigned value.
    const auto b = static_cast<unsigned char>(c);
    // A semicolon is written as its code, so "a;b" becomes "a\x3bb". NUL is caught here as well,
    // which matters for the strchr() further down: it would find NUL at the end of its list.
    if (b < 0x20 || b == 0x7f || c == ';') {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      if (std::strchr("^$.[()|?+*\\", c)) out += '\\';
      out += c;
    }
  }
  return out;
}

// More than one distinct text adds a capturing group, which shifts the numbers of the groups after
// it. PatternFromFormat() allows for that by counting groups in the text built so far. An empty
// list gives "()".
std::string AnyOfPattern(const std::vector<std::string>& texts) {
  std::vector<std::string> distinct;
  for (const std::string& t : texts)
    if (std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(t);
  if (distinct.size() == 1) return LiteralPattern(distinct[0]);
  std::string out = "(";
  for (size_t i = 0; i < distinct.size(); ++i) {
    if (i) out += '|';
    out += LiteralPattern(distinct[i]);
  }
  return out + ")";
}

// Counts in one pass, stepping over escaped characters and whole bracket sets. In "a\(b([(]c)" the
// first parenthesis is escaped and the third is in a set, so the count is 1.
int CountGroups(std::string_view pattern) {
  int groups = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++groups;
    } else if (c == '[') {
      // A "]" directly after "[" or "[^" belongs to the set, so it is stepped over before looking
      // for the closing one.
      ++i;
      if (i < pattern.size() && pattern[i] == '^') ++i;
      if (i < pattern.size() && (pattern[i] == ']' || pattern[i] == '-')) ++i;  // a member, not the end
      while (i < pattern.size() && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
    }
  }
  return groups;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at f[*i], then '$': the 0-based position they give, and *i past the
// '$'. Otherwise -1 and *i unmoved.
int Position(std::string_view f, size_t* i) {
  // Works on a copy of the index, since digits without a "$" are a width that the caller has yet
  // to read. "2$s" gives 1 and leaves *i at the "s"; "10d" gives -1. The limit on n keeps the sum
  // from overflowing.
  size_t j = *i;
  int n = 0;
  while (j < f.size() && IsDigit(f[j]) && n < 10000) n = n * 10 + (f[j++] - '0');
  if (j == *i || j >= f.size() || f[j] != '$' || n == 0) return -1;
  *i = j + 1;
  return n - 1;
}

// The wildcard of a conversion whose argument has no pattern of its own.
std::string Wildcard(char conversion) {
  switch (conversion) {
    case 'd': case 'i': return "\\-?[0-9]+";
    case 'u': return "[0-9]+";
    case 'o': return "[0-7]+";
    case 'x': case 'X': return "[0-9A-Fa-f]+";
    case 'c': return ".";
    case 's': return ".*";
    default: return "[^ ]+";  // floating point, pointers
  }
}

}  // namespace

// Walks the format once, collecting plain text in literal and flushing it, escaped, before the
// next conversion adds its pattern. Any form it does not know returns a result whose ok is false,
// so callers must test ok before using the text.
FormatPattern PatternFromFormat(std::string_view format, const std::vector<FormatArgument>& arguments,
                                bool anchored) {
  FormatPattern result;
  std::string_view f = format;
  bool line_end = false;
  if (anchored) {
    while (!f.empty() && f.front() == '\n') f.remove_prefix(1);
    while (!f.empty() && f.back() == '\n') {
      f.remove_suffix(1);
      line_end = true;
    }
    if (f.find('\n') != std::string_view::npos) return result;
  }
  std::string& out = result.text;
  if (anchored) out = "^";
  std::string literal;
  int next = 0;  // the argument a conversion without n$ takes
  // "%s %s" takes arguments 0 and 1 through next, while "%2$s %1$s" takes 1 and 0 by position and
  // leaves next alone.
  auto take = [&](int position) { return position >= 0 ? position : next++; };
  for (size_t i = 0; i < f.size();) {
    if (f[i] != '%') {
      literal += f[i++];
      continue;
    }
    if (++i >= f.size()) return FormatPattern();
    if (f[i] == '%') {
      literal += '%';
      ++i;
      continue;
    }
    const int position = Position(f, &i);
    // In the loops below strchr() would also find a NUL, as the end of its list, so NUL is ruled
    // out separately.
    bool left = false;
    while (i < f.size() && std::strchr("-+ #0'I", f[i]) && f[i] != '\0') left |= f[i++] == '-';
    int width = 0;
    if (i < f.size() && f[i] == '*') {  // the width is an argument of its own
      ++i;
      take(Position(f, &i));
      // The real width is unknown here, and any value above 1 makes the pattern allow padding. In
      // "%*d" the width takes argument 0 and the number argument 1.
      width = 2;
    }
    while (i < f.size() && IsDigit(f[i])) width = std::min(width * 10 + (f[i++] - '0'), 10000);
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        take(Position(f, &i));
      }
      while (i < f.size() && IsDigit(f[i])) ++i;
    }
    while (i < f.size() && std::strchr("hlLqjzt", f[i]) && f[i] != '\0') ++i;
    if (i >= f.size() || !std::strchr("diuoxXcseEfFgGaApnm", f[i]) || f[i] == '\0') return FormatPattern();
    const char conversion = f[i++];
    if (conversion == 'm') {  // the text of errno, no argument
      out += LiteralPattern(literal) + ".+";
      literal.clear();
      continue;
    }
    const int argument = take(position);
    // The argument has been taken already, so the following conversions keep their right numbers.
    if (conversion == 'n') continue;  // writes nothing
    out += LiteralPattern(literal);
    literal.clear();
    // An argument beyond the list is no error: it gets the wildcard of its conversion, without a
    // group.
    const FormatArgument* given = argument < static_cast<int>(arguments.size()) ? &arguments[argument] : nullptr;
    // Padding goes before the value, or after it with the "-" flag: "%2d" becomes " *\-?[0-9]+".
    const std::string pad = width > 1 ? " *" : "";
    if (!left) out += pad;
    if (given) out += given->before;
    const bool group = given && given->group;
    if (group) {
      out += '(';
      if (static_cast<int>(result.groupOf.size()) <= argument) result.groupOf.resize(argument + 1);
      // Counted just after the "(" was added, so the count is this group's own number, including
      // groups opened by earlier text or by before. An argument used twice keeps its first group.
      if (!result.groupOf[argument]) result.groupOf[argument] = CountGroups(out);
    }
    out += given && !given->pattern.empty() ? given->pattern : Wildcard(conversion);
    if (group) out += ')';
    if (given) out += given->after;
    if (left) out += pad;
  }
  out += LiteralPattern(literal);
  if (anchored && line_end) out += '$';
  // Fills up with zeros, so that groupOf has an entry for each argument given and for each one
  // taken in sequence.
  const size_t count = std::max<size_t>(arguments.size(), static_cast<size_t>(next));
  if (result.groupOf.size() < count) result.groupOf.resize(count);
  result.ok = true;
  return result;
}

const char* WgetLineKindName(WgetLineKind kind) {
  switch (kind) {
    case WgetLineKind::kDownloaded: return "downloaded";
    case WgetLineKind::kAlreadyThere: return "already_there";
    case WgetLineKind::kNotModified: return "not_modified";
    case WgetLineKind::kRetryUrl: return "retry_url";
    case WgetLineKind::kRedirected: return "redirected";
    case WgetLineKind::kFullyRetrieved: return "fully_retrieved";
    case WgetLineKind::kHttpError: return "http_error";
    case WgetLineKind::kRefused: return "refused";
    case WgetLineKind::kHostNotFound: return "host_not_found";
    case WgetLineKind::kTimedOut: return "timed_out";
    case WgetLineKind::kReadError: return "read_error";
    case WgetLineKind::kConnectFailed: return "connect_failed";
    case WgetLineKind::kInvalidUrl: return "invalid_url";
  }
  return "";
}

namespace {

// Wget's messages (domain "wget").
constexpr std::string_view kSaved = "%s (%s) - %s saved [%s/%s]\n\n";
// These texts are lookup keys and must equal the catalog's originals byte for byte, trailing
// blanks and line feeds included. With one character changed, find() misses and the English text
// is used instead.
constexpr std::string_view kSavedNoTotal = "%s (%s) - %s saved [%s]\n\n";
constexpr std::string_view kAlreadyThere2 = "File %s already there; not retrieving.\n\n";
constexpr std::string_view kAlreadyThere1 = "File %s already there; not retrieving.\n";
constexpr std::string_view kNotModified = "File %s not modified on server. Omitting download.\n\n";
constexpr std::string_view kServerNoNewer = "Server file no newer than local file %s -- not retrieving.\n\n";
constexpr std::string_view kRemoteNoNewer = "Remote file no newer than local file %s -- not retrieving.\n";
constexpr std::string_view kTry = "(try:%2d)";
constexpr std::string_view kLocation = "Location: %s%s\n";
constexpr std::string_view kFollowing = " [following]";
constexpr std::string_view kFullyRetrieved = "\n    The file is already fully retrieved; nothing to do.\n\n";
constexpr std::string_view kHttpError = "%s ERROR %d: %s.\n";
constexpr std::string_view kConnecting = "Connecting to %s:%d... ";
constexpr std::string_view kConnectingNamed = "Connecting to %s|%s|:%d... ";
constexpr std::string_view kConnectingV6 = "Connecting to [%s]:%d... ";
constexpr std::string_view kResolving = "Resolving %s... ";
constexpr std::string_view kFailed = "failed: %s.\n";
constexpr std::string_view kFailedTimedOut = "failed: timed out.\n";
constexpr std::string_view kHeadersReadError = "Read error (%s) in headers.\n";
constexpr std::string_view kReadErrorAt = "%s (%s) - Read error at byte %s (%s).";
constexpr std::string_view kReadErrorAtOf = "%s (%s) - Read error at byte %s/%s (%s). ";
constexpr std::string_view kClosedAt = "%s (%s) - Connection closed at byte %s. ";
constexpr std::string_view kInvalidUrl = "%s: Invalid URL %s: %s\n";
// The C library's (domain "libc").
constexpr std::string_view kRefusedText = "Connection refused";
constexpr std::string_view kUnknownNameText = "Name or service not known";
constexpr std::string_view kNoAddressText = "No address associated with hostname";
constexpr std::string_view kTimedOutText = "Connection timed out";
// Wget's quote() (domain "wget-gnulib").
constexpr std::string_view kOpenQuote = "`";
constexpr std::string_view kCloseQuote = "'";

// The URL line, which Wget never translates, and its pieces.
constexpr std::string_view kUrlLine = "--%s--  %s  %s";
// Matches a date and time such as "2021-03-04 05:06:07". Like kRate, a number and a unit such as
// "1.23 MB/s", it opens no group, so the fields keep low group numbers.
const char kStamp[] = "[0-9][-0-9: ]*";
const char kRate[] = "[0-9][^ ]* [^ ]+";

}  // namespace

// Kept by hand beside Builder::all(): a msgid added there belongs here too. kUrlLine is left out
// because it is never looked up.
const std::vector<std::string_view> kWgetLineMsgids = {
    kSaved,         kSavedNoTotal,    kAlreadyThere2, kAlreadyThere1,    kNotModified,     kServerNoNewer,
    kRemoteNoNewer, kTry,             kLocation,      kFollowing,        kFullyRetrieved,  kHttpError,
    kConnecting,    kConnectingNamed, kConnectingV6,  kResolving,        kFailed,          kFailedTimedOut,
    kHeadersReadError, kReadErrorAt,  kReadErrorAtOf, kClosedAt,         kInvalidUrl,
};
const std::vector<std::string_view> kSystemErrorMsgids = {kRefusedText, kUnknownNameText, kNoAddressText,
                                                          kTimedOutText};

namespace {

// Collects the patterns of one language. It holds the catalogs by reference and pointer, so they
// must outlive it, and all() moves the collected list out, so it is meant for one call.
class Builder {
 public:
  Builder(const MessageCatalog& messages, const MessageCatalog* quotes, const MessageCatalog* system)
      : messages_(messages), system_(system) {
    auto open = quotes ? quotes->find(kOpenQuote) : std::nullopt;
    auto close = quotes ? quotes->find(kCloseQuote) : std::nullopt;
    // The translated marks are used only as a pair; with one missing, both fall back to the marks
    // below.
    if (open && close) {
      name_.before = LiteralPattern(*open);
      name_.after = LiteralPattern(*close);
    } else {  // quote()'s own: U+2018 / U+2019 in a UTF-8 locale, else the apostrophe
      // Without groups of their own, so that the name is the first group.
      name_.before = "\\xe2?\\x80?['\\x98]";
      name_.after = "[\\xe2']\\x80?\\x99?";
    }
    name_.pattern = ".+";
    name_.group = true;
  }

  std::vector<WgetLinePattern> all() {
    const FormatArgument stamp{kStamp}, rate{kRate}, number{"[0-9]+"};
    const FormatArgument size{"[0-9]+", true};
    // In English the name is argument 2 and the size argument 3, giving groups 1 and 2. A
    // translation that puts the size first gives them groups 2 and 1, and push() follows through
    // groupOf.
    add(WgetLineKind::kDownloaded, kSaved, {stamp, rate, name_, size, number}, 2, 3);
    add(WgetLineKind::kDownloaded, kSavedNoTotal, {stamp, rate, name_, size}, 2, 3);
    // After the line feeds are taken off, both English texts give the same pattern. Both are
    // looked up because a catalog may translate just one of them.
    for (auto msgid : {kAlreadyThere2, kAlreadyThere1}) add(WgetLineKind::kAlreadyThere, msgid, {name_}, 0, -1);
    for (auto msgid : {kNotModified, kServerNoNewer, kRemoteNoNewer})
      add(WgetLineKind::kNotModified, msgid, {name_}, 0, -1);

    // Built unanchored because it goes into the middle of the URL line, where a "^" could not
    // match. In English it is "\(try: *\-?[0-9]+\)".
    const FormatPattern tries = PatternFromFormat(messages_.text(kTry), {}, false);
    if (tries.ok && CountGroups(tries.text) == 0)
      push(WgetLineKind::kRetryUrl, kTry, PatternFromFormat(kUrlLine, {stamp, {tries.text}, {".+", true}}), 2, -1);
    // The second argument is the fixed text " [following]", so a Location line without it does not
    // match.
    add(WgetLineKind::kRedirected, kLocation, {{".*"}, {LiteralPattern(messages_.text(kFollowing))}}, -1, -1);
    add(WgetLineKind::kFullyRetrieved, kFullyRetrieved, {}, -1, -1);
    add(WgetLineKind::kHttpError, kHttpError, {stamp, {"[0-9]+", true}, {".*", true}}, 1, 2);

    const auto connecting = {kConnecting, kConnectingNamed, kConnectingV6};
    for (auto start : connecting) failed(WgetLineKind::kRefused, start, kFailed, error({kRefusedText}));
    failed(WgetLineKind::kHostNotFound, kResolving, kFailed, error({kUnknownNameText, kNoAddressText}));
    const FormatArgument timed_out{error({kTimedOutText})};
    for (auto start : connecting) {
      failed(WgetLineKind::kTimedOut, start, kFailed, timed_out.pattern);
      failed(WgetLineKind::kTimedOut, start, kFailedTimedOut, "");
    }
    add(WgetLineKind::kTimedOut, kHeadersReadError, {timed_out}, -1, -1);
    add(WgetLineKind::kTimedOut, kReadErrorAt, {stamp, rate, number, timed_out}, -1, -1);
    add(WgetLineKind::kTimedOut, kReadErrorAtOf, {stamp, rate, number, number, timed_out}, -1, -1);
    // These give no pattern for the error argument, so its ".*" also accepts a timeout. They must
    // therefore stay after the kTimedOut patterns above.
    add(WgetLineKind::kReadError, kHeadersReadError, {}, -1, -1);
    add(WgetLineKind::kReadError, kReadErrorAt, {stamp, rate, number}, -1, -1);
    add(WgetLineKind::kReadError, kReadErrorAtOf, {stamp, rate, number, number}, -1, -1);
    add(WgetLineKind::kReadError, kClosedAt, {stamp, rate, number}, -1, -1);
    // The reason ".+" accepts any error text, including those of the kinds above, so these come
    // after them.
    for (auto start : connecting) failed(WgetLineKind::kConnectFailed, start, kFailed, ".+");
    failed(WgetLineKind::kConnectFailed, kResolving, kFailed, ".+");
    // The last argument excludes colons, so the reason starts after the line's last colon and
    // those inside the URL stay in the group.
    add(WgetLineKind::kInvalidUrl, kInvalidUrl, {{".+"}, {".+", true}, {"[^:]+"}}, 1, -1);
    return std::move(patterns_);
  }

 private:
  // The pattern of a C library error text, in this language.
  std::string error(std::vector<std::string_view> msgids) const {
    std::vector<std::string> texts;
    // Without a C library catalog, or without an entry in it, the English msgid itself is used.
    for (auto msgid : msgids) texts.emplace_back(system_ ? system_->text(msgid) : msgid);
    return AnyOfPattern(texts);
  }

  // first, second: the arguments whose groups the kind's fields are; -1 none.
  void add(WgetLineKind kind, std::string_view msgid, const std::vector<FormatArgument>& arguments, int first,
           int second) {
    push(kind, msgid, PatternFromFormat(messages_.text(msgid), arguments), first, second);
  }

  void push(WgetLineKind kind, std::string_view msgid, const FormatPattern& p, int first, int second) {
    if (!p.ok) return;  // a translation that is no printf format
    WgetLinePattern line{kind, std::string(msgid), p.text};
    auto group = [&](int argument) {
      // Turns -1, or an argument without an entry, into 0, the value for no field.
      return argument >= 0 && argument < static_cast<int>(p.groupOf.size()) ? p.groupOf[argument] : 0;
    };
    line.first = group(first);
    line.second = group(second);
    line.translated = messages_.find(msgid).has_value();
    patterns_.push_back(std::move(line));
  }

  // A line Wget writes in two messages: the start (which ends without a line
  // feed) and "failed: ...". reason is the error's pattern, empty for a
  // failure message without one.
  void failed(WgetLineKind kind, std::string_view start, std::string_view failure, const std::string& reason) {
    // Three patterns cover the longest start, "Connecting to %s|%s|:%d... "; shorter ones leave
    // the rest unused.
    FormatPattern head = PatternFromFormat(messages_.text(start), {{".+"}, {".+"}, {".+"}});
    std::string_view tail = messages_.text(failure);
    // The unanchored call below would keep line feeds as literal text, so they are removed here
    // and remembered for the "$".
    const bool line_end = !tail.empty() && tail.back() == '\n';
    while (!tail.empty() && tail.back() == '\n') tail.remove_suffix(1);
    FormatPattern rest = PatternFromFormat(tail, {{reason}}, false);
    // A translated failure text without a conversion has no place for the reason. Its pattern
    // would then match any failure and report it as this kind, so none is made.
    if (!head.ok || !rest.ok || (!reason.empty() && tail.find('%') == std::string_view::npos)) return;
    // The start brings the "^", so the joined text is one pattern: "^Connecting to .+:.+\.\.\.
    // failed: Connection refused\.$".
    head.text += rest.text;
    if (line_end) head.text += '$';
    push(kind, start, head, -1, -1);
  }

  const MessageCatalog& messages_;
  const MessageCatalog* system_;
  FormatArgument name_;
  std::vector<WgetLinePattern> patterns_;
};

}  // namespace

std::vector<WgetLinePattern> WgetLinePatterns(const MessageCatalog& messages, const MessageCatalog* quotes,
                                              const MessageCatalog* system) {
  return Builder(messages, quotes, system).all();
}
