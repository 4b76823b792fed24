// The control-file reader: a keyed text file whose lines pass through the
// macro language before they are parsed. The caller names the keys; the
// reader collects every value found for each, and the numbers of the lines
// it could not recognise.
#ifndef NORVEX_CONTROL_CONTROL_FILE_H_
#define NORVEX_CONTROL_CONTROL_FILE_H_

#include <cstdint>
#include <string_view>

#include "support/short_string.h"

/// Keys with their values, the wrong lines of the last load and the macros
/// the file defines. Created by its user and destroyed after one reading.
struct ControlFile;

/// An empty reader with a fresh macro engine (date and time taken now).
ControlFile* CreateControlFile();
/// Frees the reader with everything it holds and clears the pointer.
void DestroyControlFile(ControlFile*& file);

/// Appends a key with no values; duplicates are not checked.
void AddKey(ControlFile& file, std::string_view name);

/// Reads the file, adding to the values already collected. True (failed)
/// when no such file exists or no key was added; a file that cannot be read
/// counts as empty.
bool LoadControlFile(ControlFile& file, std::string_view file_name);

/// The value_index-th value of the key_index-th key (both from 0); the empty
/// text when there is none.
ShortString GetValue(const ControlFile& file, int32_t key_index, int32_t value_index);

/// The number of lines the last load could not recognise.
int32_t WrongLineCount(const ControlFile& file);
/// The line number (from 1) of the index-th wrong line, or -1.
int32_t WrongLine(const ControlFile& file, int32_t index);

#endif  // NORVEX_CONTROL_CONTROL_FILE_H_
