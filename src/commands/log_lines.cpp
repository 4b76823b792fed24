/*
 * Makes the file-name keys by which URL list lines are matched with files named in Wget's log.
 * Splitting, upper-casing and cutting happen in FileNameKeyInto, which FileNameKey and
 * DownloadedNames::add share, so stored and looked-up keys have the same form. Unescaping and
 * percent-decoding work on whole strings before that.
 */
#include "commands/log_lines.h"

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

// When path holds a backslash it must not be a view of *out, which is cleared before path is read.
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
    // A first digit up to 3 keeps the value within one byte: \377 is 3*64 + 7*8 + 7 = 255, while
    // \400 would be 256 and stays as text.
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
    // In "%%41" the first '%' has no hex digit next and is copied, so the second still starts an
    // escape: "%A".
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

// The name is split off before decoding and again after: "c%5Cd.txt" decodes to "c\d.txt", whose
// key is "D.TXT".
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

// Takes the key as it is, without the check for an empty one that add makes.
void DownloadedNames::addKey(const ShortString& key) {
  keys_.append(key.view());
  ++added_;
}

bool DownloadedNames::contains(const ShortString& key) {
  if (keys_.unindexed()) keys_.index();
  return keys_.find(key.view()) != KeyTable::kNone;
}
