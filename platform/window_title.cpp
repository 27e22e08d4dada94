// SPDX-License-Identifier: MIT
// What the window's title says: the presentation (its folder's name, or the
// desktop entry's name for the installed sample) and the kind of screen on
// view; and the font the presenter writes its notices with where
// the title cannot be seen (full screen).
#include <unistd.h>

#include <string>

#include "platform/internal.h"
#include "platform/system.h"

#ifndef RPK_DEMO_DIR
#define RPK_DEMO_DIR ""
#endif

namespace platform {
namespace {

constexpr const char* kProgram = "rpkview";

struct TitleState {
  std::string presentation;
  std::span<const uint8_t> notice_font;
  const char* screen_kind = nullptr;  // as last noted
};

TitleState& title_state() {
  static TitleState state;
  return state;
}

}  // namespace

void note_presentation_folder() {
  const std::string here = real_path(".");
  const std::string sample = RPK_DEMO_DIR[0] != '\0' ? real_path(RPK_DEMO_DIR) : std::string();
  // A folder without a presentation names nothing.
  const bool has_presentation = access("present.rpk", R_OK) == 0;
  std::string name;
  if (has_presentation && !here.empty() && here != sample && here != "/")
    name = here.substr(here.find_last_of("/\\") + 1);
  title_state().presentation = name;
  title_state().screen_kind = nullptr;
}

std::string window_title() {
  const TitleState& t = title_state();
  std::string title = t.presentation.empty() ? std::string(kProgram) : t.presentation;
  // The screen shown last, else the one the pointer knows waits.
  const char* kind = t.screen_kind != nullptr ? t.screen_kind : pointer_screen_kind();
  if (kind != nullptr) title += std::string(" — ") + kind;
  if (!t.presentation.empty()) title += std::string(" — ") + kProgram;
  return title;
}

std::span<const uint8_t> notice_font() {
  return title_state().notice_font;
}

}  // namespace platform

void platform_note_screen_kind(const char* kind) {
  platform::title_state().screen_kind = kind;
}

void platform_set_notice_font(const uint8_t* glyphs, size_t bytes) {
  platform::title_state().notice_font = {glyphs, glyphs == nullptr ? 0 : bytes};
}
