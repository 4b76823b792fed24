// The patterns the reader's tests use: Wget's English lines.
#ifndef NORVEX_COMMANDS_WGET_LOG_TEST_PATTERNS_H_
#define NORVEX_COMMANDS_WGET_LOG_TEST_PATTERNS_H_

#include "commands/wget_log.h"

// Builds a fresh set of regular expressions for Wget's messages, with templates that pick out
// captured groups. Some patterns overlap, so one line can fit both a narrow and a broad one.
inline WgetLogPatterns DefaultTestPatterns() {
  WgetLogPatterns p;
  // The date is optional: "2001-03-05 10:11:12" and "10:11:12" both match.
  const std::string time = "[0-9\\-]* ?[0-9][0-9]\\:[0-9][0-9]\\:[0-9][0-9]";
  p.url = "^\\-\\-" + time + "\\-\\-  (.+)$";
  p.url_description = "\\0";
  // p.url fits such a line too, but captures "(try: 2)" along with the address.
  p.retry_url = "^\\-\\-" + time + "\\-\\-  \\(try\\: *[0-9]+\\)  (.+)$";
  // Quotes may be ASCII or the UTF-8 bytes e2 80 98 and e2 80 99; "[300/300]" yields 300.
  p.downloaded = "^" + time +
                 " \\([0-9\\.]+ [^)]+\\) \\- \\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? saved \\[([0-9]+)[^\\]]*\\]$";
  p.path_text = "\\0";
  p.size_text = "\\1";
  p.brief_downloaded = "^" + time + " URL\\:(.+) \\[([0-9]+)[^\\]]*\\] \\-\\> \"(.+)\" \\[[0-9]+\\]$";
  p.brief_url = "^([a-z]+\\://.+)\\:$";
  p.invalid_url = "^.+\\: Invalid URL (.+)\\: [^:]+$";
  p.already_there = "^File \\xe2?\\x80?[\\`'\\x98](.+)[\\'\\xe2]\\x80?\\x99? already there\\x3b not retrieving\\.$";
  p.redirected = "^Location\\: .* \\[following\\]$";
  p.fully_retrieved = "^ *The file is already fully retrieved\\x3b nothing to do\\.";
  p.http_error = "^" + time + " ERROR ([0-9]+)\\: (.*)\\.$";
  p.refused = "^Connecting to .+\\.\\.\\. failed\\: Connection refused\\.$";
  p.host_not_found = "^Resolving .+\\.\\.\\. failed\\: (Name or service not known|No address associated with hostname)\\.$";
  // The "$" binds only the first alternative; the read errors may have text after them.
  p.timed_out =
      "^(Connecting to .+\\.\\.\\. failed\\: Connection timed out\\.$|Read error \\(Connection timed out\\)|" + time +
      " \\([^)]*\\) \\- Read error at byte [^(]*\\(Connection timed out\\))";
  p.read_error = "^(Read error \\(|" + time + " \\([^)]*\\) \\- (Read error|Connection closed) at byte )";
  // Also fits refused, unresolved and timed-out connections, so telling them apart means trying
  // the narrower patterns first.
  p.connect_failed = "^(Connecting to|Resolving) .+\\.\\.\\. failed\\: .+\\.$";
  return p;
}

#endif  // NORVEX_COMMANDS_WGET_LOG_TEST_PATTERNS_H_
