// The reader (blocks, screening) held against the plain line-by-line model
// (readByLines: the stream's line reader, every pattern tried on every
// line), over generated logs made to trip it: every line end, lines that
// hold a literal but match nothing, NUL bytes before and after the
// literals, capitals, lines around the long-line bound and around 255
// bytes, the literals standing across the edge of a block, and the real
// captures with their line ends changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "wgetlog/wget_log.h"

namespace {

/// Every call the reader makes, with every field it hands over.
class Trace : public WgetLogSink {
 public:
  void saved(std::string_view path, std::string_view size, const Download* owner) override {
    out << "saved [" << path << "] [" << size << "] by ";
    if (owner) Put(*owner);
    out << "\n";
  }
  void present(std::string_view path) override { out << "present [" << path << "]\n"; }
  void ended(const Download& d) override {
    out << "ended ";
    Put(d);
    out << "\n";
  }
  void unresolved(std::string_view host, int64_t offset) override { out << "unresolved [" << host << "] @" << offset << "\n"; }
  void longLine(int64_t number) override { out << "long " << number << "\n"; }
  std::ostringstream out;

 private:
  void Put(const Download& d) {
    out << "[" << d.url << "] <" << d.url_key << "> [" << d.description << "] " << static_cast<int>(d.outcome)
        << " [" << d.http_code << "] ["
        << d.http_text << "] [" << d.path << "] @" << d.offset;
  }
};

const std::string kCaptures =
    std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../../tests/data/wget-outcomes/";

std::string ReadWhole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Lines of the kinds Wget writes, and of kinds made to look like them.
class LogMaker {
 public:
  explicit LogMaker(uint32_t seed, size_t bound) : random_(seed), bound_(bound) {}

  std::string make(int lines) {
    std::string log;
    for (int i = 0; i < lines; ++i) {
      log += line();
      if (i + 1 < lines || pick(4) != 0) log += end();
    }
    return log;
  }

 private:
  size_t pick(size_t n) { return random_() % n; }

  std::string end() {
    static const char* const kEnds[] = {"\n", "\n", "\n", "\r\n", "\r\n", "\r", "\n\r", "\n\n", "\r\r", "\r\n\r\n", "\n\r\n"};
    return kEnds[pick(sizeof kEnds / sizeof kEnds[0])];
  }

  std::string url() {
    static const char* const kUrls[] = {"http://h/a.zip",         "http://h/d/b%20c.zip", "HTTP://H/A.ZIP",
                                        "http://h/p/file%2Fx.txt", "ftp://h/x",            "http://h/a.zip#frag",
                                        "http://h:80/a.zip",       "http://u:p@h/q?x=%3d"};
    std::string u = kUrls[pick(sizeof kUrls / sizeof kUrls[0])];
    if (pick(6) == 0) u += "/" + std::string(200 + pick(120), 'u');  // past 255 bytes
    return u;
  }

  std::string path() {
    static const char* const kPaths[] = {"files/h/a.zip", "files/h/d/b c.zip", "FILES/H/A.ZIP", "it\\'s.txt",
                                         "\\321\\204.zip", "dir/x:y.txt",       "a"};
    std::string p = kPaths[pick(sizeof kPaths / sizeof kPaths[0])];
    if (pick(6) == 0) p = std::string(240 + pick(40), 'p') + p;  // the literal around the 255th byte
    return p;
  }

  std::string quoted(const std::string& p) {
    switch (pick(4)) {
      case 0: return "'" + p + "'";
      case 1: return "`" + p + "'";
      case 2: return "\xe2\x80\x9c" + p + "\xe2\x80\x9d";
      default: return "\xe2\x80\x98" + p + "\xe2\x80\x99";
    }
  }

