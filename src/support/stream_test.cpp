/*
 * Exercises the buffered stream, its two line readers and the text writer against real files in a
 * temporary directory. Most tests write a file of known bytes, open it through a stream and
 * compare what comes out, repeating the run with buffers of a few bytes so that refills fall in
 * the middle of lines and line ends. The read loops run while the status is zero, so they check at
 * the same time when the stream notices its end. Error paths use a memory file that cannot be
 * read, a full device and faults armed inside the file layer.
 */
#include "support/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fault_seam.h"
#include "support/files.h"
#include "support/testing/test_util.h"

namespace {

namespace fs = std::filesystem;

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it again.
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  // Lines as a caller sees them: read while the status is zero.
  std::vector<std::string> ReadLines(const std::string& bytes, size_t buffer = kStreamBuffer) {
    std::string name = Write("lines", bytes);
    BufferedStream s(name, kModeReadShared, buffer);
    std::vector<std::string> out;
    ShortString line;
    // The status is tested before a line is read, not after, so the last line is kept although
    // reading it met the end. An empty file therefore gives one empty line.
    while (s.status() == 0) {
      ReadStreamLine(&s, line);
      out.push_back(line.str());
    }
    return out;
  }
  // The same through the long-line reader, with its bound.
  std::vector<std::string> ReadLongLines(const std::string& bytes, size_t buffer = kStreamBuffer,
                                         size_t max = kLongLineMax, std::vector<bool>* cut = nullptr) {
    std::string name = Write("lines", bytes);
    BufferedStream s(name, kModeReadShared, buffer);
    std::vector<std::string> out;
    std::string line;
    while (s.status() == 0) {
      bool too_long = false;
      ReadStreamLine(&s, line, max, &too_long);
      out.push_back(line);
      if (cut) cut->push_back(too_long);
    }
    EXPECT_TRUE(s.atEnd());
    EXPECT_FALSE(s.failed());
    return out;
  }
  // The test framework builds a new fixture for each test, so every test starts with an empty
  // directory and file names can repeat between tests.
  test_util::TempDir temp_{"norvex-stream-"};
  fs::path dir_;
};

using Lines = std::vector<std::string>;

TEST_F(StreamTest, LineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"LF", "a\nb\nc", {"a", "b", "c"}},
      {"CR", "a\rb\rc", {"a", "b", "c"}},
      {"CR LF", "a\r\nb\r\nc", {"a", "b", "c"}},
      {"LF CR", "a\n\rb\n\rc", {"a", "b", "c"}},
      {"mixed", "a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "e"}},
      {"CR CR", std::string("a\r\rb"), {"a", "", "b"}},
      {"LF LF", "a\n\nb", {"a", "", "b"}},
      {"no final terminator", "a\nlast", {"a", "last"}},
      {"final CR LF", "a\r\nb\r\n", {"a", "b", ""}},
      {"final LF", "a\nb\n", {"a", "b"}},
      {"final lone CR", "a\rb\r", {"a", "b"}},
      {"empty file", "", {""}},
      {"NUL is a character", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  // After a lone CR or LF the reader must look at the next byte for the other half of a pair. In
  // "a\nb\n" that look meets the end, the status turns non-zero and the loop stops at two lines.
  // In "a\r\nb\r\n" the pair is complete without looking further, so the status is still zero and
  // a third, empty line follows.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.name;
    // Small buffers split a line end from the byte after it at every place.
    for (size_t buffer : {1, 2, 3})
      EXPECT_EQ(ReadLines(c.bytes, buffer), c.lines) << c.name << " (" << buffer << "-byte buffer)";
    for (size_t buffer : {size_t{1}, size_t{3}, kStreamBuffer})
      EXPECT_EQ(ReadLongLines(c.bytes, buffer), c.lines) << c.name << " (long reader, " << buffer << ")";
  }
}

TEST_F(StreamTest, LongReaderKeepsWholeLinesUpToItsBound) {
  // Line a is longer than the 255 bytes a short string holds, and b is longer than the largest
  // buffer used here, so neither limit may leak into the long reader.
  std::string a(300, 'a'), b(70000, 'b');
  b[69999] = 'z';
  for (size_t buffer : {size_t{1}, size_t{7}, kStreamBuffer}) {
    std::vector<bool> cut;
    EXPECT_EQ(ReadLongLines(a + "\r\n" + b + "\nend", buffer, kLongLineMax, &cut), (Lines{a, b, "end"})) << buffer;
    EXPECT_EQ(cut, (std::vector<bool>{false, false, false}));
  }
  // Past the bound the line is cut, said so, and the next line is whole.
  std::vector<bool> cut;
  // Of the 300 bytes, 100 are kept and 200 are skipped up to the LF; "xy" then starts cleanly and
  // its own flag is false again.
  EXPECT_EQ(ReadLongLines(a + "\n" + "xy\n", 7, 100, &cut), (Lines{a.substr(0, 100), "xy"}));
  EXPECT_EQ(cut, (std::vector<bool>{true, false}));
}

