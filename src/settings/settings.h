// The settings record: every behaviour a user may change, with its default.
// Written once at start (defaults, then the control file), read by commands.
#ifndef NORVEX_SETTINGS_SETTINGS_H_
#define NORVEX_SETTINGS_SETTINGS_H_

#include <cstdint>
#include <string>

#include "support/strings.h"

/// Control-file keys in the order they are registered and read.
enum SettingKey {
  kKeyDownloaded,
  kKeyFilePathName,
  kKeyFileSize,
  kKeyRestExt,
  kKeyReport,
  kKeyValidSymbols,
  kKeyValidatedExt,
  kKeyFilesBBSName,
  kKeyHiddenFilesBBS,
  kKeyUrl,
  kKeyUrlFileName,
  kKeyLaunchCommand,
  kKeyLogExt,
  kKeyBreakExt,
  kKeyLaunchDelay,
  kKeyWriteToLog,
  kKeyFullyRetrieved,
  kSettingKeyCount
};

/// The key names, indexed by SettingKey.
extern const char* const kSettingKeyNames[kSettingKeyCount];

struct SettingsRecord {
  std::string Downloaded;     ///< pattern of a saved-file log line
  std::string FilePathName;   ///< template: the saved file's path
  std::string FileSize;       ///< template: the saved file's size
  std::string RestExt;        ///< list name + this = the rest file
  std::string Report;         ///< macro template of the check-log report
  CharSet ValidSymbols;       ///< bytes /validate copies unchanged
  std::string ValidatedExt;   ///< list name + this = the validated file
  std::string FilesBBSName;   ///< description file of each directory
  bool HiddenFilesBBS = true;
  std::string Url;            ///< pattern of a URL log line
  std::string UrlFileName;    ///< template: the description from a URL line
  std::string LaunchCommand;  ///< macro template of the Wget command line
  std::string LogExt;
  std::string BreakExt;
  int32_t LaunchDelay = 0;    ///< milliseconds between passes
  bool WriteToLog = false;
  std::string FullyRetrieved; ///< pattern of Wget's "already fully retrieved" line
  std::string TempExt;        ///< no key
};

extern SettingsRecord Settings;

/// The defaults, exactly.
extern const char kDefaultDownloaded[];
extern const char kDefaultUrl[];
extern const char kDefaultReport[];
extern const char kDefaultLaunchCommand[];
extern const char kDefaultFullyRetrieved[];
extern const char kDefaultValidSymbols[];

void SetDefaults();
void FreeSettings();

#endif  // NORVEX_SETTINGS_SETTINGS_H_