  std::string line() {
    std::string l;
    switch (pick(40)) {
      case 0: case 1: case 2: l = "--2026-12-22 01:47:30--  " + url(); break;
      case 3: l = "--2026-12-22 01:47:30--  (try: " + std::to_string(2 + pick(3)) + ")  " + url(); break;
      case 4: case 5: case 6:
        l = "2026-12-22 01:47:30 (677 KB/s) - " + quoted(path()) + " saved [" + std::to_string(pick(100000)) + "/9]";
        break;
      case 7: l = "12:34:56 (1.2 KB/s) - " + quoted(path()) + " SAVED [6/6]"; break;  // capitals
      case 8: l = "2026-12-22 01:47:30 URL:" + url() + " [6/6] -> \"" + path() + "\" [1]"; break;
      case 9: l = url() + ":"; break;
      case 10: l = "File " + quoted(path()) + " already there; not retrieving."; break;
      case 11: l = "Location: " + url() + " [following]"; break;
      case 12:
        l = pick(2) ? "    The file is already fully retrieved; nothing to do."
                    : "File " + quoted(path()) + " not modified on server. Omitting download.";
        break;
      case 13: l = "2026-12-22 01:47:30 ERROR " + std::to_string(400 + pick(110)) + ": Not Found."; break;
      case 14: l = "Connecting to h (h)|1.2.3.4|:80... failed: Connection refused."; break;
      case 15: l = "Resolving nohost (nohost)... failed: Name or service not known."; break;
      case 16: l = pick(2) ? "Read error (Connection timed out) in headers." : "Connecting to h|1.2.3.4|:80... failed: Connection timed out."; break;
      case 17: l = "2026-12-22 01:47:30 (1 MB/s) - Read error at byte 100/200 (Connection reset by peer). Retrying."; break;
      case 18: l = "Connecting to h (h)|1.2.3.4|:80... failed: No route to host."; break;
      case 19: l = "list: Invalid URL " + url() + ": Unsupported scheme"; break;
      case 20: l = "Reusing existing connection to h:80."; break;
      case 21: l = "     0K .......... .......... 100%  101M=0.001s"; break;
      // A literal that stands where no pattern can match.
      case 22: l = "x saved [1/1] --  Location: ... failed:  ERROR  [following]  already there; not retrieving."; break;
      case 23: l = std::string(pick(3) * 100, ' ') + "saved [" + std::string(pick(2) * 200, 'q'); break;
      case 24: l = std::string(bound_ - 2 + pick(5), pick(2) ? 'L' : ' ') + (pick(2) ? " saved [1/1]" : ""); break;
      // Lines that begin as a pattern does and part from it within a few bytes.
      case 25: l = pick(2) ? "HTTP request sent, awaiting response... 200 OK" : "Length: 1000 (0K) [application/zip]"; break;
      case 26: l = pick(2) ? "Saving to: " + quoted(path()) : "READ ERROR (Connection timed out)."; break;
      case 27: l = std::string("Read error (Connection timed out) in headers.").substr(0, 1 + pick(12)); break;
      case 28: l = std::string("--2026-12-22 01:47:30--  ").substr(0, 1 + pick(25)) + (pick(2) ? url() : ""); break;
      case 29: l = "2026-12-22 01:47:30 (1 MB/s) - Connection closed at byte 5. Retrying."; break;
      case 30: l = std::string("Location: x [following]").substr(0, 1 + pick(23)); break;
      // Wget2's lines, of several threads.
      case 32: case 33: l = "[" + std::to_string(pick(4)) + "] Downloading '" + url() + "' ..."; break;
      case 34: l = "Saving '" + path() + "'"; break;
      case 35: {
        static const char* const kAnswers[] = {"200 OK", "301 Moved Permanently", "304 Not Modified", "404 Not Found",
                                               "416 Requested Range Not Satisfiable", "206 Partial Content"};
        const char* answer = kAnswers[pick(6)];
        l = std::string(answer[0] == '4' ? "HTTP ERROR response " : "HTTP response ") + answer + " [" + url() + "]";
        break;
      }
      case 36: l = "Adding URL: " + url(); break;
      case 37: l = pick(2) ? "Failed to resolve nohost (Name or service not known)" : "Failed to resolve h (Unknown error)"; break;
      case 38:
        l = pick(2) ? "Failed to write 220 bytes (" + std::string(pick(2) ? "111: Connection refused" : "110: Connection timed out") + ")"
                    : (pick(2) ? "Failed to connect (-1)" : "Failed to read 1 bytes (104)");
        break;
      case 39: l = std::string("[0] Downloading 'http://h/a' ...").substr(0, 1 + pick(30)); break;
      default: break;  // an empty line
    }
    // A NUL somewhere: what the engine sees ends there.
    if (!l.empty() && pick(10) == 0) l.insert(pick(l.size() + 1), 1, '\0');
    if (!l.empty() && pick(25) == 0) l.insert(pick(l.size() + 1), 1, '\xff');
    return l;
  }

