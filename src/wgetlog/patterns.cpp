// The patterns compiled, and the tables that screen a line by its first
// bytes, built from what each pattern's engine refuses.
#include "wgetlog/patterns.h"

#include <algorithm>

namespace wgetlog {

namespace {

// The alternatives of the pattern's top level; none when it has only one.
std::vector<std::string> TopAlternatives(std::string_view pattern) {
  // Stays empty until a top-level bar is found. For "^a(x|y)|^b" the bar inside the group is at
  // depth 1, so the parts are "^a(x|y)" and "^b".
  std::vector<std::string> parts;
  size_t from = 0;
  int depth = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // The escaped byte is stepped over, so "\|" or "\(" neither splits nor nests.
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // An unmatched ")" must not take the depth below zero, or no later bar would count as top
      // level.
      if (depth > 0) --depth;
    } else if (c == '|' && depth == 0) {
      parts.emplace_back(pattern.substr(from, i - from));
      from = i + 1;
    } else if (c == '[') {
      // Bars and parentheses within a class are plain members. In "[]|]a|b" the first "]" is a
      // member and the second closes the class, so only the bar after "a" splits.
      ++i;
      if (i < pattern.size() && pattern[i] == '^') ++i;
      if (i < pattern.size() && (pattern[i] == ']' || pattern[i] == '-')) ++i;  // a member, not the end
      while (i < pattern.size() && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
    }
  }
  if (parts.empty()) return parts;
  parts.emplace_back(pattern.substr(std::min(from, pattern.size())));
  return parts;
}

}  // namespace

Pattern::Pattern(const std::string& text) {
  if (text.empty()) return;
  auto whole = std::make_unique<RegExp>(text.c_str());
  // The alternatives are compiled only if the whole can match; otherwise a sound piece of a broken
  // pattern would match lines on its own.
  const bool compiled = !whole->prefilter(false).never;
  if (compiled) {
    for (const std::string& part : TopAlternatives(text)) engines_.push_back(std::make_unique<RegExp>(part.c_str()));
  }
  // Reached with one alternative, or with a whole that can never match; the loop below then skips
  // the latter and the pattern stays unusable.
  if (engines_.empty()) engines_.push_back(std::move(whole));
  // Starts as refused and is and-ed with each engine's answer, so one engine that accepts the byte
  // clears it.
  for (int c = 0; c < 256; ++c) refused_[c] = true;
  for (const auto& engine : engines_) {
    const RegExpFilter* filter = &engine->prefilter(false);
    // A literal that holds a line end is in no line.
    if (filter->never || filter->literal.find_first_of("\r\n") != std::string::npos) continue;
    tried_.push_back({filter, engine.get()});
    for (int c = 0; c < 256; ++c) refused_[c] = refused_[c] && !filter->mayBegin(static_cast<unsigned char>(c));
  }
  usable_ = !tried_.empty();
}

bool Pattern::mayStand(size_t k, unsigned char c) const {
  for (const Tried& t : tried_)
    if (t.filter->mayStand(k, c)) return true;
  return false;
}

bool Pattern::matches(std::string_view line) {
  // The filter's test is cheaper called here than through exec().
  for (const Tried& t : tried_) {
    if (!t.filter->admits(line) || !t.engine->execAdmitted(line, false)) continue;
    // Set only on success: after a false return these still describe an earlier line, so groups
    // are to be taken only after true.
    matched_ = t.engine;
    line_ = line;
    return true;
  }
  return false;
}

std::string_view Pattern::text(const std::string& templ, std::string& room) {
  // Templates count groups from 0 and group() from 1: "\4" asks for group 5. Longer templates are
  // built in room, and need an earlier match.
  if (templ.size() == 2 && templ[0] == '\\' && templ[1] >= '0' && templ[1] <= '9') return group(templ[1] - '0' + 1);
  room = matched_->subText(templ.c_str());
  return room;
}

std::string_view Pattern::group(int n) const {
  size_t start = 0, end = 0;
  if (!matched_ || !matched_->group(n, start, end)) return std::string_view();
  return line_.substr(start, end - start);
}

Patterns::Patterns(const WgetLogPatterns& p)
    : retry_url(p.retry_url),
      url(p.url),
      downloaded(p.downloaded),
      brief_downloaded(p.brief_downloaded),
      brief_url(p.brief_url),
      already_there(p.already_there),
      thread_url(p.thread_url),
      saving(p.saving),
      http_response(p.http_response),
      added_url(p.added_url),
      resolve_failed(p.resolve_failed),
      transfer_failed(p.transfer_failed),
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
  // The index here is the slot number, so the order must be that of the Slot enum.
  Pattern* all[kCount] = {&retry_url, &url, &downloaded, &brief_downloaded, &brief_url, &already_there,
                          &thread_url, &saving, &http_response, &added_url, &resolve_failed, &transfer_failed,
                          &redirected, &fully_retrieved, &not_modified, &http_error, &refused, &host_not_found,
                          &timed_out, &read_error, &connect_failed, &cannot_write, &invalid_url};
  // These point at this object's own members, which a copy would leave pointing at the source.
  std::copy(std::begin(all), std::end(all), by_slot);
  // The slots tried while no download is open (0) and while one is (1).
  for (int slot = 0; slot < kCount; ++slot) {
    const Pattern& pattern = *all[slot];
    if (!pattern.usable()) continue;
    // Slots 0 to 11 serve both states, 12 to 21 only an open download, and 22 only none.
    const bool while_none = slot <= kTransferFailed || slot == kInvalidUrl;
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
        // An unusable pattern keeps its bits here, which does no harm: begins never sets its bit,
        // and screen() only clears bits.
        if (!pattern.usable() || pattern.mayStand(k, static_cast<unsigned char>(c)))
          places_[k][c] |= uint32_t{1} << slot;
      }
    }
  }
}

// The line must not be empty. For "--2026" the set for a first "-" is narrowed by "-" at offset 1,
// then "2" at offset 2, until no bit or no place is left.
uint32_t Patterns::screen(std::string_view line) const {
  uint32_t may = begins_either_[static_cast<unsigned char>(line[0])];
  const size_t to = std::min(line.size(), kPlaces);
  for (size_t k = 1; may != 0 && k < to; ++k) {
    const unsigned char c = static_cast<unsigned char>(line[k]);
    // The place tables hold only for bytes with no NUL before them, so the bits left at this point
    // stand.
    if (c == 0) break;
    may &= places_[k][c];
  }
  return may;
}

}  // namespace wgetlog
