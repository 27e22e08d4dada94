// SPDX-License-Identifier: MIT
// A small but complete presentation source tree for the compiler's tests:
// every fixed member, a main menu in four languages, a sequence with a card,
// a slide and an animation script. It compiles with no finding; tests change
// one line of its manifest or one file to provoke exactly one finding.
#pragma once

#include <string>
#include <vector>

#include "display/pixels.h"

namespace test {

// The manifest of the tree, as written to presentation.toml.
std::string source_manifest();

// Writes the tree (with the given manifest) into dir.
void write_source_tree(const std::string& dir, const std::string& manifest = source_manifest());

// Writes an indexed image as a PNG.
void write_indexed_png(const std::string& path, const IndexedImage& image);
IndexedImage solid_image(int width, int height, uint8_t colour);

// The 1-based line of the manifest that holds text (0 when none does).
int line_of(const std::string& manifest, const std::string& text);

// `rpk build` with these arguments, in this process; its exit status.
int build(std::vector<std::string> args);

// text with every from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to);
// What `rpk build --check dir` prints before its summary line, dir written
// as SRC.
std::string printed_findings(const std::string& dir);

}  // namespace test
