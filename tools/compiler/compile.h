// SPDX-License-Identifier: MIT
// The presentation compiler's core: reads the source tree, makes every member
// in its library's layout, and checks the whole presentation as the viewer
// will meet it (every name a script uses exists where the viewer looks for
// it, everything drawn lies on the screen, every field fits its layout).
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "tools/compiler/findings.h"
#include "tools/compiler/manifest.h"
#include "tools/writer/libwriter.h"

struct Compilation {
  // The members of present.rpk, pictures.rpk and binary.rpk (by LibraryId).
  std::array<std::vector<MemberSource>, kLibraryCount> libraries;
  // The members stored already as they were made, by library and name: their
  // chains, while their bytes in libraries are left empty.
  std::array<std::map<std::string, StoredChain>, kLibraryCount> stored;
};

// True when no error was found (warnings may have been). The members are
// complete only then.
bool compile_presentation(const std::string& source_root, Findings& findings,
                          Compilation& compilation);
// The same with every full-screen picture stored through encode as soon as
// it is made, so that the pictures are held compressed only (in
// compilation.stored).
bool compile_presentation(const std::string& source_root, Findings& findings,
                          Compilation& compilation, const MemberEncoder& encode);

// Width in character cells of a markup line as drawn (colour pairs take no
// cell), the widest of its pieces when it holds line breaks.
int markup_cells(const std::string& line);
// Number of drawn lines of a markup text (line breaks start new ones).
int markup_lines(const std::string& text);
