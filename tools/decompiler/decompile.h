// SPDX-License-Identifier: MIT
// The way back from libraries to a source tree: `rpk decompile DIR -o SRC`
// reads present.rpk, pictures.rpk and binary.rpk in DIR and writes a source
// tree that `rpk build` compiles into libraries in which every member a
// lookup finds holds the same decoded bytes, kind and item count.
//
// Members are written in the forms a person edits (pictures and frames as
// PNG, texts as UTF-8, tunes in the notation, scripts as manifest tables);
// what no such form reproduces exactly is kept as a raw file. Before the tree
// is put in place it is compiled and compared member by member with the
// libraries, so the guarantee is checked, not assumed.
#pragma once

#include <string>
#include <vector>

struct DecompileReport {
  std::vector<std::string> warnings;  // entries left out, members kept raw
  std::string error;                  // why nothing was written
  int members = 0;                    // members written
  int raw_members = 0;                // of them, kept as raw files
};

// False with report.error set when nothing was written: a library cannot be
// read, SRC exists and is not empty (unless force), or the tree would not
// rebuild exactly. Nothing partial is left behind.
bool decompile_presentation(const std::string& dir, const std::string& out, bool force,
                            DecompileReport& report);
