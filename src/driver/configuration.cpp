/*
 * Fills the global Settings from the first control file found among several places.
 * ReadConfiguration drives the run: it takes the places in order, registers the setting keys,
 * loads the file, reports lines that could not be used, then has ApplySettings pass each key's
 * value to Apply. With no file in any place, Settings stays untouched and the run goes on; a file
 * that is there but cannot be loaded ends the program. What an empty value does is decided key by
 * key in Apply, since it is called for keys the file never set too.
 */
#include "driver/configuration.h"

#include <cstdlib>
#include <vector>

#include "control/control_file.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/strings.h"

namespace {

constexpr char kControlFileName[] = "norvex.ctl";
// ReportWrongLines states this pause in words ("3 seconds"), so the two change together.
constexpr int32_t kWrongLinePauseMs = 3000;

// A text setting keeps its default when the file gave no value.
void SetText(std::string& setting, const ShortString& value) {
  if (!value.empty()) setting = value.str();
}

// Only yes or no (in any case) change a switch.
void SetSwitch(bool& setting, const ShortString& value) {
  ShortString upper = UpStr(value);
  if (upper == UpStr("yes")) setting = true;
  else if (upper == UpStr("no")) setting = false;
}

// Hours, whole or with a decimal point ("1.5"), as milliseconds; 0 for a
// text that is no such number.
int64_t HoursToMs(std::string_view text) {
  // The result is whole + fraction / scale, kept in integers: "1.5" gives whole 1, fraction 5,
  // scale 10, so 3600000 + 18000000 / 10 = 5400000 ms.
  int64_t whole = 0, fraction = 0, scale = 1;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before the digit is added, so whole stays below about ten million and the product
    // with 3600000 fits 64 bits.
    if (whole > 1000000) return 0;
    whole = whole * 10 + (text[i] - '0');
  }
  const size_t digits = i;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Nine decimals count; further digits are still read, so that the text passes as a number,
      // but are dropped.
      if (scale < 1000000000) {
        fraction = fraction * 10 + (text[i] - '0');
        scale *= 10;
      }
    }
  }
  // Text left over ("2h", "-1") or no digit at all ("", ".") gives 0; "2." and ".5" are accepted.
  if (i != text.size() || (digits == 0 && scale == 1)) return 0;
  return whole * 3600000 + fraction * 3600000 / scale;
}

// A count of Wget processes: held to 1 .. kMaxLaunchJobs, a text that is
// no number giving 1.
int32_t JobCount(const ShortString& value) {
  const int32_t n = StrToLong(value);
  return n < 1 ? 1 : n > kMaxLaunchJobs ? kMaxLaunchJobs : n;
}

void Apply(SettingKey key, const ShortString& value) {
  SettingsRecord& s = Settings;
  switch (key) {
    case kKeyDownloaded: SetText(s.Downloaded, value); break;
    case kKeyFilePathName: SetText(s.FilePathName, value); break;
    case kKeyFileSize: SetText(s.FileSize, value); break;
    case kKeyRestExt: SetText(s.RestExt, value); break;
    case kKeyReport: SetText(s.Report, value); break;
    case kKeyValidSymbols:
      if (!value.empty()) s.ValidSymbols = MakeCharSet(value);
      break;
    case kKeyValidatedExt: SetText(s.ValidatedExt, value); break;
    case kKeyFilesBBSName: SetText(s.FilesBBSName, value); break;
    case kKeyHiddenFilesBBS: SetSwitch(s.HiddenFilesBBS, value); break;
    case kKeyUrl: SetText(s.Url, value); break;
    case kKeyUrlFileName: SetText(s.UrlFileName, value); break;
    case kKeyLaunchCommand: SetText(s.LaunchCommand, value); break;
    case kKeyLogExt: SetText(s.LogExt, value); break;
    case kKeyBreakExt: SetText(s.BreakExt, value); break;
    // Set also from an empty or missing value, which gives 0.
    case kKeyLaunchDelay: s.LaunchDelay = StrToLong(value); break;
    case kKeyWriteToLog: SetSwitch(s.WriteToLog, value); break;
    case kKeyFullyRetrieved: SetText(s.FullyRetrieved, value); break;
    case kKeyRetryUrl: SetText(s.RetryUrl, value); break;
    case kKeyRedirected: SetText(s.Redirected, value); break;
    case kKeyBriefDownloaded: SetText(s.BriefDownloaded, value); break;
    case kKeyBriefUrl: SetText(s.BriefUrl, value); break;
    case kKeyInvalidUrl: SetText(s.InvalidUrl, value); break;
    case kKeyAlreadyThere: SetText(s.AlreadyThere, value); break;
    case kKeyHttpError: SetText(s.HttpError, value); break;
    case kKeyConnectionRefused: SetText(s.ConnectionRefused, value); break;
    case kKeyHostNotFound: SetText(s.HostNotFound, value); break;
    case kKeyTimedOut: SetText(s.TimedOut, value); break;
    case kKeyReadError: SetText(s.ReadError, value); break;
    case kKeyConnectFailed: SetText(s.ConnectFailed, value); break;
    // Unlike LaunchDelay, a missing or empty value keeps the default.
    case kKeyGiveUpAfter:
      if (!value.empty()) s.GiveUpAfter = StrToLong(value);
      break;
    case kKeyGiveUpTransientAfter:
      if (!value.empty()) s.GiveUpTransientAfter = StrToLong(value);
      break;
    case kKeyLaunchTimeLimit:
      // Only an empty value keeps the default: a text HoursToMs cannot read sets the limit to 0.
      if (!value.empty()) s.LaunchTimeLimitMs = HoursToMs(value.view());
      break;
    case kKeyCannotWrite: SetText(s.CannotWrite, value); break;
    case kKeyNotModified: SetText(s.NotModified, value); break;
    case kKeyThreadUrl: SetText(s.ThreadUrl, value); break;
    case kKeySaving: SetText(s.Saving, value); break;
    case kKeyHttpResponse: SetText(s.HttpResponse, value); break;
    case kKeyAddedUrl: SetText(s.AddedUrl, value); break;
    case kKeyResolveFailed: SetText(s.ResolveFailed, value); break;
    case kKeyTransferFailed: SetText(s.TransferFailed, value); break;
    case kKeyLaunchJobs:
      // Without this test an empty value would become 1 through JobCount instead of keeping the
      // default.
      if (!value.empty()) s.LaunchJobs = JobCount(value);
      break;
    case kKeyJobsPerHost:
      if (!value.empty()) s.JobsPerHost = JobCount(value);
      break;
    // Not a key; it is listed so that the switch needs no default and a compiler can warn of a key
    // left out.
    case kSettingKeyCount: break;
  }
}

