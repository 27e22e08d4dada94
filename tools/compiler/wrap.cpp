// SPDX-License-Identifier: MIT
// The line breaker works on a paragraph's code page 866 bytes, each with the
// place it was written, in units: a colour code (no cell), a blank, a new
// line, or a character (one cell). Words are runs of codes and characters;
// lines are filled with words greedily.
#include "tools/compiler/wrap.h"

#include <algorithm>

#include "tools/compiler/compile.h"
#include "tools/compiler/cp866.h"

namespace {

// A paragraph's bytes, each with where it was written.
struct Marked {
  std::string bytes;
  std::vector<TextSpot> spots;

  void append(const Marked& other, size_t begin, size_t end) {
    bytes.append(other.bytes, begin, end - begin);
    spots.insert(spots.end(), other.spots.begin() + static_cast<ptrdiff_t>(begin),
                 other.spots.begin() + static_cast<ptrdiff_t>(end));
  }
  void push(char byte, TextSpot spot = {}) {
    bytes.push_back(byte);
    spots.push_back(spot);
  }
};

bool is_new_line(char c) {
  return c == '\\' || c == '\n' || c == '\r';
}

}  // namespace

int markup_code_colour(char code) {
  static constexpr std::string_view kDigits = "0123456789";
  static constexpr std::string_view kLetters = "nafdqlxesbgcrmyw";  // colours 0 to 15
  const char lower = code >= 'A' && code <= 'Z' ? static_cast<char>(code - 'A' + 'a') : code;
  if (const size_t at = kDigits.find(lower); at != std::string_view::npos)
    return static_cast<int>(at);
  if (const size_t at = kLetters.find(lower); at != std::string_view::npos)
    return static_cast<int>(at);
  return -1;
}

namespace {

enum class UnitKind { kCode, kBlank, kNewLine, kCharacter };

struct Unit {
  UnitKind kind;
  size_t begin;
  size_t end;
};

std::vector<Unit> units_of(const std::string& bytes) {
  std::vector<Unit> units;
  for (size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '@') {
      // a lone "@" at the end takes no code, and draws nothing either
      const size_t end = std::min(i + 2, bytes.size());
      units.push_back({UnitKind::kCode, i, end});
      i = end;
      continue;
    }
    const UnitKind kind = c == ' '         ? UnitKind::kBlank
                          : is_new_line(c) ? UnitKind::kNewLine
                                           : UnitKind::kCharacter;
    units.push_back({kind, i, i + 1});
    ++i;
  }
  return units;
}

// The byte offset of a lone "@" ending the line (one whose code would be
// the next line's first byte), or npos.
size_t lone_at_sign(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '@') continue;
    if (i + 1 == bytes.size()) return i;
    ++i;
  }
  return std::string::npos;
}

bool ends_with_new_line(const std::string& bytes) {
  const std::vector<Unit> units = units_of(bytes);
  return !units.empty() && units.back().kind == UnitKind::kNewLine;
}

// Fills lines greedily with the words of one paragraph.
class LineBreaker {
 public:
  LineBreaker(const Marked& text, int width, int start_colour)
      : text_(text), width_(std::max(width, 1)), start_colour_(start_colour) {}

  std::vector<LaidLine> run() {
    const std::vector<Unit> units = units_of(text_.bytes);
    for (size_t i = 0; i < units.size();) {
      const Unit& unit = units[i];
      if (unit.kind == UnitKind::kNewLine) {
        end_line(true);
        gap_ = {0, 0};
        ++i;
      } else if (unit.kind == UnitKind::kBlank) {
        size_t j = i;
        while (j < units.size() && units[j].kind == UnitKind::kBlank)
          ++j;
        gap_ = {units[i].begin, units[j - 1].end};
        i = j;
      } else {
        size_t j = i;
        while (j < units.size() &&
               (units[j].kind == UnitKind::kCode || units[j].kind == UnitKind::kCharacter))
          ++j;
        place_word(std::vector<Unit>(units.begin() + static_cast<ptrdiff_t>(i),
                                     units.begin() + static_cast<ptrdiff_t>(j)));
        gap_ = {0, 0};
        i = j;
      }
    }
    if (!line_.bytes.empty() || lines_.empty()) end_line(false);
    return std::move(lines_);
  }

 private:
  static int cells_of(const std::vector<Unit>& word) {
    return static_cast<int>(std::count_if(
        word.begin(), word.end(), [](const Unit& u) { return u.kind == UnitKind::kCharacter; }));
  }
  int gap_cells() const { return static_cast<int>(gap_.second - gap_.first); }

