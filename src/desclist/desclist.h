// Description files (descript.ion, files.bbs): each file name followed by
// lines of description. A DescriptionList holds one such file in memory,
// sorted by upper-cased name, without duplicates.
#ifndef NORVEX_DESCLIST_DESCLIST_H_
#define NORVEX_DESCLIST_DESCLIST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/long_collection.h"
#include "support/short_string.h"

/// One line of description. A verbatim line is one that names no entry (no
/// name before its first blank, or no entry before it in the file); it is
/// kept as it was read and written back unchanged, without the separator.
struct DescriptionLine {
  ShortString text;
  bool verbatim = false;
};

/// A file name and its description lines.
class DescriptionEntry {
 public:
  /// A name holding a blank is stored between double quotes.
  explicit DescriptionEntry(const ShortString& name);

  const ShortString& name() const { return name_; }
  /// The stored name upper-cased: the sort key.
  const ShortString& key() const { return key_; }
  const LongCollection<DescriptionLine>& lines() const { return lines_; }

  void addLine(const ShortString& text);
  /// Appends a line that save writes back exactly as given.
  void addVerbatimLine(const ShortString& text);
  /// Moves every verbatim line of other to the end of this entry.
  void takeVerbatimLines(DescriptionEntry& other);

 private:
  ShortString name_;
  ShortString key_;
  LongCollection<DescriptionLine> lines_{16, 16};
};

/// The entries of one description file, in ascending upper-cased name order.
class DescriptionList {
 public:
  DescriptionList() { entries_.reserve(16); }

  /// Takes the entry. An entry whose name equals one already held (ignoring
  /// case) is destroyed and the held one stays as it was.
  void insert(std::unique_ptr<DescriptionEntry> entry);
  /// Destroys every entry and every verbatim line before the first entry.
  void freeAll();
  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  /// Entry 0..count()-1 in sorted order; another index ends the program with
  /// run-time error 213.
  DescriptionEntry* at(int32_t index) const;
  /// Lines of the file before its first entry, kept verbatim.
  const std::vector<ShortString>& leadingLines() const { return leading_; }

  /// Replaces the contents with the file's entries; true when the file is
  /// missing, a directory, or cannot be opened (the list is then empty).
  bool load(const ShortString& file_name, const ShortString& separator);
  /// Writes the whole list to the file (CR LF line ends), creating missing
  /// directories. The old file is replaced only once the new contents are
  /// completely written and on disk, and keeps its mode (and its owner and
  /// group where the process may set them); a link stays a link and its file
  /// gets the contents. True on failure, which leaves an old file as it was.
  bool save(const ShortString& file_name, const ShortString& separator);

 private:
  /// Index of the first entry whose key is not below key.
  size_t lowerBound(std::string_view key) const;
  /// Takes the entry when its name is new, else leaves it with the caller;
  /// returns the entry the list holds under that name.
  DescriptionEntry* insertOrFind(std::unique_ptr<DescriptionEntry>& entry);

  std::vector<std::unique_ptr<DescriptionEntry>> entries_;
  std::vector<ShortString> leading_;
};

#endif  // NORVEX_DESCLIST_DESCLIST_H_