  std::mt19937 random_;
  size_t bound_;
};

/// The patterns of the settings, those /descript reads with, and some of
/// other shapes: one without a literal, literals with letters, a pattern
/// that does not compile, one whose literal holds a line end.
std::vector<WgetLogPatterns> PatternSets() {
  std::vector<WgetLogPatterns> sets = {DefaultWgetLogPatterns(), SavedFilePatterns(DefaultWgetLogPatterns())};
  WgetLogPatterns own = DefaultWgetLogPatterns();
  own.url = "^--.*--  (.*)$";
  own.downloaded = "- .(.+). Saved \\[([0-9]+)";
  own.http_error = "ERROR ([0-9]+): (.*)";
  own.brief_url = "(unclosed";
  own.already_there = "there\\r";
  sets.push_back(own);
  WgetLogPatterns few = SavedFilePatterns(DefaultWgetLogPatterns());
  few.brief_url.clear();
  few.retry_url = "zzz";
  sets.push_back(few);
  // As /checklog reads: no descriptions, the URLs' keys.
  WgetLogPatterns keyed = DefaultWgetLogPatterns();
  keyed.url_description.clear();
  keyed.url_keys = true;
  sets.push_back(keyed);
  own.url_keys = true;
  sets.push_back(own);
  return sets;
}

class WgetLogScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/wget_log_scan_test.XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    file_ = name;
  }
  void TearDown() override { std::remove(file_.c_str()); }

  /// The block scanner with each block size gives what the plain reading
  /// gives.
  void Compare(const std::string& log, const WgetLogPatterns& patterns, size_t bound,
               const std::vector<size_t>& blocks) {
    std::ofstream(file_, std::ios::binary) << log;
    WgetLogReader reader(patterns);
    Trace plain;
    bool plain_ok;
    {
      BufferedStream in(file_, kModeReadShared, kStreamBuffer);
      plain_ok = reader.readByLines(in, plain, bound);
    }
    for (size_t block : blocks) {
      SCOPED_TRACE("block " + std::to_string(block));
      BufferedStream in(file_, kModeReadShared, kStreamBuffer);
      Trace scanned;
      EXPECT_EQ(reader.read(in, scanned, block, bound), plain_ok);
      ASSERT_EQ(scanned.out.str(), plain.out.str());
    }
  }

  std::string file_;
};

TEST_F(WgetLogScanTest, GeneratedLogsReadAsLineByLine) {
  const std::vector<WgetLogPatterns> sets = PatternSets();
  const std::vector<size_t> blocks = {1, 2, 3, 7, 64, 333, 4096, kWgetLogBlock};
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    const size_t bound = seed % 3 == 0 ? 40 : 300;
    LogMaker maker(seed, bound);
    const std::string log = maker.make(20 + static_cast<int>(seed % 60));
    for (size_t s = 0; s < sets.size(); ++s) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", patterns " + std::to_string(s));
      Compare(log, sets[s], bound, blocks);
    }
  }
}

// A last line without an end whose literal ends it, as the last bytes of the
// log and of its last block.
TEST_F(WgetLogScanTest, LiteralsThatEndTheLog) {
  const std::vector<WgetLogPatterns> sets = PatternSets();
  const char* const tails[] = {"http://h/x:", "Location: /b [following]",
                               "    The file is already fully retrieved; nothing to do.",
                               "File 'a' already there; not retrieving.", "--2026-12-22 01:47:30--  http://h/y"};
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    LogMaker maker(seed, 300);
    for (const char* tail : tails) {
      const std::string log = maker.make(static_cast<int>(seed * 3)) + "\n--2026-12-22 01:47:30--  http://h/x\n" + tail;
      for (size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE(std::string(tail) + ", seed " + std::to_string(seed) + ", patterns " + std::to_string(s));
        Compare(log, sets[s], 300, {1, 4, 64, kWgetLogBlock});
      }
    }
  }
}

