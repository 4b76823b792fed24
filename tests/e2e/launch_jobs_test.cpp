// /launch with several Wgets a pass: the real GNU Wget against three of the
// tests' own servers, on 127.0.0.1, 127.0.0.2 and 127.0.0.3 (three hosts).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kWget = WgetProgram();

/// Fast and independent of the user's wgetrc and proxies; one try per pass.
const std::string kWgetOptions =
    " --no-config --no-proxy --force-directories --input-file=@InFile --tries=1 --timeout=10"
    " --directory-prefix=files --continue --wait=0 --waitretry=0 --append-output=@LogFile";

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

/// Every file below a directory, by its path there, with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
  return files;
}

/// The lines of the output that tell what a pass came to.
std::vector<std::string> PassLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = out.find("\npass "); at != std::string::npos; at = out.find("\npass ", at + 1))
    lines.push_back(out.substr(at + 1, out.find('\r', at) - at - 1));
  return lines;
}

class LaunchJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
      servers_.push_back(std::make_unique<HttpServer>(dir_ / ("site-" + std::string(address)), address));
    }
    for (size_t h = 0; h < servers_.size(); ++h) {
      for (int i = 0; i < 4; ++i)
        Site(h, "f" + std::to_string(h) + "-" + std::to_string(i) + ".txt",
             "file " + std::to_string(i) + " of host " + std::to_string(h) + "\n");
    }
    for (auto& s : servers_) s->Start();
  }
  void TearDown() override {
    for (auto& s : servers_) {
      s->Release();
      s->Stop();
    }
  }

  void Site(size_t host, const std::string& path, const std::string& bytes) {
    WriteFile(dir_ / ("site-127.0.0." + std::to_string(host + 1) + "/" + path), bytes);
  }
  std::string Url(size_t host, const std::string& path) { return servers_[host]->BaseUrl() + path; }
  std::string HostDir(size_t host) {
    return HostDirectory("127.0.0." + std::to_string(host + 1), servers_[host]->port());
  }
  RunOptions Options(const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    o.env = {{"LC_ALL", "C"}};
    o.unset_env = {"LANGUAGE"};
    o.timeout_seconds = 90;
    return o;
  }

  TempDir dir_;
  std::vector<std::unique_ptr<HttpServer>> servers_;
};

