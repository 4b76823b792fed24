// The fatal-error and memory-leak reports, seen from outside.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

namespace e2e {
namespace {

std::string Probe() {
  std::string bin = NorvexBinary();
  return bin.substr(0, bin.rfind("/src/")) + "/src/diag/diag_probe";
}

RunResult RunProbe(const std::string& what) {
  RunOptions o;
  o.program = Probe();
  return Run({what}, o);
}

const std::regex kHeader("\r\n----- [0-3][0-9]/[01][0-9]/[0-9][0-9], [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\r\n");

void ExpectRunError(const std::string& what, int number, const std::string& identifier) {
  RunResult r = RunProbe(what);
  EXPECT_EQ(r.exit_code, number) << what;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, kHeader)) << r.out;
  EXPECT_EQ(m.position(0), 0) << "the report starts with an empty line and the header";
  std::regex body("hi, i'm excepted with error number " + std::to_string(number) +
                  " at [0-9a-f]{8}\\.\r\nidentifier: " + identifier + "\r\n[^\r\n]+\r\n$");
  EXPECT_TRUE(std::regex_search(r.out, body)) << r.out;
  EXPECT_EQ(r.err, "") << "the program's own report takes the place of the last-resort one";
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

TEST(DiagReports, LeakReport) {
#ifdef NORVEX_SANITIZE
  GTEST_SKIP() << "the sanitizers replace the allocator";
#endif
  RunResult r = RunProbe("leak");
  EXPECT_EQ(r.exit_code, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, kHeader)) << r.out;
  EXPECT_EQ(r.out.substr(m.length(0)), "memory leak is 40 byte(s).\r\n");
  r = RunProbe("clean");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(DiagReports, NormalRunsOfTheProgramLeakNothing) {
  TempDir dir;
  WriteFile(dir / "list", std::string(5000, 'a') + "\nb c\n");
  RunResult r = RunNorvex(dir.path(), {"/validate", "list", "/checklog", "x", "y", "/descript", "z", "/bogus"});
  EXPECT_EQ(r.out.find("memory leak"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace e2e
