// SPDX-License-Identifier: MIT
// What the program does between start-up and shutdown: the two title
// pictures with the title tune, the wait for the reader's first key, and the
// main script of the current language, run again for as long as a run of it
// ends by going home, back or again.
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "input/input.h"
#include "present/present.h"
#include "sound/sound.h"
#include "speech/speech.h"

namespace {

constexpr uint16_t kTitlePauseTicks = 300;  // about a third of a second

bool runs_main_script_again(ScriptResult result) {
  return result == 2 || result == -2 || result == -1;
}

void flip_screen_page() {
  set_screen_page(static_cast<int16_t>(1 - screen_page()));
}

void show_title(LibraryFile& library) {
  flip_screen_page();
  show_picture(screen_page(), "title", 1, 1);
  load_tune(library, "Title.snd");
  flip_screen_page();
  // The second picture goes onto the hidden page while the first stays in
  // view; the busy picture appears only if the reader is already pressing keys.
  show_picture(screen_page(), "titles", 0, 0, 0, 1);
  wait_ticks(kTitlePauseTicks);
  select_draw_page(static_cast<uint16_t>(screen_page()));
  show_page(static_cast<uint16_t>(screen_page()));
}

int16_t run_main_loop(LibraryFile& library) {
  for (;;) {
    // The name is formed on every pass: a language changed during the last
    // run picks that language's main script.
    const ScriptResult result = run_script(library, localized_name("MAIN"));
    if (!runs_main_script_again(result)) return result;
    forget_pictures();
  }
}

// The script a run starts at: NAME, or SEQUENCE/ENTRY for the sequence
// SEQUENCE entered at its entry ENTRY, when no script is named so whole.
ScriptResult run_start_script(LibraryFile& library, const std::string& name) {
  const size_t slash = name.rfind('/');
  LibraryEntry whole;
  entry_init(whole, name.c_str(), 0, 0, 0);
  if (slash == std::string::npos || library_lookup(library, whole) == kLibraryOk) {
    return run_script(library, name.c_str());
  }
  return run_sequence_at(library, name.substr(0, slash).c_str(), name.c_str() + slash + 1);
}

}  // namespace

int16_t run_presentation(LibraryFile& library) {
  show_title(library);
  // Keys pressed while the title was loading do not end it, hot keys included.
  drain_keys();
  speak_title(library);
  read_key();
  free_tune();
  return run_main_loop(library);
}

int16_t run_presentation_from(LibraryFile& library, const char* name, bool resumed) {
  const ScriptResult result = run_start_script(library, name);
  // Where a reader went on from the place left, the main script follows
  // however the place's script ends, as when the main menu had led there.
  if (!resumed && !runs_main_script_again(result)) return result;
  forget_pictures();
  return run_main_loop(library);
}
