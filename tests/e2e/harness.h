// Runs the built norvex binary in a temporary directory and reads back what
// it wrote: the whole-program tests' common ground.
#ifndef NORVEX_TESTS_E2E_HARNESS_H_
#define NORVEX_TESTS_E2E_HARNESS_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

/// A fresh directory under the system's temp dir, removed when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  std::string out;  ///< standard output, byte for byte
  std::string err;  ///< standard error
  int exit_code = -1;  ///< -1 when killed by a signal
};

struct RunOptions {
  std::string cwd;                            ///< directory to run in
  /// Set on top of ours. HOME and XDG_CONFIG_HOME default to TestHome() and
  /// its .config, unless set here or named in unset_env.
  std::map<std::string, std::string> env;
  std::vector<std::string> unset_env;         ///< removed from the environment
  std::string program;                        ///< default: the norvex binary
  int timeout_seconds = 120;
  /// Called on a thread of its own with the pid once the program runs; the
  /// run returns only after it has returned too.
  std::function<void(int pid)> while_running;
};

/// True in the runs of the Win32 build: norvex.exe under Wine, with the
/// build's test-wget.exe as the wget on its PATH.
#ifdef NORVEX_E2E_WIN32
inline constexpr bool kWin32Build = true;
#else
inline constexpr bool kWin32Build = false;
#endif

/// The norvex binary under test.
std::string NorvexBinary();
/// The first executable file of that name in the directories of PATH, or
/// the empty text.
std::string FindOnPath(const std::string& name);
/// The wget of this host the tests run: the first on PATH.
const std::string& WgetPath();
/// The words that start norvex from another program (a shell): in the
/// Win32 runs Wine and norvex.exe, whose environment every run gets.
std::vector<std::string> NorvexCommand();
/// ".exe" in the Win32 runs, else nothing: the ending of a program's file.
std::string ExeSuffix();
/// The wget a LaunchCommand names: WgetPath(), or in the Win32 runs
/// "wget", which is the stand-in on their PATH.
std::string WgetProgram();
/// In the Win32 runs, a directory that holds the show_args tool
/// (src/support/testing) as show_args.exe, to give as the PATH of a run.
std::string ShowArgsDirectory();
/// A path of this host as a Win32 program under Wine sees it (drive Z:).
std::string WinePath(const std::string& path);
/// Names as a Win32 program under Wine and this host see them: Wine runs
/// with LC_ALL pinned to C.UTF-8, so the program speaks the ANSI code page
/// 1252 and the host's file names are UTF-8. AsHostSees: a name the program
/// made, as it lies on this host; AsProgramSees: a name of this host as the
/// program gets it ('?' for what 1252 cannot hold). Elsewhere both give the
/// bytes unchanged.
std::string AsHostSees(const std::string& program_bytes);
std::string AsProgramSees(const std::string& host_bytes);
/// The directory, under a host's name for a URL, in which Wget with
/// --force-directories saves it: "host:port", in the Win32 runs "host+port"
/// as Wget for Windows writes it.
std::string HostDirectory(const std::string& host, int port);
/// An empty directory, the HOME of every run unless a test gives another.
std::string TestHome();
/// Runs the program with the arguments (argument 0 is added).
RunResult Run(const std::vector<std::string>& args, const RunOptions& options);
/// Shorthand: norvex in cwd with the arguments.
RunResult RunNorvex(const std::string& cwd, const std::vector<std::string>& args);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
/// The banner every run starts with.
std::string Banner();
/// What a run with arguments prints when no place holds a norvex.ctl: the
/// current directory, beside program, the user's place (config_home +
/// "/norvex", none when empty) and /etc.
std::string ConfigNotFound(const std::string& program, const std::string& config_home = TestHome() + "/.config");
/// Banner() + ConfigNotFound(NorvexBinary()): the start of most runs.
std::string StartWithoutConfig();
/// Lines joined with CR LF, each ended by one.
std::string CrLf(const std::vector<std::string>& lines);

/// Processes: what /proc tells of them. In the Win32 runs a started Wget is
/// seen by the file it holds while it lives (see test-wget): its pid and
/// group are then its Win32 process id.
struct ProcessInfo {
  int pid = 0;
  int parent = 0;
  int group = 0;
  char state = 0;
};
std::vector<ProcessInfo> Processes();
/// True while a process of the group lives (zombies do not count).
bool GroupAlive(int group);
/// Waits up to seconds for a child of pid to appear; its info, or pid 0.
ProcessInfo WaitForChild(int pid, int seconds);
/// Waits up to seconds for count children of pid to live at once; those
/// found at the end (fewer when the time ran out).
std::vector<ProcessInfo> WaitForChildren(int pid, size_t count, int seconds);
/// Waits up to seconds for the predicate; its last value.
bool WaitFor(const std::function<bool()>& predicate, int seconds);

/// The uid and gid of "nobody", and whether a program can run as it here
/// (setpriv present and allowed); the reason when it cannot.
bool CanRunAsNobody(std::string* why);
/// Options that run program (default norvex) as nobody through setpriv:
/// pass the result's program and prefix the arguments with AsNobodyArgs.
std::vector<std::string> AsNobodyArgs(const std::string& program);
constexpr int kNobodyUid = 65534;
constexpr int kNobodyGid = 65534;

}  // namespace e2e

#endif  // NORVEX_TESTS_E2E_HARNESS_H_
