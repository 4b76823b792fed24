// Runs the built norvex binary in a temporary directory and reads back what
// it wrote: the whole-program tests' common ground.
#ifndef NORVEX_TESTS_E2E_HARNESS_H_
#define NORVEX_TESTS_E2E_HARNESS_H_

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
};

/// The norvex binary under test.
std::string NorvexBinary();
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

}  // namespace e2e

#endif  // NORVEX_TESTS_E2E_HARNESS_H_