  void place_word(const std::vector<Unit>& word) {
    int cells = cells_of(word);
    // Blanks stand before a word on a line that has characters already, and
    // at the start of a line only where the text begins one (its indent).
    const bool gap_kept = line_cells_ > 0 || fresh_;
    const int gap = gap_kept ? gap_cells() : 0;
    if (line_cells_ > 0 && line_cells_ + gap + cells > width_) {
      end_line(false);
    } else if (gap > 0 && line_cells_ + gap + cells <= width_) {
      add_range(gap_.first, gap_.second, gap);
    }
    // What is left of a word wider than the line is cut at the line's end.
    size_t from = 0;
    while (line_cells_ + cells > width_) {
      size_t take = from;
      int taken = 0;
      for (const int room = width_ - line_cells_; take < word.size(); ++take) {
        if (word[take].kind != UnitKind::kCharacter) continue;
        if (taken == room) break;
        ++taken;
      }
      // the codes before the first character that does not fit go with it
      while (take > from && word[take - 1].kind == UnitKind::kCode)
        --take;
      add_units(word, from, take);
      from = take;
      cells -= taken;
      end_line(false);
    }
    add_units(word, from, word.size());
  }

  void add_units(const std::vector<Unit>& word, size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const Unit& unit = word[k];
      const bool code = unit.kind == UnitKind::kCode;
      if (code && unit.end - unit.begin == 2 &&
          markup_code_colour(text_.bytes[unit.begin + 1]) >= 0) {
        if (line_.bytes.empty()) carried_ = 0;  // the line sets its own colour
        add_range(unit.begin, unit.end, 0);
        colour_ = text_.bytes[unit.begin + 1];
        continue;
      }
      add_range(unit.begin, unit.end, code ? 0 : 1);
    }
  }

  void add_range(size_t begin, size_t end, int cells) {
    if (line_.bytes.empty() && carried_ != 0) {
      line_.push('@');
      line_.push(carried_);
    }
    carried_ = 0;
    line_.append(text_, begin, end);
    line_cells_ += cells;
  }

  void end_line(bool new_line_written) {
    lines_.push_back({std::move(line_.bytes), std::move(line_.spots)});
    line_ = {};
    line_cells_ = 0;
    // Every line starts in the start colour: a code that selects it again
    // need not be carried.
    carried_ = colour_ != 0 && markup_code_colour(colour_) != start_colour_ ? colour_ : 0;
    fresh_ = new_line_written;
  }

  const Marked& text_;
  const int width_;
  const int start_colour_;
  std::vector<LaidLine> lines_;
  Marked line_;
  int line_cells_ = 0;
  std::pair<size_t, size_t> gap_{0, 0};  // the blanks before the next word
  bool fresh_ = true;                    // the line starts where the text starts one
  char colour_ = 0;                      // the colour code in force, 0: none yet
  char carried_ = 0;                     // the code the next line begins with
};

std::vector<LaidLine> break_marked(const Marked& text, int width, int start_colour) {
  return LineBreaker(text, width, start_colour).run();
}

bool is_blank_line(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

// One file line's bytes and where each was written: the columns as the
// conversion gives them, or none (0) when the line written does not convert
// to the bytes given.
Marked marked_line(const std::string& bytes, const std::string& source, int number) {
  Marked line;
  line.bytes = bytes;
  std::string converted;
  std::vector<int> columns;
  const bool exact = utf8_to_cp866(source, converted, nullptr, &columns) && converted == bytes;
  for (size_t i = 0; i < bytes.size(); ++i)
    line.spots.push_back({number, exact ? columns[i] : 0});
  return line;
}

// The lines of one paragraph joined: a blank where a line ends, unless it
// ends with a new line of its own.
Marked joined(const std::vector<Marked>& lines) {
  Marked text;
  bool soft = false;  // the line before ended without a new line of its own
  for (size_t n = 0; n < lines.size(); ++n) {
    const Marked& line = lines[n];
    size_t end = line.bytes.size();
    while (end > 0 && line.bytes[end - 1] == ' ')
      --end;
    const std::string kept = line.bytes.substr(0, end);
    const size_t lone = lone_at_sign(kept);
    if (lone != std::string::npos && n + 1 < lines.size()) end = lone;
    size_t begin = 0;
    if (soft) {
      while (begin < end && line.bytes[begin] == ' ')
        ++begin;
    }
    if (begin == end) continue;
    if (soft) text.push(' ');
    text.append(line, begin, end);
    soft = !ends_with_new_line(line.bytes.substr(0, end));
  }
  return text;
}

}  // namespace

TextSpot LaidLine::start() const {
  TextSpot first;
  for (size_t i = 0; i < markup.size() && i < spots.size(); ++i) {
    if (markup[i] == '@') {
      ++i;
      continue;
    }
    if (markup[i] != ' ' && spots[i].line > 0) return spots[i];
    if (first.line == 0) first = spots[i];
  }
  if (first.line == 0) {
    for (const TextSpot& spot : spots) {
      if (spot.line > 0) return spot;
    }
  }
  return first;
}

