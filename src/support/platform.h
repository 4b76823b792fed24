// Every call into the operating system goes through this door: files and
// their attributes and time stamps, directories, the clock, pauses, the
// environment, starting a program and stop signals, locks, the program's
// own path and the console. platform_posix.cpp implements it for Linux,
// platform_win32.cpp for the Win32 console.
#ifndef NORVEX_SUPPORT_PLATFORM_H_
#define NORVEX_SUPPORT_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// DOS attribute bits, as the rest of the program speaks of them.
enum Attribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

/// What a directory entry is; exists false when the name gives none.
struct FileStat {
  bool exists = false;
  bool is_directory = false;
  bool is_regular = false;  ///< a plain file (not a device, pipe or socket)
  int64_t size = 0;
};
FileStat Stat(const std::string& name);
/// True when both names exist and are one file (links followed).
bool SameFile(const std::string& a, const std::string& b);
/// What tells one file or directory from every other: equal for all the
/// names of one (links followed), as long as it exists.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
/// False when the name gives no file or directory.
bool IdentityOf(const std::string& name, FileIdentity* identity);

/// 0 or the system's error code.
int GetAttributes(const std::string& name, uint8_t* attributes);
/// Only what the system can hold of the bits reaches the file.
int SetAttributes(const std::string& name, uint8_t attributes);

/// All the access rights of a file, opaque to callers (POSIX: the mode bits,
/// Win32: the file attributes).
struct Permissions {
  uint32_t bits = 0;
};
int GetPermissions(const std::string& name, Permissions* permissions);
int SetPermissions(const std::string& name, const Permissions& permissions);

/// A modification time stamp, opaque to callers.
struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};

/// Raw files: -1 is no handle (a descriptor on POSIX, a HANDLE on Win32).
using Handle = intptr_t;
enum Access { kRead = 0, kWrite = 1, kReadWrite = 2 };
/// What others may do with a file while it is open. Win32 enforces it;
/// POSIX has no sharing modes and ignores it.
enum Share { kDenyAll, kDenyWrite, kDenyRead, kDenyNone };
/// Opens an existing file; 0 or the error code. Without a share the file is
/// opened for this opener alone, as the run time's untyped files are.
int OpenExisting(const std::string& name, Access access, Handle* handle, Share share = kDenyAll);
/// Creates the file or truncates it, for writing, shared with nobody; 0 or
/// the error code.
int CreateTruncate(const std::string& name, Handle* handle);
/// Opens for appending, creating the file when it is missing; every write
/// lands behind the file's last byte.
int OpenAppend(const std::string& name, Handle* handle);
/// Bytes read (0 at the end), or -1 with *error set.
long ReadFile(Handle h, void* buffer, long size, int* error);
/// Sends what is left of the file to the null device without copying it
/// out, where the system can (Linux): true when all of it went; false where
/// it cannot, or a send failed, and the file stands where the sending
/// stopped (ReadToEnd in files.h reads on from there).
bool DropToEnd(Handle h);
/// Bytes written, or -1 with *error set.
long WriteFile(Handle h, const void* data, long size, int* error);
/// New offset, or -1 with *error set. whence: 0 start, 1 current, 2 end.
int64_t SeekFile(Handle h, int64_t offset, int whence, int* error);
int CloseFile(Handle h);
/// Writes what the system holds of the file to its disk.
int SyncFile(Handle h);
/// Writes the directory's entries to its disk ("" is the current one), so
/// that a file renamed in it stays renamed after a power loss. 0 where the
/// system keeps renames another way (Win32), or the error code.
int SyncDirectory(const std::string& directory);
/// Creates a new file named prefix + a unique ending, for writing, never
/// through a symbolic link; owner_only makes it private to its owner, else
/// it gets the mode of any new file. 0 or the error code.
int CreateUniqueFile(const std::string& prefix, bool owner_only, std::string* name, Handle* handle);
/// Gives the open file the model's access rights, and its owner and group
/// where the process may set them; 0 or the error code.
int MatchOwnership(Handle h, const std::string& model);
int GetFileTime(Handle h, FileTime* time);
int SetFileTime(const std::string& name, const FileTime& time);

