// /launch left to run on its own, with the real GNU Wget against the tests'
// own server on 127.0.0.1: one launch per list, stop signals, Wget's
// messages in any locale, names of every kind, long paths, what is missing
// kept, the break file during the pause, Wget that cannot start, read-only
// lists, and a launch killed outright.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

/// The wget the launches start (in the Win32 runs the stand-in).
const std::string kWget = WgetProgram();

/// Fast and independent of the user's wgetrc and proxies; one try per pass.
std::string WgetOptions(const std::string& in = "--input-file=@InFile", const std::string& log = "--append-output=@LogFile") {
  return " --no-config --no-proxy --force-directories " + in +
         " --tries=1 --timeout=10 --directory-prefix=files --continue --wait=0 --waitretry=0 " + log;
}

std::string BigFile() {
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + i / 7) % 251);
  return bytes;
}

int64_t MTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// Names in a directory, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class LaunchUnattendedTest : public ::testing::Test {
 protected:
  LaunchUnattendedTest() : run_(dir_ / "run"), server_(dir_ / "site") {}

  void SetUp() override {
    fs::create_directories(run_);
    Site("a.txt", "hello\n");
    Site("b.txt", "second file\n");
    Site("big.bin", BigFile());
    server_.Start();
  }
  void TearDown() override {
    server_.Release();
    server_.Stop();
  }

  void Site(const std::string& path, const std::string& bytes) { WriteFile(dir_ / ("site/" + path), bytes); }
  std::string Url(const std::string& path) { return server_.BaseUrl() + path; }
  std::string Saved(const std::string& path, const std::string& in = "") {
    return (in.empty() ? run_ : in) + "/files/" + HostDirectory("127.0.0.1", server_.port()) + "/" + path;
  }
  std::string Run(const std::string& file) { return run_ + "/" + file; }

  void Control(const std::string& extra = "", int delay = 0, const std::string& command = "") {
    WriteFile(Run("norvex.ctl"), "LaunchDelay " + std::to_string(delay) + "\nLaunchCommand " +
                                     (command.empty() ? kWget + WgetOptions() : command) + "\n" + extra);
  }
  void List(const std::vector<std::string>& paths, const std::string& name = "list") {
    std::string text;
    for (const auto& p : paths) text += Url(p) + "\n";
    WriteFile(Run(name), text);
  }
  RunOptions Options() {
    RunOptions o;
    o.cwd = run_;
    o.env = {{"LC_ALL", "C"}};
    o.unset_env = {"LANGUAGE"};
    o.timeout_seconds = 60;
    return o;
  }
  RunResult Launch(RunOptions o, const std::string& name = "list") { return e2e::Run({"/launch", name}, o); }
  RunResult Launch() { return Launch(Options()); }

  static std::string Prefix() { return Banner() + "reading configuration file [norvex.ctl]...done!\r\n"; }
  std::string Described(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& p : paths) text += p + " " + Url(p) + "\r\n";
    return text;
  }
  /// Waits until Wget is in the middle of big.bin, held by the server.
  /// A launch of a.txt and a failing bad.txt whose working copy could not
  /// be replaced after the first pass: it stops there and keeps the rest.
  void ExpectRestKeptAfterAFailedRename(const RunResult& r) {
    EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
    EXPECT_TRUE(EndsWith(r.out, "\r\nmake descriptions of exist files in [list.log]:\r\n"
                                "descripting log file [list.log]... \r\ndone!\r\n"
                                "unable to rename [list.temp.rest] -> [list.temp]. exiting...\r\n"
                                "1 url(s) still missing, kept in [list.rest]\r\n"))
        << r.out;
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(ReadFile(Run("list.rest")), Url("bad.txt") + "\n");
    EXPECT_EQ(ReadFile(Saved("descript.ion")), Described({"a.txt"}));
    EXPECT_FALSE(Exists(Run("list.temp.rest")));
  }

  ProcessInfo WaitMidDownload(int norvex) {
    ProcessInfo wget = WaitForChild(norvex, 20);
    EXPECT_TRUE(server_.WaitUntilHeld(20));
    EXPECT_TRUE(WaitFor([&] { return SizeOf(Saved("big.bin")) > 0; }, 20));
    return wget;
  }

  TempDir dir_;
  std::string run_;
  HttpServer server_;
};

// One launch per list.

