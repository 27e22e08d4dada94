// SPDX-License-Identifier: MIT
// Tunes: notes written in the notation become the viewer's tune members.
#include "tools/compiler/compile_passes.h"

#include "tools/compiler/tune_notation.h"
#include "tools/writer/members.h"
#include "tools/writer/source_file.h"

namespace compiler {

void Compiler::make_tunes() {
  for (const TuneDecl& tune : manifest_.tunes) {
    std::string text = tune.notes;
    std::string problem_reading;
    if (!tune.file.empty() &&
        !read_source_file(path_of(tune.file), kMostSourceTextBytes, text, &problem_reading)) {
      error(tune.place, "tune " + quoted(tune.name) + ": " + tune.file + ": " + problem_reading);
      continue;
    }
    std::vector<Note> notes;
    TuneProblem problem;
    std::vector<TuneProblem> doubts;
    const auto place_of = [&](const TuneProblem& at) {
      SourcePlace place{tune.file, at.line, at.column};
      if (tune.file.empty()) {
        // Notes in the manifest: on the string's first line its characters
        // begin after notes_column, on the lines after it at their start.
        place = manifest_line(tune.notes_line + at.line - 1);
        place.column = at.line == 1 ? tune.notes_column + at.column : at.column;
      }
      return place;
    };
    if (!compile_tune(text, notes, &problem, &doubts)) {
      error(place_of(problem), "tune " + quoted(tune.name) + ": " + problem.message);
      continue;
    }
    for (const TuneProblem& doubt : doubts)
      warning(place_of(doubt), "tune " + quoted(tune.name) + ": " + doubt.message);
    std::vector<uint8_t> bytes = make_tune(notes);
    if (tune.name == "Title.snd" && bytes.size() > kMostTuneBytes) {
      error(tune.place, "tune " + quoted(tune.name) +
                            ": the title tune stays below 32768 bytes (this one has " +
                            std::to_string(bytes.size() / 4) + " notes)");
    }
    tune_bytes_[tune.name] = bytes.size();
    add(LibraryId::kPresent, tune.name, tune.kind, 0, std::move(bytes));
  }
}

}  // namespace compiler
