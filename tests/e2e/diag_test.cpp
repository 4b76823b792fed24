// The fatal-error and memory-leak reports, seen from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>

#include "harness.h"

namespace e2e {
namespace {

// Long enough for any loaded machine; a report that hangs is killed then.
constexpr int kGenerousSeconds = 30;

std::string Probe() {
  std::string bin = NorvexBinary();
  return bin.substr(0, bin.rfind("/src/")) + "/src/diag/diag_probe" + ExeSuffix();
}

RunResult RunProbe(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  RunOptions o;
  o.program = Probe();
  o.env = env;
  o.timeout_seconds = kGenerousSeconds;
  return Run(args, o);
}

const std::regex kHeader("\r\n----- ([0-3][0-9])/([01][0-9])/([0-9][0-9]), ([0-2][0-9]):([0-5][0-9]):([0-5][0-9])\r\n");

// The width of an address of the program under test (the Win32 build is a
// 32-bit one).
constexpr size_t kAddressBytes = kWin32Build ? 4 : sizeof(uintptr_t);

// Every bit of the address, in lower case.
const std::string kAnyAddress = "[0-9a-f]{" + std::to_string(2 * kAddressBytes) + "}";

void ExpectRunError(const RunResult& r, const std::string& what, int number, const std::string& identifier,
                    const std::string& address = kAnyAddress) {
  EXPECT_EQ(r.exit_code, number) << what << (r.exit_code == -1 ? ": killed, the report hung or crashed" : "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, kHeader)) << what << ": " << r.out;
  EXPECT_EQ(m.position(0), 0) << "the report starts with an empty line and the header";
  std::regex body("hi, i'm excepted with error number " + std::to_string(number) + " at " + address +
                  "\\.\r\nidentifier: " + identifier + "\r\n[^\r\n]+\r\n$");
  EXPECT_TRUE(std::regex_search(r.out, body)) << what << ": " << r.out;
  EXPECT_EQ(r.err, "") << "the program's own report takes the place of the last-resort one";
}

void ExpectRunError(const std::string& what, int number, const std::string& identifier) {
  ExpectRunError(RunProbe({what}), what, number, identifier);
}

TEST(DiagReports, CollectionIndexOutOfRange) {
  ExpectRunError("index", 213, "collection index out of range\\.");
}

TEST(DiagReports, AllocationFailure) {
#ifdef NORVEX_SANITIZE
  GTEST_SKIP() << "the sanitizers replace the allocator";
#endif
  ExpectRunError("alloc", 203, "heap overflow error\\.");
}

TEST(DiagReports, FatalSignals) {
#ifdef NORVEX_SANITIZE
  GTEST_SKIP() << "the sanitizers own the fatal signals in this build";
#endif
  ExpectRunError("segv", 216, "general protection fault\\.");
  ExpectRunError("fpe", 200, "division by zero\\.");
}

TEST(DiagReports, AddressKeepsAllItsBits) {
#ifdef NORVEX_SANITIZE
  GTEST_SKIP() << "the sanitizers own the fatal signals in this build";
#endif
  // Above 4 GiB where the build has room for it; nothing is mapped there.
  std::string address = kAddressBytes == 8 ? "0000123456789abc" : "0badc0de";
  ExpectRunError(RunProbe({"segv-at", address}), "segv-at", 216, "general protection fault\\.", address);
}

// The probe's heap stops serving (its lock held, as after a fault inside
// malloc): the report must still come, without waiting for the heap.
TEST(DiagReports, ReportsWhileTheHeapIsUnusable) {
#ifdef NORVEX_SANITIZE
  GTEST_SKIP() << "the sanitizers replace the allocator and own the fatal signals in this build";
#endif
  struct Case {
    const char* what;
    int number;
    const char* identifier;
  } cases[] = {
      {"heap-fault", 216, "general protection fault\\."},
      {"heap-fail", 203, "heap overflow error\\."},
      {"heap-index", 213, "collection index out of range\\."},
  };
  for (const Case& c : cases) ExpectRunError(RunProbe({c.what}), c.what, c.number, c.identifier);
}

int64_t UtcSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The header's date and time as seconds of local time since 1970.
int64_t HeaderSeconds(const std::smatch& m) {
  using namespace std::chrono;
  auto n = [&m](int i) { return std::stoi(m[i].str()); };
  year_month_day date{year(2000 + n(3)), month(static_cast<unsigned>(n(2))), day(static_cast<unsigned>(n(1)))};
  EXPECT_TRUE(date.ok()) << m[0];
  return sys_days(date).time_since_epoch() / seconds(1) + n(4) * 3600 + n(5) * 60 + n(6);
}

TEST(DiagReports, HeaderShowsTheLocalTimeOfTheError) {
  struct Case {
    const char* zone;
    int offset;  // local time minus UTC, seconds
    const char* what;
    int delay;  // seconds between the start and the error
  } cases[] = {
      {"UTC0", 0, "index", 0},
      {"<+0530>-5:30", 19800, "index", 0},
      {"<-10>10", -36000, "index", 0},
      {"<+0530>-5:30", 19800, "late-index", 2},
  };
  for (const Case& c : cases) {
    int64_t before = UtcSecondsNow();
    RunResult r = RunProbe({c.what}, {{"TZ", c.zone}});
    int64_t after = UtcSecondsNow();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, kHeader)) << c.zone << ": " << r.out;
    int64_t shown = HeaderSeconds(m);
    EXPECT_GE(shown, before + c.offset + c.delay) << c.zone << " " << c.what << ": " << m[0];
    EXPECT_LE(shown, after + c.offset) << c.zone << " " << c.what << ": " << m[0];
  }
}

TEST(DiagReports, LeakReport) {
#ifdef NORVEX_SANITIZE
  GTEST_SKIP() << "the sanitizers replace the allocator";
#endif
  RunResult r = RunProbe({"leak"});
  EXPECT_EQ(r.exit_code, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, kHeader)) << r.out;
  EXPECT_EQ(r.out.substr(m.length(0)), "memory leak is 40 byte(s).\r\n");
  r = RunProbe({"clean"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(DiagReports, NormalRunsOfTheProgramLeakNothing) {
  TempDir dir;
  WriteFile(dir / "list", std::string(5000, 'a') + "\nb c\n");
  RunResult r = RunNorvex(dir.path(), {"/validate", "list", "/checklog", "x", "y", "/descript", "z", "/bogus"});
  EXPECT_EQ(r.out.find("memory leak"), std::string::npos) << r.out;
  // the logs x and z are missing: commands that failed, nothing worse
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
}  // namespace e2e
