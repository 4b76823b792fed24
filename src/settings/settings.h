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
  kKeyRetryUrl,
  kKeyRedirected,
  kKeyBriefDownloaded,
  kKeyBriefUrl,
  kKeyInvalidUrl,
  kKeyAlreadyThere,
  kKeyHttpError,
  kKeyConnectionRefused,
  kKeyHostNotFound,
  kKeyTimedOut,
  kKeyReadError,
  kKeyConnectFailed,
  kKeyGiveUpAfter,
  kKeyGiveUpTransientAfter,
  kKeyLaunchTimeLimit,
  kKeyCannotWrite,
  kKeyNotModified,
  kKeyThreadUrl,
  kKeySaving,
  kKeyHttpResponse,
  kKeyAddedUrl,
  kKeyResolveFailed,
  kKeyTransferFailed,
  kKeyLaunchJobs,
  kKeyJobsPerHost,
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
  // Patterns of the other lines that tell what became of a URL.
  std::string RetryUrl;          ///< the URL line of a retry: "(try: 2)"
  std::string Redirected;        ///< "Location: ... [following]"
  std::string BriefDownloaded;   ///< -nv saved line: URL, size, path
  std::string BriefUrl;          ///< -nv URL line before an error
  std::string InvalidUrl;        ///< a list line Wget cannot read as a URL
  std::string AlreadyThere;      ///< -nc: the file is there already
  std::string HttpError;         ///< "ERROR 404: Not Found."
  std::string ConnectionRefused;
  std::string HostNotFound;
  std::string TimedOut;
  std::string ReadError;
  std::string ConnectFailed;     ///< any other failure to connect or resolve
  int32_t GiveUpAfter = 0;       ///< passes in a row of permanent errors before a URL is dropped; 0 never
  int32_t GiveUpTransientAfter = 0;  ///< passes in a row without success before a URL is dropped; 0 never
  int64_t LaunchTimeLimitMs = 0;     ///< a launch ends after the pass that passes it; 0 none
  std::string CannotWrite;       ///< "Cannot write to '...' (No space left on device)."
  std::string NotModified;       ///< -N: "File '...' not modified on server. Omitting download."
  std::string ThreadUrl;         ///< Wget2: "[2] Downloading 'URL' ..."
  std::string Saving;            ///< Wget2: "Saving 'PATH'"
  std::string HttpResponse;      ///< Wget2: "HTTP response 200 OK [URL]"
  std::string AddedUrl;          ///< Wget2: "Adding URL: TARGET" after a redirect
  std::string ResolveFailed;     ///< Wget2: "Failed to resolve HOST (Name or service not known)"
  std::string TransferFailed;    ///< Wget2: "Failed to write 220 bytes (111: Connection refused)"
  int32_t LaunchJobs = 1;        ///< Wget processes a /launch pass runs at once
  int32_t JobsPerHost = 1;       ///< of them, how many may fetch from one host
  std::string TempExt;        ///< no key
};

extern SettingsRecord Settings;

/// The defaults, exactly (those of the patterns are the log engine's:
/// DefaultWgetLogPatterns).
extern const char kDefaultReport[];
extern const char kDefaultLaunchCommand[];
inline constexpr int32_t kDefaultGiveUpAfter = 3;
inline constexpr int32_t kDefaultGiveUpTransientAfter = 10;
inline constexpr int32_t kDefaultLaunchJobs = 4;
inline constexpr int32_t kDefaultJobsPerHost = 1;
/// LaunchJobs and JobsPerHost are held to 1 .. this.
inline constexpr int32_t kMaxLaunchJobs = 32;
extern const char kDefaultValidSymbols[];

void SetDefaults();
void FreeSettings();

#endif  // NORVEX_SETTINGS_SETTINGS_H_
