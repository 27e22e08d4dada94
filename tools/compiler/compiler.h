// SPDX-License-Identifier: MIT
// The presentation compiler: a source tree with one TOML manifest becomes the
// three libraries the viewer reads, after the whole presentation has been
// checked like a linter.
#pragma once

#include <string>

// `rpk build SRC -o DIR` and `rpk build --check SRC`; argv starts after
// "build". Returns the exit status (0, 1 on errors, 2 on usage).
int rpk_build_command(int argc, char** argv);

class BuildCache;
struct BuildRequest {
  std::string source;   // the source folder or its presentation.toml
  std::string out_dir;  // where the libraries go (unless check_only)
  bool check_only = false;
  bool strict = false;
  BuildCache* cache = nullptr;  // null: everything is made afresh
  bool quiet_notes = false;     // notes left out (a rebuild that printed them before)
  // When the build fails: its summary and its first error, on one line.
  std::string* failure = nullptr;
};
// One build as `rpk build` makes it, findings and summary on stderr; the
// exit status as above.
int run_build(const BuildRequest& request);
