// The Wget-log reader against the plain line-by-line model (readByLines):
// every call to the sink, with every field, and the result, for any bytes,
// any block size and any long-line bound.
//
// Input: one byte chooses the block (1 to 64 bytes, or the real size), one
// the long-line bound (8 to 263), one the patterns (the defaults, those
// /descript reads with, or with a literal-less URL pattern); the rest
// is the log.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "wgetlog/wget_log.h"

namespace {

class Trace : public WgetLogSink {
 public:
  void saved(std::string_view path, std::string_view size, const Download* owner) override {
    out << "saved [" << path << "] [" << size << "] " << (owner ? owner->url : "-") << "\n";
  }
  void present(std::string_view path) override { out << "present [" << path << "]\n"; }
  void ended(const Download& d) override {
    out << "ended [" << d.url << "] [" << d.description << "] " << static_cast<int>(d.outcome) << " [" << d.http_code
        << "] [" << d.http_text << "] [" << d.path << "] @" << d.offset << "\n";
  }
  void unresolved(std::string_view host, int64_t offset) override { out << "unresolved [" << host << "] @" << offset << "\n"; }
  void longLine(int64_t number) override { out << "long " << number << "\n"; }
  std::ostringstream out;
};

const std::string& FileName() {
  static const std::string name = [] {
    char tmpl[] = "/tmp/fuzz_wgetlog.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(tmpl);
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const std::array<WgetLogReader*, 3> readers = [] {
    WgetLogPatterns own = DefaultWgetLogPatterns();
    own.url = "^--.*--  (.*)$";
    return std::array<WgetLogReader*, 3>{new WgetLogReader(DefaultWgetLogPatterns()),
                                         new WgetLogReader(SavedFilePatterns(DefaultWgetLogPatterns())),
                                         new WgetLogReader(own)};
  }();
  const size_t block = data[0] == 255 ? kWgetLogBlock : 1 + data[0] % 64;
  const size_t bound = 8 + data[1];
  WgetLogReader& reader = *readers[data[2] % 3];
  FILE* f = std::fopen(FileName().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data + 3, 1, size - 3, f);
  std::fclose(f);

  Trace plain, scanned;
  bool plain_ok, scanned_ok;
  {
    BufferedStream in(FileName(), kModeReadShared, kStreamBuffer);
    plain_ok = reader.readByLines(in, plain, bound);
  }
  {
    BufferedStream in(FileName(), kModeReadShared, kStreamBuffer);
    scanned_ok = reader.read(in, scanned, block, bound);
  }
  if (plain_ok != scanned_ok || plain.out.str() != scanned.out.str()) {
    std::fprintf(stderr, "plain:\n%s\nscanned:\n%s\n", plain.out.str().c_str(), scanned.out.str().c_str());
    std::abort();
  }
  return 0;
}
