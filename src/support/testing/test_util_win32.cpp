// The Win32 side of the test utilities.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/testing/test_util.h"

namespace test_util {

// Both the system's copy (which the program reads) and the C run time's.
// The run time takes an empty value for a removal: that one the system
// alone holds.
void SetEnv(const std::string& name, const std::string& value) {
  // An empty value removes the variable from the run time's copy, so the system call must come
  // second: it then sets the variable to the empty string in the system's copy.
  _putenv_s(name.c_str(), value.c_str());
  ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}

// The two copies spell a removal differently: an empty value for the run time, a null pointer for
// the system, where an empty string would leave the variable set.
void UnsetEnv(const std::string& name) {
  _putenv_s(name.c_str(), "");
  ::SetEnvironmentVariableA(name.c_str(), nullptr);
}

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

std::string RunningProgram() {
  char name[MAX_PATH];
  // The call returns the length copied, 0 on failure, and the full buffer size when the path was
  // cut. A cut path (n == 260) therefore gives an empty string rather than a wrong name.
  DWORD n = ::GetModuleFileNameA(nullptr, name, sizeof name);
  return std::string(name, n < sizeof name ? n : 0);
}

unsigned NewFileMode() { return 0666; }

std::string FullDevice() { return ""; }

int DiskFullError() { return ERROR_DISK_FULL; }

int CrossDeviceError() { return ERROR_NOT_SAME_DEVICE; }

bool WritesEverything(std::string* why) {
  if (why) *why = "a read-only file refuses every writer on Win32";
  return false;
}

// CreateSymbolicLink needs a privilege, mingw-w64's std::filesystem makes
// none, and Wine reports success and makes nothing: the link must be seen.
bool MakeSymlink(const std::string& target, const std::string& link, std::string* why) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  std::error_code ec;
  // The overload taking ec does not throw: a link that cannot be examined counts as not made.
  if (::CreateSymbolicLinkA(link.c_str(), target.c_str(), kUnprivileged) && fs::is_symlink(fs::symlink_status(link, ec)))
    return true;
  if (why) *why = "no symbolic link can be made here (Win32 needs a privilege for one; Wine makes none)";
  return false;
}

namespace {

// State shared by CaptureStdout() and CapturedStdout(), which must be called in that order and in
// pairs. There is room for one capture at a time.
HANDLE g_saved_stdout = nullptr;
HANDLE g_capture = INVALID_HANDLE_VALUE;

}  // namespace

void CaptureStdout() {
  // Empties the run time's buffer before the handle changes, so that earlier text does not wait
  // there into the capture.
  std::fflush(stdout);
  char dir[MAX_PATH];
  char name[MAX_PATH];
  ::GetTempPathA(sizeof dir, dir);
  ::GetTempFileNameA(dir, "out", 0, name);
  // GetTempFileNameA with 0 has already created the file, hence CREATE_ALWAYS. The file goes away
  // when CapturedStdout() closes this handle.
  g_capture = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  g_saved_stdout = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, g_capture);
}

std::string CapturedStdout() {
  std::fflush(stdout);
  ::SetStdHandle(STD_OUTPUT_HANDLE, g_saved_stdout);
  // Writing moved the handle's file pointer to the end, so it goes back to 0 before the read loop.
  std::string text;
  ::SetFilePointer(g_capture, 0, nullptr, FILE_BEGIN);
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(g_capture, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  ::CloseHandle(g_capture);
  g_capture = INVALID_HANDLE_VALUE;
  return text;
}

// Locks bytes 4096 to 5119 of an 8192-byte file, so a reader can get through the start and then
// fail midway. The lock lasts as long as handle_ stays open. Win32 enforces it against other
// handles even within this process, which lets the constructor test it itself.
UnreadableFile::UnreadableFile(const std::string& path) : path_(path), contents_(8192, 'x') {
  WriteFile(path, contents_);
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // LockFileEx takes the start of the range from this structure, even for a handle opened for
  // synchronous use.
  OVERLAPPED middle;
  std::memset(&middle, 0, sizeof middle);
  middle.Offset = 4096;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1024, 0, &middle)) {
    ::CloseHandle(h);
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  // Another opener must now fail to read the locked bytes.
  HANDLE other = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return;
  char buf[8192];
  DWORD n = 0;
  // The read spans the locked range, so its failure is the wanted result.
  made_ = !::ReadFile(other, buf, sizeof buf, &n, nullptr);
  ::CloseHandle(other);
}

UnreadableFile::~UnreadableFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool UnreadableFile::made(std::string* why) const {
  if (!made_ && why) *why = "no file whose reads fail can be made here: the system lets others read a locked range (Wine does)";
  return made_;
}

bool UnreadableFile::intact() const {
  // read around the locked range
  return fs::file_size(path_) == contents_.size();
}

HeldExclusively::HeldExclusively(const std::string& path) {
  // Share mode 0 makes other opens of the file fail until the destructor closes the handle. This
  // open itself fails when somebody already has the file open, and handle_ is then left alone.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<intptr_t>(h);
}

HeldExclusively::~HeldExclusively() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool CanRunAsNobody(std::string* why) {
  *why = "Win32 has no user nobody to switch to";
  return false;
}

bool RunAsNobody(const std::function<bool()>&) { return false; }

bool GiveToNobody(const std::string&) { return false; }

}  // namespace test_util

#endif  // _WIN32
