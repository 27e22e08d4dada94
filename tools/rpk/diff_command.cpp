// SPDX-License-Identifier: MIT
// `rpk diff A B [--png DIR]`: what changed between two presentations. Like
// diff(1) it exits 0 when they are alike, 1 when they differ and 2 when one
// cannot be read or the command line is wrong.
#include <cstdio>
#include <string>

#include "tools/decompiler/diff.h"
#include "tools/rpk/commands.h"

namespace {

int usage(const std::string& what) {
  std::fprintf(stderr, "rpk: diff: %s\nusage: rpk diff A B [--png DIR]\n", what.c_str());
  return 2;
}

}  // namespace

int rpk_diff_command(int argc, char** argv) {
  std::vector<std::string> sides;
  std::string png_dir;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--png") {
      if (i + 1 >= argc) return usage("--png needs a folder");
      png_dir = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else {
      sides.push_back(arg);
    }
  }
  if (sides.size() != 2) return usage("two presentations are compared");
  FoundLibraries found[2];
  for (int side = 0; side < 2; ++side) {
    std::vector<std::string> warnings;
    std::string error;
    const bool loaded =
        load_presentation(sides[static_cast<size_t>(side)], found[side], warnings, &error);
    for (const std::string& warning : warnings)
      std::fprintf(stderr, "rpk: warning: %s/%s\n", sides[static_cast<size_t>(side)].c_str(),
                   warning.c_str());
    if (!loaded) {
      std::fprintf(stderr, "rpk: %s\n", error.c_str());
      return 2;
    }
  }
  OutputFolder png_folder;
  if (!png_dir.empty()) {
    std::string error;
    if (!png_folder.open(png_dir, true, &error)) {
      std::fprintf(stderr, "rpk: %s\n", error.c_str());
      return 2;
    }
  }
  DiffReport report;
  diff_presentations(found[0], found[1], png_dir.empty() ? nullptr : &png_folder, report);
  std::fputs(report.text.c_str(), stdout);
  // A picture that could not be written is trouble, as diff(1) counts it,
  // after the differences have all been told.
  for (const std::string& problem : report.problems)
    std::fprintf(stderr, "rpk: %s\n", problem.c_str());
  if (!report.problems.empty()) return 2;
  return report.differences == 0 ? 0 : 1;
}
