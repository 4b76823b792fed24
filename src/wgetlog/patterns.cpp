// The patterns compiled, and the tables that screen a line by its first
// bytes, built from what each pattern's engine refuses.
#include "wgetlog/patterns.h"

#include <algorithm>

namespace wgetlog {

namespace {

// The first group of each alternative of the pattern's top level, then one
// past its last group; empty when the top level is no alternation.
std::vector<int> TopAlternatives(std::string_view pattern) {
  std::vector<int> firsts{1};
  int groups = 0, depth = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++groups;
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == '|' && depth == 0) {
      firsts.push_back(groups + 1);
    } else if (c == '[') {
      ++i;
      if (i < pattern.size() && pattern[i] == '^') ++i;
      if (i < pattern.size() && (pattern[i] == ']' || pattern[i] == '-')) ++i;  // a member, not the end
      while (i < pattern.size() && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
    }
  }
  if (firsts.size() < 2 || groups == 0) return {};
  firsts.push_back(groups + 1);
  return firsts;
}

}  // namespace

Pattern::Pattern(const std::string& text) {
  if (text.empty()) return;
  alternatives_ = TopAlternatives(text);
  re_ = std::make_unique<RegExp>(text.c_str());
  filter_ = &re_->prefilter(false);
  // A literal that holds a line end is in no line.
  const bool never = filter_->never || filter_->literal.find_first_of("\r\n") != std::string::npos;
  for (int c = 0; c < 256; ++c) refused_[c] = never || !filter_->mayBegin(static_cast<unsigned char>(c));
  usable_ = !never;
}

bool Pattern::matches(std::string_view line) {
  // The filter's test is cheaper called here than through exec().
  if (!filter_->admits(line) || !re_->execAdmitted(line, false)) return false;
  line_ = line;
  return true;
}

std::string_view Pattern::text(const std::string& templ, std::string& room) {
  if (templ.size() == 2 && templ[0] == '\\' && templ[1] >= '0' && templ[1] <= '9') return group(templ[1] - '0' + 1);
  if (alternatives_.empty()) {
    room = re_->subText(templ.c_str());
    return room;
  }
  // As the engine expands it, with the groups of the alternative.
  room.clear();
  for (const char* src = templ.c_str(); *src;) {
    const char c = *src++;
    if (c == '&') {
      size_t start = 0, end = 0;
      if (re_->group(0, start, end)) room += line_.substr(start, end - start);
    } else if (c == '\\' && *src >= '0' && *src <= '9') {
      room += group(*src++ - '0' + 1);
    } else if (c == '\\') {
      const unsigned char decoded = RegExp::decodeEscape(src);
      if (decoded == 0) break;
      room += static_cast<char>(decoded);
    } else {
      room += c;
    }
  }
  if (size_t nul = room.find('\0'); nul != std::string::npos) room.resize(nul);
  return room;
}

std::string_view Pattern::alternativeGroup(int n) const {
  // Only the alternative that matched has groups that took part.
  size_t start = 0, end = 0;
  for (size_t k = 0; k + 1 < alternatives_.size(); ++k) {
    for (int g = alternatives_[k]; g < alternatives_[k + 1]; ++g) {
      if (!re_->group(g, start, end)) continue;
      const int wanted = alternatives_[k] + n - 1;
      if (n < 1 || wanted >= alternatives_[k + 1] || !re_->group(wanted, start, end)) return std::string_view();
      return line_.substr(start, end - start);
    }
  }
  return std::string_view();
}

std::string_view Pattern::group(int n) const {
  if (!alternatives_.empty()) return alternativeGroup(n);
  size_t start = 0, end = 0;
  if (!re_->group(n, start, end)) return std::string_view();
  return line_.substr(start, end - start);
}

Patterns::Patterns(const WgetLogPatterns& p)
    : retry_url(p.retry_url),
      url(p.url),
      downloaded(p.downloaded),
      brief_downloaded(p.brief_downloaded),
      brief_url(p.brief_url),
      already_there(p.already_there),
      redirected(p.redirected),
      fully_retrieved(p.fully_retrieved),
      not_modified(p.not_modified),
      http_error(p.http_error),
      refused(p.refused),
      host_not_found(p.host_not_found),
      timed_out(p.timed_out),
      read_error(p.read_error),
      connect_failed(p.connect_failed),
      cannot_write(p.cannot_write),
      invalid_url(p.invalid_url) {
  Pattern* all[kCount] = {&retry_url, &url, &downloaded, &brief_downloaded, &brief_url, &already_there,
                          &redirected, &fully_retrieved, &not_modified, &http_error, &refused, &host_not_found,
                          &timed_out, &read_error, &connect_failed, &cannot_write, &invalid_url};
  std::copy(std::begin(all), std::end(all), by_slot);
  // The slots tried while no download is open (0) and while one is (1).
  for (int slot = 0; slot < kCount; ++slot) {
    const Pattern& pattern = *all[slot];
    if (!pattern.usable()) continue;
    const bool while_none = slot <= kAlreadyThere || slot == kInvalidUrl;
    const bool while_open = slot <= kCannotWrite;
    for (int c = 0; c < 256; ++c) {
      if (!pattern.mayBegin(static_cast<unsigned char>(c))) continue;
      if (while_none) begins[0][c] |= uint32_t{1} << slot;
      if (while_open) begins[1][c] |= uint32_t{1} << slot;
    }
  }
  for (int c = 0; c < 256; ++c) begins_either_[c] = begins[0][c] | begins[1][c];
  for (int slot = 0; slot < kCount; ++slot) {
    const Pattern& pattern = *all[slot];
    for (size_t k = 1; k < kPlaces; ++k) {
      for (int c = 0; c < 256; ++c) {
        if (!pattern.usable() || pattern.filter().mayStand(k, static_cast<unsigned char>(c)))
          places_[k][c] |= uint32_t{1} << slot;
      }
    }
  }
}

uint32_t Patterns::screen(std::string_view line) const {
  uint32_t may = begins_either_[static_cast<unsigned char>(line[0])];
  const size_t to = std::min(line.size(), kPlaces);
  for (size_t k = 1; may != 0 && k < to; ++k) {
    const unsigned char c = static_cast<unsigned char>(line[k]);
    if (c == 0) break;
    may &= places_[k][c];
  }
  return may;
}

}  // namespace wgetlog
