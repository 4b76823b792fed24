// What /launch gives up, and the line each pass ends with.
#include "commands/give_up.h"

#include "output/output.h"
#include "settings/settings.h"
#include "support/replace.h"
#include "support/strings.h"

// The code matters only for kHttpError: "404" is permanent, while "503", "408" and an empty code
// are not.
bool IsPermanent(OutcomeKind kind, std::string_view code) {
  if (kind == OutcomeKind::kHostNotFound || kind == OutcomeKind::kInvalidUrl) return true;
  if (kind != OutcomeKind::kHttpError) return false;
  return code.size() == 3 && code[0] == '4' && code != "408" && code != "429";
}

std::string LocalErrorReason(std::string_view write_error) {
  const bool full = write_error.find("No space") != std::string_view::npos ||
                    write_error.find("quota") != std::string_view::npos;
  return (full ? "download folder full: " : "cannot write into the download folder: ") + std::string(write_error);
}

// Resets what localError() and allPermanent() tell of a pass. strikes_ carries over, as it counts
// passes in a row; reasons_ was emptied by passDone().
void Progress::startPass(int pass) {
  pass_ = pass;
  local_error_.clear();
  all_permanent_ = true;
}

bool Progress::keep(const MissingLine& m) {
  const std::string line(m.line);
  const bool permanent = IsPermanent(m.kind, m.http_code);
  Strikes& strikes = strikes_[line];
  // A second copy of the line in the same pass finds pass equal to pass_ and adds no strike.
  if (strikes.pass != pass_) {
    strikes.pass = pass_;
    // With two permanent errors and then another kind, all with lately set, the count runs 1, 2,
    // 0. Without lately it stays as it was, while missing still rises.
    if (m.lately) strikes.permanent = permanent ? strikes.permanent + 1 : 0;
    ++strikes.missing;
  }
  if (m.lately && m.kind == OutcomeKind::kCannotWrite && local_error_.empty())
    local_error_ = LocalErrorReason(m.write_error);
  const bool give_up = (Settings.GiveUpAfter > 0 && strikes.permanent >= Settings.GiveUpAfter) ||
                       (Settings.GiveUpTransientAfter > 0 && strikes.missing >= Settings.GiveUpTransientAfter);
  // The strikes stay: the line may stand in the list again further on.
  if (give_up && giveUp(line, m.reason)) return false;
  // Only lines that stay get here, so one given up neither shows among the reasons nor affects
  // allPermanent().
  if (!permanent) all_permanent_ = false;
  count(m.reason);
  return true;
}

void Progress::passDone(int pass, const CheckFigures& figures) {
  // The first pass's list holds every line, those it gave up too.
  if (pass == 1) listed_ = figures.listed;
  // With 120 listed, 2 missing and 3 given up, 115 are done.
  int64_t done = listed_ - figures.missing - given_up_;
  std::string text = "pass " + std::to_string(pass) + ": " + std::to_string(done) + " of " +
                     std::to_string(listed_) + " done, " + std::to_string(figures.missing) + " missing";
  // Built before the reasons because its length comes off their room: the given-up count must
  // survive the cut.
  std::string tail = given_up_ > 0 ? ", " + std::to_string(given_up_) + " given up" : std::string();
  if (!reasons_.empty()) {
    // The line is a short string: reasons that do not fit give way to "...".
    const size_t room = ShortString::kMax - 2 - tail.size() - 1;
    text += " (";
    for (size_t i = 0; i < reasons_.size(); ++i) {
      std::string item = (i ? ", " : "") + reasons_[i].first + " " + std::to_string(reasons_[i].second);
      // The 5 is the length of ", ...", held back for each item so that the mark still fits if the
      // next one does not.
      if (text.size() + item.size() > room - 5) {
        text += i ? ", ..." : "...";
        break;
      }
      text += item;
    }
    text += ")";
  }
  Say(ShortString(text + tail), kCrLf);
  reasons_.clear();
}

void Progress::finish() const {
  if (given_up_ == 0) return;
  Say(LongToStr(given_up_), " url(s) given up, kept in [", failed_name_, "]", kCrLf);
  NoteCommandFailed();
}

void Progress::count(const std::string& reason) {
  for (auto& r : reasons_) {
    if (r.first == reason) {
      ++r.second;
      return;
    }
  }
  reasons_.emplace_back(reason, 1);
}

// Rewrites the whole file from failed_ plus the new line. failed_ and given_up_ change only once
// commit() succeeds, so after a failure they stay as they were and keep() leaves the line in the
// list.
bool Progress::giveUp(const std::string& line, const std::string& reason) {
  std::string text = failed_ + line + "\t" + reason + "\n";
  FileReplacement out;
  if (out.begin(failed_name_) != 0 || (WriteStreamTexts(out.stream(), text, ""), out.commit() != 0)) {
    Say("cannot write [", failed_name_, "]!", kCrLf);
    NoteCommandFailed();
    return false;
  }
  failed_ = std::move(text);
  ++given_up_;
  return true;
}
