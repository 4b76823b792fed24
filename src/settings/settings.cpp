#include "settings/settings.h"

SettingsRecord Settings;

const char* const kSettingKeyNames[kSettingKeyCount] = {
    "Downloaded",   "FilePathName", "FileSize",      "RestExt",        "Report",      "ValidSymbols",
    "ValidatedExt", "FilesBBSName", "HiddenFilesBBS", "Url",           "UrlFileName", "LaunchCommand",
    "LogExt",       "BreakExt",     "LaunchDelay",   "WriteToLog",     "FullyRetrieved",
};

// Today's Wget writes the date before the time and quotes with ' or U+2018 /
// U+2019; early releases wrote `path'. Both are recognised, and the size is
// the whole first number in the brackets. Each quote is taken whole, so a
// path may begin or end with any byte (0x80 ends U+0440, 0xE2 is CP866 't').
const char kDefaultDownloaded[] =
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ .+\\) \\- "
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
  s.TempExt = ".temp";
}

void FreeSettings() {
  SettingsRecord& s = Settings;
  for (std::string* t : {&s.Downloaded, &s.FilePathName, &s.FileSize, &s.RestExt, &s.Report, &s.ValidatedExt,
                         &s.FilesBBSName, &s.Url, &s.UrlFileName, &s.LaunchCommand, &s.LogExt, &s.BreakExt,
                         &s.FullyRetrieved, &s.TempExt}) {
    std::string().swap(*t);
  }
}
