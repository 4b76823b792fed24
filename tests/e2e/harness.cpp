#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "norvex-e2e-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only leftovers of a test must not keep the tree alive.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string NorvexBinary() { return NORVEX_BINARY; }

std::string TestHome() {
  static TempDir home;
  return home.path();
}

RunResult Run(const std::vector<std::string>& args, const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::string program = options.program.empty() ? NorvexBinary() : options.program;

  // The machine's locale never reaches the run (Wget would speak it): the C
  // locale unless the test sets another. Nor does a user's settings file:
  // HOME and XDG_CONFIG_HOME are the run's own.
  std::map<std::string, std::string> env = {
      {"LC_ALL", "C"}, {"HOME", TestHome()}, {"XDG_CONFIG_HOME", TestHome() + "/.config"}};
  for (const auto& [k, v] : options.env) env[k] = v;
  for (const auto& u : options.unset_env) env.erase(u);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool drop = env.count(key) > 0 || key == "LANGUAGE" || key == "LANG" || key.starts_with("LC_");
    for (const auto& u : options.unset_env) drop = drop || u == key;
    if (!drop) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult RunNorvex(const std::string& cwd, const std::vector<std::string>& args) {
  RunOptions o;
  o.cwd = cwd;
  return Run(args, o);
}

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

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Banner() {
  return "\r\nnorvex v0.2\r\nnorvex - keeps Wget's URL lists, logs and file descriptions in order\r\n\n";
}

std::string ConfigNotFound(const std::string& program, const std::string& config_home) {
  std::string out = "reading configuration file...\r\nconfiguration file [norvex.ctl] not found;\r\n"
                    "configuration file [" + program.substr(0, program.rfind('/') + 1) + "norvex.ctl] not found;\r\n";
  if (!config_home.empty()) out += "configuration file [" + config_home + "/norvex/norvex.ctl] not found;\r\n";
  return out + "configuration file [/etc/norvex.ctl] not found, using defaults;\r\n";
}

std::string StartWithoutConfig() { return Banner() + ConfigNotFound(NorvexBinary()); }

std::string CrLf(const std::vector<std::string>& lines) {
  std::string r;
  for (const auto& l : lines) r += l + "\r\n";
  return r;
}

}  // namespace e2e
