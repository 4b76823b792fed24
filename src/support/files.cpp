#include "support/files.h"

#include <memory>
#include <string>

#include "support/paths.h"
#include "support/platform.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

constexpr long kCopyBuffer = 65535;

std::string Name(std::string_view name) { return ShortString(name).str(); }

}  // namespace

// Only plain files count: a pipe or a device named as a list, a log or the
// control file would block the reader or never end.
bool FileExists(std::string_view name) {
  platform::FileStat st = platform::Stat(Name(name));
  return st.exists && st.is_regular;
}

bool DirExists(std::string_view directory) {
  std::string dir = EnsureBackslash(directory).str();
  platform::FileStat st = platform::Stat(dir.empty() ? std::string(".") : dir);
  return st.exists && st.is_directory && platform::DirectoryHasEntries(dir);
}

int64_t FileSizeOf(std::string_view name) {
  return platform::FirstMatchSize(Name(name));
}

bool MakeFileDirs(std::string_view name) {
  std::string dir = DirectoryChain(platform::FullPath(Name(name))).str();
  std::string path;
  for (;;) {
    std::string::size_type sep = NextSeparator(dir);
    std::string part = sep == std::string::npos ? dir : dir.substr(0, sep);
    dir = sep == std::string::npos ? std::string() : dir.substr(sep + 1);
    path += part;
    if (!IsDrive(path) && !part.empty() && !DirExists(path)) {
      platform::FileStat st = platform::Stat(path);
      if (!(st.exists && st.is_directory) && platform::MakeDirectory(path) != 0) return false;
    }
    path += kPathSeparator;
    // An absolute name starts with an empty part; go on until dir is used up.
    if (dir.empty()) break;
  }
  return true;
}

int FileCopy(std::string_view source, std::string_view destination, bool append) {
  std::string src = Name(source);
  std::string dst = Name(destination);
  if (!FileExists(src)) return -1;
  if (UpStr(src) == UpStr(dst)) return -1;
  uint8_t attributes = 0;
  int error = platform::GetAttributes(src, &attributes);
  if (error != 0) return error;
  platform::Permissions permissions;
  platform::GetPermissions(src, &permissions);
  platform::SetAttributes(src, platform::kAttrArchive);

  platform::Handle in = -1;
  platform::Handle out = -1;
  auto finish = [&](int result) {
    if (in >= 0) platform::CloseFile(in);
    if (out >= 0) platform::CloseFile(out);
    platform::SetAttributes(src, attributes);
    return result;
  };

  error = platform::OpenExisting(src, platform::kRead, &in);
  if (error != 0) return finish(error);
  platform::FileTime stamp;
  platform::GetFileTime(in, &stamp);

  if (!append || platform::OpenExisting(dst, platform::kWrite, &out) != 0) {
    error = platform::CreateTruncate(dst, &out);
    if (error != 0) return finish(error);
  }
  if (platform::SeekFile(out, 0, 2, &error) < 0) return finish(error);

  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  for (;;) {
    long n = platform::ReadFile(in, buffer.get(), kCopyBuffer, &error);
    if (n < 0) return finish(error);
    if (n == 0) break;
    long w = platform::WriteFile(out, buffer.get(), n, &error);
    if (w < 0) return finish(error);
    if (w < n) break;
  }
  platform::CloseFile(in);
  in = -1;
  error = platform::CloseFile(out);
  out = -1;
  if (error != 0) return finish(error);
  platform::SetFileTime(dst, stamp);
  platform::SetPermissions(dst, permissions);
  platform::SetAttributes(dst, attributes);
  return finish(0);
}

int FileMove(std::string_view source, std::string_view destination) {
  ShortString src(source);
  ShortString dst(destination);
  if (!FileExists(src) || UpStr(src) == UpStr(dst)) return -1;
  ShortString src_dir = MoveDirectory(src);
  ShortString dst_dir = MoveDirectory(dst);
  ShortString src_name = JustFileName(src);
  ShortString dst_name = JustFileName(dst);
  if (!MakeFileDirs(dst_dir)) return -1;
  std::string cwd = platform::CurrentDirectory();
  src_dir = ResolvedMoveDirectory(src_dir, cwd);
  dst_dir = ResolvedMoveDirectory(dst_dir, cwd);
  std::string from = (src_dir + src_name).str();
  std::string to = (dst_dir + dst_name).str();
  // One rename replaces the destination atomically; a failed move keeps both
  // files. Only across file systems does it fall back to copy and erase.
  int error = platform::RenameFile(from, to);
  if (error == 0) return 0;
  if (!platform::IsCrossDeviceError(error)) return error;
  int r = FileCopy(from, to, false);
  if (r != 0) return r;
  FileErase(from);
  return 0;
}

int FileErase(std::string_view name) {
  ShortString n(name);
  if (IsLocked(n, kAccessWrite, kShareDenyAll) || !FileExists(n)) return -1;
  return platform::RemoveFile(n.str());
}

void DelayMs(int32_t ms) { platform::SleepMs(ms); }

int GetFileAttr(std::string_view name, uint8_t* attributes) {
  return platform::GetAttributes(Name(name), attributes);
}

int SetFileAttr(std::string_view name, uint8_t attributes) {
  return platform::SetAttributes(Name(name), attributes);
}