// Wrong lines are not fatal: after the pause the caller still applies the values.
void ReportWrongLines(const ControlFile& file, const ShortString& name) {
  int32_t count = WrongLineCount(file);
  if (count == 0) return;
  // Ends the "reading configuration file" line, which ReadConfiguration leaves open.
  WriteOut(kCrLf);
  for (int32_t i = 0; i < count; ++i) {
    Say("wrong line [#", LongToStr(WrongLine(file, i)), "] in [", name, "];", kCrLf);
  }
  Say("check hands (3 seconds)...", kCrLf);
  DelayMs(kWrongLinePauseMs);
}

}  // namespace

void ApplySettings(const ControlFile& file) {
  for (int key = 0; key < kSettingKeyCount; ++key) Apply(static_cast<SettingKey>(key), GetValue(file, key, 0));
}

ShortString ControlFileBeside(std::string_view program_path) {
  ShortString directory = JustPathName(program_path);
  // Without a directory part the separator alone would name the root.
  if (directory.empty()) return kControlFileName;
  return EnsureBackslash(directory) + kControlFileName;
}

// The order is the precedence: the current directory, beside the program, then the platform's
// places. There are at least two entries, so the caller may use back().
std::vector<ShortString> ControlFilePlaces(const std::string& argv0) {
  std::vector<ShortString> places{kControlFileName, ControlFileBeside(platform::OwnProgramPath(argv0))};
  for (const std::string& place : platform::SettingsFilePlaces("norvex", kControlFileName)) {
    // A name that a short string would cut could name another file.
    if (place.size() <= ShortString::kMax) places.emplace_back(place);
  }
  return places;
}

void ReadConfiguration(const std::string& argv0) {
  const std::vector<ShortString> places = ControlFilePlaces(argv0);
  // The search stops at the first file that exists; later ones are not merged in.
  size_t found = 0;
  while (found < places.size() && !FileExists(places[found])) ++found;
  if (found == places.size()) {
    Say("reading configuration file...", kCrLf);
    // Stops one short, as the last place gets the message that closes the list.
    for (size_t i = 0; i + 1 < places.size(); ++i) Say("configuration file [", places[i], "] not found;", kCrLf);
    Say("configuration file [", places.back(), "] not found, using defaults;", kCrLf);
    return;
  }
  const ShortString& name = places[found];
  Say("reading configuration file [", name, "]...");

  ControlFile* file = CreateControlFile();
  // Keys are added in enum order because ApplySettings asks for their values by the same numbers.
  for (int key = 0; key < kSettingKeyCount; ++key) AddKey(*file, kSettingKeyNames[key]);
  // True means failure here. Settings has not been changed yet at this point.
  if (LoadControlFile(*file, name)) {
    Say("fatal error: cannot load [", name, "] ass config file!", kCrLf);
    DestroyControlFile(file);
    std::exit(1);
  }
  ReportWrongLines(*file, name);
  ApplySettings(*file);
  Say("done!", kCrLf);
  DestroyControlFile(file);
}
