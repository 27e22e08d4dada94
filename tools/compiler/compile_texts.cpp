// SPDX-License-Identifier: MIT
// Texts read from their files (their markup and contrast checked), the
// languages and descriptions read aloud, fonts and raw members.
#include "tools/compiler/compile_passes.h"

#include "tools/compiler/contrast.h"
#include "tools/compiler/psf.h"
#include "tools/compiler/wrap_pass.h"
#include "tools/writer/members.h"
#include "tools/writer/source_file.h"

namespace compiler {

int column_of_cell(const std::string& source, int cell) {
  int column = 1;
  int cells = 0;
  for (size_t i = 0; i < source.size();) {
    const auto length_at = [&](size_t at) {
      const auto byte = static_cast<unsigned char>(source[at]);
      return byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    };
    if (source[i] == '@') {
      i += 1;
      if (i < source.size()) i += static_cast<size_t>(length_at(i));
      column += 2;
      continue;
    }
    if (source[i] == '\\' || source[i] == '\n' || source[i] == '\r') {
      // a line break inside the line: the cells start again
      ++i;
      ++column;
      cells = 0;
      continue;
    }
    if (cells == cell) return column;
    const bool escape =
        source.compare(i, 3, "\\x{") == 0 && i + 6 <= source.size() && source[i + 5] == '}';
    const size_t step = escape ? 6 : static_cast<size_t>(length_at(i));
    column += escape ? 6 : 1;
    i += step;
    ++cells;
  }
  return 0;
}

std::string poor_contrast_text(int colour, int background, const std::string& ground) {
  return std::string("the text is drawn in ") + colour_name(colour) + " on " + ground + " " +
         colour_name(background) +
         (colour == background ? ", the same colour, so it cannot be seen"
                               : ", too close to it to be read");
}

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
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    std::string converted;
    ok = convert_text(line, {file, number}, 0, converted, findings_) && ok;
    info.lines.push_back(converted);
    info.source_lines.push_back(line);
    start = end + 1;
  }
  if (ok && info.lines.empty()) {
    error({file, 1}, "the text has no lines");
    return false;
  }
  if (info.lines.size() > 32767) {
    error({file, 1}, "the text has too many lines");
    return false;
  }
  return ok;
}

SourcePlace text_place(const TextInfo& info, size_t line, int cell) {
  if (info.laid_out()) {
    const std::vector<TextSpot> none;
    const std::vector<TextSpot>& cells = line < info.cells.size() ? info.cells[line] : none;
    const auto written = std::find_if(cells.begin(), cells.end(),
                                      [](const TextSpot& spot) { return spot.line > 0; });
    if (written == cells.end()) return {info.file, 0};
    const size_t at = static_cast<size_t>(cell);
    if (cell >= 0 && at < cells.size() && cells[at].line > 0)
      return {info.file, cells[at].line, cells[at].column};
    return {info.file, written->line};
  }
  SourcePlace place{info.file, static_cast<int>(line + 1)};
  if (cell >= 0 && line < info.source_lines.size())
    place.column = column_of_cell(info.source_lines[line], cell);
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
        check_markup(info, "text " + quoted(name));
        out = {std::move(info.lines), std::move(info.source_lines), std::move(info.file)};
        return true;
      },
      findings_);
  cards_shown_others_text_ = std::move(paragraphs.refused_cards);
  for (const TextDecl& text : manifest_.texts) {
    const std::vector<int> languages = text.localized ? manifest_.languages : std::vector<int>{-1};
    for (const int language : languages) {
      std::string file = text.file;
      std::string name = text.name;
      if (language >= 0) {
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
      for (std::string& line : info.lines) {
        if (!line.empty()) line.insert(0, text.colour_prefix);
      }
      std::vector<uint8_t> list = make_string_list(info.lines);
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
    if (!text.language.empty()) lines.push_back(text.name + "=" + text.language);
  }
  if (lines.empty()) return;
  const auto& present = declared_[static_cast<size_t>(LibraryId::kPresent)];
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
    add(raw.library, raw.name, raw.kind, raw.items, std::move(bytes));
  }
}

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
      warning({info.file, static_cast<int>(i + 1), at + 1},
              who + ": " + unknown_markup_message(info.lines[i], at));
    }
  }
}

}  // namespace compiler
