#include "support/files.h"

#include <memory>
#include <string>
#include <vector>

#include "support/fault_seam.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/replace.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

constexpr long kCopyBuffer = 65535;

std::string Name(std::string_view name) { return ShortString(name).str(); }

/// The directory chain of a full name of any length (DirectoryChain, not cut).
std::string WholeDirectoryChain(std::string_view full_name) {
  const std::string chain_ends = std::string(kPathSeparators) + (kDosStyleBuild ? std::string(1, kDriveMark) : "");
  const size_t last = full_name.find_last_of(chain_ends);
  return last == std::string_view::npos ? std::string() : std::string(full_name.substr(0, last + 1));
}

}  // namespace

// Only plain files count: a pipe or a device named as a list, a log or the
// control file would block the reader or never end.
bool FileExists(std::string_view name) {
  platform::FileStat st = platform::Stat(Name(name));
  return st.exists && st.is_regular;
}

bool WholeNameFileExists(std::string_view name) {
  platform::FileStat st = platform::Stat(std::string(name));
  return st.exists && st.is_regular;
}

bool DirExists(std::string_view directory) {
  std::string dir(directory);
  if (!IsDosPathDelimiter(dir.empty() ? 0 : static_cast<unsigned char>(dir.back()))) dir += kPathSeparator;
  platform::FileStat st = platform::Stat(dir.empty() ? std::string(".") : dir);
  return st.exists && st.is_directory && platform::DirectoryHasEntries(dir);
}

int ReadToEnd(platform::Handle h) {
  if (platform::DropToEnd(h)) return 0;
  // Where sending failed, reading the rest tells whether it can be read.
  std::vector<char> buffer(size_t{64} << 10);
  for (;;) {
    int error = 0;
    const long n = platform::ReadFile(h, buffer.data(), static_cast<long>(buffer.size()), &error);
    if (n == 0) return 0;
    if (n < 0) return error;
  }
}

int64_t FileSizeOf(std::string_view name) {
  return platform::FirstMatchSize(Name(name));
}

