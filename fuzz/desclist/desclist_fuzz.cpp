// Input: the bytes of a description file, optionally followed by two NUL
// bytes and a file name to insert. Checks that
//  - load then save writes what a plain reading of the format gives,
//  - a second load and save writes the same bytes again,
//  - every name loaded is one the file can hold,
//  - an inserted name the file can hold reads back as that entry, while any
//    other is refused and leaves the saved file as it was, and
//  - the name held as a new description and merged in as the list is
//    written makes the same file as the insert.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desclist/desclist.h"
#include "support/strings.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// One folder per fuzzing process, removed at exit.
struct Folder {
  Folder() {
    std::random_device seed;
    path = (std::filesystem::temp_directory_path() / ("fuzz_desclist-" + std::to_string(seed()))).string();
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const char* name) const { return path + "/" + name; }
  std::string path;
};

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The model: the format's reading rules, written out as plainly as they
// read. Empty lines are skipped, so every CR and LF may simply cut.
std::string Model(std::string_view file) {
  struct Line {
    bool verbatim;
    std::string text;
  };
  struct Entry {
    std::string name;  // as stored
    std::vector<Line> lines;
  };
  std::vector<std::string> leading;
  std::vector<Entry> entries;  // in file order

  std::vector<std::string> lines(1);
  for (char c : file) {
    if (c == '\r' || c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    bool quoted = line[0] == '"';
    std::string v = line;
    while (!v.empty() && v[0] == '"') v.erase(0, 1);
    bool continuation = v.substr(0, 2) == " >" && v.find_first_of(" \"") != std::string::npos;
    std::string name, text;
    if (continuation) {
      text = v.substr(2);
    } else if (quoted && line.size() > 1 && line[1] == '"' && !v.empty() && v[0] == ' ') {
      // two quotes and a blank: no name
    } else if (quoted && v.find('"') != std::string::npos) {
      name = v.substr(0, v.find('"'));
      text = v.substr(v.find('"') + 1);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    } else if (v.find(' ') != std::string::npos) {
      name = v.substr(0, v.find(' '));
      text = v.substr(v.find(' ') + 1);
    }
    if (continuation && !entries.empty()) {
      entries.back().lines.push_back({false, text});
    } else if (continuation || name.empty()) {
      if (entries.empty()) leading.push_back(line);
      else entries.back().lines.push_back({true, line});
    } else {
      if (name.find(' ') != std::string::npos) name = "\"" + name + "\"";
      entries.push_back({name, {{false, text}}});
    }
  }

  // Sorted by the upper-cased name, then (where case makes two files) by
  // the name; the first of equal names stays and takes the verbatim lines
  // of the others.
  std::map<std::pair<std::string, std::string>, Entry> sorted;
  for (Entry& e : entries) {
    auto key = std::make_pair(UpString(e.name), kCaseBlindFileNames ? std::string() : e.name);
    auto [it, fresh] = sorted.emplace(key, e);
    if (fresh) continue;
    for (const Line& l : e.lines) {
      if (l.verbatim) it->second.lines.push_back(l);
    }
  }

  std::string out;
  for (const std::string& l : leading) out += l + "\r\n";
  for (const auto& [key, e] : sorted) {
    out += e.name + " " + e.lines[0].text + "\r\n";
    for (size_t i = 1; i < e.lines.size(); ++i) {
      out += (e.lines[i].verbatim ? "" : " >") + e.lines[i].text + "\r\n";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  const std::string in = folder.file("in.ion"), out = folder.file("out.ion"), again = folder.file("again.ion");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view file = input, name;
  bool inserting = false;
  if (size_t mark = input.find(std::string_view("\0\0", 2)); mark != std::string_view::npos) {
    file = input.substr(0, mark);
    name = input.substr(mark + 2);
    inserting = true;
  }
  Write(in, file);

  DescriptionList list;
  Check(!list.load(in, kDescriptionSeparator));
  Check(!list.save(out, kDescriptionSeparator));
  const std::string saved = Read(out);
  Check(saved == Model(file));
  for (int32_t i = 0; i < list.count(); ++i) Check(CanHoldName(list.at(i)->fileName(), nullptr));

  DescriptionList reloaded;
  Check(!reloaded.load(out, kDescriptionSeparator));
  Check(!reloaded.save(again, kDescriptionSeparator));
  Check(Read(again) == saved);

  if (!inserting) return 0;
  std::string why;
  bool holds = CanHoldName(name, &why);
  Check(holds == why.empty());
  bool held_already = false;
  for (int32_t i = 0; i < list.count(); ++i) held_already |= SameFileName(list.at(i)->fileName(), name);
  auto entry = std::make_unique<DescriptionEntry>(name);
  Check(entry->addLine("http://fuzz/"));
  Check(list.insert(std::move(entry)) == (holds && !held_already));
  Check(!list.save(again, kDescriptionSeparator));
  // The entry merged in as it is written, held as a new description, makes
  // the same file.
  DescriptionList written;
  Check(!written.load(in, kDescriptionSeparator));
  NewDescriptions added;
  Check(added.add(name, "http://fuzz/") == holds);
  FileReplacement merged;
  Check(!written.write(folder.file("merged.ion"), kDescriptionSeparator, merged, added));
  Check(merged.commit() == 0);
  Check(Read(folder.file("merged.ion")) == Read(again));
  if (!holds || held_already) {
    Check(Read(again) == saved);
    return 0;
  }
  DescriptionList with_new;
  Check(!with_new.load(again, kDescriptionSeparator));
  Check(with_new.count() == list.count());
  int found = 0;
  for (int32_t i = 0; i < with_new.count(); ++i) {
    const DescriptionEntry* e = with_new.at(i);
    if (e->fileName() != name) continue;
    ++found;
    Check(e->lines().count() == 1 && e->lines().at(0).text == "http://fuzz/");
  }
  Check(found == 1);
  return 0;
}
