// The Win32 console side of the platform door.
//
// Names go through the ANSI ("A") calls. Every name the program handles is a
// byte string in the process's ANSI code page: the arguments and the
// environment as the C run time hands them over, and the names that Wget
// for Windows writes into its log. The A calls convert with that same code
// page, so a name from the command line or a log reaches the file it names,
// and what the system hands back (the program's path, found entries) comes
// in the same bytes. Wide calls would have to pick the same code page to
// convert with. A console shows the bytes in its own code page; where that
// differs from the ANSI one (866 beside 1251), names beyond ASCII look
// different there but stay the same bytes in files, logs and pipes.
// Other builds that gather every source of this folder compile it to
// nothing.
#ifdef _WIN32

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"
#include "support/runtime.h"
#include "support/strings.h"

namespace platform {

namespace {

HANDLE AsHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle AsInt(HANDLE h) { return reinterpret_cast<Handle>(h); }

int LastError() {
  DWORD e = ::GetLastError();
  return e == 0 ? ERROR_GEN_FAILURE : static_cast<int>(e);
}

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool EqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y || y == 0) return false;
  }
  return true;
}

// A reserved device name (CON, NUL, COM1, ...) in the last part of a name
// opens a device wherever it stands, with any extension; so does the device
// name space itself (\\.\ and \\?\ names).
bool NamesDevice(const std::string& name) {
  if (name.size() >= 4 && IsSlash(name[0]) && IsSlash(name[1]) && (name[2] == '.' || name[2] == '?') &&
      IsSlash(name[3]))
    return true;
  size_t start = name.find_last_of("\\/:");
  start = start == std::string::npos ? 0 : start + 1;
  size_t end = name.find('.', start);
  if (end == std::string::npos) end = name.size();
  while (end > start && name[end - 1] == ' ') --end;
  const char* base = name.c_str() + start;
  size_t n = end - start;
  static const char* const kThree[] = {"CON", "PRN", "AUX", "NUL"};
  if (n == 3)
    for (const char* d : kThree)
      if (EqualNoCase(base, d, 3)) return true;
  if (n == 4 && (EqualNoCase(base, "COM", 3) || EqualNoCase(base, "LPT", 3)) && base[3] >= '1' && base[3] <= '9')
    return true;
  return (n == 6 && EqualNoCase(base, "CONIN$", 6)) || (n == 7 && EqualNoCase(base, "CONOUT$", 7));
}

DWORD DesiredAccess(Access access) {
  switch (access) {
    case kRead: return GENERIC_READ;
    case kWrite: return GENERIC_WRITE;
    default: return GENERIC_READ | GENERIC_WRITE;
  }
}

DWORD ShareMode(Share share) {
  switch (share) {
    case kDenyWrite: return FILE_SHARE_READ;
    case kDenyRead: return FILE_SHARE_WRITE;
    case kDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;
  }
}

// A read-only file is never opened for writing, also where the system would
// let a privileged user through (Wine run as root does).
bool IsReadOnly(const std::string& name) {
  DWORD a = ::GetFileAttributesA(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_READONLY);
}

// Creating over an existing hidden or system file fails unless the same
// attributes are asked for; a truncated file keeps them.
DWORD KeptAttributes(const std::string& name) {
  DWORD a = ::GetFileAttributesA(name.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return FILE_ATTRIBUTE_NORMAL;
  a &= FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

constexpr int64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns

}  // namespace

// A device name stands for a device wherever it stands, whatever the
// system says of the file that name would be: it exists, and is no file.
FileStat Stat(const std::string& name) {
  FileStat r;
  if (!name.empty() && NamesDevice(name)) {
    r.exists = true;
    return r;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (name.empty() || name.find_first_of("*?") != std::string::npos ||
      !::GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data))
    return r;
  r.exists = true;
  r.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  r.is_regular = !r.is_directory && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) && !NamesDevice(name);
  r.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  return r;
}