bool MakeFileDirs(std::string_view name) {
  // The whole name: a description file's directory may be longer than 255.
  std::string dir = WholeDirectoryChain(platform::FullPath(std::string(name)));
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

namespace {

/// The run time's "disk write error": a write that took fewer bytes than given.
constexpr int kDiskWriteError = 101;

/// Appends src's bytes to dst (made when missing); 0 or the error code.
int AppendCopy(platform::Handle in, const std::string& dst, char* buffer) {
  platform::Handle out = -1;
  int error = 0;
  if (platform::OpenExisting(dst, platform::kWrite, &out) != 0) {
    error = platform::CreateTruncate(dst, &out);
    if (error != 0) return error;
  }
  if (platform::SeekFile(out, 0, 2, &error) >= 0) {
    for (;;) {
      long n = platform::ReadFile(in, buffer, kCopyBuffer, &error);
      if (n <= 0) break;
      long w = SeamWrite(out, buffer, n, &error);
      if (w < 0) break;
      if (w < n) {
        error = kDiskWriteError;
        break;
      }
    }
  }
  int closed = SeamClose(out);
  return error != 0 ? error : closed;
}

/// Puts src's bytes in dst's place: dst is either the whole copy or as it was.
int ReplacingCopy(platform::Handle in, const std::string& dst, char* buffer) {
  FileReplacement out(kCopyBuffer);
  if (int error = out.begin(dst)) return error;
  int error = 0;
  for (;;) {
    long n = platform::ReadFile(in, buffer, kCopyBuffer, &error);
    if (n <= 0) break;
    out.stream()->write(buffer, static_cast<size_t>(n));
    if (out.stream()->status() != 0) break;
  }
  if (error != 0) {
    out.abandon();
    return error;
  }
  return out.commit();
}

}  // namespace

int FileCopy(std::string_view source, std::string_view destination, bool append) {
  std::string src = Name(source);
  std::string dst = Name(destination);
  if (!FileExists(src)) return -1;
  if (UpStr(src) == UpStr(dst) || platform::SameFile(src, dst)) return -1;
  // What the copy is to get of the source is read before anything changes:
  // a copy never gets rights or a time stamp that the source did not have.
  uint8_t attributes = 0;
  int error = platform::GetAttributes(src, &attributes);
  if (error != 0) return error;
  platform::Permissions permissions;
  error = platform::GetPermissions(src, &permissions);
  if (error != 0) return error;
  platform::SetAttributes(src, platform::kAttrArchive);

  platform::Handle in = -1;
  auto finish = [&](int result) {
    if (in >= 0) platform::CloseFile(in);
    platform::SetAttributes(src, attributes);
    return result;
  };

  error = platform::OpenExisting(src, platform::kRead, &in);
  if (error != 0) return finish(error);
  platform::FileTime stamp;
  error = platform::GetFileTime(in, &stamp);
  if (error != 0) return finish(error);

  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  error = append ? AppendCopy(in, dst, buffer.get()) : ReplacingCopy(in, dst, buffer.get());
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
  std::string from;
  std::string to;
  if (kDosStyleBuild) {
    // Drive and directory as DOS has them; the names are long ones, moved
    // whole (cut to a DOS name's kFileNameMax bytes, a long name would
    // name another file).
    ShortString src_dir = MoveDirectory(src);
    ShortString dst_dir = MoveDirectory(dst);
    ShortString src_name(DosNamePart(src));
    ShortString dst_name(DosNamePart(dst));
    if (!MakeFileDirs(dst_dir)) return -1;
    std::string cwd = platform::CurrentDirectory();
    src_dir = ResolvedMoveDirectory(src_dir, cwd);
    dst_dir = ResolvedMoveDirectory(dst_dir, cwd);
    from = (src_dir + src_name).str();
    to = (dst_dir + dst_name).str();
  } else {
    if (!MakeFileDirs(dst)) return -1;
    from = src.str();
    to = dst.str();
  }
  // One rename replaces the destination atomically; a failed move keeps both
  // files. Only across file systems does it fall back to copy and erase, and
  // the source goes only once the copy is whole.
  int error = SeamRename(from, to);
  if (error == 0) return 0;
  if (!platform::IsCrossDeviceError(error)) return error;
  int r = FileCopy(from, to, false);
  if (r != 0) return r;
  FileErase(from);
  return 0;
}

namespace {

/// The full name with "." and ".." taken out by the text alone.
std::string LexicalFullPath(const std::string& name) {
  std::string full = platform::FullPath(name);
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = NextSeparator(full, start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& p : parts) joined += kPathSeparator + p;
  return joined;
}

}  // namespace

bool IsSameFile(std::string_view output, std::string_view input) {
  ShortString out(output);
  ShortString in(input);
  if (kDosStyleBuild ? UpStr(out) == UpStr(in) : out == in) return true;
  if (out.empty() || in.empty()) return false;
  if (platform::SameFile(out.str(), in.str())) return true;
  std::string a = LexicalFullPath(out.str());
  std::string b = LexicalFullPath(in.str());
  return kDosStyleBuild ? UpStr(a) == UpStr(b) : a == b;
}

FilePlace PlaceOf(std::string_view name) {
  FilePlace place;
  std::string target;
  if (platform::ResolveLinks(std::string(name), &target) != 0) target = std::string(name);
  std::string dir = target;
  for (bool first = true;; first = false) {
    const size_t sep = dir.find_last_of(kPathSeparators);
    const std::string part = sep == std::string::npos ? dir : dir.substr(sep + 1);
    dir.resize(sep == std::string::npos ? 0 : sep + 1);
    place.rest = first ? part : part + kPathSeparator + place.rest;
    if (platform::IdentityOf(dir.empty() ? std::string(".") : dir, &place.directory)) {
      place.found = true;
      return place;
    }
    // On to the directory above, unless this was the last.
    while (!dir.empty() && std::string_view(kPathSeparators).find(dir.back()) != std::string_view::npos) dir.pop_back();
    if (dir.empty()) break;
  }
  place.directory = platform::FileIdentity();
  place.rest = LexicalFullPath(target);
  return place;
}

bool SamePlace(const FilePlace& a, const FilePlace& b) {
  if (a.found != b.found || !(a.directory == b.directory)) return false;
  return kDosStyleBuild ? UpString(a.rest) == UpString(b.rest) : a.rest == b.rest;
}

int FileErase(std::string_view name) {
  ShortString n(name);
  if (IsLocked(n, kAccessWrite, kShareDenyAll) || !FileExists(n)) return -1;
  return platform::RemoveFile(n.str());
}

void DelayMs(int32_t ms) { platform::SleepMs(ms); }

int SyncDirectory(std::string_view directory) { return platform::SyncDirectory(std::string(directory)); }

int GetFileAttr(std::string_view name, uint8_t* attributes) {
  return platform::GetAttributes(std::string(name), attributes);
}

int SetFileAttr(std::string_view name, uint8_t attributes) {
  return platform::SetAttributes(std::string(name), attributes);
}
