// The settings a control file gives. Every setting ends as its default or as
// the first value the file gave for its key: texts and ValidSymbols only for
// a value that is not empty, switches only on yes or no (in any case),
// LaunchDelay always, by the number rule; TempExt, which has no key, never
// changes.
//
// Input: the first byte chooses the mode. Odd: the rest is the control file
// as it stands, and the values are the reader's. Even: the rest builds a
// file of key lines (names in any case, blanks and tabs, comments, quotes,
// repeated and empty keys) whose values the reader passes through unchanged,
// so the expected settings are known without the reader.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "control/control_file.h"
#include "driver/configuration.h"
#include "settings/settings.h"

namespace {

struct InputFile {
  InputFile() {
    std::random_device seed;
    path = (std::filesystem::temp_directory_path() / ("fuzz_settings-" + std::to_string(seed()) + ".ctl")).string();
  }
  ~InputFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameLetters(const std::string& a, const char* b) {
  std::string bs(b);
  if (a.size() != bs.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(bs[i])) return false;
  return true;
}

/// The number rule: leading blanks; a sign; '$' and at most 8 significant
/// hexadecimal digits, taken as a 32-bit pattern, or decimal digits within
/// the positive 32-bit range; nothing else, or 0.
int32_t NumberRule(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (i < t.size() && t[i] == '$') {
    std::string digits = t.substr(i + 1);
    if (digits.empty()) return 0;
    for (char c : digits)
      if (hex(c) < 0) return 0;
    size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && digits.size() - first > 8) return 0;
    uint32_t v = 0;
    for (char c : digits) v = v * 16 + static_cast<uint32_t>(hex(c));
    return static_cast<int32_t>(negative ? 0u - v : v);
  }
  std::string digits = t.substr(i);
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  size_t first = digits.find_first_not_of('0');
  std::string significant = first == std::string::npos ? "0" : digits.substr(first);
  if (significant.size() > 10 || (significant.size() == 10 && significant > "2147483647")) return 0;
  int64_t v = std::stoll(significant);
  return static_cast<int32_t>(negative ? -v : v);
}

/// Checks every setting against the first value of each key (absent when
/// the file gave none).
void Check(const SettingsRecord& defaults, const std::vector<std::optional<std::string>>& first) {
  const SettingsRecord& s = Settings;
  auto text = [&](const std::string& setting, const std::string& fallback, int key) {
    const std::string want = first[key] ? *first[key] : fallback;
    if (setting != want) std::abort();
  };
  auto flag = [&](bool setting, bool fallback, int key) {
    bool want = fallback;
    if (first[key] && SameLetters(*first[key], "yes")) want = true;
    if (first[key] && SameLetters(*first[key], "no")) want = false;
    if (setting != want) std::abort();
  };
  text(s.Downloaded, defaults.Downloaded, kKeyDownloaded);
  text(s.FilePathName, defaults.FilePathName, kKeyFilePathName);
  text(s.FileSize, defaults.FileSize, kKeyFileSize);
  text(s.RestExt, defaults.RestExt, kKeyRestExt);
  text(s.Report, defaults.Report, kKeyReport);
  text(s.ValidatedExt, defaults.ValidatedExt, kKeyValidatedExt);
  text(s.FilesBBSName, defaults.FilesBBSName, kKeyFilesBBSName);
  text(s.Url, defaults.Url, kKeyUrl);
  text(s.UrlFileName, defaults.UrlFileName, kKeyUrlFileName);
  text(s.LaunchCommand, defaults.LaunchCommand, kKeyLaunchCommand);
  text(s.LogExt, defaults.LogExt, kKeyLogExt);
  text(s.BreakExt, defaults.BreakExt, kKeyBreakExt);
  text(s.FullyRetrieved, defaults.FullyRetrieved, kKeyFullyRetrieved);
  flag(s.HiddenFilesBBS, defaults.HiddenFilesBBS, kKeyHiddenFilesBBS);
  flag(s.WriteToLog, defaults.WriteToLog, kKeyWriteToLog);
  if (s.LaunchDelay != NumberRule(first[kKeyLaunchDelay].value_or(""))) std::abort();
  // Exactly the value's bytes, with no ranges and no escapes.
  CharSet symbols = defaults.ValidSymbols;
  if (first[kKeyValidSymbols]) {
    symbols.reset();
    for (unsigned char c : *first[kKeyValidSymbols]) symbols.set(c);
  }
  if (s.ValidSymbols != symbols) std::abort();
  if (s.TempExt != defaults.TempExt) std::abort();
}

/// Reads bytes from the input, then zeros.
struct Bytes {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  bool more() const { return at < n; }
  uint8_t next() { return at < n ? p[at++] : 0; }
};

/// A value of bytes the reader passes through: no ';', '@', '"', NUL, CR or
/// LF. Blanks may stand inside; at the ends only when quoted.
std::string Value(Bytes& in, int key, bool quoted) {
  static const std::string kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-./:\\_%$+*?[](){}|^<>=!#&'`~,\xa0\xe4\xff";
  static const std::string kNumber = "0123456789$+-aAfFx ";
  static const char* const kSwitch[] = {"yes", "YES", "Yes", "no", "NO", "nO", "y", "n", "yess", "on", "0"};
  if (key == kKeyHiddenFilesBBS || key == kKeyWriteToLog) {
    if (in.next() & 1) return kSwitch[in.next() % 11];
  }
  const std::string& alphabet = key == kKeyLaunchDelay && (in.next() & 1) ? kNumber : kPlain;
  size_t length = in.next() % 40;
  std::string v;
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = in.next();
    v += b % 8 == 0 ? (b & 8 ? '\t' : ' ') : alphabet[b % alphabet.size()];
  }
  if (!quoted) {
    size_t a = v.find_first_not_of(" \t");
    v = a == std::string::npos ? std::string() : v.substr(a, v.find_last_not_of(" \t") - a + 1);
  }
  return v;
}