TEST_F(StreamTest, AReadErrorIsNotTheEndOfTheFile) {
  // The first page of the process's own memory cannot be read: an error of
  // the system, not an end.
  BufferedStream s("/proc/self/mem", kModeReadShared, kStreamBuffer);
  // Skipping returns from the test at once, so the checks on the ordinary file and the missing one
  // are not reached either.
  if (s.status() != 0) GTEST_SKIP() << "no /proc/self/mem to read from";
  std::string line;
  ReadStreamLine(&s, line, kLongLineMax);
  EXPECT_TRUE(s.failed());
  EXPECT_FALSE(s.atEnd());

  std::string name = Write("one", "x\n");
  BufferedStream t(name, kModeReadShared, kStreamBuffer);
  while (t.status() == 0) ReadStreamLine(&t, line, kLongLineMax);
  EXPECT_TRUE(t.atEnd());
  EXPECT_FALSE(t.failed());

  BufferedStream missing(Path("missing"), kModeReadShared, kStreamBuffer);
  EXPECT_TRUE(missing.failed());
}

TEST_F(StreamTest, LongLinesKeepTheirFirst255Bytes) {
  std::string long_line(300, 'x');
  // Index 254 is the 255th byte, the last one kept; the other 45 are dropped together with the CR
  // LF.
  long_line[254] = 'y';
  Lines got = ReadLines(long_line + "\r\nnext\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 255u);
  EXPECT_EQ(got[0].back(), 'y');
  EXPECT_EQ(got[1], "next");
  Lines mb = ReadLines(std::string(1 << 20, 'z') + "\nend");
  ASSERT_EQ(mb.size(), 2u);
  EXPECT_EQ(mb[1], "end");
}

TEST_F(StreamTest, FailedReadsGiveZeroBytesAndStickyError) {
  std::string name = Write("one", "q");
  BufferedStream s(name, kModeReadShared, 16);
  EXPECT_EQ(s.readByte(), 'q');
  EXPECT_EQ(s.status(), 0);
  // A zero byte is also what a real NUL would give, so only the status tells the two apart.
  EXPECT_EQ(s.readByte(), 0);
  EXPECT_NE(s.status(), 0);
  char buf[3] = {'a', 'b', 'c'};
  s.read(buf, 3);
  EXPECT_EQ(std::string(buf, 3), std::string(3, '\0'));
}

TEST_F(StreamTest, OpenFailures) {
  EXPECT_NE(BufferedStream(Path("missing"), kModeReadShared, 64).status(), 0);
  EXPECT_NE(BufferedStream(dir_.string(), kModeReadShared, 64).status(), 0);  // a directory
  EXPECT_NE(BufferedStream("", kModeReadShared, 64).status(), 0);
  // Linux takes no locks: a second writer may open the same file. Win32
  // keeps the file to its first opener.
  std::string name = Write("shared", "");
  BufferedStream a(name, kModeWriteExclusive, 64);
  BufferedStream b(name, kModeWriteExclusive, 64);
  EXPECT_EQ(a.status(), 0);
  EXPECT_EQ(b.status() != 0, test_util::kWin32);
}

TEST_F(StreamTest, WriteStreamTextsAndCreateEmptyFile) {
  std::string name = Path("sub/dir/out.txt");
  CreateEmptyFile(name);
  ASSERT_TRUE(FileExists(name));
  {
    // The mode opens existing files only, so the file has to be created first. The seven bytes
    // written exceed the four-byte buffer, and the end of this block destroys the stream, which
    // brings out the rest before the file is read back.
    BufferedStream s(name, kModeWriteExclusive, 4);
    WriteStreamTexts(&s, "", "\n");
    WriteStreamTexts(&s, "line", "\r\n");
    WriteStreamTexts(nullptr, "x", "y");
  }
  {
    std::ifstream in(name, std::ios::binary);  // closed before the truncation: Win32 shares it with nobody
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "\nline\r\n");
  }
  CreateEmptyFile(name);  // truncates
  EXPECT_EQ(FileSizeOf(name), 0);
}

