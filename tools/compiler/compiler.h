// The presentation compiler: a source tree with one TOML manifest becomes the
// three libraries the viewer reads, after the whole presentation has been
// checked like a linter.
#pragma once

// `rpk build SRC -o DIR` and `rpk build --check SRC`; argv starts after
// "build". Returns the exit status (0, 1 on errors, 2 on usage).
int rpk_build_command(int argc, char** argv);
