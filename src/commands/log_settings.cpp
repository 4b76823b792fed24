#include "commands/log_settings.h"

#include "settings/settings.h"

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
