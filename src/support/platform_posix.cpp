// The Linux side of the platform door.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/sendfile.h>
#endif
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/command_line_posix.h"
#include "support/platform.h"
#include "support/runtime.h"
#include "support/strings.h"

extern char** environ;

namespace platform {

namespace {

bool IsExecutableFile(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0;
}

}  // namespace

FileStat Stat(const std::string& name) {
  FileStat r;
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return r;
  r.exists = true;
  r.is_directory = S_ISDIR(st.st_mode);
  r.is_regular = S_ISREG(st.st_mode);
  r.size = st.st_size;
  return r;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IdentityOf(const std::string& name, FileIdentity* identity) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
  identity->volume = static_cast<uint64_t>(st.st_dev);
  identity->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

int GetAttributes(const std::string& name, uint8_t* attributes) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno;
  uint8_t a = 0;
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  else a |= kAttrArchive;
  std::string::size_type slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (!base.empty() && base[0] == '.' && base != "." && base != "..") a |= kAttrHidden;
  *attributes = a;
  return 0;
}

int SetAttributes(const std::string& name, uint8_t attributes) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (wanted == mode) return 0;
  return ::chmod(name.c_str(), wanted) == 0 ? 0 : errno;
}

int GetPermissions(const std::string& name, Permissions* permissions) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno;
  permissions->bits = st.st_mode & 07777;
  return 0;
}

int SetPermissions(const std::string& name, const Permissions& permissions) {
  return ::chmod(name.c_str(), static_cast<mode_t>(permissions.bits)) == 0 ? 0 : errno;
}

// No sharing modes here: the share is ignored.
int OpenExisting(const std::string& name, Access access, Handle* handle, Share) {
  int flags = access == kRead ? O_RDONLY : access == kWrite ? O_WRONLY : O_RDWR;
  int fd = ::open(name.c_str(), flags | O_CLOEXEC);
  if (fd < 0) { *handle = -1; return errno; }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    *handle = -1;
    return EISDIR;
  }
  *handle = fd;
  return 0;
}

int CreateTruncate(const std::string& name, Handle* handle) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  *handle = fd;
  return fd < 0 ? errno : 0;
}

int OpenAppend(const std::string& name, Handle* handle) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  *handle = fd;
  return fd < 0 ? errno : 0;
}

