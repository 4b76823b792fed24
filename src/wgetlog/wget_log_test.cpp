#include "wgetlog/wget_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wgetlog/keys.h"
#include "wgetlog/log_test_util.h"

namespace {

using log_test::KindName;

WgetLogPatterns DefaultTestPatterns() { return DefaultWgetLogPatterns(); }

const std::string kCaptures =
    std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../../tests/data/wget-outcomes/";


/// Everything the reader reports, one line each.
class Recorder : public WgetLogSink {
 public:
  void saved(std::string_view path, std::string_view size, const Download* owner) override {
    events.push_back("saved " + std::string(path) + " [" + std::string(size) + "] by " +
                     (owner ? owner->url : std::string("-")));
  }
  void present(std::string_view path) override { events.push_back("present " + std::string(path)); }
  void ended(const Download& d) override {
    std::string e = "url " + d.url + " " + KindName(d.outcome);
    if (d.outcome == OutcomeKind::kHttpError) e += " " + d.http_code + " " + d.http_text;
    if (d.outcome == OutcomeKind::kCannotWrite) e += " (" + d.http_text + ")";
    if (!d.path.empty()) e += " " + d.path;
    if (d.description != d.url) e += " (" + d.description + ")";
    events.push_back(e);
    offsets.push_back(d.offset);
  }
  void unresolved(std::string_view host, int64_t offset) override {
    events.push_back("unresolved " + std::string(host) + " @" + std::to_string(offset));
  }
  void longLine(int64_t number) override { events.push_back("long " + std::to_string(number)); }

  std::vector<std::string> events;
  std::vector<int64_t> offsets;
};

/// Reads bytes written to a file of their own.
class WgetLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/wget_log_test.XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    file_ = name;
  }
  void TearDown() override { std::remove(file_.c_str()); }

  std::vector<std::string> Read(const std::string& bytes, const WgetLogPatterns& patterns = DefaultTestPatterns()) {
    std::ofstream(file_, std::ios::binary) << bytes;
    BufferedStream log(file_, kModeReadShared, kStreamBuffer);
    EXPECT_EQ(log.status(), 0);
    recorder_ = Recorder();
    EXPECT_TRUE(ReadWgetLog(log, patterns, recorder_));
    return recorder_.events;
  }
  static std::string Capture(const std::string& name) {
    std::ifstream in(kCaptures + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
  }

  std::string file_;
  Recorder recorder_;
};

const std::string kHost = "http://127.0.0.1:8080/";
const std::string kFiles = "files/127.0.0.1:8080/";

