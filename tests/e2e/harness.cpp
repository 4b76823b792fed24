#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

TempDir::TempDir() {
  // mkdtemp overwrites the six X in place, so the template has to be a writable string, and templ
  // holds the real name afterwards.
  std::string templ = (std::filesystem::temp_directory_path() / "norvex-e2e-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // Errors go into ec because an exception must not leave a destructor; a tree that cannot be
  // removed stays behind silently.
  std::error_code ec;
  // Read-only leftovers of a test must not keep the tree alive.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The bits are added before increment steps into the entry, so a directory without read or
    // search permission can be opened on the next step.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string NorvexBinary() { return NORVEX_BINARY; }

std::vector<std::string> NorvexCommand() {
#ifdef NORVEX_E2E_WIN32
  return {NORVEX_WINE, NorvexBinary()};
#else
  return {NorvexBinary()};
#endif
}

std::string ExeSuffix() { return kWin32Build ? ".exe" : ""; }

// An absolute path gains the drive, "/tmp/a" becoming "Z:\tmp\a"; a relative one only has its
// slashes turned, "a/b" becoming "a\b".
std::string WinePath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  return !path.empty() && path[0] == '/' ? "Z:" + p : p;
}

namespace {

// Code page 1252 from 0x80 to 0x9F; the rest of it is Latin-1. The five
// holes map to the code point of their byte, as Wine takes them.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x80 gives 0x20AC from the table, while 0xE9 lies outside it and stands for itself.
uint32_t Cp1252ToUnicode(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

// Three bytes are enough, since no code point from Cp1252ToUnicode exceeds 0x2122. For example
// 0x20AC becomes E2 82 AC.
void PutUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string AsHostSees(const std::string& program_bytes) {
  if (!kWin32Build) return program_bytes;
  std::string out;
  for (unsigned char c : program_bytes) PutUtf8(Cp1252ToUnicode(c), &out);
  return out;
}

// Decodes the UTF-8 by hand and looks up each code point's byte: E2 82 AC gives 0x20AC and so the
// single byte 0x80.
std::string AsProgramSees(const std::string& host_bytes) {
  if (!kWin32Build) return host_bytes;
  std::string out;
  for (size_t i = 0; i < host_bytes.size();) {
    unsigned char c = static_cast<unsigned char>(host_bytes[i]);
    uint32_t cp = c;
    // The lead byte alone tells the length of the sequence.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n > 1) {
      // Keeps the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three, 0x07 for
      // four. Each following byte then adds six bits, and a sequence cut off by the end of the
      // text uses what is there.
      cp = c & (0xFF >> (n + 1));
      for (size_t k = 1; k < n && i + k < host_bytes.size(); ++k) cp = (cp << 6) | (host_bytes[i + k] & 0x3F);
    }
    i += n;
    char byte = '?';
    // Searches the mapping backwards. No two bytes share a code point, so at most one matches;
    // without a match the '?' stays.
    for (unsigned b = 0; b < 256; ++b)
      if (Cp1252ToUnicode(static_cast<unsigned char>(b)) == cp) byte = static_cast<char>(b);
    out += byte;
  }
  return out;
}

std::string HostDirectory(const std::string& host, int port) {
  return host + (kWin32Build ? "+" : ":") + std::to_string(port);
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH is treated as an empty one, which has a single empty entry.
  std::string dirs = path ? path : "";
  size_t start = 0;
  // The comparison includes the end, so an empty entry after a trailing colon is tried as well.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // By Unix convention an empty entry in PATH means the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    // The check for a regular file is needed because access grants X_OK for searchable directories
    // too.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::string();
}

const std::string& WgetPath() {
  // Searched once per process: a PATH changed later has no effect, and an empty result is kept as
  // well.
  static const std::string wget = FindOnPath("wget");
  return wget;
}


namespace {

#ifdef NORVEX_E2E_WIN32
/// A directory of this process's own: the stand-in as wget.exe (the PATH of
/// the Win32 runs), and the files by which running stand-ins are seen.
const std::string& StandInDir() {
  static TempDir dir;
  // The initializer of the static runs once, even with several threads calling, so the directories
  // and copies are complete before any caller gets the path. It has to follow dir, whose path it
  // uses.
  static bool made = [] {
    std::filesystem::create_directories(dir.path() + "/bin");
    std::filesystem::create_directories(dir.path() + "/alive");
    std::filesystem::create_directories(dir.path() + "/show");
    std::filesystem::copy_file(NORVEX_TEST_WGET, dir.path() + "/bin/wget.exe");
    std::filesystem::copy_file(NORVEX_SHOW_ARGS, dir.path() + "/show/show_args.exe");
    return true;
  }();
  (void)made;
  return dir.path();
}
#endif

}  // namespace

std::string ShowArgsDirectory() {
#ifdef NORVEX_E2E_WIN32
  return StandInDir() + "/show";
#else
  return "";
#endif
}

std::string WgetProgram() { return kWin32Build ? "wget" : WgetPath(); }

std::string TestHome() {
  // Shared by all runs of this process, so anything a program writes to its home is visible to
  // later runs.
  static TempDir home;
  return home.path();
}

// Everything that allocates memory, such as the argument and environment arrays, is prepared
// before the fork. Other threads may hold the allocator's lock at that moment, and in the child
// nobody would release it.
RunResult Run(const std::vector<std::string>& args, const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec, so that a run started meanwhile on another thread does
  // not keep these open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string program = options.program.empty() ? NorvexBinary() : options.program;
  // A Win32 program runs under Wine, in the Win32 build's prefix.
  [[maybe_unused]] const bool wine = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;

  // The machine's locale never reaches the run (Wget would speak it): the C
  // locale unless the test sets another. Nor does a user's settings file:
  // HOME and XDG_CONFIG_HOME are the run's own.
  std::map<std::string, std::string> env = {
      {"LC_ALL", "C"}, {"HOME", TestHome()}, {"XDG_CONFIG_HOME", TestHome() + "/.config"}};
  // The order decides who wins: the test's values replace the defaults, and a name in unset_env
  // goes even if the test also set it.
  for (const auto& [k, v] : options.env) env[k] = v;
  for (const auto& u : options.unset_env) env.erase(u);
#ifdef NORVEX_E2E_WIN32
  // Every run may start Wine (a shell may start it): all get its setting.
  {
    // Wine takes its PATH from WINEPATH: the test's PATH, or the stand-in's
    // own directory.
    std::string path = StandInDir() + "/bin";
    if (env.count("PATH")) path = env["PATH"];
    std::string wine_path;
    size_t start = 0;
    // Turns the colon list into Wine's form and skips empty entries: "/a::/b" becomes "Z:\a;Z:\b".
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) wine_path += (wine_path.empty() ? "" : ";") + WinePath(path.substr(start, end - start));
      start = end + 1;
    }
    env["WINEPATH"] = wine_path;
    // Wine's code pages: ANSI 1252 for the program, UTF-8 names here.
    if (wine) env["LC_ALL"] = "C.UTF-8";
    // Set after the test's own values have been merged, so these Wine settings override them.
    env["WINEPREFIX"] = NORVEX_WINEPREFIX;
    env["WINEDEBUG"] = "-all";
    env["NORVEX_TEST_WGET_ALIVE"] = WinePath(StandInDir() + "/alive");
  }
#endif
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    // Inherited variables are dropped if env replaces them, so no name appears twice, and the
    // runner's locale variables go in any case.
    bool drop = env.count(key) > 0 || key == "LANGUAGE" || key == "LANG" || key.starts_with("LC_");
    for (const auto& u : options.unset_env) drop = drop || u == key;
    if (!drop) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  // The pointers refer into env_strings, which must not grow or move from here until the fork.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{program};
#ifdef NORVEX_E2E_WIN32
  // Wine becomes argument 0 and the file to execute, with the program as its first argument: wine,
  // norvex.exe, args.
  if (wine) argv_strings.insert(argv_strings.begin(), NORVEX_WINE);
#endif
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    // Whatever the test runner ignored or blocked, the program starts clean.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    // A blocked signal mask survives execve, so it is emptied here; otherwise a test that sends
    // SIGTERM might see no effect.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Standard input reads as end of file at once, so a program that asks for input does not wait
    // for the terminal.
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // A failed chdir shows up as exit code 126 and a failed execve as 127. _exit skips the static
    // destructors, which in this copy of the process would delete the shared temporary directories
    // the parent still uses.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv_strings[0].c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  std::thread watcher;
  // Started before the output is read, so the callback can act on the program, for instance by
  // signalling it, while the loop below keeps draining its pipes.
  if (options.while_running) watcher = std::thread(options.while_running, static_cast<int>(pid));
  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // Both pipes are watched together. Reading one to its end first could hang, with the child
  // blocked on writing to the full other one.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  // A pipe reports its end only when no write end is left open, which is why the parent closed its
  // own copies above. A descendant that keeps the output open keeps this loop going too.
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    // Recomputed on each pass, so the limit covers the whole run and not each wait for output.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    // The output collected so far is kept, and the kill makes exit_code -1 below.
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP may arrive with data still in the pipe, so it leads to a read as well; only a read
      // without bytes counts as the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll ignores entries with a negative descriptor, so the finished stream can stay in the
        // array.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  // After a timeout or a failed poll, streams may still be open here.
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (watcher.joinable()) watcher.join();
  // A child ended by a signal has no exit code and gets -1, which no real exit code (0 to 255) can
  // equal.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult RunNorvex(const std::string& cwd, const std::vector<std::string>& args) {
  RunOptions o;
  o.cwd = cwd;
  return Run(args, o);
}

