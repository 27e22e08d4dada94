// SPDX-License-Identifier: MIT
// Collecting, merging and formatting the compiler's findings.
#include "tools/compiler/findings.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "tools/writer/source_file.h"

namespace {

// Collects the findings of a build, folds those that several languages share into one, and renders
// them as text. error, warning and note all end in add, which applies the language scope in force,
// so begin_language and end_language have to enclose the checks they are meant for. format,
// excerpt, in_order and summary read what was collected; only excerpt keeps something, the lines
// of files it has already opened. The free functions prepare values, lists and spelling
// suggestions for the messages.
constexpr uint8_t kEveryLanguage = 0x0F;  // the bits of Finding::languages
constexpr size_t kMostExcerptFileBytes = size_t{1} << 20;
constexpr size_t kMostExcerptBytes = 200;

// A line as an excerpt shows it: a very long line (a huge value) is cut
// after its first 200 bytes.
std::string clipped_line(const std::string& line) {
  if (line.size() <= kMostExcerptBytes) return line;
  // The line is longer than 200 bytes here, so line[cut] exists. If that byte continues a
  // character, the cut moves back to the character's start, so that no half character is printed.
  size_t cut = kMostExcerptBytes;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
    --cut;
  return line.substr(0, cut) + "...";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // An empty search text is found at every position, so the loop below would not end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again: "a" to "aa" turns "aba" into "aabaa".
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
    // Bit i stands for language i, so 0x05 gives "English and Russian".
    if (languages & (1u << i)) names.emplace_back(language_name(i));
  }
  return spoken_list(names);
}

// Edit distance where a change of letter case alone costs little.
int distance(const std::string& a, const std::string& b) {
  // One row of the Levenshtein table, overwritten for each character of a. Costs are in half
  // steps: 2 to insert, delete or exchange a character, 1 for a change of case or between space
  // and underscore. "Box" against "bax" costs 1 + 2 = 3.
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = static_cast<int>(j) * 2;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value at j - 1, which the loop overwrites before it is needed.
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
      // row[j] still belongs to the previous row, while row[j - 1] is already of this one.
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
  // Leaves room for the three dots, so the result has at most 60 bytes.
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
    // The quotes are part of the search, so a name inside a longer one is left alone. This has to
    // come before the comparison below: messages that name different localized members become
    // equal only once both carry the base name.
    for (const auto& [localized, base] : language_names_)
      message = replace_all(message, "\"" + localized + "\"", "\"" + base + "\"");
    languages = static_cast<uint8_t>(1u << language_);
    for (Finding& earlier : findings_) {
      // A finding made outside a language scope has languages 0 and is not merged with anything,
      // so repeats of it are kept.
      if (earlier.languages != 0 && earlier.severity == severity &&
          same_place(earlier.place, place) && earlier.message == message) {
        earlier.languages |= languages;
        // Returns before the counters, so a finding shared by three languages counts once in the
        // summary.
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
  // Strictness is applied when the warning is made; findings collected before set_strict keep
  // their severity.
  add(strict_ ? Severity::kError : Severity::kWarning, place, message);
}

void Findings::note(const SourcePlace& place, const std::string& message) {
  add(Severity::kNote, place, message);
}

void Findings::begin_language(int language,
                              std::vector<std::pair<std::string, std::string>> names) {
  // The inner scope's names replace the outer ones instead of adding to them. The saved pair is
  // what end_language puts back.
  outer_.emplace_back(language_, std::move(language_names_));
  language_ = language;
  language_names_ = std::move(names);
}

void Findings::end_language() {
  if (outer_.empty()) return;
  language_ = outer_.back().first;
  // Must be moved out before pop_back destroys the entry.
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
  // Only a finding that differs by language says in which.
  if (finding.languages != 0 &&
      (finding.languages & presentation_languages_) != (presentation_languages_ & kEveryLanguage)) {
    // For a presentation in English and Spanish (0x03), a finding with 0x03 gets no suffix, one
    // with 0x02 gets " (in Spanish)".
    text += " (in " + language_list(finding.languages) + ")";
  }
  return text;
}

std::vector<Finding> Findings::in_order() const {
  std::vector<Finding> ordered = findings_;
  // The sort must be stable: notes compare as equal to each other, and so do errors and warnings
  // at one place, and both keep the order in which they were made.
  std::stable_sort(ordered.begin(), ordered.end(), [](const Finding& a, const Finding& b) {
    const bool a_note = a.severity == Severity::kNote;
    const bool b_note = b.severity == Severity::kNote;
    if (a_note != b_note) return b_note;
    if (a_note) return false;  // notes in the order they were made
    return std::tie(a.place.file, a.place.line, a.place.column) <
           std::tie(b.place.file, b.place.line, b.place.column);
  });
  return ordered;
}

std::string Findings::excerpt(const Finding& finding) const {
  if (finding.place.line <= 0 || finding.place.file.empty()) return {};
  auto cached = file_lines_.find(finding.place.file);
  if (cached == file_lines_.end()) {
    std::string path = root_;
    if (!path.empty() && path.back() != '/') path += '/';
    path += finding.place.file;
    std::vector<std::string> lines;
    std::string text;
    std::string ignored;
    if (read_source_file(path, kMostExcerptFileBytes, text, &ignored)) {
      // Runs once more when at equals the size, so a text that ends in a newline gets an empty
      // last line: "a\n" gives "a" and "". A finding placed there can still be shown.
      for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
      }
    }
    // A file that could not be read is stored with no lines, so it is not tried again and each of
    // its findings gets an empty excerpt.
    cached = file_lines_.emplace(finding.place.file, std::move(lines)).first;
  }
  const std::vector<std::string>& lines = cached->second;
  if (static_cast<size_t>(finding.place.line) > lines.size()) return {};
  const std::string& line = lines[static_cast<size_t>(finding.place.line - 1)];
  std::string number = std::to_string(finding.place.line);
  // Numbers under five digits are padded so that the bars line up; the caret's row uses the
  // resulting width, which also fits longer numbers.
  if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
  const std::string shown = clipped_line(line);
  std::string text = number + " | " + shown + "\n";
  if (finding.place.column <= 0) return text;
  // The caret under the column'th character, counting characters, not bytes,
  // and a tab as the tab it is; none when the column lies past what is shown.
  std::string pad;
  int column = 1;
  for (size_t i = 0; i < shown.size() && column < finding.place.column; ++i) {
    // Continuation bytes add neither padding nor a column.
    if ((static_cast<unsigned char>(shown[i]) & 0xC0) == 0x80) continue;
    pad += shown[i] == '\t' ? '\t' : ' ';
    ++column;
  }
  // The column just behind the last character still gets its caret: for "ab" and column 3 it
  // stands after the b.
  if (column == finding.place.column) text += std::string(number.size(), ' ') + " | " + pad + "^\n";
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
  // Larger than any real distance, so an empty candidate list fails the test at the end and gives
  // an empty string.
  int best_distance = 1 << 30;
  for (const std::string& candidate : candidates) {
    if (candidate == word) continue;
    const int d = distance(word, candidate);
    // Strictly less, so the first of equally close candidates wins.
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
    }
  }
  // Two mistakes are forgiven, and more in long words (in half steps: a
  // change of letter case counts half).
  const int allowed = std::max<int>(4, static_cast<int>(word.size()) * 2 / 3);
  // A word of up to 7 letters is allowed 4 half steps, one of 9 letters 6, which is three full
  // mistakes.
  return best_distance <= allowed ? best : std::string();
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string best = closest_match(word, candidates);
  return best.empty() ? std::string() : " (did you mean \"" + best + "\"?)";
}
