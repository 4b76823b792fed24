// Writes the Wget log excerpts of tests/data/wget-outcomes: the real wget
// (found on PATH) fetching from the tests' own server on 127.0.0.1, in the C
// locale, one log a case. Not a test; run it by hand to capture them again:
//
//   build/tests/e2e/e2e_capture_outcomes tests/data/wget-outcomes
//
// The server's port is written as 8080 in the logs; nothing else is changed.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace {

using e2e::HttpServer;

constexpr char kUnknownHost[] = "http://no-such-host.invalid/a.txt";
// Nothing listens on port 1 of the loopback address.
constexpr char kRefused[] = "http://127.0.0.1:1/a.txt";

const std::vector<std::string> kCommon = {"--no-config", "--no-proxy", "--force-directories", "--directory-prefix=files",
                                          "--timeout=10", "--wait=0", "--waitretry=0"};

struct Capture {
  std::string wget;
  std::string out_dir;
  e2e::TempDir dir;
  HttpServer server{dir / "site"};

  std::string Url(const std::string& path) { return server.BaseUrl() + path; }

  /// One wget run over the URLs (as a list file), appending to the case's log.
  void Wget(const std::string& name, const std::vector<std::string>& urls, const std::vector<std::string>& options,
            int timeout_seconds = 60, const std::string& locale = "C") {
    std::string run = dir / ("run-" + name);
    std::string list;
    for (const std::string& u : urls) list += u + "\n";
    e2e::WriteFile(run + "/list", list);
    e2e::RunOptions o;
    o.cwd = run;
    o.program = wget;
    o.env = {{"LC_ALL", locale}};
    o.unset_env = {"LANGUAGE", "LANG", "WGETRC"};
    o.timeout_seconds = timeout_seconds;
    std::vector<std::string> args = kCommon;
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--input-file=list");
    args.push_back("--append-output=" + name + ".log");
    e2e::Run(args, o);
  }

