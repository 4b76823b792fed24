// The patterns that read GNU Wget's English logs: the defaults of the
// settings of the same names.
#include "wgetlog/wget_log.h"

namespace {

// Today's Wget writes the date before the time and quotes with ' or U+2018 /
// U+2019 (Wget 1.12 in a UTF-8 locale with U+201C / U+201D); early releases
// wrote `path'. All are recognised, and the size is the whole first number
// in the brackets. Each quote is taken whole, so a path may begin or end
// with any byte (0x80 ends U+0440, 0xE2 is CP866 't'). The rate ends at its
// own ')': a path may hold one too.
const char kDownloaded[] =
    "^[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9] \\([0-9\\.]+ [^)]+\\) \\- "
    "\\xe2?\\x80?[\\`'\\x98\\x9c](.+)[\\'\\xe2]\\x80?[\\x99\\x9d]? saved \\[([0-9]+)[^\\]]*\\]$";
const char kUrl[] = "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  (.+)$";
const char kFullyRetrieved[] = "^ *The file is already fully retrieved; nothing to do\\.";
// The lines below are Wget's English; none holds a ';', so each can be
// written in a control file as it stands (\x3b is the ';'). Where a line
// starts with Wget's date or time, the first byte is a digit: a line that
// starts otherwise is refused at once.
const char kRetryUrl[] = "^\\-\\-[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]\\-\\-  \\(try\\: *[0-9]+\\)  (.+)$";
const char kRedirected[] = "^Location\\: .* \\[following\\]$";
// -nv: "2026-12-22 01:47:30 URL:http://h/a [6/6] -> "files/h/a" [1]".
const char kBriefDownloaded[] =
    "^[0-9][0-9\\: \\-]* URL\\:(.+) \\[([0-9]+)[^\\]]*\\] \\-\\> \"(.+)\" \\[[0-9]+\\]$";
// -nv: "http://h/a:" before the ERROR line.
const char kBriefUrl[] = "^([a-z]+\\://.+)\\:$";
// "list: Invalid URL ftp2://h/x: Unsupported scheme 'ftp2'".
const char kInvalidUrl[] = "^.+\\: Invalid URL (.+)\\: [^:]+$";
const char kAlreadyThere[] =
    "^File \\xe2?\\x80?[\\`'\\x98\\x9c](.+)[\\'\\xe2]\\x80?[\\x99\\x9d]? already there\\x3b not retrieving\\.$";
// -N: the copy here is as new as the server's. "File 'a.zip' not modified
// on server. Omitting download." (HTTP); "Server file no newer than local
// file 'a.zip' -- not retrieving." (HTTP without a time stamp sent back);
// "Remote file no newer than local file 'a.zip' -- not retrieving." (FTP).
const char kNotModified[] =
    "^(File .+ not modified on server\\. Omitting download\\.|(Server|Remote) file no newer than local file .+ "
    "\\-\\- not retrieving\\.)$";
const char kHttpError[] = "^[0-9][0-9\\: \\-]* ERROR ([0-9]+)\\: (.*)\\.$";
const char kConnectionRefused[] = "^Connecting to .+\\.\\.\\. failed\\: Connection refused\\.$";
const char kHostNotFound[] =
    "^Resolving .+\\.\\.\\. failed\\: (Name or service not known|No address associated with hostname)\\.$";
// A connect that timed out, or a read: in the headers, or during the body.
const char kTimedOut[] =
    "^(Connecting to .+\\.\\.\\. failed\\: |Read error \\(|[0-9][0-9\\: \\-]* \\([^)]*\\) \\- Read error at byte "
    "[^(]*\\()Connection timed out[\\.\\)]";
const char kReadError[] =
    "^(Read error \\(|[0-9][0-9\\: \\-]* \\([^)]*\\) \\- (Read error|Connection closed) at byte )";
const char kConnectFailed[] = "^(Connecting to|Resolving) .+\\.\\.\\. failed\\: .+\\.$";
// A file that could not be written where Wget saves: "Cannot write to
// 'files/h/a.zip' (No space left on device)."
const char kCannotWrite[] =
    "^Cannot write to \\xe2?\\x80?[\\`'\\x98\\x9c](.+)[\\'\\xe2]\\x80?[\\x99\\x9d]? \\((.+)\\)\\.$";

// Wget2 (1.99): "[2] Downloading 'http://h/a.zip' ...", "Saving
// 'files/h/a.zip'", "HTTP response 200 OK [http://h/a.zip]" (or "HTTP ERROR
// response 404 Not Found [...]"), "Adding URL: http://h/b.zip" after a
// redirect, "Failed to resolve h (Name or service not known)" and "Failed to
// write 220 bytes (111: Connection refused)".
const char kThreadUrl[] = "^\\[([0-9]+)\\] Downloading '(.+)' \\.\\.\\.$";
const char kSaving[] = "^Saving '(.+)'$";
const char kHttpResponse[] = "^HTTP [A-Z ]*response ([0-9]+) (.*) \\[(.+)\\]$";
const char kAddedUrl[] = "^Adding URL\\: (.+)$";
const char kResolveFailed[] =
    "^Failed to resolve (.+) \\((Name or service not known|No address associated with hostname)\\)$";
// Group 2 is there for a read of the answer.
const char kTransferFailed[] = "^Failed to (write [0-9]+ bytes|(read) [0-9]+ bytes|connect) \\((\\-?[0-9]+)[^)]*\\)$";

}  // namespace

WgetLogPatterns DefaultWgetLogPatterns() {
  WgetLogPatterns p;
  p.url = kUrl;
  p.url_description = "\\0";
  p.retry_url = kRetryUrl;
  p.downloaded = kDownloaded;
  p.path_text = "\\0";
  p.size_text = "\\1";
  p.brief_downloaded = kBriefDownloaded;
  p.brief_url = kBriefUrl;
  p.already_there = kAlreadyThere;
  p.thread_url = kThreadUrl;
  p.saving = kSaving;
  p.http_response = kHttpResponse;
  p.added_url = kAddedUrl;
  p.resolve_failed = kResolveFailed;
  p.transfer_failed = kTransferFailed;
  p.redirected = kRedirected;
  p.fully_retrieved = kFullyRetrieved;
  p.not_modified = kNotModified;
  p.http_error = kHttpError;
  p.refused = kConnectionRefused;
  p.host_not_found = kHostNotFound;
  p.timed_out = kTimedOut;
  p.read_error = kReadError;
  p.connect_failed = kConnectFailed;
  p.cannot_write = kCannotWrite;
  p.invalid_url = kInvalidUrl;
  return p;
}

WgetLogPatterns SavedFilePatterns(WgetLogPatterns all) {
  for (std::string* outcome : {&all.invalid_url, &all.already_there, &all.fully_retrieved, &all.not_modified,
                               &all.resolve_failed, &all.transfer_failed,
                               &all.http_error,
                               &all.refused, &all.host_not_found, &all.timed_out, &all.read_error,
                               &all.connect_failed, &all.cannot_write})
    outcome->clear();
  return all;
}
