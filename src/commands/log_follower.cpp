#include "commands/log_follower.h"

#include <algorithm>
#include <string_view>

#include "support/files.h"
#include "support/stream.h"
#include "support/strings.h"

struct FollowerSink : WgetLogSink {
  explicit FollowerSink(LogFollower& f) : f(f) {}
  LogFollower& f;
  int64_t pending = 0;   // bytes saved by the current download
  int64_t open_at = -1;  // the first download still open at the end
  bool at_end = false;

  static int64_t SizeOf(std::string_view path, std::string_view size) {
    // Wget2 writes no size: the file's own.
    if (size.empty()) return path.empty() ? 0 : std::max<int64_t>(FileSizeOf(std::string(path)), 0);
    return StrToInt64(size);
  }
  void saved(std::string_view path, std::string_view size, const Download* owner) override {
    if (owner) {
      pending += SizeOf(path, size);
      return;
    }
    // A file of no URL counts by its path.
    auto [it, fresh] = f.fates_.try_emplace(std::string(path), LogFollower::Fate::kDone);
    if (fresh) {
      ++f.done_;
      f.bytes_ += SizeOf(path, size);
    }
  }
  void logEnded() override { at_end = true; }
  void ended(const Download& d) override {
    const int64_t bytes = pending;
    pending = 0;
    if (d.outcome == OutcomeKind::kNone) {
      // One that ended so before the log's end has no outcome to come.
      if (at_end && (open_at < 0 || d.offset < open_at)) open_at = d.offset;
      return;
    }
    const LogFollower::Fate fate = IsDone(d.outcome) ? LogFollower::Fate::kDone : LogFollower::Fate::kFailed;
    auto [it, fresh] = f.fates_.try_emplace(d.url, fate);
    if (!fresh) {
      if (it->second == fate || it->second == LogFollower::Fate::kDone) return;
      --f.failed_;  // failed before, done now
      it->second = fate;
    }
    if (fate == LogFollower::Fate::kDone) {
      ++f.done_;
      f.bytes_ += bytes;
    } else {
      ++f.failed_;
    }
  }
};

namespace {

/// The offset behind the last line end between from and size, or from.
int64_t LastLineEnd(BufferedStream& in, int64_t from, int64_t size) {
  constexpr int64_t kBack = 4096;
  for (int64_t end = size; end > from;) {
    const int64_t start = end - kBack > from ? end - kBack : from;
    std::string block(static_cast<size_t>(end - start), '\0');
    in.seek(start);
    in.read(block.data(), block.size());
    if (in.status() != 0) return from;
    const size_t lf = block.find_last_of('\n');
    if (lf != std::string::npos) return start + static_cast<int64_t>(lf) + 1;
    end = start;
  }
  return from;
}

}  // namespace

void LogFollower::follow(WgetLogReader& reader, const std::string& log) {
  const int64_t size = FileSizeOf(log);
  if (size <= from_) return;
  BufferedStream in(log, kModeReadShared, kStreamBuffer);
  if (in.status() != 0) return;
  const int64_t end = LastLineEnd(in, from_, size);
  if (end <= from_) return;
  in.seek(from_);
  in.endAt(end);
  FollowerSink sink(*this);
  if (!reader.read(in, sink)) return;
  from_ = sink.open_at >= 0 ? sink.open_at : end;
}