// The real bound, with lines at it and past it, in blocks smaller and larger
// than a line.
TEST_F(WgetLogScanTest, LinesAroundTheRealBound) {
  const std::string url = "--2026-12-22 01:47:30--  http://h/a.zip\n";
  const std::string saved = "2026-12-22 01:47:30 (1 KB/s) - 'a.zip' saved [6/6]";
  for (size_t length : {kLongLineMax - 1, kLongLineMax, kLongLineMax + 1, 3 * kLongLineMax}) {
    for (const char* end : {"\n", "\r\n", "\r", ""}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, end " + std::to_string(std::string(end).size()));
      // The literal at the start of the long line, at its end, and not at all.
      std::string with_literal = saved + std::string(length - saved.size(), 'x');
      std::string literal_last = std::string(length - saved.size(), 'y') + saved;
      std::string log = url + with_literal + end + url + literal_last + end + std::string(length, 'z') + end + url +
                        saved + "\r";
      Compare(log, DefaultWgetLogPatterns(), kLongLineMax, {4096, kWgetLogBlock});
      Compare(log, SavedFilePatterns(DefaultWgetLogPatterns()), kLongLineMax, {kWgetLogBlock});
    }
  }
}

TEST_F(WgetLogScanTest, CapturesWithEveryLineEnd) {
  const std::vector<WgetLogPatterns> sets = PatternSets();
  for (const auto& entry : std::filesystem::directory_iterator(kCaptures)) {
    if (entry.path().extension() != ".log") continue;
    const std::string bytes = ReadWhole(entry.path().string());
    for (const char* end : {"\n", "\r\n", "\r", "\n\r"}) {
      std::string log;
      for (char c : bytes) {
        if (c == '\n') log += end;
        else log += c;
      }
      for (size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE(entry.path().filename().string() + ", end " + std::to_string(std::string(end).size()) +
                     ", patterns " + std::to_string(s));
        Compare(log, sets[s], kLongLineMax, {1, 5, 100, kWgetLogBlock});
      }
    }
  }
}

// Walks that nest to the engine's bound, templates of a later group or of
// more than one, groups that took no part.
TEST_F(WgetLogScanTest, DeepWalksAndOddTemplates) {
  WgetLogPatterns deep = DefaultWgetLogPatterns();
  deep.url = "^--(x)?((a|b)*)(c)?(.)$";
  deep.url_description = "\\4";
  deep.downloaded = "^(s)(a)?v(e)(d)? \\'(.+)\\'$";
  deep.path_text = "\\4";
  deep.size_text = "\\0\\1\\3:\\2";
  // Short runs match; the longest nest past the bound and match nothing.
  std::string log;
  for (int pairs : {1, 1000, 2400, 4000, 16000}) {
    std::string run;
    for (int i = 0; i < pairs; ++i) run += "ab";
    log += "--" + run + "cz\n--x" + run + "y\nsved 'p1'\nsaved 'p2'\n";
  }
  for (size_t block : {size_t{7}, size_t{4096}, kWgetLogBlock}) {
    SCOPED_TRACE("block " + std::to_string(block));
    Compare(log, deep, kLongLineMax, {block});
  }
}

TEST_F(WgetLogScanTest, AReadErrorStopsBothAlike) {
  for (size_t block : {size_t{1}, kWgetLogBlock}) {
    BufferedStream in("/proc/self/mem", kModeReadShared, kStreamBuffer);
    if (in.status() != 0) GTEST_SKIP() << "no /proc/self/mem to read from";
    Trace scanned;
    EXPECT_FALSE(WgetLogReader(DefaultWgetLogPatterns()).read(in, scanned, block));
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(scanned.out.str(), "");
  }
}

}  // namespace
