// SPDX-License-Identifier: MIT
// Texts read from their files (their markup and contrast checked), the
// languages and descriptions read aloud, fonts and raw members.
#include "tools/compiler/compile_passes.h"

#include "tools/compiler/contrast.h"
#include "tools/compiler/cp866.h"
#include "tools/compiler/psf.h"
#include "tools/compiler/wrap_pass.h"
#include "tools/writer/members.h"
#include "tools/writer/source_file.h"

namespace compiler {

namespace {

// The source line in code page 866 and, for each of its bytes, the 1-based
// column (in characters as written) where that byte's character begins.
bool converted_with_columns(const std::string& source, std::string& converted,
                            std::vector<int>& columns) {
  // The sizes agree after a successful conversion, so callers may index columns with any offset
  // into converted. An escape counts as written: \x{41}b gives two bytes, at columns 1 and 7.
  return utf8_to_cp866(source, converted, nullptr, &columns) && columns.size() == converted.size();
}

bool is_line_break(char c) {
  return c == '\n' || c == '\r' || c == '\\';
}

}  // namespace

// Finds the 1-based source column of a visible character, numbered from 0; colour codes take no
// cell. In "@eHi" cell 1 is the i, at column 4. The result is 0 when the line cannot be converted
// or has no such cell.
int column_of_cell(const std::string& source, int cell) {
  std::string converted;
  std::vector<int> columns;
  if (!converted_with_columns(source, converted, columns)) return 0;
  int cells = 0;
  for (size_t i = 0; i < converted.size(); ++i) {
    if (converted[i] == '@') {
      ++i;  // the colour code is consumed with it
    } else if (is_line_break(converted[i])) {
      cells = 0;  // a line break inside the line: the cells start again
    } else if (cells++ == cell) {
      return columns[i];
    }
  }
  return 0;
}

// The offset counts converted bytes, not UTF-8 bytes: after one Cyrillic letter, offset 1 is
// column 2 although the source is already two bytes in. An offset past the end gives 0.
int column_of_byte(const std::string& source, size_t at) {
  std::string converted;
  std::vector<int> columns;
  if (!converted_with_columns(source, converted, columns) || at >= columns.size()) return 0;
  return columns[at];
}

// Gives 3 for "ab\cd" and 0 when there is no break. A backslash right after @ is skipped as that
// code's character and does not count.
int column_of_line_break(const std::string& source) {
  std::string converted;
  std::vector<int> columns;
  if (!converted_with_columns(source, converted, columns)) return 0;
  for (size_t i = 0; i < converted.size(); ++i) {
    if (converted[i] == '@')
      ++i;
    else if (is_line_break(converted[i]))
      return columns[i];
  }
  return 0;
}

std::string poor_contrast_text(int colour, int background, const std::string& ground) {
  return std::string("the text is drawn in ") + colour_name(colour) + " on " + ground + " " +
         colour_name(background) +
         (colour == background ? ", the same colour, so it cannot be seen"
                               : ", too close to it to be read");
}

// Expects a fresh info, because source_lines is appended to and must stay parallel to lines. Only
// a failure to read is reported at declared_at; later findings point into the file itself.
bool Compiler::read_text_file(const std::string& file, const SourcePlace& declared_at,
                              TextInfo& info) {
  std::string text;
  std::string problem;
  if (!read_source_file(path_of(file), kMostSourceTextBytes, text, &problem)) {
    error(declared_at, file + ": " + problem);
    return false;
  }
  info.file = file;
  info.lines.clear();
  bool ok = true;
  size_t start = 0;
  int number = 0;
  // A newline at the very end adds no empty line: "a\n" is one line, while "a\n\nb" is three.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    std::string converted;
    // The conversion stands before "&& ok" so that it still runs for the lines after a bad one.
    // The line is stored even when it fails, which keeps indexes and line numbers in step.
    ok = convert_text(line, {file, number}, 0, converted, findings_) && ok;
    info.lines.push_back(converted);
    info.source_lines.push_back(line);
    start = end + 1;
  }
  // Only a file of zero bytes gets here; one that holds a single newline has one empty line and
  // passes.
  if (ok && info.lines.empty()) {
    error({file, 1, 1}, "the text has no lines");
    return false;
  }
  // The error is placed on the first line beyond the limit.
  if (info.lines.size() > kMostTextLines) {
    error({file, kMostTextLines + 1, 1}, "the text has " + std::to_string(info.lines.size()) +
                                             " lines; a text holds at most " +
                                             std::to_string(kMostTextLines));
    return false;
  }
  return ok;
}

