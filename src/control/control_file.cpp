#include "control/control_file.h"

#include <memory>
#include <string>

#include "macro/macro.h"
#include "support/files.h"
#include "support/long_collection.h"
#include "support/stream.h"
#include "support/strings.h"

struct ControlKey {
  ShortString name;
  LongCollection<ShortString> values{16, 16};
};

struct ControlFile {
  LongCollection<ControlKey> keys{16, 16};
  LongCollection<int32_t> wrong_lines{16, 16};
  MacroEngine* macros = nullptr;
};

namespace {

constexpr std::string_view kDefineWord = "@DEFINE";

const CharSet& QuoteSet() {
  static const CharSet set = MakeCharSet("\"");
  return set;
}

// "@Define name value": further words are ignored.
void DefineFromLine(ControlFile& file, ShortString line) {
  line.erase(0, kDefineWord.size() + 1);
  if (line.empty()) return;
  ShortString name = WordAt(1, line, BlankSet());
  // A nameless macro would never match anything.
  if (name.empty()) return;
  DefineMacro(*file.macros, name, WordAt(2, line, BlankSet()), 0);
}

// The first key whose name is the line's first word, ignoring case.
ControlKey* MatchKey(ControlFile& file, const ShortString& line, size_t first_word) {
  ShortString upper = UpStr(line);
  for (int32_t k = 0; k < file.keys.count(); ++k) {
    ControlKey* key = file.keys.at(k);
    ShortString name = UpStr(key->name);
    if (name.size() == first_word && upper.view().starts_with(name.view())) return key;
  }
  return nullptr;
}

// True when the line is recognised: empty, a definition or a key line.
// Emptiness is judged before expansion, so a line that only a macro call
// empties still counts as wrong.
bool ReadLine(ControlFile& file, ShortString line) {
  size_t comment = line.view().find(';');
  if (comment != std::string_view::npos) line.resize(comment);
  line = TrimBoth(line, BlankSet());
  bool recognised = line.empty();
  ExpandText(*file.macros, line);

  size_t first_word = WordAt(1, line, BlankSet()).size();
  if (first_word == kDefineWord.size() && UpStr(line).view().starts_with(kDefineWord)) {
    DefineFromLine(file, line);
    return true;
  }
  if (recognised || line.empty()) return recognised;
  ControlKey* key = MatchKey(file, line, first_word);
  if (!key) return false;
  line.erase(0, key->name.size() + 1);
  ShortString value = TrimBoth(TrimBoth(line, BlankSet()), QuoteSet());
  if (!value.empty()) key->values.insert(std::make_unique<ShortString>(value));
  return true;
}

}  // namespace

ControlFile* CreateControlFile() {
  ControlFile* file = new ControlFile;
  file->macros = CreateMacroEngine();
  return file;
}

void DestroyControlFile(ControlFile*& file) {
  if (!file) return;
  DestroyMacroEngine(file->macros);
  file->wrong_lines.freeAll();
  file->keys.freeAll();
  delete file;
  file = nullptr;
}

void AddKey(ControlFile& file, std::string_view name) {
  auto key = std::make_unique<ControlKey>();
  key->name = name;
  file.keys.insert(std::move(key));
}

bool LoadControlFile(ControlFile& file, std::string_view file_name) {
  if (!FileExists(file_name) || file.keys.count() == 0) return true;
  BufferedStream stream(std::string(file_name), kModeReadShared, kStreamBuffer);
  file.wrong_lines.freeAll();
  // The last line is read when the stream fails behind it, so the status is
  // tested after each line, not before.
  int32_t line_number = 0;
  do {
    ++line_number;
    ShortString line;
    ReadStreamLine(&stream, line);
    if (!ReadLine(file, line)) file.wrong_lines.insert(std::make_unique<int32_t>(line_number));
  } while (stream.status() == 0);
  return false;
}

ShortString GetValue(const ControlFile& file, int32_t key_index, int32_t value_index) {
  if (key_index < 0 || key_index >= file.keys.count()) return ShortString();
  const ControlKey* key = file.keys.at(key_index);
  if (value_index < 0 || value_index >= key->values.count()) return ShortString();
  return *key->values.at(value_index);
}

int32_t WrongLineCount(const ControlFile& file) { return file.wrong_lines.count(); }

int32_t WrongLine(const ControlFile& file, int32_t index) {
  if (index < 0 || index >= file.wrong_lines.count()) return -1;
  return *file.wrong_lines.at(index);
}
