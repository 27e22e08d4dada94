// SPDX-License-Identifier: MIT
// The program's start and end: the start-up checks in their fixed order, the
// fonts and icon, the run preparation, the title sequence and main loop, and
// the orderly shutdown with its closing wipe.
#pragma once

#include <cstdint>

#include "ui/program_exit.h"

struct LibraryFile;

// The viewer's entry point after the platform has started.
int rpkview_main(int argc, char** argv);
// The presentation entered at a named script instead of the title (the
// viewer's --start): the script runs once, and a result that would run the
// main script again leads into the main loop; resumed (a reader going on
// where they left): any result does.
int16_t run_presentation_from(LibraryFile& library, const char* name, bool resumed = false);

int16_t load_fonts_and_icons();
int16_t check_adapter();
void startup_init(int argc, char** argv);
int16_t parse_options(int argc, char** argv);
int16_t open_help_library(const char* path);
int break_handler();
void restore_text_mode();
int16_t run_presentation(LibraryFile& library);

// Damage said on the standard error the run started with (stdout keeps the
// start-up messages alone): the name a library is told by, the watch on
// members that are in a directory but fail to load (each told once), and
// why a library did not open.
void name_library(const LibraryFile& lib, const char* name);
void watch_library_damage();
void tell_library_open_failure(const char* path);
