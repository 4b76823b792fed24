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

#include "support/replace.h"

/// Whether the build's file systems take X.ZIP and x.zip for one file.
#ifdef _WIN32
inline constexpr bool kCaseBlindFileNames = true;
#else
inline constexpr bool kCaseBlindFileNames = false;
#endif

/// True when the two names (or directories) name the same file under the
/// build's rule: exactly equal, or equal upper-cased where names are blind
/// to case.
bool SameFileName(std::string_view a, std::string_view b);

/// The separator of continuation lines the program reads and writes.
inline constexpr std::string_view kDescriptionSeparator = " >";

/// True when a description file can hold the file name so that it reads back
/// as the same entry; otherwise false, with *why (when given) telling what in
/// the name stands in the way.
bool CanHoldName(std::string_view name, std::string* why);

/// One line of description, read in place from its entry. A verbatim line
/// is one that names no entry (no name before its first blank, or no entry
/// before it in the file); it is kept as it was read and written back
/// unchanged, without the separator.
struct DescriptionLine {
  std::string_view text;
  bool verbatim = false;
};

/// A file name and its description lines, held in one buffer: the count of
/// bytes that follow, the stored name, then each line as its length and kind
/// (a varint) and its text.
class DescriptionEntry {
 public:
  /// A name holding a blank is stored between double quotes.
  explicit DescriptionEntry(std::string_view name);
  DescriptionEntry(DescriptionEntry&& other) noexcept;
  DescriptionEntry& operator=(DescriptionEntry&& other) noexcept;
  ~DescriptionEntry() = default;

  /// The lines of an entry, in order; valid while the entry is unchanged.
  class Lines {
   public:
    class Iterator {
     public:
      DescriptionLine operator*() const { return line_; }
      const DescriptionLine* operator->() const { return &line_; }
      Iterator& operator++();
      bool operator==(const Iterator& other) const { return at_ == other.at_; }

     private:
      friend class Lines;
      Iterator(const char* at, const char* end);
      const char* at_;
      const char* next_;
      const char* end_;
      DescriptionLine line_;
    };
    int32_t count() const { return static_cast<int32_t>(count_); }
    /// Line 0..count()-1 (found by a walk from the first); another index
    /// ends the program with run-time error 213.
    DescriptionLine at(int32_t index) const;
    Iterator begin() const { return Iterator(begin_, end_); }
    Iterator end() const { return Iterator(end_, end_); }

   private:
    friend class DescriptionEntry;
    Lines(const char* begin, const char* end, uint32_t count) : begin_(begin), end_(end), count_(count) {}
    const char* begin_;
    const char* end_;
    uint32_t count_;
  };

  /// The name as the file holds it (quoted when it has a blank).
  std::string_view name() const { return {bytes(), name_size_}; }
  /// The file name itself, without the quotes.
  std::string_view fileName() const;
  /// The stored name upper-cased: what entries sort by.
  std::string key() const;
  Lines lines() const { return {bytes() + name_size_, bytes() + size(), line_count_}; }

  /// Appends a line of description; a text holding CR or LF would end the
  /// line early, so it is refused (false).
  bool addLine(std::string_view text);

 private:
  friend class DescriptionList;
  /// The entry with its first line (none when the text holds CR or LF), in
  /// a buffer of its size.
  DescriptionEntry(std::string_view name, std::string_view first_line);
  /// Puts the stored name in a buffer of its size and more bytes; where
  /// they go.
  char* putName(std::string_view name, size_t more);
  void addVerbatimLine(std::string_view text);
  void append(std::string_view text, bool verbatim);
  /// Moves every verbatim line of other to the end of this entry.
  void takeVerbatimLines(const DescriptionEntry& other);
  /// Bytes after the count.
  size_t size() const;
  const char* bytes() const;
  /// Sets the count to size, the buffer grown to hold it, and gives the
  /// bytes.
  char* resize(size_t size);

  std::unique_ptr<char[]> data_;
  uint32_t name_size_ = 0;
  uint32_t line_count_ = 0;
};

