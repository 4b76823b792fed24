#include "desclist/desclist.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/replace.h"
#include "support/runtime.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

constexpr char kQuote = '"';
constexpr char kBlank = ' ';
// Lines are read whole: a description file is held in memory anyway, so a
// bound on one line would only lose text.
constexpr size_t kWholeLine = std::numeric_limits<size_t>::max();

bool Holds(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }
bool HasLineEnd(std::string_view text) { return Holds(text, '\r') || Holds(text, '\n'); }

/// Why a file cannot hold the name, with that separator; null when it can.
const char* NameProblem(std::string_view name, std::string_view separator) {
  if (name.empty()) return "its name is empty";
  if (HasLineEnd(name)) return "its name holds a line end";
  // A name is quoted when it has a blank, and the first quote inside would
  // end it; leading quotes are dropped on reading.
  if (Holds(name, kBlank) && Holds(name, kQuote)) return "its name holds both a blank and a double quote";
  if (name[0] == kQuote) return "its name begins with a double quote";
  if (!separator.empty() && name.starts_with(separator)) return "its name begins with the continuation mark";
  return nullptr;
}

/// Sort order of two stored names: upper-cased byte by byte (as they go),
/// then, where X.ZIP and x.zip are two files, the names themselves.
int CompareStored(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = UpChar(static_cast<unsigned char>(a[i]));
    const unsigned char y = UpChar(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (kCaseBlindFileNames) return 0;
  return a.compare(b);
}

int Compare(const DescriptionEntry& a, const DescriptionEntry& b) { return CompareStored(a.name(), b.name()); }

// A line's head: its length shifted left once, the low bit set for a
// verbatim line, written 7 bits a byte, low bits first, the high bit set on
// every byte but the last.
size_t HeadSize(size_t value) {
  size_t n = 1;
  while (value >>= 7) ++n;
  return n;
}

/// Writes the head at at; where the text goes.
char* PutHead(char* at, size_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

/// Bytes a buffer of n bytes takes: n rounded up to 8 (which a heap rounds
/// to anyway), past 256 bytes to an eighth of its highest bit, so that a
/// buffer grown line by line is copied no more than a few times its size.
size_t Room(size_t n) {
  const size_t step = n <= 256 ? 8 : std::bit_floor(n) / 8;
  return (n + step - 1) / step * step;
}

/// Reads the head at at into *value; where the text begins.
const char* GetHead(const char* at, size_t* value) {
  size_t v = 0;
  unsigned shift = 0;
  unsigned char b;
  do {
    b = static_cast<unsigned char>(*at++);
    v |= static_cast<size_t>(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  *value = v;
  return at;
}

/// How one line of a description file reads.
struct ParsedLine {
  enum Kind { kSkip, kContinuation, kEntry, kVerbatim } kind = kSkip;
  std::string_view name;  ///< kEntry: the name before quoting
  std::string_view text;  ///< kContinuation, kEntry: the description text
};

ParsedLine ParseLine(std::string_view line, std::string_view separator) {
  ParsedLine p;
  if (line.empty()) return p;
  bool quoted = line[0] == kQuote;
  std::string_view v = line.substr(std::min(line.find_first_not_of(kQuote), line.size()));
  if (v.starts_with(separator) && (Holds(v, kBlank) || Holds(v, kQuote))) {
    p.kind = ParsedLine::kContinuation;
    p.text = v.substr(separator.size());
    return p;
  }
  // Two quotes and a blank open an empty quoted name: no entry of ours,
  // whatever follows.
  if (quoted && line.size() > 1 && line[1] == kQuote && !v.empty() && v[0] == kBlank) {
    p.kind = ParsedLine::kVerbatim;
    return p;
  }
  size_t close = quoted ? v.find(kQuote) : std::string_view::npos;
  if (close != std::string_view::npos) {
    p.name = v.substr(0, close);
    std::string_view rest = v.substr(close + 1);
    if (!rest.empty() && rest[0] == kBlank) rest.remove_prefix(1);
    p.text = rest;
  } else {
    size_t blank = v.find(kBlank);
    if (blank != std::string_view::npos) {
      p.name = v.substr(0, blank);
      p.text = v.substr(blank + 1);
    }
  }
  // A line that yields no name is not an entry of ours; keep it as it is.
  p.kind = p.name.empty() ? ParsedLine::kVerbatim : ParsedLine::kEntry;
  return p;
}

using EntryList = std::vector<DescriptionEntry>;

/// A stable sort that takes every run already in order, or in strictly
/// falling order, as one piece and merges the pieces: a file in order or in
/// falling order costs one pass, any other no more than a merge sort.
void SortByRuns(EntryList& v) {
  auto less = [](const DescriptionEntry& a, const DescriptionEntry& b) { return Compare(a, b) < 0; };
  std::vector<size_t> bounds{0};
  for (size_t i = 0, n = v.size(); i < n;) {
    size_t j = i + 1;
    if (j < n && less(v[j], v[i])) {
      // Falling with no two equal: reversed, it keeps the order of equals.
      while (j < n && less(v[j], v[j - 1])) ++j;
      std::reverse(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(j));
    } else {
      while (j < n && !less(v[j], v[j - 1])) ++j;
    }
    bounds.push_back(j);
    i = j;
  }
  auto at = [&](size_t k) { return v.begin() + static_cast<std::ptrdiff_t>(bounds[k]); };
  while (bounds.size() > 2) {
    // Neighbours merge, the left one first among equals.
    std::vector<size_t> merged{0};
    size_t k = 0;
    for (; k + 2 < bounds.size(); k += 2) {
      std::inplace_merge(at(k), at(k + 1), at(k + 2), less);
      merged.push_back(bounds[k + 2]);
    }
    if (k + 1 < bounds.size()) merged.push_back(bounds.back());
    bounds.swap(merged);
  }
}

}  // namespace

bool SameFileName(std::string_view a, std::string_view b) {
  if (!kCaseBlindFileNames) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpChar(static_cast<unsigned char>(a[i])) != UpChar(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool CanHoldName(std::string_view name, std::string* why) {
  const char* problem = NameProblem(name, kDescriptionSeparator);
  if (problem && why) *why = problem;
  return problem == nullptr;
}

DescriptionEntry::DescriptionEntry(std::string_view name) { putName(name, 0); }

DescriptionEntry::DescriptionEntry(std::string_view name, std::string_view first_line) {
  if (HasLineEnd(first_line)) {
    putName(name, 0);
    return;
  }
  const size_t head = first_line.size() << 1;
  char* at = putName(name, HeadSize(head) + first_line.size());
  at = PutHead(at, head);
  std::copy(first_line.begin(), first_line.end(), at);
  line_count_ = 1;
}

char* DescriptionEntry::putName(std::string_view name, size_t more) {
  const bool quoted = Holds(name, kBlank);
  const size_t stored = name.size() + (quoted ? 2 : 0);
  if (stored > std::numeric_limits<uint32_t>::max()) RunError(kErrorCollectionIndex);
  char* at = resize(stored + more);
  if (quoted) *at++ = kQuote;
  at = std::copy(name.begin(), name.end(), at);
  if (quoted) *at++ = kQuote;
  name_size_ = static_cast<uint32_t>(stored);
  return at;
}

DescriptionEntry::DescriptionEntry(DescriptionEntry&& other) noexcept
    : data_(std::move(other.data_)),
      name_size_(std::exchange(other.name_size_, 0)),
      line_count_(std::exchange(other.line_count_, 0)) {}

DescriptionEntry& DescriptionEntry::operator=(DescriptionEntry&& other) noexcept {
  data_ = std::move(other.data_);
  name_size_ = std::exchange(other.name_size_, 0);
  line_count_ = std::exchange(other.line_count_, 0);
  return *this;
}

size_t DescriptionEntry::size() const {
  size_t n = 0;
  if (data_) std::memcpy(&n, data_.get(), sizeof n);
  return n;
}

const char* DescriptionEntry::bytes() const { return data_ ? data_.get() + sizeof(size_t) : nullptr; }

char* DescriptionEntry::resize(size_t size) {
  const size_t held = this->size();
  const size_t room = Room(sizeof(size_t) + size);
  if (!data_ || room != Room(sizeof(size_t) + held)) {
    std::unique_ptr<char[]> moved(new char[room]);
    if (data_) std::memcpy(moved.get() + sizeof(size_t), bytes(), std::min(held, size));
    data_ = std::move(moved);
  }
  std::memcpy(data_.get(), &size, sizeof size);
  return data_.get() + sizeof(size_t);
}

std::string_view DescriptionEntry::fileName() const {
  // Only a quoted name holds a blank.
  std::string_view n = name();
  return Holds(n, kBlank) ? n.substr(1, n.size() - 2) : n;
}

std::string DescriptionEntry::key() const { return UpString(name()); }

DescriptionEntry::Lines::Iterator::Iterator(const char* at, const char* end) : at_(at), next_(at), end_(end) {
  ++*this;
}

DescriptionEntry::Lines::Iterator& DescriptionEntry::Lines::Iterator::operator++() {
  at_ = next_;
  if (at_ == end_) return *this;
  size_t head;
  const char* text = GetHead(at_, &head);
  line_.verbatim = (head & 1) != 0;
  line_.text = {text, head >> 1};
  next_ = text + (head >> 1);
  return *this;
}

DescriptionLine DescriptionEntry::Lines::at(int32_t index) const {
  if (index < 0 || index >= count()) RunError(kErrorCollectionIndex);
  Iterator it = begin();
  while (index-- > 0) ++it;
  return *it;
}

bool DescriptionEntry::addLine(std::string_view text) {
  if (HasLineEnd(text)) return false;
  append(text, false);
  return true;
}

void DescriptionEntry::addVerbatimLine(std::string_view text) { append(text, true); }

void DescriptionEntry::append(std::string_view text, bool verbatim) {
  if (line_count_ == std::numeric_limits<uint32_t>::max()) RunError(kErrorCollectionIndex);
  const size_t head = text.size() << 1 | (verbatim ? 1 : 0);
  const size_t held = size();
  char* at = resize(held + HeadSize(head) + text.size()) + held;
  at = PutHead(at, head);
  std::copy(text.begin(), text.end(), at);
  ++line_count_;
}

void DescriptionEntry::takeVerbatimLines(const DescriptionEntry& other) {
  for (const DescriptionLine line : other.lines()) {
    if (line.verbatim) addVerbatimLine(line.text);
  }
}

bool NewDescriptions::add(std::string_view name, std::string_view text) {
  if (!CanHoldName(name, nullptr)) return false;
  if (HasLineEnd(text)) text = {};
  const bool quoted = Holds(name, kBlank);
  const size_t stored = name.size() + (quoted ? 2 : 0);
  const size_t line = stored + 1 + text.size() + kCrLf.size();
  if (bytes_.size() + line > std::numeric_limits<uint32_t>::max()) RunError(kErrorCollectionIndex);
  const Item item{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(stored), static_cast<uint32_t>(line)};
  if (bytes_.size() + line > bytes_.capacity()) bytes_.reserve(std::max(bytes_.capacity() * 2, size_t{4096}));
  bytes_.resize(bytes_.size() + line);
  char* at = bytes_.data() + item.at;
  if (quoted) *at++ = kQuote;
  at = std::copy(name.begin(), name.end(), at);
  if (quoted) *at++ = kQuote;
  *at++ = kBlank;
  at = std::copy(text.begin(), text.end(), at);
  std::copy(kCrLf.begin(), kCrLf.end(), at);
  const std::string_view key = this->name(item);
  // Entries often come in order: one after the last needs no search.
  if (sorted_.empty() || CompareStored(this->name(sorted_.back()), key) < 0) {
    sorted_.push_back(item);
    return true;
  }
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key, [this](const Item& held, std::string_view k) {
    return CompareStored(this->name(held), k) < 0;
  });
  if (it != sorted_.end() && CompareStored(this->name(*it), key) == 0) {
    bytes_.resize(item.at);
    return false;
  }
  sorted_.insert(it, item);
  return true;
}

std::string_view NewDescriptions::fileName(const Item& item) const {
  const std::string_view n = name(item);
  return n[0] == kQuote ? n.substr(1, n.size() - 2) : n;
}

size_t DescriptionList::lowerBound(const DescriptionEntry& e) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), e,
                             [](const DescriptionEntry& held, const DescriptionEntry& k) { return Compare(held, k) < 0; });
  return static_cast<size_t>(it - entries_.begin());
}

bool DescriptionList::insert(std::unique_ptr<DescriptionEntry> entry) {
  if (!entry || !CanHoldName(entry->fileName(), nullptr)) return false;
  // Entries often come in order: one after the last needs no search.
  if (entries_.empty() || Compare(entries_.back(), *entry) < 0) {
    entries_.push_back(std::move(*entry));
    return true;
  }
  size_t i = lowerBound(*entry);
  if (i < entries_.size() && Compare(entries_[i], *entry) == 0) return false;
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i), std::move(*entry));
  return true;
}