namespace {

// Opens a name for its information only (directories too): no access to the
// contents, so no sharing rule of another opener stands in the way.
HANDLE OpenForInformation(const std::string& name) {
  return ::CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// One file is one index on one volume, whatever names lead to it.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* names[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = OpenForInformation(*names[i]);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = ::GetFileInformationByHandle(h, &info[i]);
    ::CloseHandle(h);
    if (!ok) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool IdentityOf(const std::string& name, FileIdentity* identity) {
  if (name.empty()) return false;
  HANDLE h = OpenForInformation(name);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!ok) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// The DOS attribute bits are the low bits of the Win32 ones.
int GetAttributes(const std::string& name, uint8_t* attributes) {
  DWORD a = ::GetFileAttributesA(name.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  *attributes = static_cast<uint8_t>(a & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive));
  return 0;
}

int SetAttributes(const std::string& name, uint8_t attributes) {
  DWORD a = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesA(name.c_str(), a) ? 0 : LastError();
}

int GetPermissions(const std::string& name, Permissions* permissions) {
  DWORD a = ::GetFileAttributesA(name.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  permissions->bits = a;
  return 0;
}

int SetPermissions(const std::string& name, const Permissions& permissions) {
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  DWORD a = permissions.bits & kSettable;
  return ::SetFileAttributesA(name.c_str(), a ? a : FILE_ATTRIBUTE_NORMAL) ? 0 : LastError();
}

// Handles are not inherited: Wget, started while the program waits, gets
// no file of the program's.
int OpenExisting(const std::string& name, Access access, Handle* handle, Share share) {
  *handle = -1;
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  if (access != kRead && IsReadOnly(name)) return ERROR_ACCESS_DENIED;
  HANDLE h = ::CreateFileA(name.c_str(), DesiredAccess(access), ShareMode(share), nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return ERROR_ACCESS_DENIED;
  }
  *handle = AsInt(h);
  return 0;
}

int CreateTruncate(const std::string& name, Handle* handle) {
  *handle = -1;
  if (name.empty()) return ERROR_PATH_NOT_FOUND;
  if (IsReadOnly(name)) return ERROR_ACCESS_DENIED;
  HANDLE h = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, KeptAttributes(name), nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *handle = AsInt(h);
  return 0;
}

// With the right to append alone, every write goes behind the last byte,
// an end-of-file mark (byte 26) included. Others may read and write the
// file meanwhile, so a log being watched loses no message.
int OpenAppend(const std::string& name, Handle* handle) {
  *handle = -1;
  if (name.empty()) return ERROR_PATH_NOT_FOUND;
  if (IsReadOnly(name)) return ERROR_ACCESS_DENIED;
  HANDLE h = ::CreateFileA(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *handle = AsInt(h);
  return 0;
}

long ReadFile(Handle h, void* buffer, long size, int* error) {
  DWORD n = 0;
  if (!::ReadFile(AsHandle(h), buffer, static_cast<DWORD>(size), &n, nullptr)) {
    *error = LastError();
    return -1;
  }
  return static_cast<long>(n);
}

// Every byte is read out instead (ReadToEnd).
bool DropToEnd(Handle) { return false; }

long WriteFile(Handle h, const void* data, long size, int* error) {
  const char* p = static_cast<const char*>(data);
  long done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!::WriteFile(AsHandle(h), p + done, static_cast<DWORD>(size - done), &n, nullptr)) {
      *error = LastError();
      return -1;
    }
    if (n == 0) break;
    done += static_cast<long>(n);
  }
  return done;
}

int64_t SeekFile(Handle h, int64_t offset, int whence, int* error) {
  DWORD method = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(AsHandle(h), distance, &result, method)) {
    *error = LastError();
    return -1;
  }
  return result.QuadPart;
}

int CloseFile(Handle h) {
  if (h == -1 || h == 0) return ERROR_INVALID_HANDLE;
  return ::CloseHandle(AsHandle(h)) ? 0 : LastError();
}

int SyncFile(Handle h) { return ::FlushFileBuffers(AsHandle(h)) ? 0 : LastError(); }

// A rename on NTFS is in its journal; a directory handle cannot be flushed
// without backup rights.
int SyncDirectory(const std::string&) { return 0; }

// A new name is made of the process, a counter and the clock; CREATE_NEW
// makes a clash (or a link of that name) harmless, and the next name is
// tried. The file takes the rights its directory gives new files, as the
// file it is to replace took them: owner_only asks for nothing more here.
int CreateUniqueFile(const std::string& prefix, bool owner_only, std::string* name, Handle* handle) {
  static uint64_t counter = 0;
  *handle = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    uint64_t x = (static_cast<uint64_t>(::GetCurrentProcessId()) << 40) ^ (++counter << 20) ^
                 static_cast<uint64_t>(now.QuadPart);
    const std::string candidate = prefix + UniqueEnding(x);
    HANDLE h = ::CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *name = candidate;
      *handle = AsInt(h);
      return 0;
    }
    DWORD e = ::GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return static_cast<int>(e);
  }
  return ERROR_FILE_EXISTS;
}

