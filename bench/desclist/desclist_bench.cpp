// Times load and save of large description files:
//   bench_desclist [runs]   (default 3; the median of the runs is shown)
// Files: 100,000 and 400,000 entries written in falling name order, with a
// continuation line under every tenth entry, and 400,000 continuation lines
// under one entry. Linear work shows as a 400k/100k ratio near 4.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desclist/desclist.h"

namespace {

std::string Falling(int n) {
  std::string file;
  char name[32];
  for (int i = n; i > 0; --i) {
    std::snprintf(name, sizeof name, "f%07d.zip", i);
    file += name;
    file += " http://example.com/files/";
    file += name;
    file += "\r\n";
    if (i % 10 == 0) file += " >mirrored\r\n";
  }
  return file;
}

std::string Continuations(int n) {
  std::string file = "big.zip the first line\r\n";
  for (int i = 0; i < n; ++i) file += " >line " + std::to_string(i) + "\r\n";
  return file;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Times {
  double load;
  double save;
  int entries;
};

Times Run(const std::string& dir, const std::string& contents, int runs) {
  const std::string in = dir + "/in.ion", out = dir + "/out.ion";
  std::ofstream(in, std::ios::binary) << contents;
  std::vector<double> loads, saves;
  int entries = 0;
  for (int r = 0; r < runs; ++r) {
    DescriptionList list;
    auto t0 = std::chrono::steady_clock::now();
    bool failed = list.load(in, " >");
    auto t1 = std::chrono::steady_clock::now();
    failed |= list.save(out, " >");
    auto t2 = std::chrono::steady_clock::now();
    if (failed) {
      std::fprintf(stderr, "load or save failed\n");
      std::exit(1);
    }
    entries = list.count();
    loads.push_back(Seconds(t1 - t0));
    saves.push_back(Seconds(t2 - t1));
  }
  std::sort(loads.begin(), loads.end());
  std::sort(saves.begin(), saves.end());
  return {loads[loads.size() / 2], saves[saves.size() / 2], entries};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char tmpl[] = "/tmp/bench_desclist.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  struct Shape {
    const char* what;
    std::string contents;
  };
  const Shape shapes[] = {
      {"100k entries, falling", Falling(100000)},
      {"400k entries, falling", Falling(400000)},
      {"400k continuation lines", Continuations(400000)},
  };
  std::printf("%-26s %10s %10s %9s  (median of %d)\n", "file", "load s", "save s", "entries", runs);
  std::vector<Times> times;
  for (const Shape& s : shapes) {
    Times t = Run(dir, s.contents, runs);
    times.push_back(t);
    std::printf("%-26s %10.3f %10.3f %9d\n", s.what, t.load, t.save, t.entries);
    std::fflush(stdout);
  }
  std::printf("400k/100k: load %.2fx, save %.2fx\n", times[1].load / times[0].load, times[1].save / times[0].save);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
