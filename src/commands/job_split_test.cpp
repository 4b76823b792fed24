/*
 * Checks the keys taken from URL lines and the way SplitAmongJobs() shares lines by them. The
 * larger split tests build a list and pass the result through SharesOf(), which checks what must
 * hold for any split and records which jobs each host and file name reached. The tests compare
 * those figures with the limits they asked for rather than with an exact assignment of lines.
 */
#include "commands/job_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Port, user, query and fragment fall away from the keys; a line without a scheme gives no host
// and is its own file key.
TEST(JobSplitTest, HostsAndFileNamesOfLines) {
  struct Case {
    const char* line;
    const char* host;
    const char* file;
  } cases[] = {
      {"http://Example.ORG/dir/File.zip", "example.org", "file.zip"},
      {"https://user:pw@host.net:8080/a/b%20c.txt?x=1#top", "host.net", "b c.txt"},
      {"  ftp://127.0.0.2/pub/  ", "127.0.0.2", "index.html"},
      {"http://[::1]:81/x", "[::1]", "x"},
      {"http://h?only=query", "h", "index.html"},
      {"no url here", "", "no url here"},
      {"://nothing", "", "://nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(HostOfLine(c.line), c.host);
    EXPECT_EQ(FileKeyOfLine(c.line), c.file);
  }
}

/// Which jobs each host's lines went to, and how many lines each job got.
struct Shares {
  std::map<std::string, std::set<size_t>> jobs_of_host;
  std::map<std::string, std::set<size_t>> jobs_of_file;
  std::vector<size_t> sizes;
  size_t lines = 0;
};

// Fails the running test if a job is empty, out of order or holds a line already seen. These are
// EXPECTs, so counting goes on after a failure. A line left out shows only in the total, which the
// caller must compare.
Shares SharesOf(const std::vector<std::string>& lines, const std::vector<std::vector<size_t>>& split) {
  Shares s;
  std::set<size_t> seen;
  for (size_t j = 0; j < split.size(); ++j) {
    EXPECT_FALSE(split[j].empty());
    EXPECT_TRUE(std::is_sorted(split[j].begin(), split[j].end()));
    s.sizes.push_back(split[j].size());
    for (size_t i : split[j]) {
      EXPECT_TRUE(seen.insert(i).second) << "line " << i << " twice";
      s.jobs_of_host[HostOfLine(lines[i])].insert(j);
      s.jobs_of_file[FileKeyOfLine(lines[i])].insert(j);
      ++s.lines;
    }
  }
  return s;
}

// The prefix keeps hosts apart: two hosts with the same file names would be joined into one group.
std::vector<std::string> Urls(const std::string& host, int count, const std::string& prefix = "f") {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) urls.push_back("http://" + host + "/d/" + prefix + std::to_string(i));
  return urls;
}

TEST(JobSplitTest, OneJobPerHostByDefault) {
  std::vector<std::string> lines;
  for (int round = 0; round < 4; ++round)
    for (const char* host : {"a", "b", "c"}) lines.push_back("http://" + std::string(host) + "/" + host + std::to_string(round));
  lines.push_back("");  // goes nowhere
  // 12 lines over 4 jobs give a target of 3, so each host's 4 lines would ask for 2 parts;
  // per_host 1 keeps them whole, and the fourth job is dropped as empty.
  auto split = SplitAmongJobs(lines, 4, 1);
  Shares s = SharesOf(lines, split);
  EXPECT_EQ(split.size(), 3u);
  EXPECT_EQ(s.lines, 12u);
  for (const auto& [host, jobs] : s.jobs_of_host) EXPECT_EQ(jobs.size(), 1u) << host;
  // one job alone when asked for one
  EXPECT_EQ(SplitAmongJobs(lines, 1, 1).size(), 1u);
  EXPECT_EQ(SplitAmongJobs(lines, 1, 1)[0].size(), 12u);
}

TEST(JobSplitTest, ABigHostSplitsOverAsManyJobsAsItMay) {
  std::vector<std::string> lines = Urls("big", 1000);
  for (int per_host : {1, 4, 16}) {
    SCOPED_TRACE(per_host);
    // The target is 63 lines, so the host asks for 16 parts and per_host sets the number: one job
    // of 1000, four of 250, or sixteen of 62 or 63.
    auto split = SplitAmongJobs(lines, 16, per_host);
    Shares s = SharesOf(lines, split);
    EXPECT_EQ(split.size(), static_cast<size_t>(per_host));
    EXPECT_EQ(s.lines, 1000u);
    const auto [least, most] = std::minmax_element(s.sizes.begin(), s.sizes.end());
    EXPECT_LE(*most - *least, 1u);
  }
}

TEST(JobSplitTest, HostsOfDifferentSizesAreBalanced) {
  std::vector<std::string> lines = Urls("big", 90);
  for (const std::string& u : Urls("small1", 5, "s")) lines.push_back(u);
  for (const std::string& u : Urls("small2", 5, "t")) lines.push_back(u);
  // The target is 25, so "big" asks for 4 parts but may have 3, of 30 lines each. The two small
  // hosts share the fourth job with 10 lines.
  auto split = SplitAmongJobs(lines, 4, 3);
  Shares s = SharesOf(lines, split);
  EXPECT_EQ(s.lines, 100u);
  EXPECT_LE(s.jobs_of_host["big"].size(), 3u);
  EXPECT_EQ(s.jobs_of_host["small1"].size(), 1u);
  EXPECT_EQ(split.size(), 4u);
  const auto [least, most] = std::minmax_element(s.sizes.begin(), s.sizes.end());
  EXPECT_LE(*most, 30u);
  EXPECT_GE(*least, 10u);
}

// The same line twice, or two URLs that save under one name (on two hosts,
// or in another case), go to one job: no two Wgets write one file.
TEST(JobSplitTest, OneFileNameGoesToOneJob) {
  std::vector<std::string> lines = Urls("a", 20);
  lines.push_back("http://a/d/f3");      // the same line again
  lines.push_back("http://b/other/F3");  // the same name on another host
  lines.push_back("http://a/d/f4?v=2");  // a query Wget keeps apart, taken as the same
  for (int per_host : {1, 8}) {
    SCOPED_TRACE(per_host);
    auto split = SplitAmongJobs(lines, 8, per_host);
    Shares s = SharesOf(lines, split);
    EXPECT_EQ(s.lines, lines.size());
    for (const auto& [file, jobs] : s.jobs_of_file) EXPECT_EQ(jobs.size(), 1u) << file;
    // F3 on b folds to f3 and puts both hosts in one group, so the limit holds for the two
    // together.
    EXPECT_LE(s.jobs_of_host["a"].size(), static_cast<size_t>(per_host));
    EXPECT_LE(s.jobs_of_host["b"].size(), static_cast<size_t>(per_host));
  }
}

TEST(JobSplitTest, NothingToShare) {
  EXPECT_TRUE(SplitAmongJobs({}, 4, 1).empty());
  // Both lines are blank once trimmed, so the four bins stay empty and are dropped.
  EXPECT_TRUE(SplitAmongJobs({"", "  "}, 4, 1).empty());
}

}  // namespace