// The rights a Win32 file carries of its own are its attributes; its access
// list comes from the directory, the same for both.
int MatchOwnership(Handle h, const std::string& model) {
  DWORD a = ::GetFileAttributesA(model.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  FILE_BASIC_INFO info;
  std::memset(&info, 0, sizeof info);  // zero times stay as they are
  info.FileAttributes = a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(AsHandle(h), FileBasicInfo, &info, sizeof info) ? 0 : LastError();
}

int GetFileTime(Handle h, FileTime* time) {
  FILETIME written;
  if (!::GetFileTime(AsHandle(h), nullptr, nullptr, &written)) return LastError();
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
  time->seconds = ticks / kTicksPerSecond;
  time->nanoseconds = (ticks % kTicksPerSecond) * 100;
  return 0;
}

int SetFileTime(const std::string& name, const FileTime& time) {
  HANDLE h = ::CreateFileA(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  uint64_t ticks = static_cast<uint64_t>(time.seconds * kTicksPerSecond + time.nanoseconds / 100);
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  int result = ::SetFileTime(h, nullptr, nullptr, &written) ? 0 : LastError();
  ::CloseHandle(h);
  return result;
}

int RemoveFile(const std::string& name) {
  return ::DeleteFileA(name.c_str()) ? 0 : LastError();
}

// A name that is no link (or names nothing) stands for itself; a symbolic
// link or junction for the file the system reaches through it.
bool IsSymbolicLink(const std::string& name) {
  if (name.empty()) return false;
  const DWORD a = ::GetFileAttributesA(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int ResolveLinks(const std::string& name, std::string* target) {
  DWORD a = ::GetFileAttributesA(name.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    *target = name;
    return 0;
  }
  HANDLE h = OpenForInformation(name);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  std::string buf(MAX_PATH, '\0');
  DWORD n = ::GetFinalPathNameByHandleA(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = ::GetFinalPathNameByHandleA(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  }
  int error = n == 0 || n >= buf.size() ? LastError() : 0;
  ::CloseHandle(h);
  if (error != 0) return error;
  buf.resize(n);
  // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\x" is "\\server\x".
  if (buf.compare(0, 8, "\\\\?\\UNC\\") == 0) buf = "\\" + buf.substr(7);
  else if (buf.compare(0, 4, "\\\\?\\") == 0) buf = buf.substr(4);
  *target = buf;
  return 0;
}

// Within one volume the destination is replaced in one step; across volumes
// the move fails with ERROR_NOT_SAME_DEVICE and the caller copies. A
// read-only destination is never replaced (Wine would).
int RenameFile(const std::string& from, const std::string& to) {
  if (IsReadOnly(to)) return ERROR_ACCESS_DENIED;
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : LastError();
}

int MakeDirectory(const std::string& name) {
  return ::CreateDirectoryA(name.c_str(), nullptr) ? 0 : LastError();
}

bool IsCrossDeviceError(int error) { return error == ERROR_NOT_SAME_DEVICE; }

// "*.*" finds "." in every directory but a drive's root.
bool DirectoryHasEntries(const std::string& directory) {
  std::string pattern = directory;
  if (!pattern.empty() && !IsSlash(pattern.back()) && pattern.back() != ':') pattern += '\\';
  pattern += "*.*";
  WIN32_FIND_DATAA found;
  HANDLE h = ::FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  return true;
}

namespace {

/// Hands each entry of the directory to each() until it returns false. 0,
/// or the error code of opening it (an empty directory is none).
int ForEachEntry(const std::string& directory, const std::function<bool(const WIN32_FIND_DATAA&)>& each) {
  std::string pattern = directory;
  if (!pattern.empty() && !IsSlash(pattern.back()) && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE h = ::FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? 0 : LastError();
  }
  do {
    if (!each(found)) break;
  } while (::FindNextFileA(h, &found));
  ::FindClose(h);
  return 0;
}

}  // namespace

// Links and other reparse points, directories and devices are left out.
int ListPlainFiles(const std::string& directory, const std::function<bool(std::string_view name)>& each) {
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  return ForEachEntry(directory, [&](const WIN32_FIND_DATAA& found) {
    return (found.dwFileAttributes & kNotPlain) || each(found.cFileName);
  });
}

int ListDirectories(const std::string& directory, const std::function<bool(std::string_view name)>& each) {
  return ForEachEntry(directory, [&](const WIN32_FIND_DATAA& found) {
    const std::string_view name = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == "." || name == "..") return true;
    return each(name);
  });
}

int64_t FirstMatchSize(const std::string& pattern) {
  if (pattern.empty()) return -1;
  WIN32_FIND_DATAA found;
  HANDLE h = ::FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return -1;
  ::FindClose(h);
  return static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
}

namespace {

// The code page of a character set's name; 0 for one we know no page of.
UINT CodePageOf(const std::string& charset) {
  std::string n;
  for (char c : charset)
    if (c != '-' && c != '_') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  auto number = [&](size_t from) {
    UINT v = 0;
    for (size_t i = from; i < n.size(); ++i) {
      if (n[i] < '0' || n[i] > '9' || v > 100000) return UINT{0};
      v = v * 10 + (n[i] - '0');
    }
    return from < n.size() ? v : UINT{0};
  };
  if (n == "UTF8") return CP_UTF8;
  if (n == "ASCII" || n == "USASCII" || n == "ANSIX3.41968") return 20127;
  if (n.rfind("ISO8859", 0) == 0) {
    UINT part = number(7);
    return part >= 1 && part <= 15 && part != 12 ? 28590 + part : 0;
  }
  if (n == "KOI8R") return 20866;
  if (n == "KOI8U") return 21866;
  if (n.rfind("WINDOWS", 0) == 0) return number(7);
  if (n.rfind("CP", 0) == 0) return number(2);
  if (n == "SHIFTJIS" || n == "SJIS") return 932;
  if (n == "EUCJP") return 20932;
  if (n == "GB2312" || n == "GBK") return 936;
  if (n == "GB18030") return 54936;
  if (n == "BIG5") return 950;
  if (n == "EUCKR") return 949;
  return 0;
}

}  // namespace

int ConvertCharset(const std::string& from, const std::string& to, std::string_view text, std::string* out) {
  out->clear();
  const UINT source = CodePageOf(from), target = CodePageOf(to);
  if (!source || !target) return ERROR_INVALID_PARAMETER;
  if (text.empty()) return 0;
  const int size = static_cast<int>(text.size());
  int wide = ::MultiByteToWideChar(source, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide <= 0) return LastError();
  std::wstring w(static_cast<size_t>(wide), L'\0');
  ::MultiByteToWideChar(source, MB_ERR_INVALID_CHARS, text.data(), size, w.data(), wide);
  // UTF-8 has room for every character; other pages report one they lack.
  BOOL lost = FALSE;
  BOOL* lost_flag = target == CP_UTF8 ? nullptr : &lost;
  const DWORD flags = target == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
  int n = ::WideCharToMultiByte(target, flags, w.data(), wide, nullptr, 0, nullptr, lost_flag);
  if (n <= 0) return LastError();
  out->assign(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(target, flags, w.data(), wide, out->data(), n, nullptr, lost_flag);
  if (lost) {
    out->clear();
    return ERROR_NO_UNICODE_TRANSLATION;
  }
  return 0;
}

std::string CurrentDirectory() {
  DWORD n = ::GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return std::string();
  std::string buf(n, '\0');
  n = ::GetCurrentDirectoryA(n, buf.data());
  buf.resize(n < buf.size() ? n : 0);
  return buf;
}

// Joined to the current directory as written; "." and ".." stay.
std::string FullPath(const std::string& name) {
  bool drive = name.size() >= 2 && name[1] == ':';
  if ((drive && name.size() >= 3 && IsSlash(name[2])) || (name.size() >= 2 && IsSlash(name[0]) && IsSlash(name[1])))
    return name;
  std::string cwd = CurrentDirectory();
  if (drive) {
    // "D:name" is relative to the current directory of drive D.
    DWORD n = ::GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return name;
    std::string buf(n, '\0');
    n = ::GetFullPathNameA(name.c_str(), n, buf.data(), nullptr);
    buf.resize(n < buf.size() ? n : 0);
    return buf;
  }
  if (!name.empty() && IsSlash(name[0])) return cwd.substr(0, cwd.size() >= 2 && cwd[1] == ':' ? 2 : 0) + name;
  if (cwd.empty() || !IsSlash(cwd.back())) cwd += '\\';
  return cwd + name;
}

std::string OwnProgramPath(const std::string& argv0) {
  std::string buf(MAX_PATH, '\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return argv0;
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768) return argv0;
    buf.resize(buf.size() * 2);
  }
}

std::string GetEnv(const std::string& name) {
  if (name.empty()) return std::string();
  std::string buf(256, '\0');
  for (;;) {
    DWORD n = ::GetEnvironmentVariableA(name.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n);
  }
}

// The user's roaming settings, then those of every user of the machine.
std::vector<std::string> SettingsFilePlaces(std::string_view program, std::string_view file) {
  std::vector<std::string> places;
  for (const char* variable : {"APPDATA", "ProgramData"}) {
    std::string base = GetEnv(variable);
    bool absolute = (base.size() >= 3 && base[1] == ':' && IsSlash(base[2])) ||
                    (base.size() >= 2 && IsSlash(base[0]) && IsSlash(base[1]));
    if (!absolute) continue;
    if (!IsSlash(base.back())) base += '\\';
    places.push_back(base.append(program).append("\\").append(file));
  }
  return places;
}

void SleepMs(int32_t ms) {
  if (ms <= 0) return;
  ::Sleep(static_cast<DWORD>(ms));
}

LocalTime Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

namespace {

constexpr int64_t kTicksFrom1601To1970 = 116444736000000000;

// Now, in FILETIME ticks since 1601-01-01 UTC.
int64_t SystemTicks() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

}  // namespace

uint64_t TickCount() { return static_cast<uint64_t>((SystemTicks() - kTicksFrom1601To1970) / 10000); }

int64_t UtcSeconds() { return (SystemTicks() - kTicksFrom1601To1970) / kTicksPerSecond; }

int32_t UtcOffsetNow() {
  FILETIME utc, local;
  ::GetSystemTimeAsFileTime(&utc);
  if (!::FileTimeToLocalFileTime(&utc, &local)) return 0;
  auto ticks = [](const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return static_cast<int32_t>((ticks(local) - ticks(utc)) / kTicksPerSecond);
}

namespace {

// The interpreter's operators, escaped with '^' where it is not inside
// quotes.
bool IsInterpreterOperator(char c) {
  return std::strchr("&|<>()^!", c) != nullptr && c != '\0';
}

// The text the interpreter runs. Every argument reaches the program as
// exactly that text, split by the C run time's rules (blanks inside quotes,
// backslashes doubled before a quote, a quote of the text as \"), and no
// part of an argument is the interpreter's: its operators stand inside its
// quotes or behind '^', and no two '%' stand without a quote between them,
// so that nothing between them can name a variable. The interpreter's quote
// state is followed through the whole text, since the C run time's \" turns
// it too.
class InterpreterText {
 public:
  void Argument(std::string_view word) {
    Separate();
    bool quoted = false;  // inside the C run time's quotes
    size_t backslashes = 0;
    auto flush = [&](bool before_quote) {
      text_.append(before_quote ? 2 * backslashes : backslashes, '\\');
      backslashes = 0;
    };
    auto toggle = [&] {
      flush(true);
      text_ += '"';
      quoted = !quoted;
      QuoteSeen();
    };
    if (word.empty()) {
      toggle();
      toggle();
      return;
    }
    for (char c : word) {
      if (c == '\\') {
        ++backslashes;
      } else if (c == '"') {
        text_.append(2 * backslashes + 1, '\\');
        backslashes = 0;
        text_ += '"';
        QuoteSeen();
      } else if (c == ' ' || c == '\t') {
        if (!quoted) toggle();
        flush(false);
        text_ += c;
      } else if (c == '%') {
        if (percent_open_) toggle();
        else flush(false);
        text_ += '%';
        percent_open_ = true;
      } else {
        flush(false);
        if (!interpreter_quoted_ && IsInterpreterOperator(c)) text_ += '^';
        text_ += c;
      }
    }
    if (quoted) toggle();
    else flush(false);
  }

  /// An operator of the interpreter (">>", "2>", "<", "2>&1"), as written.
  void Operator(std::string_view op) {
    Separate();
    text_ += op;
  }

  /// The file of a redirection, for the interpreter alone, which drops the
  /// quotes around it.
  void RedirectTarget(std::string_view name) {
    text_ += '"';
    QuoteSeen();
    for (char c : name) {
      if (c == '%' && percent_open_) {
        text_ += "\"\"";
        QuoteSeen();
      }
      if (c == '%') percent_open_ = true;
      text_ += c;
    }
    text_ += '"';
    QuoteSeen();
  }

  /// The whole text; it never starts with a quote, which the interpreter's
  /// /C would take away together with the last one.
  std::string Text() const { return !text_.empty() && text_[0] == '"' ? '"' + text_ + '"' : text_; }

 private:
  void Separate() {
    if (!text_.empty()) text_ += ' ';
  }
  void QuoteSeen() {
    interpreter_quoted_ = !interpreter_quoted_;
    percent_open_ = false;
  }

  std::string text_;
  bool interpreter_quoted_ = false;
  bool percent_open_ = false;  // a '%' with no quote behind it yet
};

// The length of the redirection operator a word starts with (">", ">>",
// "<", each with a handle number 1 or 2 before it, or "2>&1" as a whole),
// 0 when it starts with none. No file name can give such a word: Win32
// names hold no '<' or '>'.
size_t RedirectionLength(std::string_view word) {
  size_t i = !word.empty() && (word[0] == '1' || word[0] == '2') ? 1 : 0;
  if (i >= word.size() || (word[i] != '>' && word[i] != '<')) return 0;
  size_t n = i + 1;
  if (word[i] == '>' && n < word.size() && word[n] == '>') ++n;
  return n;
}

// "2>&1": one handle onto another, with no file to name.
bool IsHandleCopy(std::string_view word, size_t op) {
  return word.size() == op + 2 && word[op] == '&' && (word[op + 1] == '1' || word[op + 1] == '2');
}

bool HoldsLineEnd(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

// The /C text of a command; 0 or why it cannot be written.
int InterpreterCommand(const std::string& program, const std::vector<std::string>& args, std::string* text) {
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  if (HoldsLineEnd(program)) return ERROR_INVALID_PARAMETER;
  // The interpreter would take a '/' in a command's name for a switch.
  std::string name = program;
  std::replace(name.begin(), name.end(), '/', '\\');
  InterpreterText t;
  t.Argument(name);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    // The interpreter ends a command at a line end, inside quotes too.
    if (HoldsLineEnd(word)) return ERROR_INVALID_PARAMETER;
    const size_t op = RedirectionLength(word);
    if (op == 0) {
      t.Argument(word);
      continue;
    }
    if (IsHandleCopy(word, op)) {
      t.Operator(word);
      continue;
    }
    t.Operator(word.substr(0, op));
    std::string_view target = word.substr(op);
    if (target.empty() && i + 1 < args.size()) target = args[++i];  // "> name"
    if (HoldsLineEnd(target)) return ERROR_INVALID_PARAMETER;
    if (target.find('"') != target.npos) return ERROR_INVALID_NAME;
    if (!target.empty()) t.RedirectTarget(target);
  }
  *text = t.Text();
  return 0;
}

// What the console control handler shares with the rest: the first stop
// noted, how many came, an event set with each, and the job that holds
// every program started.
std::atomic<int> g_stop_signal{0};
std::atomic<int> g_stop_count{0};
HANDLE g_stop_event = nullptr;
std::atomic<HANDLE> g_job{nullptr};
bool g_catching = false;

// The numbers of the C run time's signals (SIGINT, SIGBREAK, SIGTERM), and
// a closed console as a hang-up.
int SignalOfEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return 2;
    case CTRL_BREAK_EVENT: return 21;
    case CTRL_CLOSE_EVENT: return 1;
    default: return 15;
  }
}

// Runs on a thread of its own. The first stop ends the started program's
// job (RunProgram wakes for it), the second ends it again should anything
// be left and is otherwise only noted, the third ends the program at once,
// the job first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int sig = SignalOfEvent(event);
  const int count = g_stop_count.fetch_add(1) + 1;
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, sig);
  HANDLE job = g_job.load();
  if (count >= 3) {
    if (job) ::TerminateJobObject(job, 128 + sig);
    ::TerminateProcess(::GetCurrentProcess(), 128 + sig);
  }
  if (count == 2 && job) ::TerminateJobObject(job, 128 + g_stop_signal.load());
  if (g_stop_event) ::SetEvent(g_stop_event);
  return TRUE;
}

// One job for every program started: closed when this process ends,
// however it ends, it takes them with it.
HANDLE TheJob() {
  if (HANDLE job = g_job.load()) return job;
  HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  std::memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  g_job.store(job);
  return job;
}

std::string UpperName(const std::string& entry) {
  std::string name = entry.substr(0, entry.find('=', 1));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// Ours with the changes made, sorted by name as the system wants it; names
// compare without case, as Win32 takes them.
std::string EnvironmentBlock(const std::vector<EnvChange>& changes) {
  std::vector<std::string> entries;
  if (char* block = ::GetEnvironmentStringsA()) {
    for (const char* e = block; *e; e += std::strlen(e) + 1) entries.emplace_back(e);
    ::FreeEnvironmentStringsA(block);
  }
  for (size_t i = 0; i < changes.size(); ++i) {
    const EnvChange& c = changes[i];
    const std::string upper = UpperName(c.name + "=");
    std::erase_if(entries, [&](const std::string& e) { return UpperName(e) == upper; });
    bool later = false;  // the last change of a name counts
    for (size_t j = i + 1; j < changes.size(); ++j) later = later || UpperName(changes[j].name + "=") == upper;
    if (!later && !c.remove) entries.push_back(c.name + "=" + c.value);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return UpperName(a) < UpperName(b); });
  std::string block;
  for (const std::string& e : entries) block.append(e).push_back('\0');
  if (block.empty()) block.push_back('\0');
  block.push_back('\0');
  return block;
}

HANDLE InheritableCopy(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// What the interpreter answers for a command it cannot find.
constexpr DWORD kInterpreterNotFound = 9009;

}  // namespace

// The interpreter named by COMSPEC runs " /C " and the command's text, so
// that a word the user wrote as a redirection is the interpreter's. Win32
// has no request to end that a program of another group sees from its
// console (Ctrl+C is off there, and Wget takes Ctrl+Break as a request to
// go on in the background): a stop ends the job of every program started.
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<EnvChange>& environment) {
  StartedProgram run;
  std::string command;
  run.start_error = InterpreterCommand(program, args, &command);
  if (run.start_error != 0) return run;
  const std::string interpreter = GetEnv("COMSPEC");
  if (interpreter.empty()) {
    run.start_error = ERROR_ENVVAR_NOT_FOUND;
    return run;
  }
  if (g_catching && g_stop_signal.load() != 0) {
    run.start_error = ERROR_OPERATION_ABORTED;
    return run;
  }
  std::string line = "\"" + interpreter + "\" /C " + command;
  std::string block = EnvironmentBlock(environment);

  SECURITY_ATTRIBUTES inherit;
  inherit.nLength = sizeof inherit;
  inherit.lpSecurityDescriptor = nullptr;
  inherit.bInheritHandle = TRUE;
  HANDLE null_input = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                    0, nullptr);
  HANDLE output = InheritableCopy(::GetStdHandle(STD_OUTPUT_HANDLE));
  HANDLE error = InheritableCopy(::GetStdHandle(STD_ERROR_HANDLE));
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input == INVALID_HANDLE_VALUE ? nullptr : null_input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  HANDLE job = TheJob();
  BOOL started = ::CreateProcessA(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, block.data(), nullptr, &startup,
                                  &process);
  const int start_error = started ? 0 : LastError();
  for (HANDLE h : {startup.hStdInput, output, error})
    if (h) ::CloseHandle(h);
  if (!started) {
    run.start_error = start_error;
    return run;
  }
  // In the job before it runs, so that nothing it starts escapes.
  if (job) ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  run.id = reinterpret_cast<intptr_t>(process.hProcess);
  return run;
}

