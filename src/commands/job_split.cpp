/*
 * Shares URL lines among jobs by index, keeping lines with one file key together and one host's
 * lines within a limited number of jobs. SplitAmongJobs() keys each non-blank line with
 * FileKeyOfLine() and HostOfLine() and joins equal keys in two union-finds. Each host group is
 * then cut into pieces made of whole file bundles. Deal() does the evening out twice, first for
 * the bundles within a group, then for the pieces among the jobs.
 */
#include "commands/job_split.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/// The text after "scheme://" up to the path, and where the path begins;
/// npos when the line has no scheme.
size_t AuthorityStart(std::string_view line) {
  const size_t scheme = line.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::string_view::npos;
  for (size_t i = 0; i < scheme; ++i) {
    const char c = Lower(line[i]);
    if (!((c >= 'a' && c <= 'z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
      return std::string_view::npos;
  }
  return scheme + 3;
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

/// Union-find over indices.
struct Sets {
  std::vector<size_t> parent;
  explicit Sets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }
  size_t find(size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(size_t a, size_t b) {
    a = find(a);
    b = find(b);
    // The smaller root wins, so a set's root is its lowest line index, and the maps keyed by roots
    // in SplitAmongJobs() run in list order.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

/// Lines bound together, and their count.
struct Bundle {
  std::vector<size_t> lines;
  size_t first() const { return lines.front(); }
};

/// Deals the bundles out into `bins` bins, the biggest first, each to the
/// bin with the fewest lines so far (the first of those).
std::vector<std::vector<size_t>> Deal(std::vector<Bundle> bundles, size_t bins) {
  // Biggest first lets the small ones even things out; ties go by first line, so equal input gives
  // an equal split. Sizes 5, 3, 3 in two bins end as 5 and 6.
  std::stable_sort(bundles.begin(), bundles.end(), [](const Bundle& a, const Bundle& b) {
    return a.lines.size() != b.lines.size() ? a.lines.size() > b.lines.size() : a.first() < b.first();
  });
  std::vector<std::vector<size_t>> out(bins);
  for (const Bundle& b : bundles) {
    size_t least = 0;
    for (size_t i = 1; i < bins; ++i)
      if (out[i].size() < out[least].size()) least = i;
    out[least].insert(out[least].end(), b.lines.begin(), b.lines.end());
  }
  return out;
}

}  // namespace

std::string HostOfLine(std::string_view line) {
  line = Trimmed(line);
  const size_t start = AuthorityStart(line);
  if (start == std::string_view::npos) return std::string();
  std::string_view authority = line.substr(start, line.find_first_of("/?#", start) - start);
  // The last '@' ends the user part, so an earlier one inside a password does not cut the host
  // short.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    // Keeps the colons of an address in brackets: "[::1]:81" gives "[::1]".
    authority = authority.substr(0, authority.find(']') + 1);
  } else {
    authority = authority.substr(0, authority.find(':'));
  }
  std::string host;
  for (char c : authority) host += Lower(c);
  return host;
}

std::string FileKeyOfLine(std::string_view line) {
  line = Trimmed(line);
  const size_t start = AuthorityStart(line);
  if (start == std::string_view::npos) return std::string(line);
  const size_t path = line.find_first_of("/?#", start);
  std::string_view name;
  if (path != std::string_view::npos && line[path] == '/') {
    std::string_view rest = line.substr(path, line.find_first_of("?#", path) - path);
    name = rest.substr(rest.rfind('/') + 1);
  }
  std::string key;
  for (size_t i = 0; i < name.size(); ++i) {
    // An escape needs both hex digits; "%4" at the end is copied as it stands. "%41" becomes 'A',
    // then 'a'.
    if (name[i] == '%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 && HexValue(name[i + 2]) >= 0) {
      key += Lower(static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2])));
      i += 2;
    } else {
      key += Lower(name[i]);
    }
  }
  return key.empty() ? std::string("index.html") : key;
}

std::vector<std::vector<size_t>> SplitAmongJobs(const std::vector<std::string>& lines, int jobs, int per_host) {
  const size_t n = lines.size();
  // At least 1 each: jobs is a divisor below, and Deal() needs a bin.
  jobs = std::max(jobs, 1);
  per_host = std::max(per_host, 1);
  std::vector<size_t> kept;
  for (size_t i = 0; i < n; ++i)
    if (!Trimmed(lines[i]).empty()) kept.push_back(i);

  // Lines of one file name are one bundle; bundles of one host are one group.
  Sets files(n), hosts(n);
  std::map<std::string, size_t> by_file, by_host;
  for (size_t i : kept) {
    // emplace() leaves an earlier entry alone, so the line joins the first one that had its key.
    auto f = by_file.emplace(FileKeyOfLine(lines[i]), i);
    files.join(i, f.first->second);
    // Hosts that share a file name become one group, so a file bundle lies within a single group
    // and per_host applies to those hosts together.
    hosts.join(i, f.first->second);
    auto h = by_host.emplace(HostOfLine(lines[i]), i);
    hosts.join(i, h.first->second);
  }
  std::map<size_t, std::map<size_t, Bundle>> groups;  // group -> file bundle -> lines
  for (size_t i : kept) groups[hosts.find(i)][files.find(i)].lines.push_back(i);

  // A group gets as many pieces as its share of the lines asks for, within
  // per_host; the pieces are dealt among the jobs.
  const size_t target = (kept.size() + static_cast<size_t>(jobs) - 1) / static_cast<size_t>(jobs);
  std::vector<Bundle> pieces;
  for (auto& [group, bundles] : groups) {
    std::vector<Bundle> list;
    size_t count = 0;
    for (auto& [file, bundle] : bundles) {
      count += bundle.lines.size();
      list.push_back(std::move(bundle));
    }
    // Rounded up: 10 lines for 3 jobs give a target of 4, so a group of 9 asks for 3 parts, or
    // gets 2 when per_host is 2. More parts than bundles would leave some empty.
    size_t parts = std::min({static_cast<size_t>(per_host), static_cast<size_t>(jobs), list.size(),
                             target == 0 ? size_t{1} : (count + target - 1) / target});
    for (std::vector<size_t>& part : Deal(std::move(list), std::max<size_t>(parts, 1)))
      if (!part.empty()) pieces.push_back(Bundle{std::move(part)});
  }
  // Deal() put bundles end to end; first() must be the lowest index again for the tie-break of the
  // next Deal().
  for (Bundle& p : pieces) std::sort(p.lines.begin(), p.lines.end());
  std::vector<std::vector<size_t>> out = Deal(std::move(pieces), static_cast<size_t>(jobs));
  // Fewer pieces than jobs leave some bins empty.
  std::erase_if(out, [](const std::vector<size_t>& job) { return job.empty(); });
  for (std::vector<size_t>& job : out) std::sort(job.begin(), job.end());
  std::sort(out.begin(), out.end());  // by their first lines
  return out;
}
