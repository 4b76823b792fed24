// Holds the house in order: every file under the given source folder may
// include its own room's headers, those of rooms on a lower floor, and the
// few sideways doors listed below. Prints each include that breaks this, and
// each room without a floor, then fails.
//
//   include_order <src folder>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Floors from the bottom up.
const std::map<std::string, int> kFloors = {
    {"support", 0},
    {"diag", 1},     {"regex", 1},   {"macro", 1}, {"control", 1}, {"desclist", 1},
    {"wgetlog", 1},
    {"settings", 2}, {"output", 2},
    {"commands", 3},
    {"driver", 4},
};

// Includes between rooms of one floor that the house allows.
const std::set<std::pair<std::string, std::string>> kSideways = {
    {"control", "macro"},
    {"wgetlog", "regex"},
    {"output", "settings"},
};

bool Allowed(const std::string& from, const std::string& to) {
  if (from == to || kSideways.count({from, to})) return true;
  return kFloors.at(to) < kFloors.at(from);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !fs::is_directory(argv[1])) {
    std::cerr << "usage: include_order <src folder>\n";
    return 2;
  }
  const fs::path root = argv[1];
  const std::regex include_line(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")");
  std::vector<std::string> faults;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  for (const fs::path& file : files) {
    const std::string shown = file.lexically_relative(root).generic_string();
    const std::string room = shown.substr(0, shown.find('/'));
    if (room == shown) continue;  // not inside a room
    if (!kFloors.count(room)) {
      faults.push_back(shown + ": room " + room + " has no floor");
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string to = m[1];
      // Only includes that name a room of this tree are checked.
      if (!fs::is_directory(root / to)) continue;
      const std::string where = shown + ":" + std::to_string(number) + ": ";
      if (!kFloors.count(to))
        faults.push_back(where + room + " includes " + m[0].str().substr(m[0].str().find('"')) + ", a room with no floor");
      else if (!Allowed(room, to))
        faults.push_back(where + room + " includes " + m[0].str().substr(m[0].str().find('"')) +
                         (kFloors.at(to) > kFloors.at(room) ? ", a room above it" : ", a room beside it"));
    }
  }
  for (const std::string& f : faults) std::cout << f << "\n";
  if (!faults.empty()) return 1;
  std::cout << "every include runs down\n";
  return 0;
}
