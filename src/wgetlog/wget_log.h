// Reads a Wget log as a sequence of downloads: every URL Wget was given, and
// what became of it. /checklog and /descript read their logs through here.
//
// The contract (the reader gives exactly these results, in this order, and
// the plain line-by-line reading, readByLines, is held against it):
//
// Lines. The log is read line by line with the stream's line rules (CR, LF,
// CR LF and LF CR end a line; the last line needs no end). A line longer
// than kLongLineMax bytes is passed over whole and reported through
// WgetLogSink::longLine; an empty line is no line of any kind. Every other
// line is matched, case-insensitive, against the patterns below, whole (the
// engine sees it up to its first NUL). An empty pattern, or one that does
// not compile, recognises no line. In a pattern whose top level is an
// alternation ("^a (.+)$|^b (.+)$") each alternative counts its own groups
// from 1, for the groups below and the templates alike: one pattern may
// read a kind of line in several languages. A download is open from the line that
// begins it until it has an outcome.
//
// The kinds, tried in this order; the first that matches is the line's kind:
//
//   on every line:
//   retry_url          the download goes on (Wget tries again) and loses
//                      its outcome, so the last try decides; with no
//                      download yet, one begins with the URL of group 1
//   url                a download begins with the URL of group 1; but when
//                      the current download announced a redirect, this is
//                      the target, and the download goes on
//   downloaded         a file was saved: path_text and size_text cut the
//                      path (Wget's escapes undone) and the size. The
//                      current download (if any) is saved, whatever its
//                      outcome was; with none the file has no owner
//   brief_downloaded   -nv: a download of its own, begun and saved in one
//                      line; group 1 the URL, 2 the size, 3 the raw path
//   brief_url          -nv: a download begins with the URL of group 1
//   already_there      group 1 the path (Wget's escapes undone). When the
//                      current download is open and its URL names that
//                      file (its percent-decoded file-name part, compared
//                      as FileNameKey does), it is already there; else the
//                      latest of Wget2's in flight (not redirected, without
//                      an outcome) that names it is; otherwise the path stands on its own
//                      (Wget -nc writes no URL line before it)
//   thread_url         Wget2: a download begins on the thread of group 1
//                      with the URL of group 2 (its description too, unless
//                      url_description is empty); but when a redirect's
//                      target was added with that URL, this is the target,
//                      and that download goes on
//   saving             Wget2: group 1 is the path (Wget's escapes undone)
//                      that a download in flight saves into; with none in
//                      flight the line is passed over
//   http_response      Wget2: the answer to the download in flight whose
//                      URL (or added target) is group 3; group 1 the code,
//                      group 2 its text. A download that has its outcome
//                      already (already_there) ends as it is. 1xx/2xx: it
//                      is saved under a pending saving path (see below),
//                      and ends; with none pending it ends without an
//                      outcome. 304: already complete. Any other 3xx: a
//                      redirect, whose target the next added_url names.
//                      Else an HTTP error; a 416 waits for fully_retrieved
//                      (already complete; the oldest 416 waiting takes it)
//                      until its thread begins another download or the log
//                      ends
//   added_url          Wget2: group 1 is the target of the download that
//                      answered 3xx last
//   resolve_failed     Wget2: the host of group 1 does not exist: the
//                      downloads in flight of that host (as UrlHost gives
//                      it) end with host_not_found, and the sink hears of
//                      the host (unresolved); Wget2 names no URL for it
//   transfer_failed    Wget2: a connect or, when group 2 took part, a read
//                      of the answer failed. Of the downloads in flight
//                      without an outcome (not redirected), the one begun
//                      last that a pending saving path names (a read) or
//                      that none names (a connect), else the one begun
//                      last, ends: group 3 the system's error, 111 or 10061
//                      refused, 110 or 10060 timed out, else read_error (a
//                      read) or connect_failed
//   only while a download is open (its outcome, unless said otherwise):
//   redirected         the next URL line is the target (no outcome)
//   fully_retrieved    already complete
//   not_modified       already complete (-N: the copy here is as new)
//   http_error         group 1 the code, group 2 the text
//   refused, host_not_found, timed_out, read_error, connect_failed
//                      one connection error each
//   cannot_write       Wget could not write the file here: group 2 the
//                      system's reason (a full disk, no right to write)
//   only while no download is open:
//   invalid_url        a download of its own, for the URL of group 1 that
//                      Wget would not read (Wget writes these lines at the
//                      start of a run, before its first download)
//
// A line of none of these kinds is passed over. The current download is the
// latest one begun; it ends when the next begins, and the last one at the
// end of the log. Wget2's downloads run side by side and are no current
// download: each is in flight from its thread_url line until its outcome is
// known, then the sink hears began, saved (when saved, with an empty size)
// and ended at once; those still in flight at the end of the log end in the
// order they began. While one is in flight the outcome lines of Wget 1.x are
// tried too: fully_retrieved settles the 416 that waits, the others go to
// the current download of Wget 1.x when it is open. A download "names" a
// path when the path's file name (FileNameKey) is that of its URL or its
// added target, as they stand or percent-decoded. A pending saving path is
// taken by the 2xx of a download in flight: the oldest that the download
// names; else the oldest that names no other download in flight; else the
// oldest. A download that ends without being saved drops the oldest
// pending path that it names. One that ends without an outcome has OutcomeKind::kNone:
// Wget stopped, or said something no pattern knows. An empty template gives
// the empty text (so url_description may be empty where no descriptions are
// needed).
//
// How it reads: on the caller's thread, in blocks of kWgetLogBlock bytes
// (more for a longer line), which scanner.h cuts into lines and screens by
// their first bytes (patterns.h); a line goes only to the patterns that may
// match it. Nothing of this shows in the results.
#ifndef NORVEX_WGETLOG_WGET_LOG_H_
#define NORVEX_WGETLOG_WGET_LOG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/stream.h"

