// SPDX-License-Identifier: MIT
// What the presentation compiler found wrong with a source tree: one line per
// finding in the form editors jump to, "FILE:LINE:COLUMN: error: text", as a
// linter reports them. Errors stop the build; warnings are reported and the
// build goes on (unless the build is strict); notes only inform.
//
// A localized script or text is checked once per language. While a language
// scope is open, the findings of that language name the member by its base
// name, and a finding that another language already made at the same place
// is not repeated: the one finding names every language it holds for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A place in the source tree: a file relative to the tree's root, a line and
// a column (1-based; 0 when the finding concerns the file or line as a whole).
struct SourcePlace {
  std::string file;
  int line = 0;
  int column = 0;
};

enum class Severity { kError, kWarning, kNote };

struct Finding {
  Severity severity = Severity::kError;
  SourcePlace place;
  std::string message;
  uint8_t languages = 0;  // one bit per language (e, s, r, u); 0: not localized
};

class Findings {
 public:
  // root: the source tree as the user named it; it prefixes every file.
  explicit Findings(std::string root = {}) : root_(std::move(root)) {}

  // Strict: every warning is reported and counted as an error.
  void set_strict(bool strict) { strict_ = strict; }
  bool strict() const { return strict_; }

  void error(const SourcePlace& place, const std::string& message);
  void warning(const SourcePlace& place, const std::string& message);
  void note(const SourcePlace& place, const std::string& message);

  // Findings made until end_language belong to one language (to none for
  // -1); each localized name in names (the member's name with its suffix) is
  // written as its base. Scopes nest.
  void begin_language(int language, std::vector<std::pair<std::string, std::string>> names);
  void end_language();

  // The languages the presentation is written in (bits as in
  // Finding::languages): a finding that holds in all of them names none.
  void set_presentation_languages(uint8_t languages) { presentation_languages_ = languages; }

  const std::vector<Finding>& all() const { return findings_; }
  // The findings in the order they are printed: errors and warnings by
  // file, line and column, then the notes.
  std::vector<Finding> in_order() const;
  int error_count() const { return errors_; }
  int warning_count() const { return warnings_; }

  // "SRC/FILE:LINE:COLUMN: error: what is wrong (in Spanish and Russian)"
  std::string format(const Finding& finding) const;
  // The source line a finding names, quoted, with a caret under its column:
  // "   12 | box = [8, 200, 80, 329]\n      |       ^\n"; empty when the finding
  // names no line or the line cannot be read.
  std::string excerpt(const Finding& finding) const;
  // "3 errors, 1 warning"
  std::string summary() const;

 private:
  void add(Severity severity, const SourcePlace& place, std::string message);

  std::string root_;
  std::vector<Finding> findings_;
  int errors_ = 0;
  int warnings_ = 0;
  bool strict_ = false;
  uint8_t presentation_languages_ = 0x0F;
  int language_ = -1;
  std::vector<std::pair<std::string, std::string>> language_names_;
  // The scopes begun before the one in force, restored by end_language.
  std::vector<std::pair<int, std::vector<std::pair<std::string, std::string>>>> outer_;
  // The lines of the files excerpts were taken from, read once.
  mutable std::map<std::string, std::vector<std::string>> file_lines_;
};

// A scope in which findings belong to one language (see begin_language).
class LanguageScope {
 public:
  LanguageScope(Findings& findings, int language,
                std::vector<std::pair<std::string, std::string>> names)
      : findings_(findings) {
    findings_.begin_language(language, std::move(names));
  }
  ~LanguageScope() { findings_.end_language(); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  Findings& findings_;
};

// A value of the source as a finding shows it: cut short after 60 bytes
// (at a character's start, with "..."), so that a huge value keeps its
// finding one readable line; quoted() puts it in double quotes.
std::string clipped(std::string_view value);
std::string quoted(const std::string& value);

// "English", ... for the languages 0 to 3 (e, s, r, u); "" for any other.
const char* language_name(int language);
// "a", "a and b", "a, b and c": a list as a finding says it.
std::string spoken_list(const std::vector<std::string>& items);

// The closest of the candidates to word, when one is close enough to be what
// was meant (a typing mistake, a letter case); empty otherwise.
std::string closest_match(const std::string& word, const std::vector<std::string>& candidates);
// " (did you mean \"X\"?)" for the closest candidate, or empty.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates);