/// Builds the file; first[key] is the first value it gives for the key.
std::string BuildFile(Bytes in, std::vector<std::optional<std::string>>& first) {
  std::string file;
  const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\r"};
  while (in.more()) {
    uint8_t kind = in.next();
    const char* end = kEnds[kind >> 6];
    if (kind % 8 == 0) {  // a blank or comment line
      file += std::string(in.next() % 3, ' ') + (in.next() & 1 ? "; comment @ \" ;" : "") + end;
      continue;
    }
    int key = in.next() % kSettingKeyCount;
    std::string name = kSettingKeyNames[key];
    uint8_t cases = in.next();
    for (size_t i = 0; i < name.size(); ++i)
      if (cases >> (i % 8) & 1) name[i] = static_cast<char>(name[i] >= 'a' ? name[i] - 32 : name[i] + 32);
    bool quoted = kind & 8;
    std::string value = Value(in, key, quoted);
    std::string gap = in.next() & 1 ? "\t" : " ";
    gap += std::string(in.next() % 3, ' ');
    std::string line = std::string(in.next() % 2, ' ') + name + gap + (quoted ? "\"" + value + "\"" : value);
    if (kind & 16) line += " ; " + std::string(in.next() % 5, '@');
    if (kind & 32) line += std::string(in.next() % 3, '\t');
    if (line.size() > 255) continue;
    file += line + end;
    if (!value.empty() && !first[key]) first[key] = value;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const InputFile input;
  SetDefaults();
  static const SettingsRecord defaults = Settings;

  const bool raw = data[0] & 1;
  std::vector<std::optional<std::string>> first(kSettingKeyCount);
  std::string file = raw ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1)
                         : BuildFile(Bytes{data + 1, size - 1}, first);
  {
    std::ofstream out(input.path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  ControlFile* control = CreateControlFile();
  for (int key = 0; key < kSettingKeyCount; ++key) AddKey(*control, kSettingKeyNames[key]);
  if (LoadControlFile(*control, input.path)) std::abort();
  if (raw) {
    for (int key = 0; key < kSettingKeyCount; ++key) {
      ShortString v = GetValue(*control, key, 0);
      if (!v.empty()) first[key] = v.str();
    }
  } else if (WrongLineCount(*control) != 0) {
    std::abort();  // every line built is a key, blank or comment line
  }
  ApplySettings(*control);
  DestroyControlFile(control);
  Check(defaults, first);
  FreeSettings();
  return 0;
}