/// The patterns and templates that recognise Wget's lines; see the table
/// above. Each is a setting of the same name (in parentheses).
struct WgetLogPatterns {
  std::string url;               ///< (Url)
  std::string url_description;   ///< template on a url match: the description (UrlFileName)
  std::string retry_url;         ///< (RetryUrl)
  std::string downloaded;        ///< (Downloaded)
  std::string path_text;         ///< template on a downloaded match (FilePathName)
  std::string size_text;         ///< template on a downloaded match (FileSize)
  std::string brief_downloaded;  ///< (BriefDownloaded)
  std::string brief_url;         ///< (BriefUrl)
  std::string already_there;     ///< (AlreadyThere)
  std::string thread_url;        ///< Wget2 (ThreadUrl)
  std::string saving;            ///< Wget2 (Saving)
  std::string http_response;     ///< Wget2 (HttpResponse)
  std::string added_url;         ///< Wget2 (AddedUrl)
  std::string resolve_failed;    ///< Wget2 (ResolveFailed)
  std::string transfer_failed;   ///< Wget2 (TransferFailed)
  std::string redirected;        ///< (Redirected)
  std::string fully_retrieved;   ///< (FullyRetrieved)
  std::string not_modified;      ///< (NotModified)
  std::string http_error;        ///< (HttpError)
  std::string refused;           ///< (ConnectionRefused)
  std::string host_not_found;    ///< (HostNotFound)
  std::string timed_out;         ///< (TimedOut)
  std::string read_error;        ///< (ReadError)
  std::string connect_failed;    ///< (ConnectFailed)
  std::string cannot_write;      ///< (CannotWrite)
  std::string invalid_url;       ///< (InvalidUrl)
  /// Not a pattern: whether each Download gets its url_key.
  bool url_keys = false;
};

/// The patterns and templates that read the logs of GNU Wget in English:
/// the defaults of the settings of the same names.
WgetLogPatterns DefaultWgetLogPatterns();

/// Only what tells saved files and the URLs they came from (the URL, retry,
/// redirect and saved-file lines, and Wget2's but its failures): the outcome patterns are left empty, so
/// the reader never tries them. Without invalid_url a saved line that came
/// right after such a line, with no URL line between, would keep the owner
/// before it; Wget writes those lines only before the first URL of a run.
WgetLogPatterns SavedFilePatterns(WgetLogPatterns all);