int WaitForAnyProgram(std::vector<StartedProgram>& programs, int32_t timeout_ms, ProgramRun* run) {
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    HANDLE waits[kMaxStartedPrograms + 1];
    size_t index[kMaxStartedPrograms];
    DWORD count = 0;
    for (size_t i = 0; i < programs.size() && count < kMaxStartedPrograms; ++i) {
      if (programs[i].id == -1) continue;
      index[count] = i;
      waits[count++] = reinterpret_cast<HANDLE>(programs[i].id);
    }
    if (count == 0) return -1;
    const bool stopped = g_catching && g_stop_signal.load() != 0;
    // A stop ends the job: every program started, and all they started
    // (and each one itself, should it be outside the job).
    if (stopped) {
      const UINT code = 128 + g_stop_signal.load();
      if (HANDLE job = g_job.load()) ::TerminateJobObject(job, code);
      for (DWORD k = 0; k < count; ++k) ::TerminateProcess(waits[k], code);
    }
    const DWORD programs_count = count;
    if (!stopped && g_catching && g_stop_event) waits[count++] = g_stop_event;
    DWORD wait_ms = INFINITE;
    if (timeout_ms >= 0) {
      const ULONGLONG now = ::GetTickCount64();
      wait_ms = now >= until ? 0 : static_cast<DWORD>(until - now);
    }
    const DWORD w = ::WaitForMultipleObjects(count, waits, FALSE, wait_ms);
    if (w == WAIT_TIMEOUT) return -1;
    if (w == WAIT_OBJECT_0 + programs_count) continue;  // the stop: the job ends at the top
    if (w >= WAIT_OBJECT_0 + programs_count) return -1;  // the wait failed
    const size_t i = index[w - WAIT_OBJECT_0];
    HANDLE process = reinterpret_cast<HANDLE>(programs[i].id);
    DWORD status = 0;
    ::GetExitCodeProcess(process, &status);
    ::CloseHandle(process);
    programs[i].id = -1;
    *run = ProgramRun();
    if (!stopped && g_stop_signal.load() == 0 && status == kInterpreterNotFound) run->start_error = ERROR_FILE_NOT_FOUND;
    else run->exit_status = static_cast<int>(status);
    return static_cast<int>(i);
  }
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<EnvChange>& environment) {
  ProgramRun run;
  if (g_catching && g_stop_signal.load() != 0 && !GetEnv("COMSPEC").empty()) {
    std::string command;
    run.start_error = InterpreterCommand(program, args, &command);
    if (run.start_error == 0) run.exit_status = 128 + g_stop_signal.load();
    return run;
  }
  std::vector<StartedProgram> one{StartProgram(program, args, environment)};
  if (one[0].start_error != 0) {
    run.start_error = one[0].start_error;
    return run;
  }
  WaitForAnyProgram(one, -1, &run);
  return run;
}

