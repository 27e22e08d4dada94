// SPDX-License-Identifier: MIT
// `rpk diff A B`: what differs between two presentations, each a folder of
// libraries or a source tree (compiled first): the members added, removed and
// changed, for texts the lines in UTF-8, for pictures the pixels.
#pragma once

#include <string>
#include <vector>

#include "tools/decompiler/found.h"
#include "tools/writer/output_files.h"

// The members of a presentation: a folder with presentation.toml is
// compiled, any other folder's libraries are read. False with *error set when
// it cannot be had; warnings name entries left out.
bool load_presentation(const std::string& path, FoundLibraries& found,
                       std::vector<std::string>& warnings, std::string* error);

struct DiffReport {
  int differences = 0;
  std::string text;  // one paragraph per difference; "no difference" when none
  std::vector<std::string> problems;  // the marked pictures that could not be written, and why
};

// Compares a with b. With png_folder, a changed picture is also written
// there as a PNG that marks its changed pixels (named by its library and
// its name); one that cannot be written is a problem of the report, and
// the comparison goes on.
void diff_presentations(const FoundLibraries& a, const FoundLibraries& b,
                        const OutputFolder* png_folder, DiffReport& report);
