// Both line readers over arbitrary bytes, read through streams with buffers
// from 1 byte up: every buffer gives the lines, the cut marks, the position
// after each line and the final status that a plain byte-by-byte reading of
// the line rules gives.
//
// Input: two bytes choose the long reader's bound (1 to 300), one byte an
// extra buffer size; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/stream.h"

namespace {

struct Line {
  std::string text;
  bool cut = false;
  int64_t position = 0;  ///< the stream's position once the line is read
  bool operator==(const Line& o) const { return text == o.text && cut == o.cut && position == o.position; }
};

/// The rules read byte by byte: a line ends at CR or LF; a CR LF or LF CR
/// pair is one end; at most max bytes are kept; the byte after an end is
/// read and stepped back over unless it is the pair's partner, and a read
/// past the last byte ends the reading. The caller reads while the status is
/// zero, so the line during which the end is met is the last one.
std::vector<Line> Model(const std::string& data, size_t max) {
  std::vector<Line> lines;
  size_t pos = 0;
  bool end = false;
  while (!end) {
    Line line;
    size_t count = 0;
    unsigned char ch = 0;
    for (;;) {
      if (pos >= data.size()) {
        end = true;
        break;
      }
      ch = static_cast<unsigned char>(data[pos++]);
      if (ch == '\r' || ch == '\n') break;
      if (++count <= max) line.text += static_cast<char>(ch);
    }
    if (!end) {
      if (pos >= data.size()) {
        end = true;
      } else {
        unsigned char next = static_cast<unsigned char>(data[pos++]);
        if ((ch == '\r' && next != '\n') || (ch == '\n' && next != '\r')) --pos;
      }
    }
    line.cut = count > max;
    line.position = static_cast<int64_t>(pos);
    lines.push_back(line);
  }
  return lines;
}

/// The lines as a caller reads them; long selects the reader.
std::vector<Line> Read(const std::string& file, size_t buffer, bool long_reader, size_t max) {
  BufferedStream stream(file, kModeReadShared, buffer);
  if (stream.status() != 0) std::abort();
  std::vector<Line> lines;
  while (stream.status() == 0) {
    Line line;
    if (long_reader) {
      ReadStreamLine(&stream, line.text, max, &line.cut);
    } else {
      ShortString s;
      ReadStreamLine(&stream, s);
      line.text = s.str();
      line.cut = false;
    }
    line.position = stream.position();
    lines.push_back(line);
  }
  // A plain file ends; it never fails.
  if (!stream.atEnd() || stream.failed()) std::abort();
  return lines;
}

struct InputFile {
  InputFile() {
    std::random_device seed;
    path = (std::filesystem::temp_directory_path() / ("fuzz_line_reader-" + std::to_string(seed()))).string();
  }
  ~InputFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const InputFile input;
  const size_t max = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % 300 + 1;
  const size_t chosen = static_cast<size_t>(data[2]) * 3 % 600 + 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  {
    std::ofstream out(input.path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<Line> short_model = Model(bytes, ShortString::kMax);
  for (Line& l : short_model) l.cut = false;  // the short reader has no mark
  const std::vector<Line> long_model = Model(bytes, max);
  for (size_t buffer : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{7}, size_t{16}, size_t{255}, size_t{256},
                        kStreamBuffer, chosen}) {
    if (Read(input.path, buffer, false, 0) != short_model) std::abort();
    if (Read(input.path, buffer, true, max) != long_model) std::abort();
  }
  return 0;
}