// Three hosts, a file missing on one (given up), one that fails once on
// another (fetched in the second pass), a line twice: three Wgets a pass
// leave the same files, rest, .failed and descriptions as one Wget does,
// and the same pass lines; nothing of the jobs' own files is left.
TEST_F(LaunchJobsTest, ThreeHostsGiveWhatOneWgetGives) {
  std::vector<std::string> list;
  for (int i = 0; i < 4; ++i)
    for (size_t h = 0; h < 3; ++h) list.push_back(Url(h, "f" + std::to_string(h) + "-" + std::to_string(i) + ".txt"));
  list.push_back(Url(1, "missing.txt"));
  list.push_back(Url(2, "f2-1.txt"));  // twice in the list
  std::string listing;
  for (const std::string& line : list) listing += line + "\n";

  struct Outcome {
    RunResult r;
    std::map<std::string, std::string> files;
    std::string rest, failed;
  };
  std::map<int, Outcome> outcomes;
  std::map<int, int> repeated;  // requests for the line that stands twice
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    const std::string run = dir_ / ("run" + std::to_string(jobs));
    fs::create_directories(run);
    WriteFile(run + "/norvex.ctl", "LaunchDelay 0\nGiveUpAfter 1\nLaunchJobs " + std::to_string(jobs) +
                                       "\nLaunchCommand " + kWget + kWgetOptions + "\n");
    WriteFile(run + "/list", listing);
    servers_[0]->FailOnce("/f0-2.txt");
    Outcome& o = outcomes[jobs];
    o.r = e2e::Run({"/launch", "list"}, Options(run));
    o.files = Tree(run + "/files");
    o.rest = Exists(run + "/list.rest") ? ReadFile(run + "/list.rest") : "(none)";
    o.failed = Exists(run + "/list.failed") ? ReadFile(run + "/list.failed") : "(none)";
    repeated[jobs] = servers_[2]->RequestCount("/f2-1.txt") - (jobs == 1 ? 0 : repeated[1]);
    EXPECT_EQ(Count(o.r.out, "running ["), jobs == 1 ? 2u : 4u) << o.r.out;  // the second pass: one host
    EXPECT_EQ(ReadFile(run + "/list"), listing);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(run)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"files", "list", "list.failed", "list.log", "norvex.ctl"})) << o.r.out;
  }
  const Outcome& one = outcomes[1];
  const Outcome& three = outcomes[3];
  EXPECT_EQ(one.r.exit_code, 2) << one.r.out;  // a URL given up
  EXPECT_EQ(three.r.exit_code, one.r.exit_code) << three.r.out;
  EXPECT_EQ(three.files, one.files);
  EXPECT_EQ(three.rest, one.rest);
  EXPECT_EQ(three.failed, one.failed);
  EXPECT_EQ(one.failed, Url(1, "missing.txt") + "\t404 Not Found\n");
  EXPECT_EQ(PassLines(three.r.out), PassLines(one.r.out)) << three.r.out;
  ASSERT_EQ(PassLines(one.r.out).size(), 2u) << one.r.out;
  // every file of the list there, and described once
  for (size_t h = 0; h < 3; ++h) {
    std::string described;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "f" + std::to_string(h) + "-" + std::to_string(i) + ".txt";
      EXPECT_EQ(one.files.count(HostDir(h) + "/" + name), 1u) << name;
      described += name + " " + Url(h, name) + "\r\n";
    }
    EXPECT_EQ(three.files.at(HostDir(h) + "/descript.ion"), described);
  }
  // the line that stands twice went to one Wget, which asked for it as one
  // Wget does: once, then once more to find it complete
  EXPECT_EQ(repeated[3], repeated[1]);
}

// A stop signal while four Wgets run: every one of them ends, the launch
// keeps what is missing, and the next launch fetches it.
TEST_F(LaunchJobsTest, SignalDuringFourJobsLeavesNoWgetAndTheNextLaunchResumes) {
  // Wine turns a SIGINT into the console's Ctrl+C event and ends a program
  // outright on SIGTERM.
  const int sig = kWin32Build ? SIGINT : SIGTERM;
  const std::string run = dir_ / "run";
  fs::create_directories(run);
  WriteFile(run + "/norvex.ctl", "LaunchDelay 0\nLaunchJobs 4\nJobsPerHost 4\nLaunchCommand " + kWget +
                                     kWgetOptions + "\n");
  // one host, eight files: four jobs of two; the server holds the first
  // answer, so that no job gets further than its first file
  std::string listing;
  for (int i = 0; i < 8; ++i) {
    Site(0, "g" + std::to_string(i) + ".bin", std::string(100000, static_cast<char>('a' + i)));
    listing += Url(0, "g" + std::to_string(i) + ".bin") + "\n";
  }
  WriteFile(run + "/list", listing);
  servers_[0]->HoldOnce("/g0.bin", 4096);
  std::vector<ProcessInfo> wgets;
  bool all_began = false;
  RunOptions o = Options(run);
  o.while_running = [&](int pid) {
    // each job's log shows its first URL once its Wget runs
    all_began = WaitFor(
        [&] {
          for (int j = 1; j <= 4; ++j)
            if (ReadFile(run + "/list.log." + std::to_string(j)).find("http://") == std::string::npos) return false;
          return true;
        },
        20);
    wgets = WaitForChildren(pid, 4, 20);
    ::kill(pid, sig);
  };
  RunResult r = e2e::Run({"/launch", "list"}, o);
  ASSERT_TRUE(all_began) << r.out;
  EXPECT_EQ(wgets.size(), 4u);
  for (const ProcessInfo& w : wgets) EXPECT_TRUE(WaitFor([&] { return !GroupAlive(w.group); }, 5)) << w.group;
  EXPECT_EQ(r.exit_code, 128 + sig) << r.out;
  EXPECT_EQ(Count(r.out, "running ["), 4u) << r.out;
  EXPECT_NE(r.out.find("force downloading(tm) stopped by signal " + std::to_string(sig) + "!\r\n"),
            std::string::npos)
      << r.out;
  ASSERT_TRUE(Exists(run + "/list.rest")) << r.out;
  for (int j = 1; j <= 4; ++j) {
    EXPECT_FALSE(Exists(run + "/list.temp." + std::to_string(j)));
    EXPECT_FALSE(Exists(run + "/list.log." + std::to_string(j)));
  }

  servers_[0]->Release();
  RunResult again = e2e::Run({"/launch", "list.rest"}, Options(run));
  EXPECT_EQ(again.exit_code, 0) << again.out;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "g" + std::to_string(i) + ".bin";
    EXPECT_EQ(ReadFile(run + "/files/" + HostDir(0) + "/" + name), std::string(100000, static_cast<char>('a' + i)))
        << name;
  }
}