void DescriptionList::merge(DescriptionList& more) {
  EntryList out;
  out.reserve(entries_.size() + more.entries_.size());
  auto held = entries_.begin();
  auto added = more.entries_.begin();
  while (held != entries_.end() || added != more.entries_.end()) {
    if (added == more.entries_.end()) {
      out.push_back(std::move(*held++));
    } else if (held == entries_.end()) {
      out.push_back(std::move(*added++));
    } else {
      const int c = Compare(*held, *added);
      if (c <= 0) out.push_back(std::move(*held++));
      if (c == 0) ++added;  // the file's entry stays
      if (c > 0) out.push_back(std::move(*added++));
    }
  }
  entries_ = std::move(out);
  more.freeAll();
}

void DescriptionList::freeAll() {
  entries_.clear();
  leading_.clear();
  unreadable_ = false;
}

DescriptionEntry* DescriptionList::at(int32_t index) const {
  if (index < 0 || index >= count()) RunError(kErrorCollectionIndex);
  return const_cast<DescriptionEntry*>(&entries_[static_cast<size_t>(index)]);
}

bool DescriptionList::load(std::string_view file_name, std::string_view separator) {
  freeAll();
  // Only a plain file counts (a pipe or a device would never end); the name
  // is taken whole.
  const platform::FileStat st = platform::Stat(std::string(file_name));
  if (!st.exists || !st.is_regular) return true;
  BufferedStream in{std::string(file_name), kModeReadShared, size_t{64} << 10};
  if (in.status() != 0) {
    unreadable_ = true;
    return true;
  }

  // Entries are gathered in file order, each with all its lines, and sorted
  // once at the end.
  EntryList& read = entries_;
  std::string line;
  while (in.status() == 0) {
    ReadStreamLine(&in, line, kWholeLine);
    ParsedLine p = ParseLine(line, separator);
    DescriptionEntry* current = read.empty() ? nullptr : &read.back();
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
        read.push_back(DescriptionEntry(p.name, p.text));
        break;
    }
  }
  if (in.failed()) {
    // What was read is not the whole file: hold nothing of it.
    freeAll();
    unreadable_ = true;
    return true;
  }

  // A repeated name loses to the first one read (the sort is stable), but
  // its verbatim lines move to the survivor rather than vanish.
  SortByRuns(read);
  size_t kept = 0;
  for (size_t i = 0; i < read.size(); ++i) {
    if (kept > 0 && Compare(read[kept - 1], read[i]) == 0) {
      read[kept - 1].takeVerbatimLines(read[i]);
      continue;
    }
    if (kept != i) read[kept] = std::move(read[i]);
    ++kept;
  }
  read.erase(read.begin() + static_cast<std::ptrdiff_t>(kept), read.end());
  return false;
}

