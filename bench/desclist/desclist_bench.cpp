// Times load and save of large description files:
//   bench_desclist [runs]   (default 7)
//   bench_desclist --make N FILE   writes a file of N entries, falling
//   bench_desclist --load FILE     loads it once and prints its entries
// (the last two for timing a load and its peak memory from outside).
// Files: 100,000 and 400,000 entries written in falling name order, with a
// continuation line under every tenth entry, and 400,000 continuation lines
// under one entry. Linear work shows as a 400k/100k ratio near 4. The
// shapes take turns; the median and the fastest run are shown.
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

struct Shape {
  const char* what;
  std::string in, out;
  std::vector<double> loads, saves;
  int entries = 0;
};

/// One load and one save of the shape's file.
void RunOnce(Shape& s) {
  DescriptionList list;
  auto t0 = std::chrono::steady_clock::now();
  bool failed = list.load(s.in, " >");
  auto t1 = std::chrono::steady_clock::now();
  failed |= list.save(s.out, " >");
  auto t2 = std::chrono::steady_clock::now();
  if (failed) {
    std::fprintf(stderr, "load or save of %s failed\n", s.in.c_str());
    std::exit(1);
  }
  s.entries = list.count();
  s.loads.push_back(Seconds(t1 - t0));
  s.saves.push_back(Seconds(t2 - t1));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make") {
    std::ofstream(argv[3], std::ios::binary) << Falling(std::atoi(argv[2]));
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--load") {
    DescriptionList list;
    if (list.load(argv[2], " >")) return 1;
    std::printf("%d\n", list.count());
    return 0;
  }
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  char tmpl[] = "/tmp/bench_desclist.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  Shape shapes[] = {
      {"100k entries, falling", dir + "/falling100k.ion", dir + "/out.ion"},
      {"400k entries, falling", dir + "/falling400k.ion", dir + "/out.ion"},
      {"400k continuation lines", dir + "/lines400k.ion", dir + "/out.ion"},
  };
  std::ofstream(shapes[0].in, std::ios::binary) << Falling(100000);
  std::ofstream(shapes[1].in, std::ios::binary) << Falling(400000);
  std::ofstream(shapes[2].in, std::ios::binary) << Continuations(400000);
  // The shapes take turns, so that a busy machine slows them alike.
  for (int r = 0; r < runs; ++r) {
    for (Shape& s : shapes) RunOnce(s);
  }
  std::printf("%-26s %9s %9s %9s %9s %9s  (seconds; %d runs)\n", "file", "load med", "load min", "save med",
              "save min", "entries", runs);
  for (const Shape& s : shapes) {
    std::printf("%-26s %9.3f %9.3f %9.3f %9.3f %9d\n", s.what, Median(s.loads), Min(s.loads), Median(s.saves),
                Min(s.saves), s.entries);
  }
  std::printf("400k/100k: load %.2fx (median) %.2fx (min), save %.2fx (median) %.2fx (min)\n",
              Median(shapes[1].loads) / Median(shapes[0].loads), Min(shapes[1].loads) / Min(shapes[0].loads),
              Median(shapes[1].saves) / Median(shapes[0].saves), Min(shapes[1].saves) / Min(shapes[0].saves));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