// Maps a line and cell of the finished text back to where the author wrote it. A laid-out text
// looks the spot up in its recorded cells; one read line by line has the same line number in its
// file, and the column is worked out from the source line. A column of 0 means that only the line
// is known.
SourcePlace text_place(const TextInfo& info, size_t line, int cell) {
  if (info.laid_out()) {
    const std::vector<TextSpot> none;
    const std::vector<TextSpot>& cells = line < info.cells.size() ? info.cells[line] : none;
    const auto written = std::find_if(cells.begin(), cells.end(),
                                      [](const TextSpot& spot) { return spot.line > 0; });
    // No cell of this row came from the source, so only the file can be named.
    if (written == cells.end()) return {info.file, 0};
    const size_t at = static_cast<size_t>(cell);
    if (cell >= 0 && at < cells.size() && cells[at].line > 0)
      return {info.file, cells[at].line, cells[at].column};
    // The cell asked for has no source spot of its own; the line of the row's first written cell
    // is the nearest answer.
    return {info.file, written->line};
  }
  SourcePlace place{info.file, static_cast<int>(line + 1)};
  if (cell >= 0 && line < info.source_lines.size())
    place.column = column_of_cell(info.source_lines[line], cell);
  return place;
}

SourcePlace line_place(const TextInfo& info, size_t line) {
  SourcePlace place = text_place(info, line, 0);
  // Cell 0 is also missing from a line of colour codes alone. A place without a line keeps column
  // 0.
  if (place.line > 0 && place.column == 0) place.column = 1;  // an empty line
  return place;
}

void Compiler::make_texts() {
  // Texts written in paragraphs are laid out first, a card's text and
  // translation together.
  LaidTexts paragraphs = lay_out_paragraphs(
      manifest_,
      [this](const TextDecl& text, const std::string& name, const std::string& file,
             TextFile& out) {
        TextInfo info;
        if (!read_text_file(file, text.place, info)) return false;
        // Laid-out texts have their markup checked here, against the file's own lines, before
        // those are moved out; the loop below checks only the texts it reads itself.
        check_markup(info, "text " + quoted(name));
        out = {std::move(info.lines), std::move(info.source_lines), std::move(info.file)};
        return true;
      },
      findings_);
  cards_shown_others_text_ = std::move(paragraphs.refused_cards);
  for (const TextDecl& text : manifest_.texts) {
    // The single -1 stands for a text without languages: one pass, with file and name left
    // unsuffixed.
    const std::vector<int> languages = text.localized ? manifest_.languages : std::vector<int>{-1};
    for (const int language : languages) {
      std::string file = text.file;
      std::string name = text.name;
      if (language >= 0) {
        // A localized text's file name must contain {lang}, six characters long; without it
        // replace would throw std::out_of_range.
        const size_t at = file.find("{lang}");
        file.replace(at, 6, language_suffix(language));
        name += language_suffix(language);
      }
      TextInfo info;
      const auto laid = paragraphs.laid.find(name);
      if (laid != paragraphs.laid.end()) {
        info.file = laid->second.file;
        for (const LaidLine& line : laid->second.rows) {
          info.lines.push_back(line.markup);
          info.cells.push_back(line.cell_spots());
        }
      } else if (paragraphs.failed.count(name) || !read_text_file(file, text.place, info)) {
        mark_failed(text.library, name);
        continue;
      } else {
        check_markup(info, "text " + quoted(name));
      }
      // The prefix goes in after the markup check, whose byte offsets must still match the source
      // lines. Empty lines stay empty.
      for (std::string& line : info.lines) {
        if (!line.empty()) line.insert(0, text.colour_prefix);
      }
      std::vector<uint8_t> list = make_string_list(info.lines);
      // An empty list means the lines did not fit. The size reported counts 5 bytes a line besides
      // the text: three lines of 10 bytes make 45.
      if (list.empty()) {
        size_t bytes = 5 * info.lines.size();
        for (const std::string& line : info.lines)
          bytes += line.size();
        error(text.place, "text " + quoted(name) + ": " +
                              beyond_table_reach(info.lines.size(), "lines", bytes));
        mark_failed(text.library, name);
        continue;
      }
      add(text.library, name, text.kind, static_cast<int16_t>(info.lines.size()), std::move(list));
      // Moved last, since the line count is still read from info above. The key is the name with
      // its language suffix.
      texts_[name] = std::move(info);
    }
  }
}