int RemoveFile(const std::string& name);
/// True when the name itself is a symbolic link (POSIX) or a reparse point
/// (Win32), whether or not what it names exists.
bool IsSymbolicLink(const std::string& name);
/// The file a name stands for once its symbolic links are followed (the
/// name itself when it is no link, also when nothing of that name exists).
/// A link the system would not let others follow safely (one in a shared
/// sticky directory, owned by neither the process nor the directory's owner)
/// is refused. 0 or the error code.
int ResolveLinks(const std::string& name, std::string* target);
/// Replaces an existing destination in one step where the system can.
int RenameFile(const std::string& from, const std::string& to);
int MakeDirectory(const std::string& name);
/// True for the error of a rename across file systems.
bool IsCrossDeviceError(int error);

/// True when the directory has at least one entry matching '*' (any name).
bool DirectoryHasEntries(const std::string& directory);
/// Hands each of the directory's entries that the listing itself shows to
/// be a plain file (no link, no entry of unknown type) to each(), name
/// only, in the system's order, until each() returns false. The empty
/// name is the current directory. 0 or the error code of opening it.
int ListPlainFiles(const std::string& directory, const std::function<bool(std::string_view name)>& each);
/// Hands the name of each of the directory's subdirectories to each(), in
/// the system's order, until each() returns false: entries that are
/// directories, or links to directories, never "." or "..". The empty name
/// is the current directory. 0 or the error code of opening it.
int ListDirectories(const std::string& directory, const std::function<bool(std::string_view name)>& each);
/// Size of the first entry that matches a name with '*' and '?' in its
/// last part; -1 when none matches.
int64_t FirstMatchSize(const std::string& pattern);

/// Converts text from one character set to another by their names ("UTF-8",
/// "ISO-8859-2", "KOI8-R", "CP1251"): 0 and the whole text converted, or an
/// error code (an unknown set, or a byte or character the conversion cannot
/// carry over) and out empty. Nothing is replaced or dropped on the way.
int ConvertCharset(const std::string& from, const std::string& to, std::string_view text, std::string* out);

std::string CurrentDirectory();
/// The name made absolute against the current directory (not resolved).
std::string FullPath(const std::string& name);
/// The running program's file, falling back to argv0.
std::string OwnProgramPath(const std::string& argv0);

/// The variable's value, empty when it is not set.
std::string GetEnv(const std::string& name);

/// Where this system keeps a settings file of the given name for the given
/// program, in the order to look in them: on POSIX the user's place by the
/// XDG rules ($XDG_CONFIG_HOME/program/file, or ~/.config/program/file when
/// that variable is unset, empty or relative; left out without an absolute
/// HOME), then /etc/file; on Win32 %APPDATA%\program\file, then
/// %ProgramData%\program\file, each left out unless its variable holds an
/// absolute path.
std::vector<std::string> SettingsFilePlaces(std::string_view program, std::string_view file);

/// Waits about ms milliseconds; 0 or less returns at once.
void SleepMs(int32_t ms);
/// Milliseconds from some fixed moment, never set back: for timing.
int64_t MonotonicMs();
/// Whether standard output is a terminal (a console on Win32).
bool StdoutIsTerminal();

/// The local clock.
struct LocalTime {
  unsigned year, month, day, hour, minute, second;
};
LocalTime Now();
/// Milliseconds since 1970-01-01 UTC by the wall clock (CLOCK_REALTIME on
/// POSIX, the system time on Win32): it jumps when the clock is set, so it
/// seeds, never times.
uint64_t TickCount();
/// Seconds since 1970-01-01 00:00:00 UTC. Takes no lock and no memory, so a
/// fault handler may call it.
int64_t UtcSeconds();
/// Local time minus UTC, in seconds, as the zone's rules give it now. May
/// read the zone's files: not for a fault handler.
int32_t UtcOffsetNow();

/// One change to the environment a started program gets.
struct EnvChange {
  std::string name;
  std::string value;
  bool remove = false;  ///< the variable is taken away instead
};
/// How a started program ended.
struct ProgramRun {
  int start_error = 0;  ///< why it could not be started (then nothing ran)
  int exit_status = 0;  ///< its exit code, or 128 + the signal that ended it
};
/// Starts the program with the arguments and the changed environment, its
/// input the null device, in a process group of its own; waits for its end.
/// A name with a '/' is the file of that name; a bare name is looked for
/// along PATH only, never in the current directory. A stop signal
/// (CatchStopSignals) reaches its whole group, also one caught before the
/// start; the program does not outlive this process.
/// On Win32 the interpreter named by COMSPEC runs it (" /C " and the
/// command), which finds the program by the system's rule (the current
/// directory first, then PATH); every argument still reaches it as
/// exactly that text, and none is the interpreter's, except a word that
/// begins with a redirection (">", ">>", "<", each with 1 or 2 before it, or
/// "2>&1"), which redirects onto the file the rest (or the next word) names.
/// An argument with a line end cannot be given (ERROR_INVALID_PARAMETER);
/// the interpreter's status for a command it cannot find (9009) counts as
/// a program that could not be started. The program and all it starts run
/// in a job; a stop ends that job.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<EnvChange>& environment);

