// The keys list lines and logs meet by: Wget's path escapes undone, "%XX"
// decoded, file-name keys, and URLs in the one form Wget would write them.
#include "wgetlog/keys.h"

#include <cstring>

#include "support/paths.h"
#include "support/strings.h"

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

char LetterEscape(char c) {
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '\\': return '\\';
    case '\'': return '\'';
    default: return 0;
  }
}

}  // namespace

std::string UnescapeWgetPath(std::string_view path) {
  std::string out;
  UnescapeWgetPath(path, &out);
  return out;
}

void UnescapeWgetPath(std::string_view path, std::string* out) {
  if (path.find('\\') == std::string_view::npos) {
    out->assign(path);
    return;
  }
  out->clear();
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c != '\\' || i + 1 >= path.size()) {
      *out += c;
      continue;
    }
    char next = path[i + 1];
    if (i + 3 < path.size() && next <= '3' && IsOctal(next) && IsOctal(path[i + 2]) && IsOctal(path[i + 3])) {
      *out += static_cast<char>((next - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
      i += 3;
    } else if (char e = LetterEscape(next)) {
      *out += e;
      i += 1;
    } else {
      *out += c;
    }
  }
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int hi, lo;
    if (text[i] == '%' && i + 2 < text.size() && (hi = HexDigitValue(text[i + 1])) >= 0 &&
        (lo = HexDigitValue(text[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// UpStr(JustFileName(path)) in one pass: every list line and every saved
// path goes through here.
namespace {

// The key into key, which has room for kFileNameMax bytes: its size.
size_t FileNameKeyInto(std::string_view path, char* key) {
  std::string_view name = FileNamePart(path);
  for (size_t k = 0; k < name.size(); ++k) key[k] = static_cast<char>(kUpperTable[static_cast<unsigned char>(name[k])]);
  return name.size();
}

}  // namespace

ShortString FileNameKey(std::string_view path) {
  char key[kFileNameMax];
  return ShortString(std::string_view(key, FileNameKeyInto(path, key)));
}

ShortString DecodedFileNameKey(std::string_view path) { return FileNameKey(PercentDecode(DosNamePart(path))); }

int CompareFileNames(std::string_view a, std::string_view b) {
  return FileNameKey(a).view().compare(FileNameKey(b).view());
}

void DownloadedNames::add(std::string_view path) {
  char key[kFileNameMax];
  const size_t size = FileNameKeyInto(path, key);
  if (size == 0) return;
  keys_.append(std::string_view(key, size));
  ++added_;
}

void DownloadedNames::addKey(const ShortString& key) {
  keys_.append(key.view());
  ++added_;
}

bool DownloadedNames::contains(const ShortString& key) {
  if (keys_.unindexed()) keys_.index();
  return keys_.find(key.view()) != KeyTable::kNone;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Bytes whose escape means something else than the byte itself.
bool KeepsEscape(unsigned char c) {
  return c != 0 && std::string_view(";/?:@&=+$,%#").find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the text with its escapes made alike (the host lower-cased as
// well) at out, which has room for three bytes a byte; returns the end.
char* PutNormalEscapes(char* out, std::string_view text, bool lower) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    char c = *p;
    if (c != '%') {
      *out++ = lower ? Lower(c) : c;
      ++p;
      continue;
    }
    int hi, lo;
    if (end - p >= 3 && (hi = HexDigitValue(p[1])) >= 0 && (lo = HexDigitValue(p[2])) >= 0) {
      unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
      if (KeepsEscape(b)) {
        *out++ = '%';
        *out++ = kHexDigits[hi];
        *out++ = kHexDigits[lo];
      } else {
        *out++ = lower ? Lower(static_cast<char>(b)) : static_cast<char>(b);
      }
      p += 3;
    } else {
      *out++ = '%';
      *out++ = '2';
      *out++ = '5';
      ++p;
    }
  }
  return out;
}

std::string_view DefaultPort(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

}  // namespace

std::string_view ListLineUrl(std::string_view line) {
  if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
  return line;
}

namespace {

// Whether the URL is in the form UrlKey gives already: a lower-case scheme
// and "://", a host (and port) without capitals, '@', ':' or '%', and a
// path that starts with '/' and holds no '%'. Most URLs of a log are.
struct HostStops {
  // Nonzero for the bytes that end the host part of a URL already in key
  // form ('/') or show that it is not (the others).
  constexpr HostStops() {
    for (int c = 'A'; c <= 'Z'; ++c) stop[c] = 1;
    for (unsigned char c : {'@', ':', '%', '?', '/'}) stop[c] = 1;
  }
  unsigned char stop[256] = {};
};
constexpr HostStops kHostStops;

// The first byte from i on that kHostStops stops at, or the size: four
// bytes a bound check while four are left.
size_t HostStop(std::string_view url, size_t i) {
  const unsigned char* const p = reinterpret_cast<const unsigned char*>(url.data());
  const unsigned char* const stop = kHostStops.stop;
  for (; url.size() - i >= 4; i += 4) {
    if (stop[p[i]]) return i;
    if (stop[p[i + 1]]) return i + 1;
    if (stop[p[i + 2]]) return i + 2;
    if (stop[p[i + 3]]) return i + 3;
  }
  while (i < url.size() && !stop[p[i]]) ++i;
  return i;
}

bool IsKeyAlready(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && url[i] >= 'a' && url[i] <= 'z') ++i;
  if (i == 0 || url.substr(i, 3) != "://") return false;
  i = HostStop(url, i + 3);
  if (i == url.size() || url[i] != '/') return false;
  return url.find('%', i) == std::string_view::npos;
}

}  // namespace

std::string_view UrlKeyInto(std::string_view url, std::string* key) {
  url = ListLineUrl(url);
  if (IsKeyAlready(url)) return url;
  // Room for the worst: every byte as "%25", a scheme and a '/' added.
  key->resize(url.size() * 3 + 8);
  char* const start = key->data();
  char* out = start;
  // The scheme: the letters before "://", when no '/', '?' or '@' comes
  // first.
  std::string_view scheme = "http";
  size_t i = 0;
  while (i < url.size() && url[i] != ':' && url[i] != '/' && url[i] != '?' && url[i] != '@') ++i;
  if (i > 0 && url.substr(i, 3) == "://") {
    scheme = url.substr(0, i);
    url.remove_prefix(i + 3);
  }
  for (char c : scheme) *out++ = Lower(c);
  const std::string_view lower_scheme(start, scheme.size());
  *out++ = ':';
  *out++ = '/';
  *out++ = '/';
  size_t path_at = 0;
  while (path_at < url.size() && url[path_at] != '/' && url[path_at] != '?') ++path_at;
  std::string_view authority = url.substr(0, path_at);
  std::string_view rest = url.substr(path_at);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port == DefaultPort(lower_scheme)) authority = authority.substr(0, colon);
  }
  out = PutNormalEscapes(out, authority, true);
  if (rest.empty() || rest.front() != '/') *out++ = '/';
  out = PutNormalEscapes(out, rest, false);
  key->resize(static_cast<size_t>(out - start));
  return *key;
}

std::string UrlKey(std::string_view url) {
  std::string key;
  return std::string(UrlKeyInto(url, &key));
}

std::string UrlHost(std::string_view url) {
  url = ListLineUrl(url);
  const size_t scheme = url.find("://");
  size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t to = url.find_first_of("/?#", from);
  if (to == std::string_view::npos) to = url.size();
  std::string_view host = url.substr(from, to - from);
  const size_t at = host.rfind('@');
  if (at != std::string_view::npos) host.remove_prefix(at + 1);
  const size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) host = host.substr(0, colon);
  std::string out(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
