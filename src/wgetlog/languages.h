// Logs that Wget wrote in another language: which of the languages of its
// installed catalogs a log is in, and the patterns that read it. The English
// reading stays as it is; a log is looked at here only when that reading
// showed signs of another language (downloads with no outcome, or no line
// recognised at all).
//
// A language is told by the lines of a log that the given patterns do not
// know: the first kSampleLines of them are tried against the patterns of
// every language (only those of messages its catalog translates into other
// words, with some words of their own: a line a pattern matches holds
// them); the languages that match most of them are taken, at most
// kMostLanguages. The patterns of the settings that are at their defaults
// then become alternations: the default, then each taken language's forms
// of that kind. Each alternative counts its own groups (wget_log.h), so a
// language's form takes its place only where its fields stand as the
// reader takes them (the path first, then the size).
//
// Catalogs are read as UTF-8 (recode(), catalog.h): the logs of a UTF-8
// locale.
#ifndef NORVEX_WGETLOG_LANGUAGES_H_
#define NORVEX_WGETLOG_LANGUAGES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "support/stream.h"
#include "wgetlog/catalog.h"
#include "wgetlog/wget_log.h"

inline constexpr size_t kSampleLines = 64;
inline constexpr size_t kMostLanguages = 3;

/// One language of Wget's catalogs.
struct WgetLanguage {
  WgetCatalogFiles files;
  /// The patterns it is told by: of the messages its catalog translates
  /// into other words, with the C library's error texts in English.
  std::vector<WgetLinePattern> sniff;
  /// For each of them, the longest text between the conversions of its
  /// message, in ASCII lower case: a line it matches holds that text.
  std::vector<std::string> clues;
};

/// Every language that has a wget.mo in one of the folders (the first
/// folder that has a language gives it), sorted by name; a catalog that
/// cannot be read is left out. Only the patterns are kept, not the catalogs.
std::vector<WgetLanguage> WgetLanguages(const std::vector<std::string>& folders);

/// What a log says to the patterns, from the stream's position on.
struct WgetLogSample {
  bool any_line = false;    ///< the log holds a line that is not empty
  bool recognised = false;  ///< a pattern recognises one of its lines
  /// Lines of two kinds other than URL lines are recognised: the log is in
  /// the patterns' language (a translator may leave a message in English).
  bool english = false;
  std::vector<std::string> unknown;  ///< the first kSampleLines that no pattern recognises
};
/// Reads lines until the log is `english`, or the sample is full and a
/// line was recognised, or the log ends; lines longer than kLongLineMax are
/// passed over. Every pattern is tried on every line, whatever the state.
WgetLogSample SampleWgetLog(BufferedStream& log, const WgetLogPatterns& patterns);

/// The languages the lines are written in, as indices of `languages`: those
/// whose patterns match at least half as many lines as the best one (and
/// one at least), best first, at most kMostLanguages.
std::vector<size_t> LanguagesOfLines(const std::vector<std::string>& lines,
                                     const std::vector<WgetLanguage>& languages);

/// The patterns of one language (its catalogs read again, with the C
/// library's error texts), for logs in UTF-8; empty when its catalog
/// cannot be read.
std::vector<WgetLinePattern> LanguagePatterns(const WgetLanguage& language);

/// `patterns` with the lines of the languages added to every kind whose
/// pattern (and template, for the saved line) is that of `defaults`.
WgetLogPatterns WithLanguages(const WgetLogPatterns& patterns, const WgetLogPatterns& defaults,
                              const std::vector<std::vector<WgetLinePattern>>& languages);

#endif  // NORVEX_WGETLOG_LANGUAGES_H_
