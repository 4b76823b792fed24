#include "desclist/desclist.h"

#include <algorithm>
#include <string>

#include "support/files.h"
#include "support/paths.h"
#include "support/replace.h"
#include "support/runtime.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

constexpr char kQuote = '"';

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

/// How one line of a description file reads.
struct ParsedLine {
  enum Kind { kSkip, kContinuation, kEntry, kVerbatim } kind = kSkip;
  ShortString name;  ///< kEntry: the name before quoting
  ShortString text;  ///< kContinuation, kEntry: the description text
};

ParsedLine ParseLine(const ShortString& line, const ShortString& separator) {
  ParsedLine p;
  if (line.empty()) return p;
  static const CharSet quotes = MakeCharSet("\"");
  bool quoted = line[0] == kQuote;
  ShortString t = TrimLeft(line, quotes);
  std::string_view v = t.view();
  // Two quotes and a blank open an empty quoted name: no entry of ours, and
  // not a continuation either, whatever follows.
  if (quoted && line[1] == kQuote && !v.empty() && v[0] == ' ') {
    p.kind = ParsedLine::kVerbatim;
    return p;
  }
  if (StartsWith(v, separator.view()) && v.find_first_of(" \"") != std::string_view::npos) {
    p.kind = ParsedLine::kContinuation;
    p.text = v.substr(separator.size());
    return p;
  }
  size_t close = quoted ? v.find(kQuote) : std::string_view::npos;
  if (close != std::string_view::npos) {
    p.name = v.substr(0, close);
    std::string_view rest = v.substr(close + 1);
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    p.text = rest;
  } else {
    size_t blank = v.find(' ');
    if (blank != std::string_view::npos) {
      p.name = v.substr(0, blank);
      p.text = v.substr(blank + 1);
    }
  }
  // A line that yields no name is not an entry of ours; keep it as it is.
  p.kind = p.name.empty() ? ParsedLine::kVerbatim : ParsedLine::kEntry;
  return p;
}

}  // namespace

DescriptionEntry::DescriptionEntry(const ShortString& name) {
  if (name.view().find(' ') != std::string_view::npos) {
    name_ = ShortString("\"") + name + "\"";
  } else {
    name_ = name;
  }
  key_ = UpStr(name_);
}

void DescriptionEntry::addLine(const ShortString& text) {
  auto line = std::make_unique<DescriptionLine>();
  line->text = text;
  lines_.insert(std::move(line));
}

void DescriptionEntry::addVerbatimLine(const ShortString& text) {
  auto line = std::make_unique<DescriptionLine>();
  line->text = text;
  line->verbatim = true;
  lines_.insert(std::move(line));
}

void DescriptionEntry::takeVerbatimLines(DescriptionEntry& other) {
  for (int32_t i = 0; i < other.lines_.count(); ++i) {
    const DescriptionLine* line = other.lines_.at(i);
    if (line->verbatim) addVerbatimLine(line->text);
  }
}

size_t DescriptionList::lowerBound(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const std::unique_ptr<DescriptionEntry>& e, std::string_view k) {
                               return e->key().view() < k;
                             });
  return static_cast<size_t>(it - entries_.begin());
}

DescriptionEntry* DescriptionList::insertOrFind(std::unique_ptr<DescriptionEntry>& entry) {
  size_t i = lowerBound(entry->key().view());
  if (i < entries_.size() && entries_[i]->key() == entry->key()) return entries_[i].get();
  DescriptionEntry* held = entry.get();
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
  return held;
}

void DescriptionList::insert(std::unique_ptr<DescriptionEntry> entry) {
  if (entry) insertOrFind(entry);
}

void DescriptionList::freeAll() {
  entries_.clear();
  leading_.clear();
}

DescriptionEntry* DescriptionList::at(int32_t index) const {
  if (index < 0 || index >= count()) RunError(kErrorCollectionIndex);
  return entries_[static_cast<size_t>(index)].get();
}

bool DescriptionList::load(const ShortString& file_name, const ShortString& separator) {
  freeAll();
  if (!FileExists(file_name)) return true;
  BufferedStream in(file_name.str(), kModeReadShared, kStreamBuffer);
  if (in.status() != 0) return true;

  std::unique_ptr<DescriptionEntry> current;
  // An entry joins the list once its last line has been read, so it carries
  // all of them; a repeated name loses to the first, but its verbatim lines
  // move to the survivor rather than vanish.
  auto flush = [&] {
    if (!current) return;
    DescriptionEntry* held = insertOrFind(current);
    if (current) held->takeVerbatimLines(*current);
    current.reset();
  };
  ShortString line;
  while (in.status() == 0) {
    ReadStreamLine(&in, line);
    ParsedLine p = ParseLine(line, separator);
    switch (p.kind) {
      case ParsedLine::kSkip:
        break;
      case ParsedLine::kContinuation:
        if (current) current->addLine(p.text);
        else leading_.push_back(line);
        break;
      case ParsedLine::kVerbatim:
        if (current) current->addVerbatimLine(line);
        else leading_.push_back(line);
        break;
      case ParsedLine::kEntry:
        flush();
        current = std::make_unique<DescriptionEntry>(p.name);
        current->addLine(p.text);
        break;
    }
  }
  flush();
  return false;
}

namespace {

void WriteEntry(BufferedStream* out, const DescriptionEntry& e, const ShortString& separator) {
  WriteStreamTexts(out, e.name().view(), " ");
  const LongCollection<DescriptionLine>& lines = e.lines();
  int32_t i = 0;
  if (lines.count() > 0 && !lines.at(0)->verbatim) {
    WriteStreamTexts(out, lines.at(0)->text.view(), kCrLf);
    i = 1;
  } else {
    WriteStreamTexts(out, "", kCrLf);
  }
  for (; i < lines.count(); ++i) {
    const DescriptionLine* line = lines.at(i);
    if (!line->verbatim) WriteStreamTexts(out, separator.view(), "");
    WriteStreamTexts(out, line->text.view(), kCrLf);
  }
}

}  // namespace

bool DescriptionList::save(const ShortString& file_name, const ShortString& separator) {
  // The new contents replace the old file only once they are whole and on
  // disk; a link is written through to its file.
  FileReplacement out;
  if (out.begin(file_name) != 0) return true;
  for (const ShortString& line : leading_) WriteStreamTexts(out.stream(), line.view(), kCrLf);
  for (const auto& e : entries_) {
    if (!e->name().empty()) WriteEntry(out.stream(), *e, separator);
  }
  return out.commit() != 0;
}