long ReadFile(Handle h, void* buffer, long size, int* error) {
  for (;;) {
    ssize_t n = ::read(h, buffer, static_cast<size_t>(size));
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

bool DropToEnd(Handle h) {
#ifdef __linux__
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  ssize_t n = 0;
  do {
    n = ::sendfile(null, static_cast<int>(h), nullptr, size_t{1} << 30);
  } while (n > 0 || (n < 0 && errno == EINTR));
  ::close(null);
  return n == 0;
#else
  (void)h;
  return false;
#endif
}

long WriteFile(Handle h, const void* data, long size, int* error) {
  const char* p = static_cast<const char*>(data);
  long done = 0;
  while (done < size) {
    ssize_t n = ::write(h, p + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t SeekFile(Handle h, int64_t offset, int whence, int* error) {
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(h, static_cast<off_t>(offset), w);
  if (r < 0) { *error = errno; return -1; }
  return r;
}

int CloseFile(Handle h) {
  if (h < 0) return EBADF;
  return ::close(h) == 0 ? 0 : errno;
}

int SyncFile(Handle h) {
  while (::fsync(h) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems sync no directory; the rename is theirs to keep.
    if (errno != EINVAL && errno != EROFS) error = errno;
    break;
  }
  ::close(fd);
  return error;
}

int CreateUniqueFile(const std::string& prefix, bool owner_only, std::string* name, Handle* handle) {
  // Another process (or thread) may be making one beside it: the pid, a
  // counter and the clock make clashes rare, O_EXCL makes them harmless.
  static std::atomic<uint64_t> counter{0};
  *handle = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t x = (static_cast<uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) << 20) ^
                 static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 32);
    const std::string candidate = prefix + UniqueEnding(x);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only ? 0600 : 0666);
    if (fd >= 0) {
      *name = candidate;
      *handle = fd;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int MatchOwnership(Handle h, const std::string& model) {
  struct stat st;
  if (::stat(model.c_str(), &st) != 0) return errno;
  // Owner and group where the process may give them; the group alone where
  // it may give only that. The mode goes last: a change of owner clears the
  // set-id bits.
  if (::fchown(h, st.st_uid, st.st_gid) != 0 && ::fchown(h, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither: the file keeps the process's own, as any new file would.
  }
  return ::fchmod(h, st.st_mode & 07777) == 0 ? 0 : errno;
}

int GetFileTime(Handle h, FileTime* time) {
  struct stat st;
  if (::fstat(h, &st) != 0) return errno;
  time->seconds = st.st_mtim.tv_sec;
  time->nanoseconds = st.st_mtim.tv_nsec;
  return 0;
}

int SetFileTime(const std::string& name, const FileTime& time) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = static_cast<time_t>(time.seconds);
  ts[1].tv_nsec = static_cast<long>(time.nanoseconds);
  return ::utimensat(AT_FDCWD, name.c_str(), ts, 0) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& name) {
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

bool IsSymbolicLink(const std::string& name) {
  struct stat ls;
  return !name.empty() && ::lstat(name.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode);
}

int ResolveLinks(const std::string& name, std::string* target) {
  std::string current = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat ls;
    if (::lstat(current.c_str(), &ls) != 0) {
      if (errno != ENOENT) return errno;
      *target = current;
      return 0;
    }
    if (!S_ISLNK(ls.st_mode)) {
      *target = current;
      return 0;
    }
    std::string::size_type slash = current.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
    struct stat ds;
    if (::stat(dir.empty() ? "." : dir.c_str(), &ds) != 0) return errno;
    if ((ds.st_mode & S_ISVTX) && (ds.st_mode & S_IWOTH) && ls.st_uid != ::geteuid() && ls.st_uid != ds.st_uid)
      return EACCES;
    std::string link(static_cast<size_t>(ls.st_size > 0 ? ls.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;  // changed while read
    link.resize(static_cast<size_t>(n));
    current = !link.empty() && link[0] == '/' ? link : dir + link;
  }
  return ELOOP;
}

int RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int MakeDirectory(const std::string& name) {
  return ::mkdir(name.c_str(), 0777) == 0 ? 0 : errno;
}

bool IsCrossDeviceError(int error) { return error == EXDEV; }

bool DirectoryHasEntries(const std::string& directory) {
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!d) return false;
  bool found = ::readdir(d) != nullptr;  // "." counts, as "*.*" finds it
  ::closedir(d);
  return found;
}

int ListPlainFiles(const std::string& directory, const std::function<bool(std::string_view name)>& each) {
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!d) return errno;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_type == DT_REG && !each(e->d_name)) break;
  }
  ::closedir(d);
  return 0;
}

int ListDirectories(const std::string& directory, const std::function<bool(std::string_view name)>& each) {
  const std::string base = directory.empty() ? "." : directory;
  DIR* d = ::opendir(base.c_str());
  if (!d) return errno;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool is_directory = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {  // the entry's type needs a look of its own
      struct stat st;
      std::string full = base + (base.back() == '/' ? "" : "/") + e->d_name;
      is_directory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_directory && !each(e->d_name)) break;
  }
  ::closedir(d);
  return 0;
}

int64_t FirstMatchSize(const std::string& pattern) {
  std::string::size_type slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.find_first_of("*?") == std::string::npos) {
    struct stat st;
    if (::stat(pattern.c_str(), &st) != 0) return -1;
    return st.st_size;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -1;
  int64_t result = -1;
  while (struct dirent* e = ::readdir(d)) {
    if (::fnmatch(name.c_str(), e->d_name, FNM_PERIOD) != 0) continue;
    struct stat st;
    std::string full = (slash == std::string::npos ? std::string() : dir) + e->d_name;
    if (::stat(full.c_str(), &st) == 0) { result = st.st_size; break; }
  }
  ::closedir(d);
  return result;
}

int ConvertCharset(const std::string& from, const std::string& to, std::string_view text, std::string* out) {
  out->clear();
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return errno;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  std::string buffer(text.size() * 4 + 16, '\0');
  int error = 0;
  bool flushed = false;
  while (!error && !flushed) {
    char* o = buffer.data();
    size_t o_left = buffer.size();
    // With the input used up, one more call writes what a shift state holds.
    flushed = in_left == 0;
    size_t done = flushed ? ::iconv(cd, nullptr, nullptr, &o, &o_left) : ::iconv(cd, &in, &in_left, &o, &o_left);
    out->append(buffer.data(), buffer.size() - o_left);
    if (done == static_cast<size_t>(-1)) {
      if (errno == E2BIG) flushed = false;
      else error = errno;
    } else if (done > 0 && !flushed) {
      error = EILSEQ;  // characters converted "by approximation": not the text
    }
  }
  ::iconv_close(cd);
  if (error) out->clear();
  return error;
}

std::string CurrentDirectory() {
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return std::string();
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string FullPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  std::string cwd = CurrentDirectory();
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + name;
}

std::string OwnProgramPath(const std::string& argv0) {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) {
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
  return argv0;
}

std::string GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::vector<std::string> SettingsFilePlaces(std::string_view program, std::string_view file) {
  auto join = [](std::string directory, std::string_view name) {
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory.append(name);
  };
  std::vector<std::string> places;
  std::string base = GetEnv("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') {
    std::string home = GetEnv("HOME");
    base = !home.empty() && home[0] == '/' ? join(home, ".config") : std::string();
  }
  if (!base.empty()) places.push_back(join(join(base, program), file));
  places.push_back(join("/etc", file));
  return places;
}

void SleepMs(int32_t ms) {
  if (ms <= 0) return;
  struct timespec req;
  req.tv_sec = ms / 1000;
  req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  struct timespec rem;
  while (::nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

LocalTime Now() {
  time_t t = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&t, &tm);
  return LocalTime{static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                   static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                   static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec)};
}

uint64_t TickCount() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

int64_t UtcSeconds() {
  struct timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<int64_t>(ts.tv_sec);
}

int32_t UtcOffsetNow() {
  time_t t = ::time(nullptr);
  struct tm tm;
  if (!::localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

std::string ResolveProgram(const std::string& program, const std::string& path) {
  if (program.empty()) return std::string();
  if (program.find('/') != std::string::npos) {
    struct stat st;
    return ::stat(program.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? program : std::string();
  }
  // A bare name is never taken from the current directory: a file saved
  // there must not run in place of the program on PATH.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string full = dir + (dir.back() == '/' ? "" : "/") + program;
      if (IsExecutableFile(full)) return full;
    }
    start = end + 1;
  }
  return std::string();
}

namespace {

// What the stop-signal handler shares with the rest: the first signal
// noted, how many came, and the process groups of the programs started
// (0 in a free slot).
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_stop_count = 0;
volatile sig_atomic_t g_child_groups[kMaxStartedPrograms] = {};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_old_actions[3];
struct sigaction g_old_pipe_action;
bool g_catching = false;

/// Wget takes a hang-up as a request to write its output elsewhere and goes
/// on; the group is asked to end instead.
int ForwardedSignal(int sig) { return sig == SIGHUP ? SIGTERM : sig; }

// The first signal asks the program's group to end, the second kills it,
// the third ends us too. The others are blocked meanwhile.
void SignalGroups(int sig) {
  for (int i = 0; i < kMaxStartedPrograms; ++i) {
    pid_t group = g_child_groups[i];
    if (group > 0) ::kill(-group, sig);
  }
}

void OnStopSignal(int sig) {
  int saved_errno = errno;
  if (g_stop_count >= 2) {
    SignalGroups(SIGKILL);
    ::_exit(128 + sig);
  }
  g_stop_count = g_stop_count + 1;
  if (g_stop_signal == 0) {
    g_stop_signal = sig;
    SignalGroups(ForwardedSignal(sig));
  } else {
    SignalGroups(SIGKILL);
  }
  errno = saved_errno;
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

/// "NAME=value" entries: ours with the changes made.
std::vector<std::string> ChangedEnvironment(const std::vector<EnvChange>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const EnvChange& c : changes) changed = changed || c.name == name;
    if (!changed) entries.push_back(entry);
  }
  for (const EnvChange& c : changes) {
    bool later = false;  // the last change of a name counts
    for (const EnvChange* d = &c + 1; d != changes.data() + changes.size(); ++d) later = later || d->name == c.name;
    if (!later && !c.remove) entries.push_back(c.name + "=" + c.value);
  }
  return entries;
}

/// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const char* file, char* const* argv, char* const* envp, int error_pipe,
                             pid_t parent, const sigset_t& old_mask) {
  ::setpgid(0, 0);
#ifdef __linux__
  // Killed outright, norvex must not leave Wget downloading without it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
#endif
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd >= 0 && null_fd != 0) {
    ::dup2(null_fd, 0);
    ::close(null_fd);
  }
  // Ignored here for our own output only; the program gets the default.
  ::signal(SIGPIPE, SIG_DFL);
  // A stop signal passed on before the exec must end the child, not be
  // noted by our handler that it still has.
  for (int sig : kStopSignals) {
    struct sigaction now;
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == OnStopSignal) ::signal(sig, SIG_DFL);
  }
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  ::execve(file, argv, envp);
  int error = errno;
  ssize_t ignored = ::write(error_pipe, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<EnvChange>& environment) {
  StartedProgram started;
  std::string file = ResolveProgram(program, GetEnv("PATH"));
  if (file.empty()) {
    started.start_error = ENOENT;
    return started;
  }
  std::vector<std::string> arg_strings{program};
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = ChangedEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
    started.start_error = errno;
    return started;
  }
  // Blocked until the child's group is known, so no signal falls between.
  sigset_t stop_set = StopSignalSet();
  sigset_t old_mask;
  ::sigprocmask(SIG_BLOCK, &stop_set, &old_mask);
  int slot = 0;
  while (slot < kMaxStartedPrograms && g_child_groups[slot] != 0) ++slot;
  if (slot == kMaxStartedPrograms) {
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::close(error_pipe[0]);
    ::close(error_pipe[1]);
    started.start_error = EAGAIN;
    return started;
  }
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) StartChild(file.c_str(), argv.data(), envp.data(), error_pipe[1], parent, old_mask);
  int fork_error = errno;
  ::close(error_pipe[1]);
  if (pid < 0) {
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::close(error_pipe[0]);
    started.start_error = fork_error;
    return started;
  }
  ::setpgid(pid, pid);  // also here: a signal may come before the child runs
  g_child_groups[slot] = pid;
  if (g_stop_count >= 2) ::kill(-pid, SIGKILL);
  else if (g_stop_signal != 0) ::kill(-pid, ForwardedSignal(g_stop_signal));
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);

  int child_error = 0;
  for (;;) {
    ssize_t n = ::read(error_pipe[0], &child_error, sizeof child_error);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof child_error)) child_error = 0;
    break;
  }
  ::close(error_pipe[0]);
  started.id = pid;
  if (child_error != 0) {
    std::vector<StartedProgram> one{started};
    ProgramRun ignored;
    WaitForAnyProgram(one, -1, &ignored);
    started.id = -1;
    started.start_error = child_error;
  }
  return started;
}