TEST_F(LaunchUnattendedTest, SecondLaunchOfTheSameListTouchesNothing) {
  Control("WriteToLog yes\n");
  List({"a.txt", "big.bin"});
  server_.HoldOnce("/big.bin", 65536);
  RunResult second;
  int first_pid = 0;
  std::map<std::string, std::string> bytes_then, bytes_after;
  std::map<std::string, int64_t> times_then, times_after;
  int requests_then = 0, requests_after = 0;
  RunOptions o = Options();
  o.while_running = [&](int pid) {
    first_pid = pid;
    WaitMidDownload(pid);
    for (const char* f : {"list", "list.temp", "list.log", "list.lock"}) {
      bytes_then[f] = ReadFile(Run(f));
      times_then[f] = MTime(Run(f));
    }
    requests_then = server_.TotalRequests();
    second = Launch(Options());
    for (const char* f : {"list", "list.temp", "list.log", "list.lock"}) {
      bytes_after[f] = ReadFile(Run(f));
      times_after[f] = MTime(Run(f));
    }
    requests_after = server_.TotalRequests();
    server_.Release();
  };
  RunResult first = Launch(o);

  // The first one's process id; in the Win32 runs its Win32 one, which only
  // the lock file tells here.
  std::string holder = std::to_string(first_pid);
  if (kWin32Build) {
    holder = bytes_then["list.lock"].substr(0, bytes_then["list.lock"].find('\n'));
    EXPECT_GT(std::atoi(holder.c_str()), 0) << holder;
  }
  EXPECT_EQ(second.out, Prefix() + "\r\nlaunch wget to [list]...\r\nanother launch of [list] is running (pid " + holder +
                            "). exiting...\r\n");
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(bytes_after, bytes_then);
  EXPECT_EQ(times_after, times_then);
  EXPECT_EQ(bytes_then["list.lock"], holder + "\n");
  EXPECT_EQ(requests_after, requests_then);
  EXPECT_FALSE(Exists(Run("list.rest")));

  // The first one went on undisturbed and let its lock go.
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.out, Prefix());
  EXPECT_TRUE(EndsWith(ReadFile(Run("list.log")), "force downloading(tm) done!\r\n"));
  EXPECT_EQ(ReadFile(Saved("big.bin")), BigFile());
  EXPECT_EQ(ReadFile(Saved("descript.ion")), Described({"a.txt", "big.bin"}));
  EXPECT_FALSE(Exists(Run("list.lock")));
  EXPECT_FALSE(Exists(Run("list.temp")));
}

TEST_F(LaunchUnattendedTest, LockFileLeftOrHeldByOthers) {
  Control();
  List({"a.txt"});
  struct Case {
    const char* what;
    std::string content;
    bool held;
    std::string message;  // empty: the launch runs
  } cases[] = {
      {"left by a launch that died", "99999999\n", false, ""},
      {"left empty", "", false, ""},
      {"held, no pid written", "", true, "another launch of [list] is running. exiting..."},
      {"held, with a pid", "4321\n", true, "another launch of [list] is running (pid 4321). exiting..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.held && kWin32Build) {
      // (A lock held by a Win32 program: SecondLaunchOfTheSameListTouchesNothing.)
      std::cout << "skipped [" << c.what << "]: a lock taken on this host binds no Win32 program under Wine\n";
      continue;
    }
    WriteFile(Run("list.lock"), c.content);
    int fd = ::open(Run("list.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (c.held) {
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    }
    const int before = server_.TotalRequests();
    RunResult r = Launch();
    ::close(fd);
    if (c.message.empty()) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_TRUE(EndsWith(r.out, "force downloading(tm) done!\r\n")) << r.out;
      EXPECT_EQ(server_.TotalRequests(), before + 1);
      EXPECT_FALSE(Exists(Run("list.lock")));
    } else {
      EXPECT_EQ(r.out, Prefix() + "\r\nlaunch wget to [list]...\r\n" + c.message + "\r\n");
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(server_.TotalRequests(), before);
      EXPECT_EQ(ReadFile(Run("list.lock")), c.content);
      EXPECT_FALSE(Exists(Run("list.temp")));
      fs::remove(Run("list.lock"));
    }
  }
}

// Stop signals.

class LaunchSignalTest : public LaunchUnattendedTest, public ::testing::WithParamInterface<int> {};