// The languages of the card texts, for speech: the presentation's own and
// each text's that differs from it.
void Compiler::make_languages() {
  std::vector<std::string> lines;
  if (!manifest_.language.empty()) lines.push_back("*=" + manifest_.language);
  for (const TextDecl& text : manifest_.texts) {
    // Entries use the plain name, without a language suffix, so one line covers all versions of a
    // localized text.
    if (!text.language.empty()) lines.push_back(text.name + "=" + text.language);
  }
  if (lines.empty()) return;
  const auto& present = declared_[static_cast<size_t>(LibraryId::kPresent)];
  // The name is refused only when this member would really be written; the error points at the
  // author's own declaration.
  if (const auto it = present.find(kLanguagesMember); it != present.end()) {
    error(it->second.place, quoted(kLanguagesMember) +
                                " is the name of the member that records the texts' languages");
    return;
  }
  add(LibraryId::kPresent, kLanguagesMember, 3, static_cast<int16_t>(lines.size()),
      make_string_list(lines));
}

// The descriptions of pictures and slides, for speech.
void Compiler::make_descriptions() {
  const std::vector<std::string> lines = description_lines(manifest_);
  // Comes before the early return, so that a strict build also checks a presentation with no
  // descriptions at all.
  if (findings_.strict()) note_undescribed(manifest_, findings_);
  if (lines.empty()) return;
  const auto& present = declared_[static_cast<size_t>(LibraryId::kPresent)];
  if (const auto it = present.find(kDescriptionsMember); it != present.end()) {
    error(it->second.place,
          quoted(kDescriptionsMember) + " is the name of the member that holds the descriptions");
    return;
  }
  add(LibraryId::kPresent, kDescriptionsMember, 3, static_cast<int16_t>(lines.size()),
      make_string_list(lines));
}

void Compiler::make_fonts() {
  for (const FontDecl& font : manifest_.fonts) {
    std::vector<uint8_t> table;
    std::string problem;
    // A font that cannot be read is reported and skipped, so the remaining fonts are still checked
    // in the same build.
    if (!read_psf_font(path_of(font.file), font.height, table, &problem)) {
      error(font.place, "font " + quoted(font.name) + ": " + font.file + ": " + problem);
      continue;
    }
    add(LibraryId::kBinary, font.name, 1, 0, std::move(table));
  }
}

void Compiler::make_raws() {
  for (const RawDecl& raw : manifest_.raws) {
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!read_source_file(path_of(raw.file), kMostPackedMemberBytes, bytes, &problem)) {
      error(raw.place, "raw member " + quoted(raw.name) + ": " + raw.file + ": " + problem);
      continue;
    }
    // The bytes go in as read, with kind and item count taken from the manifest.
    add(raw.library, raw.name, raw.kind, raw.items, std::move(bytes));
  }
}

// Gives at most one warning a line, for the first character that stands out too little. The caller
// must pass a line that exists in info.lines.
void Compiler::check_contrast(const TextInfo& info, size_t line, int start_colour, int background,
                              const std::string& who, const std::string& ground) {
  const PoorContrast poor = poor_contrast(info.lines[line], start_colour, background);
  if (poor.cell < 0) return;
  warning(text_place(info, line, poor.cell),
          who + ": " + poor_contrast_text(poor.colour, background, ground));
}

void Compiler::check_markup(const TextInfo& info, const std::string& who) {
  for (size_t i = 0; i < info.lines.size(); ++i) {
    const int at = unknown_markup_at(info.lines[i]);
    if (at >= 0) {
      // The offset is turned into a column of the source line, where escapes are longer: after
      // \x{41}, offset 1 is column 7, not 2. Without a usable source line, offset plus one is
      // used.
      const int column = !info.laid_out() && i < info.source_lines.size()
                             ? column_of_byte(info.source_lines[i], static_cast<size_t>(at))
                             : 0;
      warning({info.file, static_cast<int>(i + 1), column > 0 ? column : at + 1},
              who + ": " + unknown_markup_message(info.lines[i], at));
    }
  }
}

}  // namespace compiler