namespace {

/// Whether the program has ended, without reaping it: until its group is
/// forgotten, its id cannot pass to another process that a signal would
/// then reach.
bool HasEnded(pid_t pid, bool wait) {
  siginfo_t ended;
  ended.si_pid = 0;
  int flags = WEXITED | WNOWAIT | (wait ? 0 : WNOHANG);
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, flags) < 0) {
    if (errno != EINTR) return true;  // not ours to wait for: nothing to wait for
  }
  return ended.si_pid != 0;
}

/// Forgets the ended program's group, then reaps it.
ProgramRun Reap(pid_t pid) {
  sigset_t stop_set = StopSignalSet();
  sigset_t old_mask;
  ::sigprocmask(SIG_BLOCK, &stop_set, &old_mask);
  for (int i = 0; i < kMaxStartedPrograms; ++i)
    if (g_child_groups[i] == pid) g_child_groups[i] = 0;
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
  return run;
}

}  // namespace

int WaitForAnyProgram(std::vector<StartedProgram>& programs, int32_t timeout_ms, ProgramRun* run) {
  constexpr int64_t kLookMs = 5;  // how often the programs are looked at
  const int64_t until = MonotonicMs() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int running = 0, last = -1;
    for (size_t i = 0; i < programs.size(); ++i) {
      if (programs[i].id == -1) continue;
      ++running;
      last = static_cast<int>(i);
      if (HasEnded(static_cast<pid_t>(programs[i].id), false)) {
        *run = Reap(static_cast<pid_t>(programs[i].id));
        programs[i].id = -1;
        return static_cast<int>(i);
      }
    }
    if (running == 0) return -1;
    // One alone is waited for by the system, without looking again and again.
    if (running == 1 && timeout_ms < 0) {
      HasEnded(static_cast<pid_t>(programs[last].id), true);
      continue;
    }
    const int64_t left = until - MonotonicMs();
    if (timeout_ms >= 0 && left <= 0) return -1;
    SleepMs(static_cast<int32_t>(timeout_ms < 0 || left > kLookMs ? kLookMs : left));
  }
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<EnvChange>& environment) {
  ProgramRun run;
  std::vector<StartedProgram> one{StartProgram(program, args, environment)};
  if (one[0].start_error != 0) {
    run.start_error = one[0].start_error;
    return run;
  }
  WaitForAnyProgram(one, -1, &run);
  return run;
}