namespace {

void WriteEntry(BufferedStream* out, const DescriptionEntry& e, std::string_view separator) {
  WriteStreamTexts(out, e.name(), " ");
  const DescriptionEntry::Lines lines = e.lines();
  auto line = lines.begin();
  if (line != lines.end() && !line->verbatim) {
    WriteStreamTexts(out, line->text, kCrLf);
    ++line;
  } else {
    WriteStreamTexts(out, "", kCrLf);
  }
  for (; line != lines.end(); ++line) {
    if (!line->verbatim) WriteStreamTexts(out, separator, "");
    WriteStreamTexts(out, line->text, kCrLf);
  }
}

}  // namespace

bool DescriptionList::save(std::string_view file_name, std::string_view separator) {
  // The new contents replace the old file only once they are whole and on
  // disk; a link is written through to its file.
  FileReplacement out;
  if (write(file_name, separator, out)) return true;
  return out.commit() != 0;
}

bool DescriptionList::write(std::string_view file_name, std::string_view separator, FileReplacement& out) const {
  return write(file_name, separator, out, NewDescriptions());
}

bool DescriptionList::write(std::string_view file_name, std::string_view separator, FileReplacement& out,
                            const NewDescriptions& more) const {
  // A file that could not be read whole is never written over.
  if (unreadable_) return true;
  if (out.begin(file_name) != 0) return true;
  BufferedStream* stream = out.stream();
  for (const std::string& line : leading_) WriteStreamTexts(stream, line, kCrLf);
  // Only a name that reads back as the same entry is written.
  auto held = entries_.begin();
  auto added = more.sorted_.begin();
  while (held != entries_.end() || added != more.sorted_.end()) {
    const int c = added == more.sorted_.end() ? -1
                  : held == entries_.end()    ? 1
                                              : CompareStored(held->name(), more.name(*added));
    if (c <= 0) {
      const DescriptionEntry& e = *held++;
      if (!NameProblem(e.fileName(), separator)) WriteEntry(stream, e, separator);
    }
    if (c == 0) ++added;  // the file's entry stays
    if (c > 0) {
      // add() took only names the file holds with its own separator.
      const NewDescriptions::Item& item = *added++;
      if (separator == kDescriptionSeparator || !NameProblem(more.fileName(item), separator)) {
        stream->write(more.bytes_.data() + item.at, item.line_size);
      }
    }
  }
  return false;
}
