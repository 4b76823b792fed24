// UnescapeWgetPath undoes what Wget writes into a quoted path, and the
// file-name keys agree with a plain upper-case of the name part.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wgetlog/keys.h"

namespace {

// Wget's escapes in a C-locale log: the backslash and the quote, the seven
// letter escapes, three octal digits for every other byte it will not print.
std::string ModelEscape(std::string_view bytes) {
  static const char kOctal[] = "01234567";
  std::string out;
  for (unsigned char c : bytes) {
    const char* letter = nullptr;
    switch (c) {
      case '\\': letter = "\\\\"; break;
      case '\'': letter = "\\'"; break;
      case '\a': letter = "\\a"; break;
      case '\b': letter = "\\b"; break;
      case '\f': letter = "\\f"; break;
      case '\n': letter = "\\n"; break;
      case '\r': letter = "\\r"; break;
      case '\t': letter = "\\t"; break;
      case '\v': letter = "\\v"; break;
      default: break;
    }
    if (letter) {
      out += letter;
    } else if (c < 0x20 || c >= 0x7f) {
      out += '\\';
      out += kOctal[c >> 6];
      out += kOctal[(c >> 3) & 7];
      out += kOctal[c & 7];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// a-z and the Cyrillic letters of code page 866, byte by byte.
unsigned char ModelUpper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 0xA0 && c <= 0xAF) return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<unsigned char>(c - 0x50);
  if (c == 0xF1) return 0xF0;
  return c;
}

bool IsDelimiter(char c) { return c == '\0' || c == '/' || c == ':' || c == '\\'; }

std::string_view ModelNamePart(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !IsDelimiter(path[i - 1])) --i;
  return path.substr(i);
}

// The upper-cased name part of the first 255 bytes, at most 64 bytes.
std::string ModelKey(std::string_view path) {
  std::string key(ModelNamePart(path.substr(0, 255)).substr(0, 64));
  for (char& c : key) c = static_cast<char>(ModelUpper(static_cast<unsigned char>(c)));
  return key;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ModelPercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // What Wget escapes comes back byte for byte; unescaping never lengthens.
  if (UnescapeWgetPath(ModelEscape(bytes)) != bytes) std::abort();
  if (UnescapeWgetPath(bytes).size() > bytes.size()) std::abort();

  // The keys.
  if (FileNameKey(bytes).view() != ModelKey(bytes)) std::abort();
  if (DecodedFileNameKey(bytes).view() != ModelKey(ModelPercentDecode(ModelNamePart(bytes)))) std::abort();
  const size_t half = size / 2;
  const std::string_view a = bytes.substr(0, half), b = bytes.substr(half);
  if ((CompareFileNames(a, b) == 0) != (ModelKey(a) == ModelKey(b))) std::abort();
  return 0;
}