// The system's words, in English where it has them, without the final
// period and line end.
std::string ErrorText(int error) {
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  char* text = nullptr;
  DWORD n = ::FormatMessageA(flags, nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (n == 0)
    n = ::FormatMessageA(flags, nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string r = n > 0 && text ? std::string(text, n) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!r.empty() && (r.back() == '\r' || r.back() == '\n' || r.back() == ' ' || r.back() == '.')) r.pop_back();
  return r;
}

void CatchStopSignals() {
  g_stop_signal.store(0);
  g_stop_count.store(0);
  if (!g_stop_event) g_stop_event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  else ::ResetEvent(g_stop_event);
  if (g_catching) return;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  g_catching = true;
}

void ReleaseStopSignals() {
  if (!g_catching) return;
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_catching = false;
}

int StopSignal() { return g_stop_signal.load(); }

// Console events come on a thread of their own: nothing to keep away.
namespace {

// The byte locked, far behind the process id that the file holds, so that
// others may read that while the lock is held.
constexpr DWORD kLockOffset = 0x7ffffff0;

bool SameFileAsName(HANDLE h, const std::string& name) {
  BY_HANDLE_FILE_INFORMATION held, named;
  if (!::GetFileInformationByHandle(h, &held)) return false;
  HANDLE other = OpenForInformation(name);
  if (other == INVALID_HANDLE_VALUE) return false;
  BOOL ok = ::GetFileInformationByHandle(other, &named);
  ::CloseHandle(other);
  return ok && held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

int64_t PidIn(HANDLE h) {
  char buf[32] = {0};
  DWORD n = 0;
  if (::SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 0;
  if (!::ReadFile(h, buf, sizeof buf - 1, &n, nullptr)) return 0;
  int64_t pid = std::strtoll(buf, nullptr, 10);
  return pid > 0 ? pid : 0;
}

}  // namespace

// The lock is a byte range of the file: the system lets it go when the
// holder ends. The file is removed only by its holder; one that was opened
// before that removal is no longer the file of that name, and its lock does
// not count.
int TakeLock(const std::string& name, LockHandle* lock, int64_t* holder, int wait_ms, bool note_pid) {
  *holder = 0;
  const ULONGLONG start = ::GetTickCount64();
  for (int attempt = 0;; ++attempt) {
    // The link itself is opened, never what it leads to; a name that is
    // one is refused below.
    HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD opened = ::GetLastError();
    if (h == INVALID_HANDLE_VALUE) {
      // A file being removed refuses openers for a moment.
      DWORD a = ::GetFileAttributesA(name.c_str());
      bool directory = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
      if (opened == ERROR_ACCESS_DENIED && !directory && attempt < 100) {
        ::Sleep(10);
        continue;
      }
      return opened == 0 ? ERROR_GEN_FAILURE : static_cast<int>(opened);
    }
    const bool existed = opened == ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info;
    if (existed && ::GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::CloseHandle(h);
      return ERROR_CANT_RESOLVE_FILENAME;
    }
    OVERLAPPED at;
    std::memset(&at, 0, sizeof at);
    at.Offset = kLockOffset;
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const int error = LastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        *holder = PidIn(h);
        ::CloseHandle(h);
        // Waited for in short steps; a stop ends the wait.
        const ULONGLONG waited = ::GetTickCount64() - start;
        if (waited >= static_cast<ULONGLONG>(wait_ms > 0 ? wait_ms : 0) || g_stop_signal.load() != 0) return -1;
        const ULONGLONG left = static_cast<ULONGLONG>(wait_ms) - waited;
        ::Sleep(static_cast<DWORD>(left < 20 ? left : 20));
        attempt = 0;
        continue;
      }
      ::CloseHandle(h);
      return error;
    }
    if (!SameFileAsName(h, name)) {
      ::CloseHandle(h);
      continue;
    }
    *holder = 0;
    const std::string pid = std::to_string(::GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    if (note_pid && ::SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && ::SetEndOfFile(h))
      ::WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    lock->handle = AsInt(h);
    lock->was_left = existed;
    return 0;
  }
}

void ReleaseLock(const std::string& name, LockHandle* lock) {
  if (lock->handle == -1) return;
  ::DeleteFileA(name.c_str());
  ::CloseHandle(AsHandle(lock->handle));
  lock->handle = -1;
}

namespace {

constexpr int kErrorStackOverflow = 202;

FaultHandler g_fault_handler = nullptr;

int ErrorOfException(DWORD code) {
  switch (code) {
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
      return kErrorDivisionByZero;
    case EXCEPTION_STACK_OVERFLOW:
      return kErrorStackOverflow;
    default:
      return kErrorProtectionFault;
  }
}

struct FaultReport {
  int error;
  uintptr_t address;
};

DWORD WINAPI ReportOnFreshStack(LPVOID parameter) {
  const FaultReport* report = static_cast<const FaultReport*>(parameter);
  g_fault_handler(report->error, report->address);
  return 0;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  // As on Linux: a bad access names the address it touched, other faults
  // the instruction.
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  uintptr_t address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
    address = static_cast<uintptr_t>(record->ExceptionInformation[1]);
  FaultReport report{ErrorOfException(record->ExceptionCode), address};
  if (report.error == kErrorStackOverflow) {
    // Little of the stack is left: the report is made on a thread of its
    // own, which ends the program.
    HANDLE thread = ::CreateThread(nullptr, 256 * 1024, ReportOnFreshStack, &report, 0, nullptr);
    if (thread) ::WaitForSingleObject(thread, INFINITE);
  }
  g_fault_handler(report.error, report.address);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The run time's signals, as raise() sends them, lead to the same end.
void OnSignal(int sig) { g_fault_handler(sig == SIGFPE ? kErrorDivisionByZero : kErrorProtectionFault, 0); }

}  // namespace

void CatchFatalFaults(FaultHandler handler) {
  g_fault_handler = handler;
  // No message boxes: a fault or a missing disk ends in the report or an
  // error code, never in a dialog nobody may see.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ULONG guarantee = 32 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
  ::SetUnhandledExceptionFilter(OnUnhandledException);
  for (int sig : {SIGSEGV, SIGFPE, SIGILL}) std::signal(sig, OnSignal);
}

namespace {

// Bytes go out unchanged: no text mode, so CR LF reach a console, a pipe or
// a file exactly.
void WriteStandard(DWORD which, std::string_view text) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  int error = 0;
  WriteFile(AsInt(h), text.data(), static_cast<long>(text.size()), &error);
}

}  // namespace

int64_t MonotonicMs() { return static_cast<int64_t>(::GetTickCount64()); }

bool StdoutIsTerminal() {
  DWORD mode = 0;
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode) != 0;
}

void WriteStdout(std::string_view text) { WriteStandard(STD_OUTPUT_HANDLE, text); }

void WriteStderr(std::string_view text) { WriteStandard(STD_ERROR_HANDLE, text); }

}  // namespace platform

#endif  // _WIN32
