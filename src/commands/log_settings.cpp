/*
 * Hands the settings' line patterns to the log reader and reads a log in one or two passes. The
 * first pass uses the caller's open stream; if its signs leave doubt, a sample of the log decides
 * whether a second pass with other languages' patterns is worth making. The sample and the second
 * pass each open the file by name and seek to the same offset, since the first pass has already
 * moved the caller's stream.
 */
#include "commands/log_settings.h"

#include "settings/settings.h"
#include "support/platform.h"
#include "support/stream.h"
#include "wgetlog/catalog.h"
#include "wgetlog/languages.h"

WgetLogPatterns PatternsOfSettings() {
  const SettingsRecord& s = Settings;
  WgetLogPatterns p;
  p.url = s.Url;
  p.url_description = s.UrlFileName;
  p.retry_url = s.RetryUrl;
  p.redirected = s.Redirected;
  p.downloaded = s.Downloaded;
  p.path_text = s.FilePathName;
  p.size_text = s.FileSize;
  p.brief_downloaded = s.BriefDownloaded;
  p.brief_url = s.BriefUrl;
  p.invalid_url = s.InvalidUrl;
  p.already_there = s.AlreadyThere;
  p.fully_retrieved = s.FullyRetrieved;
  p.not_modified = s.NotModified;
  p.http_error = s.HttpError;
  p.refused = s.ConnectionRefused;
  p.host_not_found = s.HostNotFound;
  p.timed_out = s.TimedOut;
  p.read_error = s.ReadError;
  p.connect_failed = s.ConnectFailed;
  p.cannot_write = s.CannotWrite;
  p.thread_url = s.ThreadUrl;
  p.saving = s.Saving;
  p.http_response = s.HttpResponse;
  p.added_url = s.AddedUrl;
  p.resolve_failed = s.ResolveFailed;
  p.transfer_failed = s.TransferFailed;
  return p;
}

WgetLogPatterns SavedFilePatternsOfSettings() { return SavedFilePatterns(PatternsOfSettings()); }

std::vector<std::string> WgetLocaleFolders() {
  const std::string folder = platform::GetEnv("NORVEX_LOCALE_DIR");
  if (!folder.empty()) return {folder};
  return SystemLocaleFolders();
}

LogReading ReadLogInLanguages(BufferedStream& log, const std::string& name, int64_t from,
                              const WgetLogPatterns& patterns, bool saved_only, const LogPass& pass) {
  auto cut = [saved_only](const WgetLogPatterns& p) { return saved_only ? SavedFilePatterns(p) : p; };
  LogSigns signs;
  if (from > 0) log.seek(from);
  if (!pass(cut(patterns), log, &signs)) return LogReading::kReadError;
  // A recognised start of a download is not enough: if its outcome line matched nothing,
  // unfinished is set and the sample is still taken.
  if (signs.recognised && !signs.unfinished) return LogReading::kRead;

  WgetLogSample sample;
  {
    BufferedStream head(name, kModeReadShared, kStreamBuffer);
    // The first pass succeeded, so its result stands without a sample.
    if (head.status() != 0) return LogReading::kRead;
    if (from > 0) head.seek(from);
    sample = SampleWgetLog(head, patterns);
  }
  if (sample.english) return LogReading::kRead;
  std::vector<size_t> found;
  if (!sample.unknown.empty()) {
    const std::vector<WgetLanguage> languages = WgetLanguages(WgetLocaleFolders());
    found = LanguagesOfLines(sample.unknown, languages);
    std::vector<std::vector<WgetLinePattern>> lines;
    for (size_t n : found) lines.push_back(LanguagePatterns(languages[n]));
    if (!found.empty()) {
      BufferedStream again(name, kModeReadShared, kStreamBuffer);
      if (again.status() != 0) return LogReading::kReadError;
      if (from > 0) again.seek(from);
      LogSigns again_signs;
      // The languages' lines are added before the cut, so saved_only limits them too. The new
      // signs are not examined, and no third pass follows.
      if (!pass(cut(WithLanguages(patterns, DefaultWgetLogPatterns(), lines)), again, &again_signs))
        return LogReading::kReadError;
      return LogReading::kRead;
    }
  }
  // Reached when no language was found; an empty log counts as read.
  return sample.any_line && !sample.recognised ? LogReading::kNotUnderstood : LogReading::kRead;
}