TEST_F(WgetLogTest, CapturedLogs) {
  struct Case {
    const char* log;
    std::vector<std::string> events;
  } cases[] = {
      {"200.log", {"saved " + kFiles + "a.txt [17] by " + kHost + "a.txt", "url " + kHost + "a.txt saved " + kFiles + "a.txt"}},
      {"404.log", {"url " + kHost + "missing.txt http 404 Not Found"}},
      {"503.log", {"url " + kHost + "busy.txt http 503 Service Unavailable"}},
      {"refused.log", {"url http://127.0.0.1:1/a.txt refused"}},
      {"unknown-host.log", {"url http://no-such-host.invalid/a.txt no-host"}},
      // The target of a redirect is no URL of its own.
      {"301.log",
       {"saved " + kFiles + "old.txt [19] by " + kHost + "old.txt", "url " + kHost + "old.txt saved " + kFiles + "old.txt",
        "url " + kHost + "moved.txt http 404 Not Found"}},
      // The try that failed is replaced by the one that worked.
      {"cut-retry.log",
       {"saved " + kFiles + "cut.bin [20] by " + kHost + "cut.bin", "url " + kHost + "cut.bin saved " + kFiles + "cut.bin"}},
      {"cut-resume.log",
       {"url " + kHost + "cut.bin read-error", "saved " + kFiles + "cut.bin [20] by " + kHost + "cut.bin",
        "url " + kHost + "cut.bin saved " + kFiles + "cut.bin"}},
      // The second run names no URL: the paths stand on their own.
      {"no-clobber.log",
       {"saved " + kFiles + "a.txt [17] by " + kHost + "a.txt", "url " + kHost + "a.txt saved " + kFiles + "a.txt",
        "saved " + kFiles + "b.txt [17] by " + kHost + "b.txt", "present " + kFiles + "a.txt",
        "present " + kFiles + "b.txt", "url " + kHost + "b.txt saved " + kFiles + "b.txt"}},
      {"no-clobber-utf8.log",
       {"saved " + kFiles + "a.txt [17] by " + kHost + "a.txt", "present " + kFiles + "a.txt",
        "url " + kHost + "a.txt saved " + kFiles + "a.txt"}},
      {"fully-retrieved.log",
       {"saved " + kFiles + "a.txt [17] by " + kHost + "a.txt", "url " + kHost + "a.txt saved " + kFiles + "a.txt",
        "saved " + kFiles + "b.txt [17] by " + kHost + "b.txt", "url " + kHost + "b.txt saved " + kFiles + "b.txt",
        "url " + kHost + "a.txt complete", "url " + kHost + "b.txt complete"}},
      {"timeout.log", {"url " + kHost + "slow.txt timed-out"}},
      // A full disk, then a folder Wget may not write into.
      {"cannot-write.log",
       {"url " + kHost + "big.bin cannot-write (No space left on device)",
        "url " + kHost + "small.txt cannot-write (No space left on device)",
        "url " + kHost + "big.bin cannot-write (Permission denied)",
        "url " + kHost + "small.txt cannot-write (Permission denied)"}},
      {"stopped.log", {"url " + kHost + "slow.txt none"}},
      // Saved lines longer than 255 bytes, octal escapes, an escaped quote.
      {"names.log",
       {"saved " + kFiles + "Artist (2001) - Title.mp3 [37] by " + kHost + "Artist%20(2001)%20-%20Title.mp3",
        "url " + kHost + "Artist%20(2001)%20-%20Title.mp3 saved " + kFiles + "Artist (2001) - Title.mp3",
        "saved " + kFiles + std::string(200, 'n') + ".bin [216] by " + kHost + std::string(200, 'n') + ".bin",
        "url " + kHost + std::string(200, 'n') + ".bin saved " + kFiles + std::string(200, 'n') + ".bin",
        "saved " + kFiles + "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt [24] by " + kHost + "%D1%84%D0%B0%D0%B9%D0%BB.txt",
        "url " + kHost + "%D1%84%D0%B0%D0%B9%D0%BB.txt saved " + kFiles + "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt",
        "saved " + kFiles + "it's.txt [20] by " + kHost + "it's.txt", "url " + kHost + "it's.txt saved " + kFiles + "it's.txt"}},
      {"list-forms.log",
       {"url \xef\xbb\xbfhttp://127.0.0.1:8080/a.txt invalid", "url ftp2://example.invalid/x invalid", "url http:// invalid",
        "saved " + kFiles + "b.txt [17] by " + kHost + "b.txt", "url " + kHost + "b.txt saved " + kFiles + "b.txt",
        "saved " + kFiles + "new.txt [19] by " + kHost + "new.txt", "url " + kHost + "new.txt saved " + kFiles + "new.txt",
        "url " + kHost + " http 404 Not Found", "url " + kHost + "a..txt http 404 Not Found",
        "url " + kHost + "%61%2E.txt http 404 Not Found",
        "saved " + kFiles + "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt [24] by " + kHost + "%D1%84%D0%B0%D0%B9%D0%BB.txt",
        "url " + kHost + "%D1%84%D0%B0%D0%B9%D0%BB.txt saved " + kFiles + "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt",
        "url " + kHost + "~%20x.txt http 404 Not Found", "url " + kHost + "%7e%20x.txt http 404 Not Found",
        "url http://user:*password*@127.0.0.1:8080/a%2fb.txt?q=%3d1 http 404 Not Found",
        "url http://just%20words/ no-host"}},
      // -nv: the saved line holds the URL (a redirect's target) and the raw
      // path; connection errors and complete files name no URL at all.
      {"brief.log",
       {"saved " + kFiles + "a.txt [17] by " + kHost + "a.txt", "url " + kHost + "a.txt saved " + kFiles + "a.txt",
        "url " + kHost + "missing.txt http 404 Not Found", "url " + kHost + "busy.txt http 503 Service Unavailable",
        "saved " + kFiles + "old.txt [19] by " + kHost + "new.txt", "url " + kHost + "new.txt saved " + kFiles + "old.txt",
        "saved " + kFiles + "b.txt [17] by " + kHost + "b.txt", "url " + kHost + "b.txt saved " + kFiles + "b.txt",
        "saved " + kFiles + "Artist (2001) - Title.mp3 [37] by " + kHost + "Artist%20(2001)%20-%20Title.mp3",
        "url " + kHost + "Artist%20(2001)%20-%20Title.mp3 saved " + kFiles + "Artist (2001) - Title.mp3",
        "saved " + kFiles + "it's.txt [20] by " + kHost + "it's.txt", "url " + kHost + "it's.txt saved " + kFiles + "it's.txt",
        "saved " + kFiles + "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt [24] by " + kHost + "%D1%84%D0%B0%D0%B9%D0%BB.txt",
        "url " + kHost + "%D1%84%D0%B0%D0%B9%D0%BB.txt saved " + kFiles + "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt",
        "url " + kHost + "missing-too.txt http 404 Not Found"}},
      {"brief-cut.log",
       {"saved " + kFiles + "cut.bin [20] by " + kHost + "cut.bin", "url " + kHost + "cut.bin saved " + kFiles + "cut.bin"}},
      {"mixed.log",
       {"saved " + kFiles + "a.txt [17] by " + kHost + "a.txt", "url " + kHost + "a.txt saved " + kFiles + "a.txt",
        "url " + kHost + "missing.txt http 404 Not Found", "url " + kHost + "busy.txt http 503 Service Unavailable",
        "saved " + kFiles + "old.txt [19] by " + kHost + "old.txt", "url " + kHost + "old.txt saved " + kFiles + "old.txt",
        "url http://127.0.0.1:1/a.txt refused", "url http://no-such-host.invalid/a.txt no-host",
        "saved " + kFiles + "b.txt [17] by " + kHost + "b.txt", "url " + kHost + "b.txt saved " + kFiles + "b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(Read(Capture(c.log)), c.events);
  }
}

}  // namespace

namespace {

std::string U(const std::string& url) { return "--2026-12-22 01:47:30--  " + url + "\n"; }
std::string Retry(const std::string& url) { return "--2026-12-22 01:47:30--  (try: 2)  " + url + "\n"; }
std::string Saved(const std::string& path, const std::string& size = "6/6") {
  return "2026-12-22 01:47:30 (677 KB/s) - '" + path + "' saved [" + size + "]\n";
}
const std::string k404 = "2026-12-22 01:47:30 ERROR 404: Not Found.\n";
const std::string kRefusedLine = "Connecting to h (h)|1.2.3.4|:80... failed: Connection refused.\n";
const std::string kComplete = "\n    The file is already fully retrieved; nothing to do.\n\n";

// The real log of two runs of Wget, the second with -N: both files were
// complete already.
TEST_F(WgetLogTest, TimestampingLog) {
  const std::string log = kCaptures + "../wget-i18n/en-N.log";
  std::ifstream in(log, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  ASSERT_FALSE(bytes.str().empty()) << log;
  const std::vector<std::string> events = Read(bytes.str());
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[4].substr(events[4].size() - 14), "a.txt complete");
  EXPECT_EQ(events[5].substr(events[5].size() - 14), "b.bin complete");
}

TEST_F(WgetLogTest, Rules) {
  struct Case {
    const char* what;
    std::string log;
    std::vector<std::string> events;
  } cases[] = {
      {"a saved line before any URL line has no owner", Saved("x.zip") + U("http://h/a"),
       {"saved x.zip [6] by -", "url http://h/a none"}},
      {"two saved lines after one URL line", U("http://h/a") + Saved("a") + Saved("b"),
       {"saved a [6] by http://h/a", "saved b [6] by http://h/a", "url http://h/a saved b"}},
      {"complete with no URL before it", kComplete, {}},
      {"complete after an outcome is passed over", U("http://h/a") + k404 + kComplete,
       {"url http://h/a http 404 Not Found"}},
      {"an outcome after an outcome is passed over", U("http://h/a") + k404 + kRefusedLine,
       {"url http://h/a http 404 Not Found"}},
      {"a retry takes the outcome away", U("http://h/a") + k404 + Retry("http://h/a") + kRefusedLine,
       {"url http://h/a refused"}},
      {"a retry with no download begins one", Retry("http://h/a") + k404, {"url http://h/a http 404 Not Found"}},
      {"two redirects in a row",
       U("http://h/a") + "Location: http://g/b [following]\n" + U("http://g/b") + "Location: /c [following]\n" +
           U("http://g/c") + Saved("a"),
       {"saved a [6] by http://h/a", "url http://h/a saved a"}},
      {"a redirect is used once", U("http://h/a") + "Location: /b [following]\n" + U("http://h/b") + k404 + U("http://h/c"),
       {"url http://h/a http 404 Not Found", "url http://h/c none"}},
      {"a redirect after the outcome is passed over", U("http://h/a") + k404 + "Location: /b [following]\n" + U("http://h/b"),
       {"url http://h/a http 404 Not Found", "url http://h/b none"}},
      {"already there within the download of its name",
       U("http://h/d/my%20file.txt") + "File 'files/h/d/my file.txt' already there; not retrieving.\n",
       {"url http://h/d/my%20file.txt there files/h/d/my file.txt"}},
      {"already there of another name stands alone",
       U("http://h/a.txt") + "File 'files/h/b.txt' already there; not retrieving.\n",
       {"present files/h/b.txt", "url http://h/a.txt none"}},
      {"already there with escapes", "File 'files/h/it\\'s.txt' already there; not retrieving.\n",
       {"present files/h/it's.txt"}},
      // Wget 1.12 in a UTF-8 locale quotes with U+201C and U+201D.
      {"saved between double curly quotes",
       U("http://h/ERR1955323.fastq.gz") +
           "2026-12-22 01:47:30 (1 MB/s) - \xe2\x80\x9c" "ERR1955323.fastq.gz\xe2\x80\x9d saved [167227]\n",
       {"saved ERR1955323.fastq.gz [167227] by http://h/ERR1955323.fastq.gz",
        "url http://h/ERR1955323.fastq.gz saved ERR1955323.fastq.gz"}},
      {"already there between double curly quotes",
       "File \xe2\x80\x9c" "files/h/a.txt\xe2\x80\x9d already there; not retrieving.\n", {"present files/h/a.txt"}},
      // -N: the copy here is as new as the server's.
      {"not modified on server", U("http://h/ajax.js") + "File 'ajax.js' not modified on server. Omitting download.\n",
       {"url http://h/ajax.js complete"}},
      {"no newer than the local file",
       U("http://h/a.zip") + "Server file no newer than local file 'files/h/a.zip' -- not retrieving.\n" +
           U("ftp://h/b.zip") + "Remote file no newer than local file 'files/h/b.zip' -- not retrieving.\n",
       {"url http://h/a.zip complete", "url ftp://h/b.zip complete"}},
      {"not modified outside a download is passed over",
       "File 'ajax.js' not modified on server. Omitting download.\n", {}},
      {"a read error in the headers", U("http://h/a") + "Read error (Connection reset by peer) in headers.\nRetrying.\n",
       {"url http://h/a read-error"}},
      {"a time-out in the headers", U("http://h/a") + "Read error (Connection timed out) in headers.\nGiving up.\n",
       {"url http://h/a timed-out"}},
      {"a connect time-out", U("http://h/a") + "Connecting to h (h)|1.2.3.4|:80... failed: Connection timed out.\n",
       {"url http://h/a timed-out"}},
      {"a name that resolves to nothing for now",
       U("http://h/a") + "Resolving h (h)... failed: Temporary failure in name resolution.\n",
       {"url http://h/a connect-failed"}},
      {"no route", U("http://h/a") + "Connecting to h (h)|1.2.3.4|:80... failed: No route to host.\n",
       {"url http://h/a connect-failed"}},
      {"the early format", "--12:34:56--  http://h/a\n12:34:56 (1.2 KB/s) - `d/a' saved [6/6]\n12:34:56 ERROR 404: Not Found.\n",
       {"saved d/a [6] by http://h/a", "url http://h/a saved d/a"}},
      {"every line end, and a NUL that ends what the patterns see",
       "--2026-12-22 01:47:30--  http://h/a\r\n" + Saved("a").substr(0, Saved("a").size() - 1) + "\n\r" +
           std::string("--2026-12-22 01:47:30--  http://h/b\0 tail\r", 42) + k404,
       {"saved a [6] by http://h/a", "url http://h/a saved a", "url http://h/b http 404 Not Found"}},
      {"a rate with a closing parenthesis in the path",
       U("http://h/x") + "2026-12-22 01:47:30 (3.15 MB/s) - 'files/Artist (2001) - Title.mp3' saved [9/9]\n",
       {"saved files/Artist (2001) - Title.mp3 [9] by http://h/x", "url http://h/x saved files/Artist (2001) - Title.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.log), c.events);
  }
}

// Real logs of Wget2 (tests/data/wget2-logs): one line of each download,
// in the order its outcome became known.
TEST_F(WgetLogTest, Wget2Logs) {
  const std::string h = "http://127.0.0.1:36315/pub/";
  const std::string f = "files/127.0.0.1/pub/";
  const std::string r = "http://127.0.0.1:50751/pub/r.bin";
  auto saved = [&](const std::string& name, const std::string& url) {
    return std::vector<std::string>{"saved " + f + name + " [] by " + h + url, "url " + h + url + " saved " + f + name};
  };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* log;
    std::vector<std::string> events;
  } cases[] = {
      // 200, 404, and a 301 saved under the name the list gave.
      {"fetch.log",
       join({saved("a.txt", "a.txt"), {"url " + h + "missing.bin http 404 Not Found"}, saved("moved.txt", "moved.txt")})},
      // No Downloading line before a host that is not found; a refused port
      // after its own.
      {"failed.log",
       {"unresolved nohost.invalid @0", "url " + r + " refused", "unresolved nohost.invalid @168", "url " + r + " refused"}},
      // --continue: 416, then "already fully retrieved".
      {"nc.log", join({saved("a.txt", "a.txt"), saved("b.bin", "b.bin"),
                       {"url " + h + "a.txt complete", "url " + h + "b.bin complete"}})},
      {"nc-plain.log", join({saved("a.txt", "a.txt"), saved("b.bin", "b.bin"),
                             {"url " + h + "a.txt there " + f + "a.txt", "url " + h + "b.bin there " + f + "b.bin"}})},
      {"N.log", join({saved("a.txt", "a.txt"), saved("b.bin", "b.bin"),
                      {"url " + h + "a.txt complete", "url " + h + "b.bin complete"}})},
      // Four threads: each Saving line goes with the response of its file.
      {"threads.log",
       join({saved("f4.bin", "f4.bin"), saved("f3.bin", "f3.bin"), saved("f1.bin", "f1.bin"), saved("f2.bin", "f2.bin"),
             saved("f5.bin", "f5.bin"), {"url " + h + "missing.bin http 404 Not Found"}, saved("f6.bin", "f6.bin"),
             saved("moved.txt", "moved.txt")})},
      // Refused ports on several threads.
      {"refused-threads.log",
       [&] {
         const std::string ok = "http://127.0.0.1:38699/pub/";
         const std::string no = "http://127.0.0.1:43643/pub/";
         std::vector<std::string> all = {"url " + no + "r2.bin refused", "url " + no + "r1.bin refused",
                                         "url " + no + "r3.bin refused"};
         for (const char* name : {"f2.bin", "f1.bin", "slow1.bin"}) {
           all.push_back("saved " + f + name + " [] by " + ok + name);
           all.push_back("url " + ok + name + " saved " + f + name);
         }
         return all;
       }()},
      // A slow file's Saving line long before its response.
      {"slow.log",
       [&] {
         const std::string s = "http://127.0.0.1:39763/pub/";
         std::vector<std::string> all;
         for (const char* name : {"f1.bin", "f2.bin", "missing.bin", "f3.bin", "moved.txt", "slow1.bin", "slow2.bin",
                                  "slow3.bin"}) {
           if (std::string(name) == "missing.bin") {
             all.push_back("url " + s + name + " http 404 Not Found");
             continue;
           }
           all.push_back("saved " + f + name + " [] by " + s + name);
           all.push_back("url " + s + name + " saved " + f + name);
         }
         return all;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    std::ifstream in(kCaptures + "../wget2-logs/" + c.log, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_FALSE(bytes.str().empty());
    EXPECT_EQ(Read(bytes.str()), c.events);
  }
}

std::string Down(int thread, const std::string& url) {
  return "[" + std::to_string(thread) + "] Downloading '" + url + "' ...\n";
}
std::string Response(const std::string& code, const std::string& url) {
  return (code[0] >= '4' ? "HTTP ERROR response " : "HTTP response ") + code + " [" + url + "]\n";
}

TEST_F(WgetLogTest, Wget2Rules) {
  struct Case {
    const char* what;
    std::string log;
    std::vector<std::string> events;
  } cases[] = {
      {"a slow file's Saving line comes long before its response; the responses come as the files end",
       Down(0, "http://h/big.iso") + Down(1, "http://h/a.txt") + "Saving 'f/big.iso'\n" + "Saving 'f/a.txt'\n" +
           Response("200 OK", "http://h/a.txt") + Down(1, "http://h/b.txt") + "Saving 'f/b.txt'\n" +
           Response("200 OK", "http://h/b.txt") + Response("200 OK", "http://h/big.iso"),
       {"saved f/a.txt [] by http://h/a.txt", "url http://h/a.txt saved f/a.txt", "saved f/b.txt [] by http://h/b.txt",
        "url http://h/b.txt saved f/b.txt", "saved f/big.iso [] by http://h/big.iso",
        "url http://h/big.iso saved f/big.iso"}},
      {"a name that fits no URL goes to the response before one that fits another download",
       Down(0, "http://h/slow.bin") + Down(1, "http://h/") + "Saving 'f/slow.bin'\n" + "Saving 'f/index.html'\n" +
           Response("200 OK", "http://h/") + Response("200 OK", "http://h/slow.bin"),
       {"saved f/index.html [] by http://h/", "url http://h/ saved f/index.html",
        "saved f/slow.bin [] by http://h/slow.bin", "url http://h/slow.bin saved f/slow.bin"}},
      {"a percent-encoded name, and Wget's escapes in the path",
       Down(0, "http://h/a%20b.txt") + "Saving 'f/a b\\\\c.txt'\n" + "Saving 'f/a b.txt'\n" +
           Response("200 OK", "http://h/a%20b.txt"),
       {"saved f/a b.txt [] by http://h/a%20b.txt", "url http://h/a%20b.txt saved f/a b.txt"}},
      {"redirects on two threads: each target is saved under its origin's name",
       Down(0, "http://h/r1") + Down(1, "http://h/r2") + Response("302 Found", "http://h/r2") +
           "Adding URL: http://h/t2\n" + Response("301 Moved Permanently", "http://h/r1") + "Adding URL: http://h/t1\n" +
           Down(1, "http://h/t1") + Down(0, "http://h/t2") + "Saving 'f/r2'\n" + "Saving 'f/r1'\n" +
           Response("200 OK", "http://h/t1") + Response("404 Not Found", "http://h/t2"),
       {"saved f/r1 [] by http://h/r1", "url http://h/r1 saved f/r1", "url http://h/r2 http 404 Not Found"}},
      {"a failure without a URL goes to the download begun last; each try is a download",
       Down(0, "http://h:1/a") + "Failed to write 220 bytes (111: Connection refused)\n" + Down(0, "http://h:1/a") +
           "Failed to write 220 bytes (110: Connection timed out)\n" + Down(2, "http://h:1/a") +
           "Failed to connect (-1)\n" + Down(0, "http://h:1/a") + "Saving 'f/a'\n" + Response("200 OK", "http://h:1/a"),
       {"url http://h:1/a refused", "url http://h:1/a timed-out", "url http://h:1/a connect-failed",
        "saved f/a [] by http://h:1/a", "url http://h:1/a saved f/a"}},
      {"failures without a URL go to the downloads begun last that have begun no file",
       Down(0, "http://h/big.bin") + "Saving 'f/big.bin'\n" + Down(1, "http://h:1/r1") + Down(2, "http://h:1/r2") +
           Down(3, "http://h:1/r3") + "Failed to write 217 bytes (111: Connection refused)\n" +
           "Failed to read 10 bytes (104)\n" + "Failed to write 217 bytes (111: Connection refused)\n" +
           "Failed to connect (-2)\n",
       {"url http://h:1/r3 refused", "url http://h/big.bin read-error", "url http://h:1/r2 refused",
        "url http://h:1/r1 connect-failed"}},
      {"a file begun and broken off leaves its Saving line to no other download",
       Down(1, "http://h/x") + Down(0, "http://h/a.bin") + "Saving 'f/a.bin'\n" + "Failed to read 100 bytes (104)\n" +
           Response("200 OK", "http://h/x") + Down(0, "http://h/a.bin") + "Saving 'f/a.bin'\n" +
           Response("200 OK", "http://h/a.bin"),
       {"url http://h/a.bin read-error", "url http://h/x none", "saved f/a.bin [] by http://h/a.bin",
        "url http://h/a.bin saved f/a.bin"}},
      {"416 then \"already fully retrieved\" on another thread's lines; a lone 416 stays an error",
       Down(0, "http://h/a") + Down(1, "http://h/b") + Down(2, "http://h/d") +
           Response("416 Requested Range Not Satisfiable", "http://h/a") +
           Response("416 Requested Range Not Satisfiable", "http://h/d") +
           "The file is already fully retrieved; nothing to do.\n" +
           "The file is already fully retrieved; nothing to do.\n" +
           Response("416 Requested Range Not Satisfiable", "http://h/b") + Down(1, "http://h/c") +
           Response("304 Not Modified", "http://h/c"),
       {"url http://h/a complete", "url http://h/d complete", "url http://h/b http 416 Requested Range Not Satisfiable",
        "url http://h/c complete"}},
      {"-nc: the file there belongs to the download that names it; one that names none stands alone",
       Down(0, "http://h/a.txt") + Down(1, "http://h/b.txt") + "File 'f/b.txt' already there; not retrieving.\n" +
           "File 'f/z.txt' already there; not retrieving.\n" + Response("200 OK", "http://h/b.txt") +
           "Saving 'f/a.txt'\n" + Response("200 OK", "http://h/a.txt"),
       {"present f/z.txt", "url http://h/b.txt there f/b.txt", "saved f/a.txt [] by http://h/a.txt",
        "url http://h/a.txt saved f/a.txt"}},
      {"a host not found ends the downloads of that host in flight, and is told",
       Down(0, "http://Gone.invalid/a") + Down(1, "http://h/b") + "Failed to resolve gone.invalid (Name or service not known)\n" +
           "Saving 'f/b'\n",
       {"url http://Gone.invalid/a no-host", "unresolved gone.invalid @77", "url http://h/b none"}},
      {"a Saving line with no download in flight, a response of none, Wget 1.x lines after",
       "Saving 'f/a'\n" + Response("200 OK", "http://h/a") + U("http://h/b") + Saved("b"),
       {"saved b [6] by http://h/b", "url http://h/b saved b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.log), c.events);
  }
}

TEST_F(WgetLogTest, PatternsFromTheCaller) {
  WgetLogPatterns p = DefaultTestPatterns();
  p.url_description = "from \\0";
  EXPECT_EQ(Read(U("http://h/a") + Saved("a"), p),
            (std::vector<std::string>{"saved a [6] by http://h/a", "url http://h/a saved a (from http://h/a)"}));
  // Without a retry pattern a retry line is a URL line of its own.
  p = DefaultTestPatterns();
  p.retry_url.clear();
  EXPECT_EQ(Read(U("http://h/a") + k404 + Retry("http://h/a") + k404, p),
            (std::vector<std::string>{"url http://h/a http 404 Not Found", "url (try: 2)  http://h/a http 404 Not Found"}));
  // A pattern that does not compile recognises nothing.
  p = DefaultTestPatterns();
  p.http_error = "(unclosed";
  EXPECT_EQ(Read(U("http://h/a") + k404, p), (std::vector<std::string>{"url http://h/a none"}));
}

TEST_F(WgetLogTest, OffsetsAndLongLines) {
  const std::string first = U("http://h/a") + Saved("a");
  const std::string too_long(kLongLineMax + 1, 'x');
  EXPECT_EQ(Read(first + too_long + "\n" + U("http://h/b") + "\n" + too_long),
            (std::vector<std::string>{"saved a [6] by http://h/a", "long 3", "url http://h/a saved a", "long 6",
                                      "url http://h/b none"}));
  EXPECT_EQ(recorder_.offsets, (std::vector<int64_t>{0, static_cast<int64_t>(first.size() + too_long.size() + 1)}));
  // A line of exactly the bound is read.
  EXPECT_EQ(Read(std::string(kLongLineMax, 'y') + "\n" + U("http://h/c")),
            (std::vector<std::string>{"url http://h/c none"}));
}

TEST(WgetLogReadErrorTest, ReadErrorIsNoEnd) {
  // Memory at address 0 cannot be read: the first read fails.
  BufferedStream log("/proc/self/mem", kModeReadShared, kStreamBuffer);
  ASSERT_EQ(log.status(), 0);
  Recorder recorder;
  EXPECT_FALSE(ReadWgetLog(log, DefaultTestPatterns(), recorder));
  EXPECT_TRUE(recorder.events.empty());
}

TEST(UrlKeyTest, TheFormsOfOneUrl) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"\xef\xbb\xbfhttp://h/a.txt", "http://h/a.txt", true},
      {" \thttp://h/a.txt \t\r", "http://h/a.txt", true},
      {"http://h/a.txt#part", "http://h/a.txt", true},
      {"http://h", "http://h/", true},
      {"http://h?q", "http://h/?q", true},
      {"HTTP://H.Example/A.txt", "http://h.example/A.txt", true},
      {"http://h/A.txt", "http://h/a.txt", false},
      {"http://h:80/a", "http://h/a", true},
      {"https://h:443/a", "https://h/a", true},
      {"http://h:8080/a", "http://h/a", false},
      {"http://h:/a", "http://h/a", true},
      {"http://user:secret@h/a", "http://user:*password*@h/a", true},
      {"h/a.txt", "http://h/a.txt", true},
      {"just words", "http://just%20words/", true},
      {"http://h/%61%2E.txt", "http://h/a..txt", true},
      {"http://h/%d1%84", "http://h/%D1%84", true},
      {"http://h/\xd1\x84", "http://h/%D1%84", true},
      {"http://h/my file.txt", "http://h/my%20file.txt", true},
      {"http://h/it%27s.txt", "http://h/it's.txt", true},
      {"http://h/a%2fb", "http://h/a%2Fb", true},
      {"http://h/a%2Fb", "http://h/a/b", false},
      {"http://h/?q=%3d1", "http://h/?q==1", false},
      {"http://h/100%.txt", "http://h/100%25.txt", true},
      {"http://h/%2541", "http://h/%41", false},
      {"http://h/%41", "http://h/A", true},
      {"http://h/a", "ftp://h/a", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(UrlKey(c.a) == UrlKey(c.b), c.same) << UrlKey(c.a) << " | " << UrlKey(c.b);
  }
  EXPECT_EQ(UrlKey("HTTP://User@H:80"), "http://h/");
  EXPECT_EQ(UrlKey("http://h/a%2f%7E%20"), "http://h/a%2F~ ");
}

// Hosts of every length up to twelve, with a byte that keeps a URL from
// being in key form at every place of the host, or none.
TEST(UrlKeyTest, HostsOfEveryLength) {
  struct Stop {
    char byte;
    std::string key_of_host;  // what the host "hh?hh" keys as, '?' the byte
  } stops[] = {{'H', "hhhhh"}, {'@', "hh"}, {':', "hh"}, {'%', "hh%25hh"}};
  for (size_t n = 0; n <= 12; ++n) {
    const std::string host(n, 'h');
    EXPECT_EQ(UrlKey("http://" + host + "/a"), "http://" + host + "/a");
    EXPECT_EQ(UrlKey("http://" + host), "http://" + host + "/");
    EXPECT_EQ(UrlKey("http://" + host + "?q"), "http://" + host + "/?q");
    for (size_t k = 0; k < n; ++k) {
      for (const Stop& stop : stops) {
        std::string marked = host;
        marked[k] = stop.byte;
        SCOPED_TRACE(marked);
        std::string expected = host;
        if (stop.byte == 'H') {
          expected = host;
        } else if (stop.byte == '@') {
          expected = host.substr(k + 1);
        } else if (stop.byte == ':') {
          expected = host.substr(0, k) + (k + 1 == n ? "" : ":" + host.substr(k + 1));
        } else {
          expected = host.substr(0, k) + "%25" + host.substr(k + 1);
        }
        EXPECT_EQ(UrlKey("http://" + marked + "/a"), "http://" + expected + "/a");
      }
    }
  }
}

TEST(ListLineUrlTest, WhatWgetTakesOff) {
  EXPECT_EQ(ListLineUrl("\xef\xbb\xbf  http://h/a#x y \t"), "http://h/a");
  EXPECT_EQ(ListLineUrl(" \t "), "");
  EXPECT_EQ(ListLineUrl("#only"), "");
  EXPECT_EQ(ListLineUrl("http://h/a b"), "http://h/a b");
}

}  // namespace