/// New entries of one description file, a file name and one line of text
/// each, held compactly: a DescriptionList merges them in as it writes.
/// Sorted and without duplicates as DescriptionList is.
class NewDescriptions {
 public:
  /// Takes the entry and returns true, or false (nothing held) when one for
  /// the same file is held or the file cannot hold the name (CanHoldName).
  /// A text holding CR or LF gives the entry no line, as addLine refuses it.
  bool add(std::string_view name, std::string_view text);
  int32_t count() const { return static_cast<int32_t>(sorted_.size()); }
  /// Bytes the names and texts take (their buffer may hold more).
  size_t bytes() const { return bytes_.size(); }
  /// The memory held, room to grow into included.
  size_t memory() const { return bytes_.capacity() + sorted_.capacity() * sizeof(Item); }

 private:
  friend class DescriptionList;
  /// One entry: where its line as the file gets it begins in bytes_ (the
  /// stored name, quoted when it has a blank, a blank, the text, CR LF).
  struct Item {
    uint32_t at;
    uint32_t name_size;
    uint32_t line_size;
  };
  std::string_view name(const Item& item) const { return {bytes_.data() + item.at, item.name_size}; }
  std::string_view fileName(const Item& item) const;

  std::string bytes_;
  std::vector<Item> sorted_;
};

/// The entries of one description file, in ascending upper-cased name order
/// (names equal upper-cased, where they are two files, in byte order).
class DescriptionList {
 public:
  DescriptionList() { entries_.reserve(16); }

  /// Takes the entry and returns true. An entry whose name names the same
  /// file as one already held, or whose name the file cannot hold (see
  /// CanHoldName), is destroyed instead, the list unchanged, and the result
  /// is false.
  bool insert(std::unique_ptr<DescriptionEntry> entry);
  /// Takes every entry of more as insert() would take them one by one (an
  /// entry for a file held already is destroyed), in time linear in both;
  /// more is left empty. Its lines before the first entry are dropped.
  void merge(DescriptionList& more);
  /// Destroys every entry and every verbatim line before the first entry.
  void freeAll();
  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  /// Entry 0..count()-1 in sorted order, valid until the list changes;
  /// another index ends the program with run-time error 213.
  DescriptionEntry* at(int32_t index) const;
  /// Lines of the file before its first entry, kept verbatim.
  const std::vector<std::string>& leadingLines() const { return leading_; }

  /// Replaces the contents with the file's entries, its lines read whole
  /// whatever their length; true when the file is missing, a directory, or
  /// cannot be opened or read to its end (the list is then empty).
  bool load(std::string_view file_name, std::string_view separator);
  /// Writes the whole list to the file (CR LF line ends), creating missing
  /// directories. The old file is replaced only once the new contents are
  /// completely written and on disk, and keeps its mode (and its owner and
  /// group where the process may set them); a link stays a link and its file
  /// gets the contents. True on failure, which leaves an old file as it was.
  /// After a load that found a file it could not read whole, save refuses
  /// until the next load or freeAll.
  bool save(std::string_view file_name, std::string_view separator);
  /// save() in two steps, for a caller that commits several files at once:
  /// begins the replacement of the file in out and writes the whole list
  /// into it. True when it cannot begin (or save() would refuse); else the
  /// old file is replaced only by out.commit().
  bool write(std::string_view file_name, std::string_view separator, FileReplacement& out) const;
  /// write() of the list with the new entries merged in as merge() would
  /// take them (an entry for a file held already is left out).
  bool write(std::string_view file_name, std::string_view separator, FileReplacement& out,
             const NewDescriptions& more) const;

 private:
  /// Index of the first entry that does not sort before e.
  size_t lowerBound(const DescriptionEntry& e) const;

  std::vector<DescriptionEntry> entries_;
  std::vector<std::string> leading_;
  bool unreadable_ = false;
};

#endif  // NORVEX_DESCLIST_DESCLIST_H_