// A file that cannot be opened gives the empty text, just like an empty file; Processes relies on
// this for processes that vanish.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat looks at the entry itself, so a symbolic link whose target is missing still exists.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Banner() {
  return "\r\nnorvex v0.2\r\nnorvex - keeps Wget's URL lists, logs and file descriptions in order\r\n\n";
}

#ifdef NORVEX_E2E_WIN32
namespace {

/// What Wine gives its programs for a variable (asked once).
std::string WineVariable(const std::string& name) {
  static std::map<std::string, std::string> known;
  if (!known.count(name)) {
    RunOptions o;
    o.program = "C:\\windows\\system32\\cmd.exe";
    o.timeout_seconds = 60;
    RunResult r = Run({"/c", "echo %" + name + "%"}, o);
    std::string value = r.out.substr(0, r.out.find_first_of("\r\n"));
    // cmd.exe prints the name of an undefined variable unchanged, "%APPDATA%" for example, which
    // is taken as no value.
    known[name] = value == "%" + name + "%" ? "" : value;
  }
  return known[name];
}

}  // namespace
#endif

std::string ConfigNotFound(const std::string& program, const std::string& config_home) {
  std::string out = "reading configuration file...\r\nconfiguration file [norvex.ctl] not found;\r\n";
#ifdef NORVEX_E2E_WIN32
  // Beside the program as the system names it, then the user's and the
  // machine's places under APPDATA and ProgramData, as Wine sets them.
  (void)config_home;
  // Keeps the program's directory with its slash. Without any slash rfind gives npos, npos + 1
  // wraps to 0, and the prefix is empty.
  const std::string beside = WinePath(program.substr(0, program.rfind('/') + 1)) + "norvex.ctl";
  std::vector<std::string> places = {beside};
  for (const char* variable : {"APPDATA", "ProgramData"}) {
    const std::string base = WineVariable(variable);
    if (!base.empty()) places.push_back(base + "\\norvex\\norvex.ctl");
  }
  // All places but the last end in "not found;". The last one also announces the defaults, and
  // places is never empty because it starts with the one beside the program.
  for (size_t i = 0; i + 1 < places.size(); ++i) out += "configuration file [" + places[i] + "] not found;\r\n";
  return out + "configuration file [" + places.back() + "] not found, using defaults;\r\n";
#else
  out += "configuration file [" + program.substr(0, program.rfind('/') + 1) + "norvex.ctl] not found;\r\n";
  if (!config_home.empty()) out += "configuration file [" + config_home + "/norvex/norvex.ctl] not found;\r\n";
  return out + "configuration file [/etc/norvex.ctl] not found, using defaults;\r\n";
#endif
}

