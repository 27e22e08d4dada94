// Collecting, merging and formatting the compiler's findings.
#include "tools/compiler/findings.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr uint8_t kEveryLanguage = 0x0F;  // the bits of Finding::languages

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool same_place(const SourcePlace& a, const SourcePlace& b) {
  return a.file == b.file && a.line == b.line && a.column == b.column;
}

// "English", "English and Spanish", "English, Spanish and Russian"
std::string language_list(uint8_t languages) {
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    if (languages & (1u << i)) names.emplace_back(language_name(i));
  }
  return spoken_list(names);
}

// Edit distance where a change of letter case alone costs little.
int distance(const std::string& a, const std::string& b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = static_cast<int>(j) * 2;
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i) * 2;
    for (size_t j = 1; j <= b.size(); ++j) {
      const char x = a[i - 1];
      const char y = b[j - 1];
      const int change = x == y ? 0
                                : (std::tolower(static_cast<unsigned char>(x)) ==
                                               std::tolower(static_cast<unsigned char>(y)) ||
                                           ((x == '_' || x == ' ') && (y == '_' || y == ' '))
                                       ? 1
                                       : 2);
      const int best = std::min({row[j] + 2, row[j - 1] + 2, diagonal + change});
      diagonal = row[j];
      row[j] = best;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string clipped(std::string_view value) {
  constexpr size_t kMostShown = 60;
  if (value.size() <= kMostShown) return std::string(value);
  size_t cut = kMostShown - 3;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
    --cut;  // not inside a UTF-8 character
  return std::string(value.substr(0, cut)) + "...";
}

std::string quoted(const std::string& value) {
  return "\"" + clipped(value) + "\"";
}

void Findings::add(Severity severity, const SourcePlace& place, std::string message) {
  uint8_t languages = 0;
  if (language_ >= 0) {
    for (const auto& [localized, base] : language_names_)
      message = replace_all(message, "\"" + localized + "\"", "\"" + base + "\"");
    languages = static_cast<uint8_t>(1u << language_);
    for (Finding& earlier : findings_) {
      if (earlier.languages != 0 && earlier.severity == severity &&
          same_place(earlier.place, place) && earlier.message == message) {
        earlier.languages |= languages;
        return;
      }
    }
  }
  findings_.push_back({severity, place, std::move(message), languages});
  if (severity == Severity::kError) ++errors_;
  if (severity == Severity::kWarning) ++warnings_;
}

void Findings::error(const SourcePlace& place, const std::string& message) {
  add(Severity::kError, place, message);
}

void Findings::warning(const SourcePlace& place, const std::string& message) {
  add(strict_ ? Severity::kError : Severity::kWarning, place, message);
}

void Findings::note(const SourcePlace& place, const std::string& message) {
  add(Severity::kNote, place, message);
}

void Findings::begin_language(int language,
                              std::vector<std::pair<std::string, std::string>> names) {
  outer_.emplace_back(language_, std::move(language_names_));
  language_ = language;
  language_names_ = std::move(names);
}

void Findings::end_language() {
  if (outer_.empty()) return;
  language_ = outer_.back().first;
  language_names_ = std::move(outer_.back().second);
  outer_.pop_back();
}

std::string Findings::format(const Finding& finding) const {
  std::string text = root_;
  if (!text.empty() && text.back() != '/') text += '/';
  text += finding.place.file;
  if (finding.place.line > 0) {
    text += ':' + std::to_string(finding.place.line);
    if (finding.place.column > 0) text += ':' + std::to_string(finding.place.column);
  }
  text += ": ";
  switch (finding.severity) {
    case Severity::kError:
      text += "error: ";
      break;
    case Severity::kWarning:
      text += "warning: ";
      break;
    case Severity::kNote:
      text += "note: ";
      break;
  }
  text += finding.message;
  if (finding.languages != 0) {
    text += finding.languages == kEveryLanguage ? " (in every language)"
                                                : " (in " + language_list(finding.languages) + ")";
  }
  return text;
}

const char* language_name(int language) {
  static constexpr const char* kNames[] = {"English", "Spanish", "Russian", "Ukrainian"};
  return language >= 0 && language < 4 ? kNames[language] : "";
}

std::string spoken_list(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::string Findings::summary() const {
  const auto count = [](int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  return count(errors_, "error") + ", " + count(warnings_, "warning");
}

std::string closest_match(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  int best_distance = 1 << 30;
  for (const std::string& candidate : candidates) {
    if (candidate == word) continue;
    const int d = distance(word, candidate);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
    }
  }
  // Two mistakes are forgiven, and more in long words (in half steps: a
  // change of letter case counts half).
  const int allowed = std::max<int>(4, static_cast<int>(word.size()) * 2 / 3);
  return best_distance <= allowed ? best : std::string();
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string best = closest_match(word, candidates);
  return best.empty() ? std::string() : " (did you mean \"" + best + "\"?)";
}