std::string ErrorText(int error) { return std::strerror(error); }

void CatchStopSignals() {
  g_stop_signal = 0;
  g_stop_count = 0;
  if (g_catching) return;  // the dispositions from before stay saved
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sa.sa_mask = StopSignalSet();
  // The work after a stop goes on through the later ones.
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < 3; ++i) {
    ::sigaction(kStopSignals[i], nullptr, &g_old_actions[i]);
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (g_old_actions[i].sa_handler != SIG_IGN) ::sigaction(kStopSignals[i], &sa, nullptr);
  }
  // A reader of our output that went with the same interrupt must not end
  // the launch before it has finished.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &g_old_pipe_action);
  g_catching = true;
}

void ReleaseStopSignals() {
  if (!g_catching) return;
  for (size_t i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &g_old_actions[i], nullptr);
  ::sigaction(SIGPIPE, &g_old_pipe_action, nullptr);
  g_catching = false;
}

int StopSignal() { return g_stop_signal; }

// The lock is flock(2) on the file: the system lets it go when the holder
// dies. The file is removed only by its holder, while it still holds it.
// A process that opened the file before that removal may get the lock of
// the removed file afterwards; it must not count that as the lock, so a
// lock counts only when the file locked is still the one of that name, and
// is taken anew otherwise. So two processes can never both hold it. A name
// that is a symbolic link is refused (ELOOP): the lock is never made or
// truncated elsewhere.
int TakeLock(const std::string& name, LockHandle* lock, int64_t* holder, int wait_ms, bool note_pid) {
  *holder = 0;
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  auto waited_ms = [&] {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<int64_t>(now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec)) / 1000000;
  };
  for (;;) {
    bool existed = true;
    int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      existed = false;
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) return errno;
    int error = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (error == EWOULDBLOCK) {
      char buf[32] = {0};
      ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      *holder = n > 0 ? std::strtoll(buf, nullptr, 10) : 0;
      if (*holder < 0) *holder = 0;
      ::close(fd);
      // Waited for in short steps; a stop signal ends the wait.
      const int64_t left = wait_ms - waited_ms();
      if (left <= 0 || g_stop_signal != 0) return -1;
      SleepMs(static_cast<int32_t>(left < 20 ? left : 20));
      continue;
    }
    if (error != 0) {
      ::close(fd);
      return error;
    }
    struct stat held, named;
    if (::fstat(fd, &held) != 0 || ::lstat(name.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    *holder = 0;
    std::string pid = std::to_string(::getpid()) + "\n";
    if (note_pid && ::ftruncate(fd, 0) == 0) {
      ssize_t ignored = ::pwrite(fd, pid.data(), pid.size(), 0);
      (void)ignored;
    }
    lock->handle = fd;
    lock->was_left = existed;
    return 0;
  }
}

void ReleaseLock(const std::string& name, LockHandle* lock) {
  if (lock->handle < 0) return;
  ::unlink(name.c_str());
  ::close(lock->handle);
  lock->handle = -1;
}

namespace {

FaultHandler g_fault_handler = nullptr;
char g_fault_stack[64 * 1024];

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  int error = sig == SIGFPE ? kErrorDivisionByZero : kErrorProtectionFault;
  g_fault_handler(error, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
}

}  // namespace

void CatchFatalFaults(FaultHandler handler) {
  g_fault_handler = handler;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = g_fault_stack;
  ss.ss_size = sizeof g_fault_stack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);
}

int64_t MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool StdoutIsTerminal() { return ::isatty(1) == 1; }

void WriteStdout(std::string_view text) {
  int error = 0;
  WriteFile(1, text.data(), static_cast<long>(text.size()), &error);
}

void WriteStderr(std::string_view text) {
  int error = 0;
  WriteFile(2, text.data(), static_cast<long>(text.size()), &error);
}

}  // namespace platform