TEST_P(LaunchSignalTest, WgetEndsWithTheLaunchAndThePartialFileIsResumed) {
  const int sig = GetParam();
  // Wine turns a SIGINT into the console's Ctrl+C event; it ends a program
  // outright on the others, for which Win32 has no event a console program
  // could be sent from here (the console's closing is the nearest).
  if (kWin32Build && sig != SIGINT) GTEST_SKIP() << "Wine ends a program outright on this signal";
  Control();
  List({"a.txt", "big.bin"});
  server_.HoldOnce("/big.bin", 65536);
  ProcessInfo wget;
  int norvex_group = 0;
  bool wget_alive_after = true;
  RunOptions o = Options();
  o.while_running = [&](int pid) {
    wget = WaitMidDownload(pid);
    for (const ProcessInfo& p : Processes())
      if (p.pid == pid) norvex_group = p.group;
    ::kill(pid, sig);
  };
  RunResult r = Launch(o);
  wget_alive_after = wget.pid != 0 && GroupAlive(wget.group);
  server_.Release();

  ASSERT_NE(wget.pid, 0) << "Wget never started";
  // Wget ran in a group of its own (in the Win32 runs a Win32 process group
  // and job, which this host cannot see: the unit tests of the platform
  // check them), and nothing of it outlived norvex.
  if (!kWin32Build) {
    EXPECT_EQ(wget.group, wget.pid);
    EXPECT_NE(wget.group, norvex_group);
  }
  EXPECT_FALSE(wget_alive_after);
  EXPECT_EQ(r.exit_code, 128 + sig) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "\r\nmake descriptions of exist files in [list.log]:\r\n"
                              "descripting log file [list.log]... \r\ndone!\r\n"
                              "force downloading(tm) stopped by signal " +
                                  std::to_string(sig) + "!\r\n1 url(s) still missing, kept in [list.rest]\r\n"))
      << r.out;
  EXPECT_EQ(Count(r.out, "running ["), 1u);
  EXPECT_EQ(ReadFile(Saved("descript.ion")), Described({"a.txt"}));
  EXPECT_EQ(ReadFile(Run("list.rest")), Url("big.bin") + "\n");
  const std::string partial = ReadFile(Saved("big.bin"));
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), BigFile().size());
  EXPECT_EQ(partial, BigFile().substr(0, partial.size()));
  for (const char* f : {"list.temp", "list.temp.rest", "list.lock", "list.break"}) EXPECT_FALSE(Exists(Run(f))) << f;

  // The next launch takes the partial file up where it stopped.
  RunResult next = Launch();
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_EQ(ReadFile(Saved("big.bin")), BigFile());
  EXPECT_NE(ReadFile(Run("list.log")).find("206 Partial Content"), std::string::npos);
  EXPECT_EQ(ReadFile(Saved("descript.ion")), Described({"a.txt", "big.bin"}));
  EXPECT_FALSE(Exists(Run("list.rest")));
}

INSTANTIATE_TEST_SUITE_P(Signals, LaunchSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return info.param == SIGINT ? "Int" : info.param == SIGTERM ? "Term" : "Hup";
                         });

// Signals close together: launch_signals_test.cpp.

// Wget's messages in English, whatever the locale.

class LaunchLocaleEnvTest : public LaunchUnattendedTest {
 protected:
  /// A ru_RU.UTF-8 locale made with localedef, once for all tests.
  static void SetUpTestSuite() {
    locales_ = new TempDir();
    if (kWin32Build) return;  // skipped there
    RunOptions o;
    o.program = "/usr/bin/localedef";
    o.timeout_seconds = 120;
    RunResult r = e2e::Run({"-i", "ru_RU", "-f", "UTF-8", locales_->path() + "/ru_RU.UTF-8"}, o);
    if (!Exists(locales_->path() + "/ru_RU.UTF-8/LC_MESSAGES")) locale_error_ = "localedef failed: " + r.out + r.err;
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }
  static TempDir* locales_;
  static std::string locale_error_;
};
TempDir* LaunchLocaleEnvTest::locales_ = nullptr;
std::string LaunchLocaleEnvTest::locale_error_;

