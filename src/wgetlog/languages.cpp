/*
 * Finds out which language a Wget log is in and widens the patterns so that they read it. Catalogs
 * become languages, each with its patterns and the clue texts that let a pattern be passed over
 * without compiling it. A sample of the log collects the lines that no given pattern knows, these
 * are scored against the languages, and the patterns of the chosen ones are joined to the
 * defaults. Nothing is kept between calls: the caller carries each result to the next step, and
 * the chosen indices hold only for the list of languages they were scored against.
 */
#include "wgetlog/languages.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "regex/regexp.h"

namespace {

// The fewest bytes of its own text a pattern tells a language by.
constexpr size_t kClueBytes = 4;

// A catalog as the log shows its texts: in UTF-8.
bool ReadCatalog(const std::string& name, MessageCatalog* catalog) {
  // Zero means success for both calls, and recode() comes second because it works on what read()
  // loaded.
  return !name.empty() && catalog->read(name) == 0 && catalog->recode("UTF-8") == 0;
}

// Whether the catalog says the message in words of its own.
bool InOtherWords(const MessageCatalog& messages, const WgetLinePattern& p) {
  // A message left out of the catalog, or translated as itself, would match English logs as well
  // and so tells nothing.
  const auto translation = messages.find(p.msgid);
  return translation && *translation != p.msgid;
}

// Changes the bytes of A to Z alone, so UTF-8 sequences pass through whole. Clues and log lines
// both go through here, which makes them comparable.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The longest piece of a printf format outside its conversions and line
// feeds, in ASCII lower case.
std::string Clue(std::string_view format) {
  // For "%s (%s) - %s saved [%s]\n" the pieces are " (", ") - ", " saved [" and "]", and the
  // result is " saved [".
  std::string longest, piece;
  // Of pieces of equal length the first stays, as only a longer one replaces it.
  auto cut = [&] {
    if (piece.size() > longest.size()) longest = piece;
    piece.clear();
  };
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      // "%%" prints a single '%', so it belongs to the text and does not end the piece.
      piece += '%';
      ++i;
    } else if (c == '%') {
      // Flags, width and length letters are skipped up to the conversion letter: in "%-10ld" i
      // passes "-10l" and the last step lands on 'd'. A format that breaks off inside a conversion
      // just ends the loop.
      cut();
      while (i + 1 < format.size() && !std::strchr("diuoxXcseEfFgGaApnm", format[i + 1])) ++i;
      ++i;
    } else if (c == '\n') {
      // Lines are matched one at a time, so no clue may span a line feed.
      cut();
    } else {
      piece += c;
    }
  }
  // The text after the last conversion has nothing behind it to end it.
  cut();
  return AsciiLower(longest);
}

std::vector<WgetLanguage> ReadLanguages(const std::vector<std::string>& folders) {
  std::vector<WgetLanguage> languages;
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    for (WgetCatalogFiles& files : ListWgetCatalogs(folder)) {
      // The name is marked before its catalog is read, so an earlier folder's catalog hides a
      // later one of that language even when it cannot be read.
      if (!seen.insert(files.language).second) continue;
      MessageCatalog messages, quotes;
      if (!ReadCatalog(files.messages, &messages)) continue;
      const bool has_quotes = ReadCatalog(files.quotes, &quotes);
      WgetLanguage language;
      for (WgetLinePattern& p : WgetLinePatterns(messages, has_quotes ? &quotes : nullptr, nullptr)) {
        if (!InOtherWords(messages, p)) continue;
        // Clue and pattern are pushed as a pair, since LanguagesOfLines joins them by index; the
        // clue goes first because p is moved from on the next line.
        language.clues.push_back(Clue(messages.text(p.msgid)));
        language.sniff.push_back(std::move(p));
      }
      if (language.sniff.empty()) continue;
      // Moved only now, after the file names have served for reading.
      language.files = std::move(files);
      languages.push_back(std::move(language));
    }
  }
  // This order also settles ties between languages in LanguagesOfLines.
  std::sort(languages.begin(), languages.end(),
            [](const WgetLanguage& a, const WgetLanguage& b) { return a.files.language < b.files.language; });
  return languages;
}

}  // namespace

std::vector<WgetLanguage> WgetLanguages(const std::vector<std::string>& folders) { return ReadLanguages(folders); }

