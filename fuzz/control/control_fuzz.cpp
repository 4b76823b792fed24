// LoadControlFile over arbitrary bytes written to a file, with the program's
// keys registered.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "control/control_file.h"
#include "settings/settings.h"

namespace {

// One file per fuzzing process, rewritten for every input, removed at exit.
struct InputFile {
  InputFile() {
    std::random_device seed;
    path = (std::filesystem::temp_directory_path() / ("fuzz_control-" + std::to_string(seed()) + ".ctl")).string();
  }
  ~InputFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input;
  {
    std::ofstream out(input.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ControlFile* file = CreateControlFile();
  for (int key = 0; key < kSettingKeyCount; ++key) AddKey(*file, kSettingKeyNames[key]);
  if (LoadControlFile(*file, input.path)) std::abort();  // the file exists and keys are there

  // Wrong lines come in file order, numbered from 1.
  int32_t previous = 0;
  for (int32_t i = 0; i < WrongLineCount(*file); ++i) {
    int32_t line = WrongLine(*file, i);
    if (line <= previous) std::abort();
    previous = line;
  }
  if (WrongLine(*file, WrongLineCount(*file)) != -1) std::abort();
  for (int key = 0; key <= kSettingKeyCount; ++key) {
    for (int32_t v = 0;; ++v) {
      ShortString value = GetValue(*file, key, v);
      if (value.empty()) break;
      // Double quotes are trimmed last, so none is left at either end.
      if (value.at(0) == '"' || value.back() == '"') std::abort();
    }
  }
  DestroyControlFile(file);
  return 0;
}
