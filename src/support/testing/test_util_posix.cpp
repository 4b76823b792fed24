// The POSIX side of the test utilities.
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "support/testing/test_util.h"

namespace test_util {

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

int ProcessId() { return static_cast<int>(::getpid()); }

std::string RunningProgram() { return fs::read_symlink("/proc/self/exe").string(); }

unsigned NewFileMode() {
  // The mask can only be read by setting it, so it is put back at once; files made by another
  // thread in between would get wider rights. A mask of 022 gives 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string FullDevice() { return ::access("/dev/full", W_OK) == 0 ? "/dev/full" : ""; }

int DiskFullError() { return ENOSPC; }

int CrossDeviceError() { return EXDEV; }

bool WritesEverything(std::string* why) {
  if (::geteuid() == 0) {
    if (why) *why = "root may write anything";
    return true;
  }
  return false;
}

bool MakeSymlink(const std::string& target, const std::string& link, std::string* why) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec && why) *why = "no symbolic link can be made here: " + ec.message();
  return !ec;
}

namespace {

// Shared by CaptureStdout and CapturedStdout, which must be called in pairs; there is one slot, so
// captures do not nest.
int g_saved_stdout = -1;
FILE* g_capture = nullptr;

}  // namespace

void CaptureStdout() {
  // Text already buffered belongs to the old output and must leave before descriptor 1 is
  // switched.
  std::fflush(stdout);
  g_capture = std::tmpfile();
  g_saved_stdout = ::dup(1);
  ::dup2(::fileno(g_capture), 1);
}

std::string CapturedStdout() {
  // Captured text still in the buffer has to reach the file before descriptor 1 goes back.
  std::fflush(stdout);
  ::dup2(g_saved_stdout, 1);
  ::close(g_saved_stdout);
  std::string text;
  std::rewind(g_capture);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, g_capture)) > 0;) text.append(buf, n);
  std::fclose(g_capture);
  g_capture = nullptr;
  return text;
}

UnreadableFile::UnreadableFile(const std::string& path) : path_(path) {
  made_ = ::access("/proc/self/mem", R_OK) == 0 && ::symlink("/proc/self/mem", path.c_str()) == 0;
}

UnreadableFile::~UnreadableFile() {}

bool UnreadableFile::made(std::string* why) const {
  if (!made_ && why) *why = "no /proc/self/mem to link to";
  return made_;
}

bool UnreadableFile::intact() const {
  std::error_code ec;
  // Compares the link's own text; once a plain file takes its place, read_symlink fails and gives
  // an empty path.
  return fs::read_symlink(path_, ec) == "/proc/self/mem";
}

HeldExclusively::HeldExclusively(const std::string&) {}

HeldExclusively::~HeldExclusively() {}

bool CanRunAsNobody(std::string* why) {
  if (::geteuid() == 0) return true;
  *why = "needs root to become nobody";
  return false;
}

bool RunAsNobody(const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, since after setuid the child may no longer change it. Leaving by _exit
    // keeps the child from running the parent's exit handlers or flushing its copied output
    // buffers.
    if (::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal counts as false, like exit codes 1 and 3.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool GiveToNobody(const std::string& path) { return ::lchown(path.c_str(), kNobody, kNogroup) == 0; }

}  // namespace test_util

#endif  // _WIN32
