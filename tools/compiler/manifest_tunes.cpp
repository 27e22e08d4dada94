// SPDX-License-Identifier: MIT
// [[tune]]: notes in the manifest or in a file of their own.
#include "tools/compiler/manifest_reader.h"

namespace compiler {

// Collects the [[tune]] sections into manifest.tunes, leaving out a tune without a usable name or
// source of notes.
void ManifestReader::tunes(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "tune")) {
    known_keys(*table, "[[tune]]", {"name", "file", "notes", "kind"});
    TuneDecl tune;
    tune.kind = plain_kind(*table, "[[tune]]");
    tune.place = at(*table);
    if (!member_name(*table, "[[tune]]", tune.name, tune.place)) continue;
    tune.file = string_of(*table, "file", "[[tune]]", false).value_or("");
    tune.notes = string_of(*table, "notes", "[[tune]]", false).value_or("");
    // Equal means both are empty or both are filled; an empty string counts as not given.
    if (tune.file.empty() == tune.notes.empty()) {
      error(*table, "[[tune]] " + clipped(tune.name) + ": give either \"file\" or \"notes\"");
      continue;
    }
    if (const toml::node* notes = table->get("notes")) {
      // Line and column are those of the string's opening, not of the key.
      const SourcePlace start = string_start(*notes);
      tune.notes_line = start.line;
      tune.notes_column = start.column;
    }
    manifest.tunes.push_back(tune);
  }
}

}  // namespace compiler