WgetLogSample SampleWgetLog(BufferedStream& log, const WgetLogPatterns& patterns) {
  // The lines Wget writes in no language but its own: they tell nothing.
  const std::string* untranslated[] = {&patterns.url, &patterns.retry_url, &patterns.brief_url};
  // A pattern's place becomes a bit of the 32-bit mask below, so this list must not grow beyond 32
  // entries.
  const std::string* telling[] = {
      &patterns.downloaded,  &patterns.brief_downloaded, &patterns.already_there,  &patterns.redirected,
      &patterns.fully_retrieved, &patterns.not_modified, &patterns.http_error,     &patterns.refused,
      &patterns.host_not_found, &patterns.timed_out,     &patterns.read_error,     &patterns.connect_failed,
      &patterns.cannot_write, &patterns.invalid_url};
  std::vector<std::unique_ptr<RegExp>> plain, words;
  for (const std::string* p : untranslated)
    if (!p->empty()) plain.push_back(std::make_unique<RegExp>(p->c_str()));
  // Empty patterns make no engine, so a bit counts places among the patterns in use, not in the
  // list above.
  for (const std::string* p : telling)
    if (!p->empty()) words.push_back(std::make_unique<RegExp>(p->c_str()));
  auto any = [](std::vector<std::unique_ptr<RegExp>>& engines, const std::string& line) {
    return std::any_of(engines.begin(), engines.end(), [&](auto& e) { return e->exec(line, false); });
  };

  WgetLogSample sample;
  std::string line;
  uint32_t kinds = 0;  // the telling patterns that were first to match a line
  while (log.status() == 0) {
    bool too_long = false;
    ReadStreamLine(&log, line, kLongLineMax, &too_long);
    // A line passed over for its length does not count as any_line either.
    if (too_long || line.empty()) continue;
    sample.any_line = true;
    const auto told = std::find_if(words.begin(), words.end(), [&](auto& e) { return e->exec(line, false); });
    if (told != words.end()) {
      sample.recognised = true;
      // Two lines of the same kind set the same bit and count once; an HTTP error and a refused
      // connection set two and make the log English.
      kinds |= uint32_t{1} << (told - words.begin());
      // A translator may leave a message or two in English.
      if (std::popcount(kinds) >= 2) {
        sample.english = true;
        break;
      }
    } else if (any(plain, line)) {
      // A URL line shows that this is a Wget log but sets no bit, as it reads the same in any
      // language.
      sample.recognised = true;
    } else if (sample.unknown.size() < kSampleLines) {
      sample.unknown.push_back(line);
    }
    // A full sample alone does not end the reading, because a recognised line may still come. Once
    // both hold, the rest stays unread and english remains false.
    if (sample.recognised && sample.unknown.size() >= kSampleLines) break;
  }
  return sample;
}

std::vector<size_t> LanguagesOfLines(const std::vector<std::string>& lines,
                                     const std::vector<WgetLanguage>& languages) {
  std::vector<std::pair<size_t, size_t>> scores;  // (lines matched, language)
  if (lines.empty()) return {};
  std::vector<std::string> lower;
  // The lowered copies serve the clue search alone; the patterns run on the lines as they are.
  for (const std::string& line : lines) lower.push_back(AsciiLower(line));
  auto somewhere = [&](const std::string& clue) {
    return std::any_of(lower.begin(), lower.end(), [&](const std::string& l) { return l.find(clue) != std::string::npos; });
  };
  for (size_t n = 0; n < languages.size(); ++n) {
    // Only the patterns whose clue some line holds are compiled; one of
    // few words of its own (a translation of little but conversions) would
    // match lines of any language.
    std::vector<std::unique_ptr<RegExp>> engines;
    std::set<std::string> distinct;
    const WgetLanguage& language = languages[n];
    for (size_t k = 0; k < language.sniff.size(); ++k) {
      const WgetLinePattern& p = language.sniff[k];
      // A pattern without a clue gets an empty one, which is below kClueBytes and so drops it.
      const std::string& clue = k < language.clues.size() ? language.clues[k] : std::string();
      // The insert stands last, so a pattern dropped for its clue is not noted as seen and can
      // still come in through another message with a better clue.
      if (clue.size() < kClueBytes || !somewhere(clue) || !distinct.insert(p.pattern).second) continue;
      engines.push_back(std::make_unique<RegExp>(p.pattern.c_str()));
    }
    size_t matched = 0;
    // A line counts once, however many patterns match it.
    for (const std::string& line : lines)
      if (std::any_of(engines.begin(), engines.end(), [&](auto& e) { return e->exec(line, false); })) ++matched;
    if (matched > 0) scores.emplace_back(matched, n);
  }
  // Stable, so languages with equal counts keep the order of the list.
  std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<size_t> chosen;
  for (const auto& [matched, n] : scores) {
    // With a best score of 10, a language with 5 lines stays and one with 4 ends the loop; the
    // scores fall from here on, so nothing after it could qualify.
    if (chosen.size() >= kMostLanguages || matched * 2 < scores.front().first) break;
    chosen.push_back(n);
  }
  return chosen;
}