// close tells what the writes met, the last buffer's flush included.
TEST_F(StreamTest, CloseReportsFailedWritesSyncsAndCloses) {
  struct Case {
    const char* what;
    std::string name;  // empty: a plain file here
    FileStep step;
    int nth;           // 0: nothing armed
    // 100 bytes fit in the 4096-byte buffer and reach the system only when close flushes them;
    // 10000 do not fit, so a write can fail earlier and close must still report it.
    size_t bytes;
    int error;
  } cases[] = {
      {"all goes well", "", FileStep::kWrite, 0, 100, 0},
      {"a full device, in the last flush", test_util::FullDevice(), FileStep::kWrite, 0, 100, test_util::DiskFullError()},
      {"a full device, in an early flush", test_util::FullDevice(), FileStep::kWrite, 0, 10000, test_util::DiskFullError()},
      {"a failed write", "", FileStep::kWrite, 2, 10000, EIO},
      {"a failed sync", "", FileStep::kSync, 1, 10, EIO},
      {"a failed close", "", FileStep::kClose, 1, 10, EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // no full device here (Win32 has none): a plain file for it would pass
    if (std::string(c.what).find("full device") != std::string::npos && c.name.empty()) continue;
    std::string name = c.name.empty() ? Write("out", "") : c.name;
    platform::Handle h = -1;
    ASSERT_EQ(platform::OpenExisting(name, platform::kWrite, &h), 0);
    BufferedStream s(h, kStreamBuffer);
    // Armed only after the file is made and opened, so that the count starts with the stream's own
    // steps.
    if (c.nth) ArmFileFault(c.step, c.nth, c.error);
    WriteStreamTexts(&s, std::string(c.bytes, 'x'), "");
    EXPECT_EQ(s.close(true), c.error);
    // Disarmed before the next case, which must not meet a fault left over from this one.
    DisarmFileFaults();
    EXPECT_NE(s.status(), 0);  // closed: nothing more goes through
  }
}

// Runs of bytes taken past the buffer join the bytes taken one by one
// without a gap or a repeat, and the position follows both.
TEST_F(StreamTest, ReadSomeAfterAndBeforeSingleBytes) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>('a' + i % 26);
  std::string name = Write("some", bytes);
  for (size_t buffer : {1, 3, 64, 4096, 10000}) {
    SCOPED_TRACE(buffer);
    BufferedStream s(name, kModeReadShared, buffer);
    std::string got;
    char room[700];
    // Steps 0, 3, 6 and so on take one byte; of the others, odd steps ask for 700 bytes and even
    // ones for 5, so requests fall both below and above most of the buffer sizes.
    for (int step = 0; s.status() == 0; ++step) {
      if (step % 3 == 0) {
        unsigned char c = s.readByte();
        // The byte that meets the end is a filler zero, not data, and must not be added.
        if (s.status() == 0) got += static_cast<char>(c);
      } else {
        size_t n = s.readSome(room, step % 2 ? sizeof room : 5);
        got.append(room, n);
        // Zero bytes with a zero status would keep this loop running without progress.
        if (n == 0) {
          EXPECT_NE(s.status(), 0);
        }
      }
      if (s.status() == 0) {
        EXPECT_EQ(s.position(), static_cast<int64_t>(got.size()));
      }
    }
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(s.atEnd());
    EXPECT_EQ(s.readSome(room, sizeof room), 0u);
  }
  BufferedStream mem("/proc/self/mem", kModeReadShared, kStreamBuffer);
  if (mem.status() == 0) {
    char room[16];
    EXPECT_EQ(mem.readSome(room, sizeof room), 0u);
    EXPECT_TRUE(mem.failed());
  }
}

TEST_F(StreamTest, SeekAndRereadAfterReset) {
  std::string name = Write("seek", "l1\r\nl2\r\nl3");
  BufferedStream s(name, kModeReadShared, 3);
  ShortString line;
  while (s.status() == 0) ReadStreamLine(&s, line);
  EXPECT_EQ(line, "l3");
  s.resetStatus();
  // Offset 4 is the start of "l2", after "l1" and its CR LF. Reading that line takes bytes 4 to 7,
  // so the position is 8, whatever the buffer has read ahead.
  s.seek(4);
  ReadStreamLine(&s, line);
  EXPECT_EQ(line, "l2");
  EXPECT_EQ(s.position(), 8);
}

TEST_F(StreamTest, IsLocked) {
  EXPECT_FALSE(IsLocked(Path("missing"), kAccessWrite, kShareDenyAll));
  std::string name = Write("ro", "x");
  EXPECT_FALSE(IsLocked(name, kAccessWrite, kShareDenyAll));
  // A process that may write any file would open the read-only one too, so the check means
  // something only for the others.
  if (!test_util::WritesEverything()) {
    fs::permissions(name, fs::perms::owner_read);
    EXPECT_TRUE(IsLocked(name, kAccessWrite, kShareDenyAll));
  }
}

}  // namespace

// A stream told where to end reads up to there and no further, by bytes,
// lines or blocks, from wherever it was sought to.
TEST_F(StreamTest, ReadingEndsWhereItIsToldTo) {
  const std::string name = Write("grows", "one\ntwo\nthr");
  for (size_t buffer : {1, 3, 4096}) {
    SCOPED_TRACE(buffer);
    BufferedStream lines(name, kModeReadShared, buffer);
    lines.seek(4);
    // "two" and its LF fill offsets 4 to 7, so the limit of 8 falls just before "thr". The next
    // read finds nothing and must empty the line, not leave "two" in it.
    lines.endAt(8);
    std::string line;
    ReadStreamLine(&lines, line, 100);
    EXPECT_EQ(line, "two");
    ReadStreamLine(&lines, line, 100);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(lines.atEnd());

    BufferedStream block(name, kModeReadShared, buffer);
    // The limit counts from the start of the file and cuts inside the second line: four bytes of
    // "one\n" and one more.
    block.endAt(5);
    char bytes[16] = {};
    size_t got = 0;
    while (size_t n = block.readSome(bytes + got, sizeof bytes - got)) got += n;
    EXPECT_EQ(std::string(bytes, got), "one\nt");
    EXPECT_TRUE(block.atEnd());
  }
}