// A launch killed outright during a pass of four Wgets: the next one takes
// the jobs' logs into the launch's log, describes what they saved, and
// leaves none of the jobs' files.
TEST_F(LaunchJobsTest, JobLogsOfALaunchKilledOutrightAreDescribedNextTime) {
  const std::string run = dir_ / "run";
  fs::create_directories(run);
  WriteFile(run + "/norvex.ctl", "LaunchDelay 0\nLaunchJobs 4\nJobsPerHost 4\nLaunchCommand " + kWget +
                                     kWgetOptions + "\n");
  std::string listing, described;  // every line a description may be
  for (int i = 0; i < 8; ++i) {
    const std::string name = "g" + std::to_string(i) + ".bin";
    Site(0, name, std::string(100000, static_cast<char>('a' + i)));
    listing += Url(0, name) + "\n";
    described += name + " " + Url(0, name) + "\r\n";
  }
  WriteFile(run + "/list", listing);
  // g1 and g5 go to one job (the lines are dealt out in turn): it saves g1
  // before the server holds g5
  servers_[0]->HoldOnce("/g5.bin", 4096);
  RunOptions o = Options(run);
  bool held = false;
  o.while_running = [&](int pid) {
    held = servers_[0]->WaitUntilHeld(20);
    // and g1's saved line is in that job's log
    held = held && WaitFor([&] {
             const std::string log = ReadFile(run + "/list.log.2");
             const size_t g1 = log.find("g1.bin");
             return g1 != std::string::npos && log.find(" saved [", g1) != std::string::npos;
           }, 20);
    ::kill(pid, SIGKILL);
  };
  RunResult killed = e2e::Run({"/launch", "list"}, o);
  ASSERT_TRUE(held) << killed.out;
  ASSERT_EQ(killed.exit_code, -1);
  servers_[0]->Release();
  EXPECT_NE(ReadFile(run + "/list.log.2").find("g1.bin"), std::string::npos);

  RunResult r = e2e::Run({"/launch", "list"}, Options(run));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("found [list.log] of a launch that did not finish;\r\n"), std::string::npos) << r.out;
  // g1 from the killed launch's log, g5 from this one; a file another job
  // had whole on disk but not yet in its log when it was killed is found
  // complete now and stays undescribed, as with one Wget killed so
  const std::string descriptions = ReadFile(run + "/files/" + HostDir(0) + "/descript.ion");
  for (int i : {1, 5}) {
    const std::string name = "g" + std::to_string(i) + ".bin";
    EXPECT_EQ(Count(descriptions, name + " " + Url(0, name) + "\r\n"), 1u) << descriptions;
  }
  for (size_t at = 0, end; (end = descriptions.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_EQ(Count(described, descriptions.substr(at, end + 2 - at)), 1u) << descriptions;
  for (int j = 1; j <= 4; ++j) {
    EXPECT_FALSE(Exists(run + "/list.temp." + std::to_string(j)));
    EXPECT_FALSE(Exists(run + "/list.log." + std::to_string(j)));
  }
}


// The progress of a pass on a terminal: a status line, rewritten in place,
// taken off before the check's first message.
TEST_F(LaunchJobsTest, StatusLineOnATerminal) {
  if (kWin32Build) GTEST_SKIP() << "Wine's console is no terminal of this host";
  const std::string script = FindOnPath("script");
  if (script.empty()) GTEST_SKIP() << "no script on PATH";
  const std::string run = dir_ / "run";
  fs::create_directories(run);
  WriteFile(run + "/norvex.ctl", "LaunchDelay 0\nLaunchCommand " + kWget + kWgetOptions + "\n");
  std::string listing;
  for (size_t h = 0; h < 3; ++h)
    for (int i = 0; i < 4; ++i) listing += Url(h, "f" + std::to_string(h) + "-" + std::to_string(i) + ".txt") + "\n";
  WriteFile(run + "/list", listing);
  RunOptions o = Options(run);
  o.program = script;
  std::string command;
  for (const std::string& word : NorvexCommand()) command += "'" + word + "' ";
  RunResult r = e2e::Run({"-qec", command + "/launch list", "/dev/null"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // the terminal ends each line in CR CR LF (it adds a CR to each LF)
  const size_t status = r.out.find("\rpass 1: ");
  ASSERT_NE(status, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of 12 done, 0 failed, ", status), std::string::npos) << r.out;
  const size_t check = r.out.find("checking log [list.log]");
  ASSERT_NE(check, std::string::npos);
  EXPECT_LT(status, check);
  // taken off: blanks over it, back to the line's start, then the message
  const size_t cleared = r.out.rfind(" \r\r\r\nchecking log [list.log]");
  EXPECT_EQ(cleared + 5, check) << r.out;
  EXPECT_NE(r.out.find("pass 1: 12 of 12 done, 0 missing\r\r\n"), std::string::npos) << r.out;
}

// Without a terminal, a line every so often (a minute; here what
// NORVEX_PROGRESS_MS says), written as any message is: into the launch's
// log with WriteToLog on.
TEST_F(LaunchJobsTest, ProgressLinesWithoutATerminal) {
  struct Case {
    bool to_log;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to_log);
    const std::string run = dir_ / (c.to_log ? "to-log" : "to-out");
    fs::create_directories(run);
    WriteFile(run + "/norvex.ctl", std::string("LaunchDelay 0\nWriteToLog ") + (c.to_log ? "yes" : "no") +
                                       "\nLaunchCommand " + kWget + kWgetOptions + "\n");
    std::string listing;
    for (size_t h = 0; h < 3; ++h)
      for (int i = 0; i < 4; ++i)
        listing += Url(h, "f" + std::to_string(h) + "-" + std::to_string(i) + ".txt") + "\n";
    WriteFile(run + "/list", listing);
    RunOptions o = Options(run);
    o.env["NORVEX_PROGRESS_MS"] = "1";
    RunResult r = e2e::Run({"/launch", "list"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string where = c.to_log ? ReadFile(run + "/list.log") : r.out;
    const size_t line = where.find("\r\npass 1: ");
    ASSERT_NE(line, std::string::npos) << where;
    const std::string text = where.substr(line + 2, where.find("\r\n", line + 2) - line - 2);
    EXPECT_NE(text.find(" of 12 done, 0 failed, "), std::string::npos) << text;
    EXPECT_EQ(r.out.find('\r' + std::string("pass 1: ")), std::string::npos);  // no status line
    if (c.to_log) {
      EXPECT_EQ(r.out.find(" of 12 done, 0 failed, "), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace e2e
