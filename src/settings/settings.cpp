#include "settings/settings.h"

#include "wgetlog/wget_log.h"

SettingsRecord Settings;

const char* const kSettingKeyNames[kSettingKeyCount] = {
    "Downloaded",   "FilePathName", "FileSize",      "RestExt",        "Report",      "ValidSymbols",
    "ValidatedExt", "FilesBBSName", "HiddenFilesBBS", "Url",           "UrlFileName", "LaunchCommand",
    "LogExt",       "BreakExt",     "LaunchDelay",   "WriteToLog",     "FullyRetrieved",
    "RetryUrl",     "Redirected",   "BriefDownloaded", "BriefUrl",     "InvalidUrl",  "AlreadyThere",
    "HttpError",    "ConnectionRefused", "HostNotFound", "TimedOut",   "ReadError",   "ConnectFailed",
    "GiveUpAfter",  "GiveUpTransientAfter", "LaunchTimeLimit", "CannotWrite", "NotModified",
    "ThreadUrl", "Saving", "HttpResponse", "AddedUrl", "ResolveFailed", "TransferFailed",
    "LaunchJobs",   "JobsPerHost",
};

const char kDefaultReport[] = "@num{,|@filessize} bytes in @num{,|@filescount} files complete downloads;";
// Wget appends its own log, on every build: Linux has no command interpreter
// to redirect, and on Win32 the interpreter's >> would catch only standard
// output, while Wget writes its log to standard error.
const char kDefaultLaunchCommand[] =
    "wget --force-directories --input-file=@InFile --tries=66 --directory-prefix=files --continue "
    "--wait=6 --connect-timeout=30 --append-output=@LogFile";
const char kDefaultValidSymbols[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-./:@\\_";

void SetDefaults() {
  SettingsRecord& s = Settings;
  // The patterns are the log engine's own, for Wget's English.
  const WgetLogPatterns p = DefaultWgetLogPatterns();
  s.Downloaded = p.downloaded;
  s.FilePathName = p.path_text;
  s.FileSize = p.size_text;
  s.RestExt = ".rest";
  s.Report = kDefaultReport;
  s.ValidSymbols = MakeCharSet(kDefaultValidSymbols);
  s.ValidatedExt = ".valid";
  s.FilesBBSName = "descript.ion";
  s.HiddenFilesBBS = true;
  s.Url = p.url;
  s.UrlFileName = p.url_description;
  s.LaunchCommand = kDefaultLaunchCommand;
  s.LogExt = ".log";
  s.BreakExt = ".break";
  s.LaunchDelay = 66666;
  s.WriteToLog = false;
  s.FullyRetrieved = p.fully_retrieved;
  s.RetryUrl = p.retry_url;
  s.Redirected = p.redirected;
  s.BriefDownloaded = p.brief_downloaded;
  s.BriefUrl = p.brief_url;
  s.InvalidUrl = p.invalid_url;
  s.AlreadyThere = p.already_there;
  s.HttpError = p.http_error;
  s.ConnectionRefused = p.refused;
  s.HostNotFound = p.host_not_found;
  s.TimedOut = p.timed_out;
  s.ReadError = p.read_error;
  s.ConnectFailed = p.connect_failed;
  s.GiveUpAfter = kDefaultGiveUpAfter;
  s.GiveUpTransientAfter = kDefaultGiveUpTransientAfter;
  s.LaunchTimeLimitMs = 0;
  s.CannotWrite = p.cannot_write;
  s.NotModified = p.not_modified;
  s.ThreadUrl = p.thread_url;
  s.Saving = p.saving;
  s.HttpResponse = p.http_response;
  s.AddedUrl = p.added_url;
  s.ResolveFailed = p.resolve_failed;
  s.TransferFailed = p.transfer_failed;
  s.LaunchJobs = kDefaultLaunchJobs;
  s.JobsPerHost = kDefaultJobsPerHost;
  s.TempExt = ".temp";
}

void FreeSettings() {
  SettingsRecord& s = Settings;
  for (std::string* t : {&s.Downloaded, &s.FilePathName, &s.FileSize, &s.RestExt, &s.Report, &s.ValidatedExt,
                         &s.FilesBBSName, &s.Url, &s.UrlFileName, &s.LaunchCommand, &s.LogExt, &s.BreakExt,
                         &s.FullyRetrieved, &s.RetryUrl, &s.Redirected, &s.BriefDownloaded, &s.BriefUrl,
                         &s.InvalidUrl, &s.AlreadyThere, &s.HttpError, &s.ConnectionRefused, &s.HostNotFound,
                         &s.TimedOut, &s.ReadError, &s.ConnectFailed, &s.CannotWrite, &s.NotModified,
                         &s.ThreadUrl, &s.Saving, &s.HttpResponse, &s.AddedUrl, &s.ResolveFailed, &s.TransferFailed, &s.TempExt}) {
    std::string().swap(*t);
  }
}
