// The parts of the test utilities that std::filesystem gives on every build.
#include "support/testing/test_util.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_util {

// A name that is taken, or cannot be made, only costs an attempt: create_directory returns false
// for an existing directory, so one that was there before is never adopted and later removed.
TempDir::TempDir(std::string_view prefix) {
  std::random_device random;
  std::mt19937_64 generator((static_cast<uint64_t>(random()) << 32) ^ random() ^ static_cast<uint64_t>(ProcessId()));
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / (std::string(prefix) + std::to_string(generator() % 1000000000000ull));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made under " + base.string());
}

TempDir::~TempDir() { RemoveTree(path_); }

void RemoveTree(const fs::path& path) {
  std::error_code ec;
  // Rights are added to an entry before the increment, which is the step that enters it, so a
  // directory without read rights can still be walked.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Setting permissions follows links, so without this check a file outside the tree could be
    // changed.
    if (!fs::is_symlink(it->symlink_status(ec)))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

// A file that cannot be opened gives the empty text, as an empty file does.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SavedEnv::SavedEnv(std::initializer_list<std::string> names) {
  for (const std::string& n : names) {
    const char* v = std::getenv(n.c_str());
    // An absent variable is kept as nullopt, so that the destructor unsets it rather than setting
    // it empty.
    saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
  }
}

SavedEnv::~SavedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) SetEnv(name, *value);
    else UnsetEnv(name);
  }
}

InDirectory::InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }

// The error code keeps a lost old directory from throwing out of the destructor.
InDirectory::~InDirectory() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

std::string BuildPath(const std::string& path) {
  if (kWin32 && !path.empty() && path[0] == '/') return "Z:" + path;
  return path;
}

std::string ProgramName(const std::string& base) { return kWin32 ? base + ".exe" : base; }

unsigned ModeOf(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // Failure reads the same as a file with no access bits.
  if (ec) return 0;
  return static_cast<unsigned>(st.permissions()) & 07777;
}

void SetMode(const fs::path& path, unsigned mode) {
  std::error_code ec;
  fs::permissions(path, static_cast<fs::perms>(mode), ec);
}

}  // namespace test_util