std::vector<TextSpot> LaidLine::cell_spots() const {
  std::vector<TextSpot> cells;
  for (size_t i = 0; i < markup.size() && i < spots.size(); ++i) {
    if (markup[i] == '@') {
      ++i;
    } else if (!is_new_line(markup[i])) {
      cells.push_back(spots[i]);
    }
  }
  return cells;
}

std::vector<std::string> break_paragraph(std::string_view markup, int width, int start_colour) {
  Marked text;
  text.bytes = std::string(markup);
  text.spots.resize(text.bytes.size());
  std::vector<std::string> lines;
  for (LaidLine& line : break_marked(text, width, start_colour))
    lines.push_back(std::move(line.markup));
  return lines;
}

std::vector<Paragraph> wrap_paragraphs(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& source_lines, int width,
                                       int start_colour) {
  std::vector<Paragraph> paragraphs;
  std::vector<Marked> paragraph;
  const auto finish = [&] {
    if (!paragraph.empty())
      paragraphs.push_back(break_marked(joined(paragraph), width, start_colour));
    paragraph.clear();
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_blank_line(lines[i])) {
      finish();
      continue;
    }
    const std::string& source = i < source_lines.size() ? source_lines[i] : std::string();
    paragraph.push_back(marked_line(lines[i], source, static_cast<int>(i + 1)));
  }
  finish();
  return paragraphs;
}

std::vector<LaidLine> stacked(const std::vector<Paragraph>& paragraphs) {
  std::vector<LaidLine> lines;
  for (const Paragraph& paragraph : paragraphs) {
    if (!lines.empty()) lines.push_back({});
    lines.insert(lines.end(), paragraph.begin(), paragraph.end());
  }
  if (lines.empty()) lines.push_back({});
  return lines;
}

namespace {

// The viewer draws a text of this many lines or more a row closer.
constexpr size_t kCloseLines = 23;

void trim_trailing_empty(std::vector<LaidLine>& lines) {
  while (lines.size() > 1 && lines.back().markup.empty())
    lines.pop_back();
  if (lines.empty()) lines.push_back({});
}

}  // namespace

Interlinear interleave(const std::vector<Paragraph>& text,
                       const std::vector<std::vector<Paragraph>>& translations) {
  Interlinear laid;
  laid.translations.resize(translations.size());
  size_t paragraphs = text.size();
  for (const auto& translation : translations)
    paragraphs = std::max(paragraphs, translation.size());
  const auto lines_of = [](const std::vector<Paragraph>& version, size_t p) {
    return p < version.size() ? version[p].size() : 0;
  };
  const auto line_of = [](const std::vector<Paragraph>& version, size_t p, size_t k) {
    return p < version.size() && k < version[p].size() ? version[p][k] : LaidLine{};
  };
  for (size_t p = 0; p < paragraphs; ++p) {
    size_t rows = lines_of(text, p);
    for (const auto& translation : translations)
      rows = std::max(rows, lines_of(translation, p));
    for (size_t k = 0; k < rows; ++k) {
      laid.text.push_back(line_of(text, p, k));
      laid.text.push_back({});
      for (size_t t = 0; t < translations.size(); ++t) {
        laid.translations[t].push_back({});
        laid.translations[t].push_back(line_of(translations[t], p, k));
      }
    }
  }
  trim_trailing_empty(laid.text);
  size_t longest = laid.text.size();
  for (auto& translation : laid.translations) {
    trim_trailing_empty(translation);
    longest = std::max(longest, translation.size());
  }
  if (longest >= kCloseLines) {
    laid.text.resize(std::max(laid.text.size(), kCloseLines));
    for (auto& translation : laid.translations)
      translation.resize(std::max(translation.size(), kCloseLines));
  }
  return laid;
}

std::optional<Overflow> overflow(const std::vector<LaidLine>& lines, int fits) {
  size_t first = lines.size();
  size_t last = 0;
  const size_t from = static_cast<size_t>(std::max(fits, 0));
  for (size_t row = from; row < lines.size(); ++row) {
    if (markup_cells(lines[row].markup) == 0) continue;
    first = std::min(first, row);
    last = row;
  }
  if (first == lines.size()) return std::nullopt;
  return Overflow{first, static_cast<int>(last + 1 - from)};
}

int lines_that_fit(int top, int bottom, int spacing, int height) {
  if (bottom - top + 1 < height || spacing <= 0) return 0;
  return (bottom - top + 1 - height) / spacing + 1;
}