std::string StartWithoutConfig() { return Banner() + ConfigNotFound(NorvexBinary()); }

std::string CrLf(const std::vector<std::string>& lines) {
  std::string r;
  for (const auto& l : lines) r += l + "\r\n";
  return r;
}

// A snapshot: processes may start or end while the directory is being read.
std::vector<ProcessInfo> Processes() {
  std::vector<ProcessInfo> all;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    // Only the entries named by a number are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile(e.path().string() + "/stat");
    // pid (comm) state ppid pgrp ...: comm may hold blanks and parentheses
    size_t close = stat.rfind(')');
    // A process that ended since the listing gives an empty text and is left out.
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    ProcessInfo p;
    p.pid = std::stoi(name);
    // Reading starts after the last parenthesis: "42 (a) b) S 1 42" leaves "S 1 42", that is state
    // S, parent 1, group 42.
    rest >> p.state >> p.parent >> p.group;
    if (rest) all.push_back(p);
  }
  return all;
}

bool GroupAlive(int group) {
#ifdef NORVEX_E2E_WIN32
  return Exists(StandInDir() + "/alive/" + std::to_string(group) + ".alive");
#endif
  for (const ProcessInfo& p : Processes())
    if (p.group == group && p.state != 'Z' && p.state != 'X') return true;
  return false;
}

