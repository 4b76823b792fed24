#include "commands/log_follower.h"

#include <string_view>

#include "support/files.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

struct Counter : WgetLogSink {
  int64_t done = 0, bytes = 0;
  int64_t open_at = -1;  // the last download, when it has no outcome yet
  void saved(std::string_view, std::string_view size, const Download* owner) override {
    bytes += StrToInt64(size);
    if (!owner) ++done;
  }
  void ended(const Download& d) override {
    if (IsDone(d.outcome)) ++done;
    open_at = d.outcome == OutcomeKind::kNone ? d.offset : -1;
  }
};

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
  Counter counter;
  if (!reader.read(in, counter)) return;
  done_ += counter.done;
  bytes_ += counter.bytes;
  from_ = counter.open_at >= 0 ? counter.open_at : end;
}
