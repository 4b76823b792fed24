// What /launch gives up, and the line each pass ends with.
#include "commands/give_up.h"

#include "output/output.h"
#include "settings/settings.h"
#include "support/replace.h"
#include "support/strings.h"

bool IsPermanent(OutcomeKind kind, std::string_view code) {
  if (kind == OutcomeKind::kHostNotFound || kind == OutcomeKind::kInvalidUrl) return true;
  if (kind != OutcomeKind::kHttpError) return false;
  return code.size() == 3 && code[0] == '4' && code != "408" && code != "429";
}

bool Progress::keep(const MissingLine& m) {
  std::string line(m.line);
  if (m.lately) {
    if (IsPermanent(m.kind, m.http_code)) ++strikes_[line];
    else strikes_.erase(line);
  }
  auto strike = strikes_.find(line);
  if (Settings.GiveUpAfter > 0 && strike != strikes_.end() && strike->second >= Settings.GiveUpAfter &&
      giveUp(line, m.reason)) {
    strikes_.erase(strike);
    return false;
  }
  count(m.reason);
  return true;
}

void Progress::passDone(int pass, const CheckFigures& figures) {
  if (pass == 1) listed_ = figures.listed + given_up_;
  int64_t done = listed_ - figures.missing - given_up_;
  std::string text = "pass " + std::to_string(pass) + ": " + std::to_string(done) + " of " +
                     std::to_string(listed_) + " done, " + std::to_string(figures.missing) + " missing";
  std::string tail = given_up_ > 0 ? ", " + std::to_string(given_up_) + " given up" : std::string();
  if (!reasons_.empty()) {
    // The line is a short string: reasons that do not fit give way to "...".
    const size_t room = ShortString::kMax - 2 - tail.size() - 1;
    text += " (";
    for (size_t i = 0; i < reasons_.size(); ++i) {
      std::string item = (i ? ", " : "") + reasons_[i].first + " " + std::to_string(reasons_[i].second);
      if (text.size() + item.size() > room - 5) {
        text += i ? ", ..." : "...";
        break;
      }
      text += item;
    }
    text += ")";
  }
  WriteOut(ShortString(text + tail) + kCrLf);
  reasons_.clear();
}

void Progress::finish() const {
  if (given_up_ == 0) return;
  WriteOut(LongToStr(given_up_) + " url(s) given up, kept in [" + failed_name_ + "]" + kCrLf);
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

bool Progress::giveUp(const std::string& line, const std::string& reason) {
  std::string text = failed_ + line + "\t" + reason + "\n";
  FileReplacement out;
  if (out.begin(failed_name_) != 0 || (WriteStreamTexts(out.stream(), text, ""), out.commit() != 0)) {
    WriteOut("cannot write [" + failed_name_ + "]!" + kCrLf);
    NoteCommandFailed();
    return false;
  }
  failed_ = std::move(text);
  ++given_up_;
  return true;
}