TEST_F(LaunchLocaleEnvTest, WgetWritesEnglishUnderTranslatedLocales) {
  if (kWin32Build) GTEST_SKIP() << "the translations and locales are GNU Wget's and this host's; Wine runs pinned to one";
  ASSERT_TRUE(Exists("/usr/share/locale/de/LC_MESSAGES/wget.mo") && Exists("/usr/share/locale/ru/LC_MESSAGES/wget.mo"))
      << "the wget package ships its translations";
  const std::string cyrillic = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt";  // "файл.txt" in UTF-8
  Site("my file.txt", "blank in the name\n");
  Site(cyrillic, "cyrillic\n");
  Control();
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool generated;  // needs the ru_RU.UTF-8 locale made above
  } cases[] = {
      {"LANGUAGE=de under C.UTF-8", {{"LANGUAGE", "de"}, {"LC_ALL", "C.UTF-8"}}, false},
      {"LC_ALL=ru_RU.UTF-8", {{"LC_ALL", "ru_RU.UTF-8"}}, true},
      {"LANG=ru_RU.UTF-8 and LANGUAGE=de", {{"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", "de"}}, true},
      {"LC_MESSAGES=ru_RU.UTF-8", {{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LC_CTYPE", "ru_RU.UTF-8"}}, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.generated && !locale_error_.empty()) {
      ADD_FAILURE() << locale_error_;
      continue;
    }
    const std::string in = run_ + "/case" + std::to_string(index++);
    fs::create_directories(in);
    fs::copy_file(Run("norvex.ctl"), in + "/norvex.ctl");
    WriteFile(in + "/list", Url("a.txt") + "\n" + Url("my%20file.txt") + "\n" + Url(cyrillic) + "\n");
    RunOptions o;
    o.cwd = in;
    o.env = c.env;
    o.env["LOCPATH"] = locales_->path();
    if (!c.env.count("LC_ALL")) o.unset_env = {"LC_ALL"};
    o.timeout_seconds = 30;
    RunResult r = Launch(o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
    EXPECT_NE(r.out.find("\r\n33 bytes in 3 files complete downloads;\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(Saved(cyrillic, in)), "cyrillic\n");
    EXPECT_EQ(ReadFile(Saved("descript.ion", in)), "\"my file.txt\" " + Url("my%20file.txt") + "\r\na.txt " +
                                                       Url("a.txt") + "\r\n" + cyrillic + " " + Url(UrlEncode(cyrillic)) +
                                                       "\r\n");
    // the translation is really there: Wget would have used it
    const std::string log = ReadFile(in + "/list.log");
    EXPECT_NE(log.find("saved ["), std::string::npos) << log;
  }
}

TEST_F(LaunchUnattendedTest, OnlyTheMessagesOfTheStartedProgramChangeLanguage) {
  if (kWin32Build) GTEST_SKIP() << "the locale variables are for GNU Wget on Linux; the Win32 runs pin LC_ALL for Wine";
  // /usr/bin/env shows the environment the launch gives its program.
  Control("", 0, "/usr/bin/env");
  List({"a.txt"});
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;  // every LC_*, LANG and LANGUAGE line, sorted
  } cases[] = {
      {"nothing set", {}, {"LC_MESSAGES=C", "LC_NUMERIC=C"}},
      {"LANGUAGE only", {{"LANGUAGE", "ru:de"}}, {"LC_MESSAGES=C", "LC_NUMERIC=C"}},
      {"LANG kept", {{"LANG", "de_DE.UTF-8"}}, {"LANG=de_DE.UTF-8", "LC_MESSAGES=C", "LC_NUMERIC=C"}},
      {"LC_MESSAGES and LC_NUMERIC replaced",
       {{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LC_NUMERIC", "ru_RU.UTF-8"}, {"LC_TIME", "de_DE"}},
       {"LC_MESSAGES=C", "LC_NUMERIC=C", "LC_TIME=de_DE"}},
      {"LC_ALL taken apart",
       {{"LC_ALL", "ru_RU.KOI8-R"}, {"LC_CTYPE", "de_DE"}, {"LANGUAGE", "ru"}},
       {"LC_ADDRESS=ru_RU.KOI8-R", "LC_COLLATE=ru_RU.KOI8-R", "LC_CTYPE=ru_RU.KOI8-R", "LC_IDENTIFICATION=ru_RU.KOI8-R",
        "LC_MEASUREMENT=ru_RU.KOI8-R", "LC_MESSAGES=C", "LC_MONETARY=ru_RU.KOI8-R", "LC_NAME=ru_RU.KOI8-R",
        "LC_NUMERIC=C", "LC_PAPER=ru_RU.KOI8-R", "LC_TELEPHONE=ru_RU.KOI8-R", "LC_TIME=ru_RU.KOI8-R"}},
      {"an empty LC_ALL is no LC_ALL", {{"LC_ALL", ""}}, {"LC_ALL=", "LC_MESSAGES=C", "LC_NUMERIC=C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions o = Options();
    o.env = c.env;
    // the run's environment holds no other locale variable
    o.unset_env.clear();
    if (!c.env.count("LC_ALL")) o.unset_env = {"LC_ALL"};
    RunResult r = Launch(o);
    std::vector<std::string> lines;
    const std::string running = "running [/usr/bin/env]...\r\n";
    size_t at = r.out.find(running);
    ASSERT_NE(at, std::string::npos) << r.out;
    at += running.size();
    std::istringstream env(r.out.substr(at, r.out.find("\r\n", at) - at));
    for (std::string line; std::getline(env, line);)
      if (line.rfind("LC_", 0) == 0 || line.rfind("LANG", 0) == 0) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, c.expected);
  }
}

// Names reach Wget whole.

TEST_F(LaunchUnattendedTest, ListNamesOfEveryKindStayInTheirArguments) {
  // Win32 names hold no control character and no '"', and reach a program
  // under Wine in the ANSI code page 1252: the Latin of UTF-8 "caf\xc3\xa9".
  std::vector<std::string> names = {"my list.txt", "it's",  "-x.txt", "--foo=bar", " leading blank", "-",
                                    "a&b echo",    "100%PATH%", "(x)^y",  "semi;colon,x=y"};
  if (kWin32Build) {
    names.insert(names.end(), {"a'b c d e", "caf\xc3\xa9 \xc3\xa0 %a b%"});
  } else {
    names.insert(names.end(), {"tab\tlist", "say \"hi\"", "a'b\"c d e", "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb"});
  }
  const std::pair<std::string, std::string> forms[] = {
      {"--input-file=@InFile", "--append-output=@LogFile"},
      {"-i @InFile", "-a @LogFile"},
  };
  int index = 0;
  for (const auto& [in, log] : forms) {
    for (const std::string& name : names) {
      SCOPED_TRACE(in + " [" + name + "]");
      const std::string dir = run_ + "/case" + std::to_string(index++);
      fs::create_directories(dir);
      WriteFile(dir + "/norvex.ctl", "LaunchDelay 0\nLaunchCommand " + kWget + WgetOptions(in, log) + "\n");
      WriteFile(dir + "/" + name, Url("a.txt") + "\n");
      const int before = server_.RequestCount("/a.txt");
      RunOptions o = Options();
      o.cwd = dir;
      RunResult r = Launch(o, name);
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_EQ(server_.RequestCount("/a.txt"), before + 1);
      // a name that starts with '-' reaches Wget as a path, never an option
      const std::string shown = name[0] == '-' ? "./" + name : name;
      std::string command = WgetOptions(in, log);
      command.replace(command.find("@InFile"), 7, shown + ".temp");
      command.replace(command.find("@LogFile"), 8, shown + ".log");
      EXPECT_NE(r.out.find("running [" + kWget + AsProgramSees(command) + "]...\r\n"), std::string::npos) << r.out;
      EXPECT_TRUE(EndsWith(r.out, "force downloading(tm) done!\r\n")) << r.out;
      EXPECT_NE(ReadFile(dir + "/" + name + ".log").find(" saved [6/6]"), std::string::npos);
      EXPECT_EQ(ReadFile(Saved("descript.ion", dir)), Described({"a.txt"}));
      // nothing stray: no file named after a piece of the name
      std::vector<std::string> expected{name, name + ".log", "files", "norvex.ctl"};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Entries(dir), expected);
    }
  }
}

TEST_F(LaunchUnattendedTest, QuotedStretchesOfTheCommandStayOneArgumentQuotesIncluded) {
  const std::string words = "\"two words\" 'single  quoted' x\"a b\"y @InFile -a@LogFile";
  const std::string shown = "[\"two words\"]\n['single  quoted']\n[x\"a b\"y]\n[my list.temp]\n[-amy list.log]\n";
  if (kWin32Build) {
    // The show_args tool writes each argument between brackets to a file:
    // through the interpreter too, each word arrives as it stands.
    Control("", 0, "show_args " + words);
    List({"a.txt"}, "my list");
    RunOptions o = Options();
    o.env["PATH"] = ShowArgsDirectory();
    o.env["NORVEX_SHOW_ARGS_OUT"] = WinePath(Run("shown"));
    Launch(o, "my list");
    EXPECT_EQ(ReadFile(Run("shown")), shown + "probe=unset new=unset\njob=yes\n");
    return;
  }
  // printf shows each argument it gets between brackets.
  Control("", 0, "/usr/bin/printf [%s]\\n " + words);
  List({"a.txt"}, "my list");
  RunResult r = Launch(Options(), "my list");
  EXPECT_NE(r.out.find("]...\r\n" + shown), std::string::npos) << r.out;
}

TEST_F(LaunchUnattendedTest, DeepListPathLaunchesWithItsWholeCommand) {
  // A Win32 path holds at most 259 bytes, the directory's own included: a
  // shorter one there, which still makes a command of more than 255.
  const size_t part = kWin32Build ? 30 : 45;
  std::string path;
  for (int i = 0; i < 4; ++i) path += std::string(part, 'd') + std::to_string(i) + "/";
  path += std::string(47, 'n') + ".list";
  ASSERT_EQ(path.size(), 4 * (part + 2) + 52);
  Control();
  WriteFile(Run(path), Url("a.txt") + "\n" + Url("b.txt") + "\n");
  RunResult r = Launch(Options(), path);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::string command = WgetOptions();
  command.replace(command.find("@InFile"), 7, path + ".temp");
  command.replace(command.find("@LogFile"), 8, path + ".log");
  EXPECT_NE(r.out.find("running [" + kWget + command + "]...\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "running ["), 1u);
  EXPECT_NE(ReadFile(Run(path + ".log")).find(" saved [12/12]"), std::string::npos);
  EXPECT_EQ(ReadFile(Saved("descript.ion")), Described({"a.txt", "b.txt"}));
  // the log went where it belongs, and nowhere else
  EXPECT_EQ(Entries(run_), (std::vector<std::string>{path.substr(0, path.find('/')), "files", "norvex.ctl"}));
}

// What is missing is kept.

TEST_F(LaunchUnattendedTest, StopDuringThePauseEndsItAndKeepsWhatIsMissing) {
  Site("c.txt", "third\n");
  server_.FailAlways("/bad.txt");
  server_.FailAlways("/bad2.txt");
  struct Case {
    int sig;  // 0: the break file
    std::string pause_line;
    std::string end_line;
    int exit_code;
  } cases[] = {
      {0, "delaying [60000ms]...stopped by [list.break]", "force downloading(tm) stopped by [list.break]!", 2},
      // (Wine passes on SIGINT alone, as the console's Ctrl+C.)
      kWin32Build ? Case{SIGINT, "delaying [60000ms]...stopped by signal 2", "force downloading(tm) stopped by signal 2!",
                         128 + SIGINT}
                  : Case{SIGTERM, "delaying [60000ms]...stopped by signal 15",
                         "force downloading(tm) stopped by signal 15!", 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    fs::remove_all(run_);
    fs::create_directories(run_);
    Control("", 60000);
    List({"a.txt", "bad.txt", "c.txt", "bad2.txt"});
    WriteFile(Run("list.rest"), "stale\n");
    RunOptions o = Options();
    o.timeout_seconds = 30;  // far below the pause: a stop not seen fails the run
    o.while_running = [&](int pid) {
      // the pause has begun once the rest took the working copy's place
      WaitFor([&] { return ReadFile(Run("list.temp")) == Url("bad.txt") + "\n" + Url("bad2.txt") + "\n"; }, 20);
      if (c.sig != 0) {
        ::kill(pid, c.sig);
      } else {
        WriteFile(Run("list.break"), "");
      }
    };
    RunResult r = Launch(o);
    EXPECT_EQ(Count(r.out, "running ["), 1u) << r.out;
    EXPECT_NE(r.out.find("processing [list.temp] to [list.temp.rest]... done!\r\n"
                         "pass 1: 2 of 4 done, 2 missing (503 Service Unavailable 2)\r\n"
                         "\r\nmake descriptions of exist files in [list.log]:\r\n"
                         "descripting log file [list.log]... \r\ndone!\r\n" +
                         c.pause_line + "\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(EndsWith(r.out, c.end_line + "\r\n2 url(s) still missing, kept in [list.rest]\r\n")) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(ReadFile(Run("list.rest")), Url("bad.txt") + "\n" + Url("bad2.txt") + "\n");
    EXPECT_EQ(ReadFile(Saved("descript.ion")), Described({"a.txt", "c.txt"}));
    EXPECT_EQ(Entries(run_), (std::vector<std::string>{"files", "list", "list.log", "list.rest", "norvex.ctl"}));
  }
}

// On Win32 the working copy turns read-only while Wget runs (Wine shows a
// file without its owner's write bit so).
TEST_F(LaunchUnattendedTest, WorkingCopyThatCannotBeReplacedKeepsTheRestOnWin32) {
  if (!kWin32Build) GTEST_SKIP() << "a rename replaces a read-only file on Linux: the next test takes another user's";
  server_.FailAlways("/bad.txt");
  server_.SetRequestHook([&](const std::string& p) {
    if (p == "/bad.txt") ::chmod(Run("list.temp").c_str(), 0444);
  });
  Control();
  List({"a.txt", "bad.txt"});
  RunResult r = Launch();
  server_.SetRequestHook(nullptr);
  ExpectRestKeptAfterAFailedRename(r);
  ::chmod(Run("list.temp").c_str(), 0644);
}

TEST_F(LaunchUnattendedTest, WorkingCopyThatCannotBeReplacedKeepsTheRest) {
  std::string why;
  if (!CanRunAsNobody(&why)) GTEST_SKIP() << why;
  // A shared directory (sticky, as /tmp) where the working copy becomes
  // someone else's while Wget runs: nobody may no longer replace it.
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(run_.c_str(), 01777);
  server_.FailAlways("/bad.txt");
  server_.SetRequestHook([&](const std::string& p) {
    if (p != "/bad.txt") return;
    const std::string bytes = ReadFile(Run("list.temp"));
    fs::remove(Run("list.temp"));
    WriteFile(Run("list.temp"), bytes);  // root's now
  });
  Control();
  List({"a.txt", "bad.txt"});
  RunOptions o = Options();
  o.program = "/usr/bin/setpriv";
  o.env["HOME"] = run_;
  std::vector<std::string> args = AsNobodyArgs("");
  args.insert(args.end(), {"/launch", "list"});
  RunResult r = e2e::Run(args, o);
  server_.SetRequestHook(nullptr);
  ExpectRestKeptAfterAFailedRename(r);
}

TEST_F(LaunchUnattendedTest, CompleteListLeavesNoRestFile) {
  Control();
  List({"a.txt", "b.txt"});
  WriteFile(Run("list.rest"), Url("b.txt") + "\n");  // of an earlier launch
  RunResult r = Launch();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(EndsWith(r.out, "force downloading(tm) done!\r\n")) << r.out;
  EXPECT_EQ(Entries(run_), (std::vector<std::string>{"files", "list", "list.log", "norvex.ctl"}));
}

// Wget that cannot be started.

TEST_F(LaunchUnattendedTest, WgetThatCannotStartEndsTheLaunch) {
  WriteFile(run_ + "/bin/not-executable", "#!/bin/sh\nexit 0\n");
  ::chmod((run_ + "/bin/not-executable").c_str(), 0644);
  // The system's words; in the Win32 runs Wine's for ERROR_FILE_NOT_FOUND,
  // also for a file that is no program (Win32 knows a program by its
  // extension).
  const std::string not_found = kWin32Build ? "File not found" : "No such file or directory";
  const std::string not_executable = kWin32Build ? not_found : "Permission denied";
  const std::string default_command =
      "wget --force-directories --input-file=list.temp --tries=66 --directory-prefix=files --continue --wait=6 "
      "--connect-timeout=30 "
      "--append-output=list.log";
  struct Case {
    const char* what;
    std::string command;  // empty: the default
    std::string running;
    std::string message;
  } cases[] = {
      {"no wget on PATH", "", default_command, "cannot start [wget]: " + not_found},
      {"a program that does not exist", "no-such-wget -i @InFile", "no-such-wget -i list.temp",
       "cannot start [no-such-wget]: " + not_found},
      {"a file that is not executable", "./bin/not-executable -i @InFile", "./bin/not-executable -i list.temp",
       "cannot start [./bin/not-executable]: " + not_executable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Run("norvex.ctl"), "LaunchDelay 0\n" + (c.command.empty() ? "" : "LaunchCommand " + c.command + "\n"));
    List({"a.txt"});
    RunOptions o = Options();
    o.env["PATH"] = run_ + "/bin";
    RunResult r = Launch(o);
    EXPECT_EQ(r.out, Prefix() + CrLf({"", "launch wget to [list]...", "running [" + c.running + "]...", c.message,
                                      "1 url(s) still missing, kept in [list.rest]"}));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(ReadFile(Run("list.rest")), Url("a.txt") + "\n");
    EXPECT_FALSE(Exists(Run("list.temp")));
    EXPECT_FALSE(Exists(Run("list.log")));
    EXPECT_FALSE(Exists(Run("list.lock")));
  }
  EXPECT_EQ(server_.TotalRequests(), 0);
}

// A read-only list, as a user who is not root.

// As a user who is not root on Linux; on Win32 the read-only attribute
// holds for everyone (Wine shows a file without its owner's write bit so).
TEST_F(LaunchUnattendedTest, ReadOnlyListIsCopiedAfreshEveryLaunch) {
  std::string why;
  const bool nobody = CanRunAsNobody(&why);
  if (!nobody && !kWin32Build) GTEST_SKIP() << why;
  ::chmod(dir_.path().c_str(), 0755);
  Control();
  List({"a.txt"});
  // An old read-only working copy, as one made from this list before.
  WriteFile(Run("list.temp"), Url("old.txt") + "\n");
  if (nobody) {
    for (const std::string& f : {run_, Run("list"), Run("list.temp"), Run("norvex.ctl")})
      ASSERT_EQ(::chown(f.c_str(), kNobodyUid, kNobodyGid), 0) << f;
  }
  ::chmod(Run("list").c_str(), 0444);
  ::chmod(Run("list.temp").c_str(), 0444);
  RunOptions o = Options();
  std::vector<std::string> args = {"/launch", "list"};
  if (nobody) {
    o.program = "/usr/bin/setpriv";
    o.env["HOME"] = run_;
    args = AsNobodyArgs("");
    args.insert(args.end(), {"/launch", "list"});
  }

  RunResult r = e2e::Run(args, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(server_.RequestCount("/a.txt"), 1);
  EXPECT_EQ(server_.RequestCount("/old.txt"), 0);
  EXPECT_FALSE(Exists(Run("list.temp")));

  // The list edited: the next launch fetches what it says now.
  ::chmod(Run("list").c_str(), 0644);
  List({"b.txt"});
  ::chmod(Run("list").c_str(), 0444);
  r = e2e::Run(args, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(server_.RequestCount("/b.txt"), 1);
  EXPECT_FALSE(Exists(Run("list.temp")));
  EXPECT_EQ(ReadFile(Saved("descript.ion")), Described({"a.txt", "b.txt"}));
  EXPECT_EQ(ReadFile(Run("list")), Url("b.txt") + "\n");
}

TEST_F(LaunchUnattendedTest, CopyThatFailsStopsTheLaunch) {
  std::string why;
  const bool nobody = CanRunAsNobody(&why);
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(run_.c_str(), 0777);
  Control();
  struct Case {
    const char* what;
    bool as_nobody;
    std::string message;
  } cases[] = {
      {"the working copy's name is a directory", false, "unable to copy [list] -> [list.temp]. exiting..."},
      {"the list cannot be read", true, "unable to copy [list] -> [list.temp]: Permission denied. exiting..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && !nobody) {
      std::cout << "skipped [" << c.what << "]: " << why << "\n";
      continue;
    }
    fs::remove_all(Run("list.temp"));
    List({"a.txt"});
    RunOptions o = Options();
    std::vector<std::string> args = {"/launch", "list"};
    if (c.as_nobody) {
      ::chmod(Run("list").c_str(), 0);
      o.program = "/usr/bin/setpriv";
      o.env["HOME"] = run_;
      std::vector<std::string> prefix = AsNobodyArgs("");
      args.insert(args.begin(), prefix.begin(), prefix.end());
    } else {
      fs::create_directories(Run("list.temp"));
    }
    RunResult r = e2e::Run(args, o);
    EXPECT_EQ(r.out, Prefix() + CrLf({"", "launch wget to [list]...", c.message}));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(server_.TotalRequests(), 0);
    EXPECT_FALSE(Exists(Run("list.lock")));
    EXPECT_FALSE(Exists(Run("list.log")));
    ::chmod(Run("list").c_str(), 0644);
    EXPECT_EQ(ReadFile(Run("list")), Url("a.txt") + "\n");
  }
}

// A launch killed outright.

TEST_F(LaunchUnattendedTest, LaunchKilledOutrightKeepsItsDescriptions) {
  Control();
  List({"a.txt", "big.bin"});
  server_.HoldOnce("/big.bin", 65536);
  ProcessInfo wget;
  RunOptions o = Options();
  o.while_running = [&](int pid) {
    wget = WaitMidDownload(pid);
    ::kill(pid, SIGKILL);
  };
  RunResult killed = Launch(o);
  ASSERT_EQ(killed.exit_code, -1);
  ASSERT_NE(wget.pid, 0);
  // Wget did not go on alone, and what it saved is only in the log.
  EXPECT_TRUE(WaitFor([&] { return !GroupAlive(wget.group); }, 10));
  server_.Release();
  EXPECT_TRUE(Exists(Run("list.lock")));
  EXPECT_NE(ReadFile(Run("list.log")).find(" saved [6/6]"), std::string::npos);
  EXPECT_FALSE(Exists(Saved("descript.ion")));

  RunResult r = Launch();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.rfind(Prefix() +
                            "\r\nlaunch wget to [list]...\r\nfound [list.log] of a launch that did not finish;\r\n"
                            "\r\nmake descriptions of exist files in [list.log]:\r\n"
                            "descripting log file [list.log]... \r\ndone!\r\nrunning [",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(ReadFile(Saved("descript.ion")), Described({"a.txt", "big.bin"}));
  EXPECT_EQ(ReadFile(Saved("big.bin")), BigFile());

  // A launch that finished leaves nothing to describe again.
  r = Launch();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("found ["), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "make descriptions"), 1u);
}

}  // namespace
}  // namespace e2e
