// What the tests need of the system, the same on every build: temporary
// directories, the environment, the current directory, links and rights.
// A library for tests only; the program never links it.
#ifndef NORVEX_SUPPORT_TESTING_TEST_UTIL_H_
#define NORVEX_SUPPORT_TESTING_TEST_UTIL_H_

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_util {

namespace fs = std::filesystem;

#ifdef _WIN32
inline constexpr bool kWin32 = true;
#else
inline constexpr bool kWin32 = false;
#endif

/// A new, empty directory under the system's temporary one, named prefix
/// and a random ending; removed with everything in it, read-only entries
/// too, when destroyed.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "norvex-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  /// The name inside the directory, joined with the build's separator.
  std::string operator/(std::string_view name) const { return (path_ / fs::path(name)).string(); }

 private:
  fs::path path_;
};

/// Removes a tree, making its entries writable first; errors are ignored.
void RemoveTree(const fs::path& path);

std::string ReadFile(const fs::path& path);
/// Writes the bytes, making the file's directories first.
void WriteFile(const fs::path& path, std::string_view bytes);

/// The process's environment, as the program and the C run time read it.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
/// Keeps the variables as they are and puts them back when destroyed.
class SavedEnv {
 public:
  SavedEnv(std::initializer_list<std::string> names);
  ~SavedEnv();
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// The current directory is dir while the object lives.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path old_;
};

int ProcessId();
/// The file of the running program, as the system tells it.
std::string RunningProgram();

/// A path the build gave (a program's file): on Win32 under Wine a POSIX
/// path is taken on drive Z:, where Wine keeps the root, so that it stays
/// right whatever the current drive.
std::string BuildPath(const std::string& path);
/// The file name of a program, with the extension the system wants.
std::string ProgramName(const std::string& base);

/// The access bits std::filesystem reports (on Win32 it makes them of the
/// read-only attribute: 0444 or 0666, and exec bits for programs).
unsigned ModeOf(const fs::path& path);
/// The bits a new file gets: 0666 less the umask on POSIX, 0666 on Win32.
unsigned NewFileMode();
/// Gives the file the mode; on Win32 only the owner's write bit counts, as
/// the read-only attribute.
void SetMode(const fs::path& path, unsigned mode);

/// A device on which every write fails with a full disk (/dev/full), empty
/// where there is none (Win32).
std::string FullDevice();
/// The error code of a full disk, as the platform door gives it.
int DiskFullError();

/// The error code of a rename across file systems (volumes).
int CrossDeviceError();

/// True when the process may write any file whatever its rights: root on
/// POSIX. Why not in *why.
bool WritesEverything(std::string* why = nullptr);

/// Makes a symbolic link; false, with the reason, where the system or its
/// run time makes none.
bool MakeSymlink(const std::string& target, const std::string& link, std::string* why);

/// Catches what is written to standard output (the program's WriteStdout
/// included) from now until CapturedStdout, byte for byte: gtest's own
/// capture reads it back in text mode on Win32, losing the CRs.
void CaptureStdout();
std::string CapturedStdout();

/// A file that opens but cannot be read to its end: a read part-way fails
/// with an error of the system, not the end of the file. On POSIX a link
/// to /proc/self/mem, whose first page cannot be read; on Win32 a file
/// whose middle another handle keeps locked. Released when destroyed.
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::string& path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  /// False, with the reason, where none could be made.
  bool made(std::string* why) const;
  /// True while the file (or link) is as it was made.
  bool intact() const;

 private:
  std::string path_;
  std::string contents_;
  intptr_t handle_ = -1;
  bool made_ = false;
};

/// Holds a file open so that no one else may open it (Win32 sharing); on
/// POSIX, which has no sharing modes, holds nothing. Released when
/// destroyed.
class HeldExclusively {
 public:
  explicit HeldExclusively(const std::string& path);
  ~HeldExclusively();
  HeldExclusively(const HeldExclusively&) = delete;
  HeldExclusively& operator=(const HeldExclusively&) = delete;
  bool held() const { return handle_ != -1; }

 private:
  intptr_t handle_ = -1;
};

/// The uid and gid of "nobody".
inline constexpr int kNobody = 65534;
inline constexpr int kNogroup = 65534;
/// Whether a child can run as nobody here (POSIX, as root); the reason
/// when not.
bool CanRunAsNobody(std::string* why);
/// Runs body in a child process as nobody; true when it returned true.
bool RunAsNobody(const std::function<bool()>& body);
/// Gives the file to nobody (the link itself, not what it points to).
bool GiveToNobody(const std::string& path);

}  // namespace test_util

#endif  // NORVEX_SUPPORT_TESTING_TEST_UTIL_H_
