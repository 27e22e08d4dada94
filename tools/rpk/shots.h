// SPDX-License-Identifier: MIT
// `rpk shots SRC|DIR -o OUT [--diff OLD]`: every screen of a presentation in
// each of its languages, as the headless viewer shows them, as PNGs at the
// screen's 4:3 shape, with a contact sheet (index.html) and the list of
// screens (screens.tsv); with --diff, the screens that differ from an
// earlier OUT are marked there and named on standard output.
#pragma once

// argv starts after "shots". Returns the exit status (0, 1, 2 on usage).
int rpk_shots_command(int argc, char** argv);