/// What became of a URL.
enum class OutcomeKind : uint8_t {
  kNone,             ///< no outcome: Wget stopped (or said nothing known)
  kSaved,            ///< a file was saved
  kAlreadyComplete,  ///< "The file is already fully retrieved"
  kAlreadyThere,     ///< -nc: "File '…' already there; not retrieving."
  kHttpError,        ///< "ERROR 404: Not Found."
  kInvalidUrl,       ///< Wget would not read the URL
  kRefused,          ///< connection refused
  kHostNotFound,     ///< the host does not exist
  kTimedOut,         ///< a connect or a read timed out
  kReadError,        ///< the connection broke during the transfer
  kConnectFailed,    ///< any other failure to connect or resolve
  kCannotWrite,      ///< "Cannot write to '…' (No space left on device)."
};

/// Saved, already complete or already there: nothing is left to fetch.
bool IsDone(OutcomeKind kind);

/// One URL as Wget was given it, and what became of it.
struct Download {
  std::string url;          ///< group 1 of the line that began it (never a redirect target)
  std::string url_key;      ///< UrlKey(url), when the patterns ask for url_keys
  std::string description;  ///< url_description on that line (the URL itself for brief and Wget2 lines)
  OutcomeKind outcome = OutcomeKind::kNone;
  std::string http_code;    ///< kHttpError: "404"
  std::string http_text;    ///< kHttpError: "Not Found"; kCannotWrite: "No space left on device"
  std::string path;         ///< kSaved, kAlreadyThere: the latest path
  int64_t offset = 0;       ///< where the line that began it starts in the log
};

/// Receives what a log says, in the order of the log.
class WgetLogSink {
 public:
  virtual ~WgetLogSink() = default;
  /// Every downloaded and brief_downloaded line, and every file Wget2 saved:
  /// the path, the size text (empty for Wget2) and the download it belongs
  /// to (null when no download has begun).
  virtual void saved(std::string_view path, std::string_view size, const Download* owner) {}
  /// An already_there path that belongs to no download.
  virtual void present(std::string_view path) {}
  /// Wget2: a host it could not resolve (group 1 of resolve_failed, as
  /// written), at the offset of that line. Wget2 names no URL for it.
  virtual void unresolved(std::string_view host, int64_t offset) {}
  /// A download has begun: its url, url_key, description and offset are
  /// set (what ended() will tell of it may still change).
  virtual void began(const Download& download) {}
  /// A download has ended (the next one began, or the log ended).
  virtual void ended(const Download& download) {}
  /// The log has ended: the downloads that end from here on were still
  /// open (those in flight, and the current one).
  virtual void logEnded() {}
  /// Line number (from 1) of a line longer than kLongLineMax, passed over.
  virtual void longLine(int64_t number) {}
};

/// Reads the log from its current position to its end. False when the
/// stream failed (a read error): then the sink has seen only a part.
bool ReadWgetLog(BufferedStream& log, const WgetLogPatterns& patterns, WgetLogSink& sink);

/// The bytes a log is read in at a time (more for a longer line).
inline constexpr size_t kWgetLogBlock = size_t{64} << 10;

/// The patterns compiled once, for logs read one after another.
class WgetLogReader {
 public:
  explicit WgetLogReader(const WgetLogPatterns& patterns);
  ~WgetLogReader();
  WgetLogReader(const WgetLogReader&) = delete;
  WgetLogReader& operator=(const WgetLogReader&) = delete;

  /// ReadWgetLog, with blocks of another size and lines longer than
  /// long_line passed over (tests try small ones of both).
  bool read(BufferedStream& log, WgetLogSink& sink, size_t block = kWgetLogBlock, size_t long_line = kLongLineMax);
  /// The plain reading, every line read with the stream's line reader and
  /// matched against every pattern in turn: what read() gives, by the slow
  /// way. Tests hold the two against each other.
  bool readByLines(BufferedStream& log, WgetLogSink& sink, size_t long_line = kLongLineMax);

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

#endif  // NORVEX_WGETLOG_WGET_LOG_H_