// The predicate is asked before the clock, so it runs at least once even with zero seconds, and
// then about every 10 ms.
bool WaitFor(const std::function<bool()>& predicate, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ProcessInfo WaitForChild(int pid, int seconds) {
  // Stays at pid 0 if no child turns up in time; callers tell the failure by that.
  ProcessInfo found;
#ifdef NORVEX_E2E_WIN32
  // Under Wine a started program is no child of its starter on this host.
  WaitFor(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(StandInDir() + "/alive", ec)) {
          const std::string name = e.path().filename().string();
          // Accepts names with something before the ending: "312.alive" passes, a bare ".alive"
          // does not.
          if (name.size() <= 6 || name.compare(name.size() - 6, 6, ".alive") != 0) continue;
          // atoi stops at the dot, so "312.alive" gives 312. The parent is simply the pid asked
          // for and the state a fixed 'S', as the file name tells neither.
          found.pid = found.group = std::atoi(name.c_str());
          found.parent = pid;
          found.state = 'S';
          return true;
        }
        return false;
      },
      seconds);
  return found;
#endif
  WaitFor(
      [&] {
        for (const ProcessInfo& p : Processes())
          if (p.parent == pid && p.state != 'Z') {
            found = p;
            return true;
          }
        return false;
      },
      seconds);
  return found;
}

std::vector<ProcessInfo> WaitForChildren(int pid, size_t count, int seconds) {
  std::vector<ProcessInfo> found;
  WaitFor(
      [&] {
        // Each attempt starts afresh, so the result holds children seen in one pass and not a sum
        // over time. It can hold more than count.
        found.clear();
#ifdef NORVEX_E2E_WIN32
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(StandInDir() + "/alive", ec)) {
          const std::string name = e.path().filename().string();
          if (name.size() <= 6 || name.compare(name.size() - 6, 6, ".alive") != 0) continue;
          ProcessInfo p;
          p.pid = p.group = std::atoi(name.c_str());
          p.parent = pid;
          p.state = 'S';
          found.push_back(p);
        }
#else
        for (const ProcessInfo& p : Processes())
          if (p.parent == pid && p.state != 'Z') found.push_back(p);
#endif
        return found.size() >= count;
      },
      seconds);
  return found;
}

// Tries it out instead of checking privileges: first id is run as nobody, then the norvex binary
// itself. The reason is written only when the answer is false.
bool CanRunAsNobody(std::string* why) {
  if (kWin32Build) {
    *why = "Win32 has no user nobody to run as; a read-only attribute is its way to refuse a writer";
    return false;
  }
  RunOptions o;
  o.program = "/usr/bin/setpriv";
  o.timeout_seconds = 10;
  if (!Exists(o.program)) {
    *why = "setpriv is not installed";
    return false;
  }
  RunResult r = Run({"--reuid=" + std::to_string(kNobodyUid), "--regid=" + std::to_string(kNobodyGid), "--clear-groups",
                     "/usr/bin/id", "-u"},
                    o);
  // The user id printed by id has to be nobody's, so a setpriv that runs without switching does
  // not pass.
  if (r.exit_code != 0 || r.out != std::to_string(kNobodyUid) + "\n") {
    *why = "setpriv cannot switch to nobody here: " + r.err;
    return false;
  }
  // The binary under test must be reachable for nobody too.
  r = Run(AsNobodyArgs(""), o);
  // Fails, for example, when a directory above the binary is closed to other users.
  if (r.exit_code != 0) {
    *why = "nobody cannot run " + NorvexBinary() + ": " + r.err;
    return false;
  }
  return true;
}

// These words are arguments for setpriv, so the run's program must be setpriv. Clearing the groups
// keeps the runner's supplementary groups from granting access that nobody lacks.
std::vector<std::string> AsNobodyArgs(const std::string& program) {
  return {"--reuid=" + std::to_string(kNobodyUid), "--regid=" + std::to_string(kNobodyGid), "--clear-groups",
          program.empty() ? NorvexBinary() : program};
}

}  // namespace e2e