/// A program StartProgram started that has not been waited for.
struct StartedProgram {
  int start_error = 0;  ///< why it could not be started (then nothing runs)
  intptr_t id = -1;     ///< POSIX: its process id, which is its group; Win32: its process handle; -1 none
};
/// At most this many programs run at once.
inline constexpr int kMaxStartedPrograms = 60;
/// Starts the program as RunProgram does, with the same guarantees, and
/// returns at once. Every started program gets the stop signals; none
/// outlives this process. More than kMaxStartedPrograms at once cannot be
/// started (EAGAIN, ERROR_TOO_MANY_TCBS).
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<EnvChange>& environment);
/// Waits up to timeout_ms (negative: as long as it takes) for one of the
/// programs whose id is not -1 to end: its index, how it ended in *run, and
/// its id set to -1. -1 when the time passed first or none was running.
int WaitForAnyProgram(std::vector<StartedProgram>& programs, int32_t timeout_ms, ProgramRun* run);

/// The system's text for an error code (English where the system has it),
/// without a final period.
std::string ErrorText(int error);

/// From now on an interrupt, a termination request or a hang-up (those not
/// ignored when the program started) is noted instead of ending the
/// program, and passed on to a program RunProgram runs (the hang-up as a
/// termination request); a second one kills that program's group at once
/// and is otherwise only noted, so that RunProgram returns and the caller
/// finishes its work; a third ends the program at once with exit code
/// 128 + its number, a running program's group killed first. Meanwhile a
/// broken pipe on our output ends nothing. Forgets the signals noted
/// before. On Win32 the console's events are the signals: Ctrl+C as 2
/// (SIGINT), Ctrl+Break as 21 (SIGBREAK), its closing as 1, a log-off or
/// shut-down as 15; there the first one already ends the program's job.
void CatchStopSignals();
/// The dispositions from before CatchStopSignals; StopSignal keeps its value.
void ReleaseStopSignals();
/// The number of the first stop signal noted, 0 when none.
int StopSignal();

/// An advisory lock held through a file: released by ReleaseLock or when the
/// process ends, however it ends.
struct LockHandle {
  Handle handle = -1;
  bool was_left = false;  ///< the file was there already, left by a holder that died
};
/// 0 when the lock is taken (the file then holds this process's id); -1 when
/// another process holds it, *holder its id (0 when unknown), nothing
/// touched; else the error code. A held lock is waited for up to wait_ms
/// milliseconds (0: not at all), no longer once StopSignal is not 0. A name
/// that is a symbolic link is refused (ELOOP on POSIX,
/// ERROR_CANT_RESOLVE_FILENAME on Win32), nothing made where it leads.
/// Without note_pid the file is left as it was (no write): a lock taken
/// often, whose holder no message needs to name, costs no data block.
int TakeLock(const std::string& name, LockHandle* lock, int64_t* holder, int wait_ms = 0, bool note_pid = true);
/// Removes the file and lets the lock go.
void ReleaseLock(const std::string& name, LockHandle* lock);

/// Turns the system's fatal faults (a bad memory access, an arithmetic fault,
/// an illegal instruction) into a call of handler with the run-time error
/// number and the faulting address. The handler must not return; it runs on
/// a stack of its own, so a stack overflow can still be reported. It runs
/// inside a signal handler, where the fault may have struck in the middle of
/// malloc or a lock: it may use only UtcSeconds, WriteStdout and WriteStderr
/// of this door, and no heap.
using FaultHandler = void (*)(int error, uintptr_t address);
void CatchFatalFaults(FaultHandler handler);

/// Console output, written at once, straight to the system (no buffer, no
/// lock, no heap).
void WriteStdout(std::string_view text);
void WriteStderr(std::string_view text);

}  // namespace platform

#endif  // NORVEX_SUPPORT_PLATFORM_H_