std::vector<WgetLinePattern> LanguagePatterns(const WgetLanguage& language) {
  MessageCatalog messages, quotes, system;
  // Only the message catalog is required; without the quotes or the system texts a null pointer is
  // passed in their place.
  if (!ReadCatalog(language.files.messages, &messages)) return {};
  const bool has_quotes = ReadCatalog(language.files.quotes, &quotes);
  const bool has_system = ReadCatalog(language.files.system, &system);
  std::vector<WgetLinePattern> lines;
  for (WgetLinePattern& p : WgetLinePatterns(messages, has_quotes ? &quotes : nullptr, has_system ? &system : nullptr))
    if (p.translated) lines.push_back(std::move(p));
  return lines;
}

namespace {

// The kind's slot, and the groups its fields must be.
struct KindSlot {
  WgetLineKind kind;
  // A pointer to member, so that one loop can reach the same field in the patterns, the defaults
  // and the result.
  std::string WgetLogPatterns::*slot;
  // A first of 0 means that no group is checked, a second of 0 that only the first is.
  int first, second;
};
// Patterns without a row here, such as url, brief_downloaded and cannot_write, keep the caller's
// text whatever the catalogs hold.
const KindSlot kKindSlots[] = {
    {WgetLineKind::kDownloaded, &WgetLogPatterns::downloaded, 1, 2},
    {WgetLineKind::kAlreadyThere, &WgetLogPatterns::already_there, 1, 0},
    {WgetLineKind::kNotModified, &WgetLogPatterns::not_modified, 0, 0},
    {WgetLineKind::kRetryUrl, &WgetLogPatterns::retry_url, 1, 0},
    {WgetLineKind::kRedirected, &WgetLogPatterns::redirected, 0, 0},
    {WgetLineKind::kFullyRetrieved, &WgetLogPatterns::fully_retrieved, 0, 0},
    {WgetLineKind::kHttpError, &WgetLogPatterns::http_error, 1, 2},
    {WgetLineKind::kRefused, &WgetLogPatterns::refused, 0, 0},
    {WgetLineKind::kHostNotFound, &WgetLogPatterns::host_not_found, 0, 0},
    {WgetLineKind::kTimedOut, &WgetLogPatterns::timed_out, 0, 0},
    {WgetLineKind::kReadError, &WgetLogPatterns::read_error, 0, 0},
    {WgetLineKind::kConnectFailed, &WgetLogPatterns::connect_failed, 0, 0},
    {WgetLineKind::kInvalidUrl, &WgetLogPatterns::invalid_url, 1, 0},
};

// Whether the pattern's fields are the groups the reader takes.
bool FieldsInPlace(const KindSlot& k, const WgetLinePattern& p) {
  if (k.first == 0) return true;
  // A saved line whose translation names the size before the path has its fields at 2 and 1, not 1
  // and 2, and is refused: the reader would swap them.
  return p.first == k.first && (k.second == 0 || p.second == k.second);
}

}  // namespace

WgetLogPatterns WithLanguages(const WgetLogPatterns& patterns, const WgetLogPatterns& defaults,
                              const std::vector<std::vector<WgetLinePattern>>& languages) {
  WgetLogPatterns out = patterns;
  // The templates pick groups by number, and a user's numbers fit the user's own pattern, not a
  // translated form.
  const bool saved_templates = patterns.path_text == defaults.path_text && patterns.size_text == defaults.size_text;
  for (const KindSlot& k : kKindSlots) {
    std::string& slot = out.*k.slot;
    // Compared before anything is appended; an empty pattern stays empty, even when the default is
    // empty too.
    if (slot.empty() || slot != defaults.*k.slot) continue;
    if (k.kind == WgetLineKind::kDownloaded && !saved_templates) continue;
    // Starts with the default and is shared by all languages of the kind: default D, then A from
    // one language and A and B from another, give "D|A|B".
    std::set<std::string> taken{slot};
    for (const std::vector<WgetLinePattern>& lines : languages) {
      for (const WgetLinePattern& p : lines) {
        if (p.kind != k.kind || !FieldsInPlace(k, p) || !taken.insert(p.pattern).second) continue;
        slot += '|';
        slot += p.pattern;
      }
    }
  }
  return out;
}