  /// Copies the case's log out with the port made 8080.
  void Keep(const std::string& name) {
    std::string log = e2e::ReadFile(dir / ("run-" + name + "/" + name + ".log"));
    const std::string from = "127.0.0.1:" + std::to_string(server.port());
    for (size_t at = log.find(from); at != std::string::npos; at = log.find(from, at + 1))
      log.replace(at, from.size(), "127.0.0.1:8080");
    e2e::WriteFile(out_dir + "/" + name + ".log", log);
    std::printf("%s.log: %zu bytes\n", name.c_str(), log.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  Capture c;
  c.wget = e2e::FindOnPath("wget");
  if (c.wget.empty()) {
    std::fprintf(stderr, "no wget on PATH\n");
    return 1;
  }
  c.out_dir = std::filesystem::absolute(argv[1]).string();
  std::filesystem::create_directories(c.out_dir);

  const std::string paren_name = "Artist (2001) - Title.mp3";
  const std::string long_name = std::string(200, 'n') + ".bin";
  const std::string cyrillic = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt";
  for (const std::string& name : {std::string("a.txt"), std::string("b.txt"), std::string("new.txt"), paren_name,
                                  long_name, cyrillic, std::string("it's.txt")})
    e2e::WriteFile(c.dir / ("site/" + name), "content of " + name + "\n");
  e2e::WriteFile(c.dir / "site/cut.bin", "0123456789abcdefghij");  // 20 bytes
  e2e::WriteFile(c.dir / "site/slow.txt", "slow\n");
  c.server.FailAlways("/busy.txt");
  c.server.Redirect("/old.txt", "/new.txt");
  c.server.Redirect("/moved.txt", "/missing-too.txt");
  c.server.Start();

  const std::vector<std::string> once = {"--tries=1"};
  c.Wget("200", {c.Url("a.txt")}, once);
  c.Keep("200");
  c.Wget("404", {c.Url("missing.txt")}, once);
  c.Keep("404");
  c.Wget("503", {c.Url("busy.txt")}, {"--tries=2"});
  c.Keep("503");
  c.Wget("refused", {kRefused}, {"--tries=2"});
  c.Keep("refused");
  c.Wget("unknown-host", {kUnknownHost}, {"--tries=2"});
  c.Keep("unknown-host");
  c.Wget("301", {c.Url("old.txt"), c.Url("moved.txt")}, once);
  c.Keep("301");

  // Cut after 8 bytes: retried and resumed within one run...
  c.server.CutOnce("/cut.bin", 8);
  c.Wget("cut-retry", {c.Url("cut.bin")}, {"--tries=2", "--continue"});
  c.Keep("cut-retry");
  // ...or given up, then resumed by the next run with --continue.
  c.server.CutOnce("/cut.bin", 8);
  c.Wget("cut-resume", {c.Url("cut.bin")}, {"--tries=1", "--continue"});
  c.Wget("cut-resume", {c.Url("cut.bin")}, {"--tries=1", "--continue"});
  c.Keep("cut-resume");

  c.Wget("no-clobber", {c.Url("a.txt"), c.Url("b.txt")}, {"--tries=1", "--no-clobber"});
  c.Wget("no-clobber", {c.Url("a.txt"), c.Url("b.txt")}, {"--tries=1", "--no-clobber"});
  c.Keep("no-clobber");
  c.Wget("no-clobber-utf8", {c.Url("a.txt")}, {"--tries=1", "--no-clobber"}, 60, "C.UTF-8");
  c.Wget("no-clobber-utf8", {c.Url("a.txt")}, {"--tries=1", "--no-clobber"}, 60, "C.UTF-8");
  c.Keep("no-clobber-utf8");
  c.Wget("fully-retrieved", {c.Url("a.txt"), c.Url("b.txt")}, {"--tries=1", "--continue"});
  c.Wget("fully-retrieved", {c.Url("a.txt"), c.Url("b.txt")}, {"--tries=1", "--continue"});
  c.Keep("fully-retrieved");

  c.server.Stall("/slow.txt", 3000);
  c.Wget("timeout", {c.Url("slow.txt")}, {"--tries=2", "--read-timeout=1"});
  c.Keep("timeout");
  // Wget killed while it waits for the body: the download has no end.
  c.server.Stall("/slow.txt", 4000);
  c.Wget("stopped", {c.Url("slow.txt"), c.Url("b.txt")}, {"--tries=1", "--read-timeout=30"}, 2);
  c.Keep("stopped");

  c.Wget("names", {c.Url(e2e::UrlEncode(paren_name)), c.Url(long_name), c.Url(e2e::UrlEncode(cyrillic)),
                   c.Url("it%27s.txt")},
         once);
  c.Keep("names");

  // How list lines reach Wget: a byte-order mark, blanks and a tab around,
  // a fragment, no path, escapes of plain letters in either case.
  c.Wget("list-forms",
         {"\xef\xbb\xbf" + c.Url("a.txt"), " \t" + c.Url("b.txt") + " \t", c.Url("new.txt#part"),
          c.Url("").substr(0, c.Url("").size() - 1), c.Url("%61%2E.txt"), c.Url("%d1%84%D0%B0%d0%b9%d0%bb.txt"),
          "HTTP://127.0.0.1:" + std::to_string(c.server.port()) + "/%7e%20x.txt",
          "http://user:secret@127.0.0.1:" + std::to_string(c.server.port()) + "/a%2fb.txt?q=%3d1",
          "just words", "ftp2://example.invalid/x", "http://"},
         once);
  c.Keep("list-forms");

  const std::vector<std::string> mixed = {c.Url("a.txt"),   c.Url("missing.txt"), c.Url("busy.txt"),
                                          c.Url("old.txt"), kRefused,             kUnknownHost,
                                          c.Url("b.txt")};
  c.Wget("brief", mixed, {"--tries=1", "--no-verbose"});
  c.Wget("brief", {c.Url("a.txt"), c.Url("b.txt")}, {"--tries=1", "--no-verbose", "--continue"});
  c.Wget("brief", {c.Url("a.txt")}, {"--tries=1", "--no-verbose", "--no-clobber"});
  c.Wget("brief", {c.Url(e2e::UrlEncode(paren_name)), c.Url("it%27s.txt"), c.Url(e2e::UrlEncode(cyrillic)),
                   c.Url("moved.txt")},
         {"--tries=1", "--no-verbose"});
  c.Keep("brief");
  c.server.CutOnce("/cut.bin", 8);
  c.Wget("brief-cut", {c.Url("cut.bin")}, {"--tries=2", "--no-verbose", "--continue"});
  c.Keep("brief-cut");
  c.Wget("mixed", mixed, once);
  c.Keep("mixed");
  c.server.Stop();
  return 0;
}
