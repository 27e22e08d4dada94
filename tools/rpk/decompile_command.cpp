// SPDX-License-Identifier: MIT
// `rpk decompile DIR -o SRC [--force]`: the command around the decompiler.
#include <cstdio>
#include <string>

#include "tools/decompiler/decompile.h"
#include "tools/rpk/commands.h"

int rpk_decompile_command(int argc, char** argv) {
  std::string dir;
  std::string out;
  bool force = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // As the last argument, -o falls through to the unexpected-argument branch; given twice, the
    // later folder wins.
    if (arg == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--force") {
      force = true;
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      std::fprintf(stderr,
                   "rpk: decompile: unexpected %s\nusage: rpk decompile DIR -o SRC [--force]\n",
                   arg.c_str());
      return 2;
    }
  }
  if (dir.empty() || out.empty()) {
    std::fprintf(
        stderr, "rpk: decompile needs DIR and -o SRC\nusage: rpk decompile DIR -o SRC [--force]\n");
    return 2;
  }
  DecompileReport report;
  const bool ok = decompile_presentation(dir, out, force, report);
  // Warnings are printed before ok is tested, so a failed run shows them too.
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "rpk: warning: %s\n", warning.c_str());
  if (!ok) {
    std::fprintf(stderr, "rpk: %s\n", report.error.c_str());
    return 1;
  }
  std::printf("rpk: wrote %s: %d members (%d kept as raw bytes); rpk build makes them again\n",
              out.c_str(), report.members, report.raw_members);
  return 0;
}
