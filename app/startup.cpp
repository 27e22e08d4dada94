// SPDX-License-Identifier: MIT
// The program's two ends: the start-up checks in their fixed order (the
// three libraries, the fonts and the icon, the display adapter), the run
// preparation, and the orderly shutdown with its closing wipe. Start-up
// messages go to standard output before it is pointed at the null device;
// after that nothing reaches the console.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "input/input.h"
#include "library/library.h"
#include "platform/platform.h"
#include "present/present.h"
#include "sound/sound.h"
#include "speech/speech.h"
#include "ui/ui.h"

namespace {

// A start-up that fails exits with 1, so that shells and launchers see the
// failure; its message is the one the user reads.
constexpr int kStartupFailedStatus = 1;

constexpr uint16_t kGraphicsMode = 0x10;
constexpr uint16_t kTextMode = 3;
constexpr uint16_t kNeededAdapterMemory = 4;  // 256 KB: two 16-colour pages
constexpr uint16_t kRunFont = 1;              // the 8 x 14 font

struct FontMember {
  const char* name;
  const char* failure_word;
};
constexpr FontMember kFonts[3] = {
    {"Font8x8", "8x8 "},
    {"Font8x14", "8x14 "},
    {"Font8x16", "8x16 "},
};

// FontSlots and IconFrames: loaded once, kept for the whole run.
struct RunResources {
  Member fonts[3];
  Member icon;
};
RunResources resources;

bool exit_routines_registered = false;
bool shutting_down = false;

void say(const char* text) {
  std::fputs(text, stdout);
}

// Closes the global libraries and removes the swap file; safe to run more
// than once, so the known ends run it themselves while everything is still
// alive and atexit covers every other end.
void run_exit_routines() {
  library_close(picture_library());
  library_close(help_library());
  remove_swap_file();
}

// Both libraries exist before the routine is registered, so that they are
// still there when it runs at exit.
void register_exit_routines() {
  if (exit_routines_registered) return;
  exit_routines_registered = true;
  library_init(picture_library());
  library_init(help_library());
  std::atexit(run_exit_routines);
}

// Only the 8 x 14 font is ever drawn; a font table shorter than its 256
// glyphs loads all the same, and the glyphs it does not hold draw nothing.
bool load_font(LibraryFile& binary, const FontMember& font, Member& slot) {
  LibraryEntry entry;
  entry_init(entry, font.name, 0, 0, 0);
  return member_load(entry, slot, binary) == 0;
}

bool load_icon(LibraryFile& binary) {
  LibraryEntry entry;
  entry_init(entry, "Icon", 0, 0, 0);
  if (member_load(entry, resources.icon, binary) != 0) return false;
  register_icon_frames(&resources.icon, entry_item_count(entry));
  return true;
}

int startup_failed(LibraryFile& presentation) {
  library_close(presentation);
  std::fflush(stdout);
  run_exit_routines();
  return kStartupFailedStatus;
}

// The platform's own end of the run (window closed, SIGTERM, a headless key
// script used up) is the same orderly end as a confirmed exit.
void quit_from_platform() {
  shutdown();
}

}  // namespace

int16_t open_help_library(const char* path) {
  name_library(help_library(), path);
  return library_open(help_library(), path) == 0 ? 1 : 0;
}

int16_t load_fonts_and_icons() {
  LibraryFile binary;
  library_init(binary);
  name_library(binary, "binary.rpk");
  if (library_open(binary, "binary.rpk") != 0) {
    say("File BINARY.RPK not found.\n");
    tell_library_open_failure("binary.rpk");
    library_close(binary);
    return 0;
  }
  open_help_library("binary.rpk");

  int16_t loaded = 1;
  if (!load_icon(binary)) {
    say("16x25 ");
    loaded = 0;
  }
  for (int i = 0; i < 3; ++i) {
    if (load_font(binary, kFonts[i], resources.fonts[i])) {
      set_font_slot(i, resources.fonts[i].data(), resources.fonts[i].size());
    } else {
      say(kFonts[i].failure_word);
      loaded = 0;
    }
  }
  if (!loaded) say("fonts not found.\n");
  library_close(binary);
  return loaded;
}

int16_t check_adapter() {
  if (query_adapter_memory() < kNeededAdapterMemory) {
    say("Only for Hi-EGA and higher.");
    return 0;
  }
  set_video_mode(kGraphicsMode);
  return get_video_mode() == kGraphicsMode ? 1 : 0;
}

// Only "/ns" and "-ns", in any letter case, mean anything; the program name
// is never looked at. The arguments are compared as lower-case copies, since
// the platform may still hold the strings it was given.
int16_t parse_options(int argc, char** argv) {
  // On, unless a reader's window remembered it off; "/ns" has the last word.
  set_sound_enabled(platform_start_sound() == 0 ? 0 : 1);
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    for (char& c : argument)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (argument == "/ns" || argument == "-ns") set_sound_enabled(0);
  }
  return 1;
}

// A break request neither ends the program nor leaves keys waiting.
int break_handler() {
  static bool draining = false;
  if (draining) return 1;
  draining = true;
  drain_keys();
  draining = false;
  return 1;
}

void startup_init(int argc, char** argv) {
  platform_install_break_handler(break_handler);
  platform_set_quit_handler(quit_from_platform);
  speech_set_switch_handler(announce_speech_switch);
  std::fflush(stdout);
  platform_redirect_stdout_to_null();
  install_timer();
  parse_options(argc, argv);
  // --language: the reader's language from the first screen on.
  if (const int language = platform_start_language(); language >= 0)
    set_language_index(static_cast<int16_t>(language));
  set_screen_page(0);
  select_font(kRunFont);
  // The presenter's notices in full screen are written in the same font.
  const Member& run_font = resources.fonts[kRunFont];
  platform_set_notice_font(run_font.data(), run_font.size());
}

void restore_text_mode() {
  set_video_mode(kTextMode);
}

void shutdown() {
  if (shutting_down) {
    // Asked to end again while ending (the window closed during the wipe):
    // finish at once, still releasing the libraries and the swap file.
    run_exit_routines();
    std::_Exit(platform_exit_status());
  }
  shutting_down = true;
  close_wipe(0, 0, static_cast<int16_t>(screen_max_x()), static_cast<int16_t>(screen_max_y()), 0);
  restore_timer();
  restore_text_mode();
  run_exit_routines();
  // 0, unless a capture the run asked for was lost.
  std::exit(platform_exit_status());
}

int rpkview_main(int argc, char** argv) {
  register_exit_routines();
  watch_library_damage();
  LibraryFile presentation;
  library_init(presentation);
  name_library(presentation, "present.rpk");
  name_library(picture_library(), "pictures.rpk");
  if (library_open(presentation, "present.rpk") != 0) {
    say("File PRESENT.RPK not found.\n");
    tell_library_open_failure("present.rpk");
    return startup_failed(presentation);
  }
  if (open_pictures("pictures.rpk") == 0) {
    say("File PICTURES.RPK not found.\n");
    tell_library_open_failure("pictures.rpk");
    return startup_failed(presentation);
  }
  if (load_fonts_and_icons() == 0) return startup_failed(presentation);
  if (check_adapter() == 0) {
    say("EGA/VGA not found.\n");
    return startup_failed(presentation);
  }
  startup_init(argc, argv);
  if (const char* start = platform_start_script(); start != nullptr)
    run_presentation_from(presentation, start, platform_start_resumes());
  else
    run_presentation(presentation);
  shutdown();
}
