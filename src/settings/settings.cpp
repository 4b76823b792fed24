#include "settings/settings.h"

SettingsRecord Settings;

const char* const kSettingKeyNames[kSettingKeyCount] = {
    "Downloaded",   "FilePathName", "FileSize",      "RestExt",        "Report",      "ValidSymbols",
    "ValidatedExt", "FilesBBSName", "HiddenFilesBBS", "Url",           "UrlFileName", "LaunchCommand",
    "LogExt",       "BreakExt",     "LaunchDelay",   "WriteToLog",     "FullyRetrieved",
    "RetryUrl",     "Redirected",   "BriefDownloaded", "BriefUrl",     "InvalidUrl",  "AlreadyThere",
    "HttpError",    "ConnectionRefused", "HostNotFound", "TimedOut",   "ReadError",   "ConnectFailed",
    "GiveUpAfter",
};

// Today's Wget writes the date before the time and quotes with ' or U+2018 /
// U+2019; early releases wrote `path'. Both are recognised, and the size is
// the whole first number in the brackets. Each quote is taken whole, so a
// path may begin or end with any byte (0x80 ends U+0440, 0xE2 is CP866 't').
// The rate ends at its own ')': a path may hold one too.
const char kDefaultDownloaded[] =
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ [^)]+\\) \\- "
    "\\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$";
const char kDefaultUrl[] = "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$";
const char kDefaultReport[] = "@num{,|@filessize} bytes in @num{,|@filescount} files complete downloads;";
// Wget appends its own log, on every build: Linux has no command interpreter
// to redirect, and on Win32 the interpreter's >> would catch only standard
// output, while Wget writes its log to standard error.
const char kDefaultLaunchCommand[] =
    "wget --force-directories --input-file=@InFile --tries=66 --directory-prefix=files --continue "
    "--wait=6 --append-output=@LogFile";
const char kDefaultFullyRetrieved[] = "^ *The file is already fully retrieved; nothing to do\\.";
// The lines below are Wget's English; none holds a ';', so each can be
// written in a control file as it stands (\x3b is the ';'). Where a line
// starts with Wget's date or time, the first byte is a digit: a line that
// starts otherwise is refused at once.
const char kDefaultRetryUrl[] = "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  \\(try\\: *[0-9]+\\)  (.+)$";
const char kDefaultRedirected[] = "^Location\\: .* \\[following\\]$";
// -nv: "2026-12-22 01:47:30 URL:http://h/a [6/6] -> "files/h/a" [1]".
const char kDefaultBriefDownloaded[] =
    "^[0-9][0-9\\: \\-]* URL\\:(.+) \\[([0-9]+)[^\\]]*\\] \\-\\> \"(.+)\" \\[[0-9]+\\]$";
// -nv: "http://h/a:" before the ERROR line.
const char kDefaultBriefUrl[] = "^([a-z]+\\://.+)\\:$";
// "list: Invalid URL ftp2://h/x: Unsupported scheme 'ftp2'".
const char kDefaultInvalidUrl[] = "^.+\\: Invalid URL (.+)\\: [^:]+$";
const char kDefaultAlreadyThere[] =
    "^File \\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? already there\\x3b not retrieving\\.$";
const char kDefaultHttpError[] = "^[0-9][0-9\\: \\-]* ERROR ([0-9]+)\\: (.*)\\.$";
const char kDefaultConnectionRefused[] = "^Connecting to .+\\.\\.\\. failed\\: Connection refused\\.$";
const char kDefaultHostNotFound[] =
    "^Resolving .+\\.\\.\\. failed\\: (Name or service not known|No address associated with hostname)\\.$";
// A connect that timed out, or a read: in the headers, or during the body.
const char kDefaultTimedOut[] =
    "^(Connecting to .+\\.\\.\\. failed\\: |Read error \\(|[0-9][0-9\\: \\-]* \\([^)]*\\) \\- Read error at byte "
    "[^(]*\\()Connection timed out[\\.\\)]";
const char kDefaultReadError[] =
    "^(Read error \\(|[0-9][0-9\\: \\-]* \\([^)]*\\) \\- (Read error|Connection closed) at byte )";
const char kDefaultConnectFailed[] = "^(Connecting to|Resolving) .+\\.\\.\\. failed\\: .+\\.$";
const char kDefaultValidSymbols[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-./:@\\_";

void SetDefaults() {
  SettingsRecord& s = Settings;
  s.Downloaded = kDefaultDownloaded;
  s.FilePathName = "\\0";
  s.FileSize = "\\1";
  s.RestExt = ".rest";
  s.Report = kDefaultReport;
  s.ValidSymbols = MakeCharSet(kDefaultValidSymbols);
  s.ValidatedExt = ".valid";
  s.FilesBBSName = "descript.ion";
  s.HiddenFilesBBS = true;
  s.Url = kDefaultUrl;
  s.UrlFileName = "\\0";
  s.LaunchCommand = kDefaultLaunchCommand;
  s.LogExt = ".log";
  s.BreakExt = ".break";
  s.LaunchDelay = 66666;
  s.WriteToLog = false;
  s.FullyRetrieved = kDefaultFullyRetrieved;
  s.RetryUrl = kDefaultRetryUrl;
  s.Redirected = kDefaultRedirected;
  s.BriefDownloaded = kDefaultBriefDownloaded;
  s.BriefUrl = kDefaultBriefUrl;
  s.InvalidUrl = kDefaultInvalidUrl;
  s.AlreadyThere = kDefaultAlreadyThere;
  s.HttpError = kDefaultHttpError;
  s.ConnectionRefused = kDefaultConnectionRefused;
  s.HostNotFound = kDefaultHostNotFound;
  s.TimedOut = kDefaultTimedOut;
  s.ReadError = kDefaultReadError;
  s.ConnectFailed = kDefaultConnectFailed;
  s.GiveUpAfter = kDefaultGiveUpAfter;
  s.TempExt = ".temp";
}

void FreeSettings() {
  SettingsRecord& s = Settings;
  for (std::string* t : {&s.Downloaded, &s.FilePathName, &s.FileSize, &s.RestExt, &s.Report, &s.ValidatedExt,
                         &s.FilesBBSName, &s.Url, &s.UrlFileName, &s.LaunchCommand, &s.LogExt, &s.BreakExt,
                         &s.FullyRetrieved, &s.RetryUrl, &s.Redirected, &s.BriefDownloaded, &s.BriefUrl,
                         &s.InvalidUrl, &s.AlreadyThere, &s.HttpError, &s.ConnectionRefused, &s.HostNotFound,
                         &s.TimedOut, &s.ReadError, &s.ConnectFailed, &s.TempExt}) {
    std::string().swap(*t);
  }
}
