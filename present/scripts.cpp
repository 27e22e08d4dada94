// SPDX-License-Identifier: MIT
// The script dispatcher and the three list-like script kinds: a sequence runs
// its entries one after another, a menu shows a picture with framed items and
// runs the chosen item's script, a slide shows one picture until a key. Each
// run reads its member's fields afresh into tables of its own (a slot of the
// stored member is too small for an address here), so the stored slots are
// left as they are.
#include <optional>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/platform.h"
#include "present/present.h"
#include "present/script_reader.h"
#include "speech/speech.h"
#include "ui/ui.h"

namespace {

int16_t g_screen_page = 0;
int g_script_depth = 0;
int g_runs_without_key = 0;

// Keeps the count of nested scripts while one runs.
class DepthGuard {
 public:
  DepthGuard() { ++g_script_depth; }
  ~DepthGuard() { --g_script_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

constexpr int16_t kResultNext = 1;
constexpr int16_t kResultFailed = 0;
constexpr int16_t kResultPrevious = -1;
constexpr int16_t kResultHome = -2;
constexpr int16_t kResultAgain = 2;

void flip_screen_page() {
  g_screen_page = static_cast<int16_t>(1 - g_screen_page);
}

// Whether a script of this name may start: not past the nesting limit nor
// after too many runs without a key (each attempt counts as a run), and an
// absent name finds no member.
bool may_start_script(const char* name) {
  if (g_script_depth >= kMaxScriptDepth || g_runs_without_key >= kMaxRunsWithoutKey) return false;
  ++g_runs_without_key;
  return name != nullptr;
}

std::vector<ScriptString> read_names(ScriptReader& reader, int count) {
  std::vector<ScriptString> names;
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count && reader.ok(); ++i)
    names.push_back(reader.length_prefixed());
  return names;
}

// A count of entries that each take at least `bytes_each` more bytes must fit
// in what is left of the member.
bool count_fits(const ScriptReader& reader, int count, size_t bytes_each) {
  return count >= 0 && static_cast<size_t>(count) * bytes_each <= reader.left();
}

struct MenuScript {
  ScriptString picture;
  int16_t count = 0;
  int16_t start_index = 0;
  int16_t exit_index = 0;
  uint16_t normal_text = 0, normal_box = 0, highlight_text = 0, highlight_box = 0;
  uint16_t page_copy = 0;
  int16_t caption_x = 0, caption_y = 0;
  std::string caption;
  std::vector<std::string> texts;  // an absent text draws nothing
  std::vector<ScriptString> scripts;
  std::vector<const char*> text_slots;  // the texts' addresses, ended by null
  std::vector<Rect> rects;              // one more than the items, as reserved
};

bool read_menu(std::span<const uint8_t> member, MenuScript& menu) {
  ScriptReader reader(member, 1);
  menu.picture = reader.length_prefixed();
  menu.count = reader.word();
  menu.start_index = reader.word();
  menu.exit_index = reader.word();
  menu.normal_text = reader.uword();
  menu.normal_box = reader.uword();
  menu.highlight_text = reader.uword();
  menu.highlight_box = reader.uword();
  menu.page_copy = reader.uword();
  menu.caption_x = reader.word();
  menu.caption_y = reader.word();
  menu.caption = reader.length_prefixed().value_or("");
  if (!reader.ok()) return false;
  const int count = menu.count < 0 ? 0 : menu.count;
  // Slots 4 (n + 1) + 4 n, then at least a length word per text and name,
  // then n rectangles (the one reserved after them is never read).
  if (!count_fits(reader, count, 8 + 2 + 2 + 8)) return false;
  reader.skip(4 * (static_cast<size_t>(count) + 1) + 4 * static_cast<size_t>(count));
  for (ScriptString& text : read_names(reader, count))
    menu.texts.push_back(text.value_or(""));
  menu.scripts = read_names(reader, count);
  menu.rects.resize(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i)
    menu.rects[static_cast<size_t>(i)] = reader.rect();
  if (!reader.ok()) return false;
  for (const std::string& text : menu.texts)
    menu.text_slots.push_back(text.c_str());
  menu.text_slots.push_back(nullptr);
  return true;
}

}  // namespace

int16_t screen_page() {
  return g_screen_page;
}
void set_screen_page(int16_t page) {
  g_screen_page = page == 0 ? 0 : 1;
}

void note_reader_waited() {
  g_runs_without_key = 0;
}

void reset_presentation() {
  g_screen_page = 0;
  g_script_depth = 0;
  g_runs_without_key = 0;
  release_saved_backgrounds();
}

namespace {

// The sequence's entries, when the member is a sequence that holds them all.
std::optional<std::vector<ScriptString>> sequence_entries(std::span<const uint8_t> member) {
  if (member.empty() || member[0] != 'l') return std::nullopt;
  ScriptReader reader(member, 1);
  const int count = reader.word();
  // Each entry takes its 4-byte slot and at least its length word.
  if (!reader.ok() || count <= 0 || !count_fits(reader, count, 4 + 2)) return std::nullopt;
  reader.skip(4 * static_cast<size_t>(count));
  std::vector<ScriptString> names = read_names(reader, count);
  if (!reader.ok()) return std::nullopt;
  return names;
}

}  // namespace

ScriptResult run_sequence_at(LibraryFile& library, const char* sequence, const char* entry) {
  if (!may_start_script(sequence)) return kResultFailed;
  DepthGuard depth;
  Member member;
  if (load_member(library, sequence, member) != kLibraryOk) return kResultFailed;
  const auto names = sequence_entries(member.bytes());
  if (!names) return kResultFailed;
  int first = 0;
  for (size_t i = 0; i < names->size(); ++i) {
    if (entry != nullptr && (*names)[i] == entry) {
      first = static_cast<int>(i);
      break;
    }
  }
  platform_enter_sequence(sequence);
  const ScriptResult result = run_sequence(library, member.bytes(), first);
  platform_leave_sequence();
  return result;
}

ScriptResult run_script(LibraryFile& library, const char* name) {
  if (!may_start_script(name)) return kResultFailed;
  DepthGuard depth;
  const SpeechScriptScope speech_script(name);
  Member member;
  if (load_member(library, name, member) != kLibraryOk || member.size() == 0) {
    return kResultFailed;
  }
  const std::span<const uint8_t> bytes = member.bytes();
  switch (bytes[0]) {
    case 'c': {
      platform_note_card(name);
      const ScriptResult result = run_card(library, bytes);
      platform_note_card(nullptr);
      return result;
    }
    case 'd':
      return play_animation_script(library, bytes);
    case 'l': {
      platform_enter_sequence(name);
      const ScriptResult result = run_sequence(library, bytes);
      platform_leave_sequence();
      return result;
    }
    case 'm':
      return run_menu_script(library, bytes);
    case 's':
      return run_slide(library, bytes);
    default:
      return kResultFailed;
  }
}

ScriptResult run_sequence(LibraryFile& library, std::span<const uint8_t> member, int first_entry) {
  const auto entries = sequence_entries(member);
  if (!entries) return kResultFailed;
  const std::vector<ScriptString>& names = *entries;
  const int count = static_cast<int>(names.size());

  ScriptResult result = kResultFailed;
  int i = first_entry >= 0 && first_entry < count ? first_entry : 0;
  while (i >= 0 && i < count) {
    {
      const SpeechSequenceEntry speech_entry(i, count);
      result = run_script(library, name_or_null(names[static_cast<size_t>(i)]));
    }
    if (result == kResultHome) return kResultHome;
    if (result == kResultPrevious) {
      --i;
    } else if (result == kResultFailed || result == kResultNext) {
      ++i;
    }
    // Anything else (again): the same entry runs once more.
  }
  return result;
}

int16_t show_menu_screen(int16_t page, const char* picture, const Rect* item_rects,
                         const char* const* item_texts, int16_t* selected, int16_t direction,
                         uint16_t normal_text, uint16_t normal_box, uint16_t highlight_text,
                         uint16_t highlight_box, const char* caption, int16_t caption_x,
                         int16_t caption_y) {
  show_picture(page, picture, 1, 0);
  draw_menu(item_texts, item_rects, selected, normal_text, normal_box, highlight_text,
            highlight_box);
  draw_text_exact(caption_x, caption_y, caption);
  show_page(static_cast<uint16_t>(page));
  draw_icon();
  char no_hot_letters[1] = {0};
  const SpeechMenuContext speech_caption(caption);
  KeyCode result = 0;
  do {
    result = run_menu(item_texts, item_rects, selected, direction, normal_text, normal_box,
                      highlight_text, highlight_box, no_hot_letters, "AllMenu");
    note_reader_waited();
  } while (result != 0 && result != key::kEnter);
  return static_cast<int16_t>(result);
}

ScriptResult run_menu_script(LibraryFile& library, std::span<const uint8_t> member) {
  if (member.empty() || member[0] != 'm') return kResultFailed;
  MenuScript menu;
  if (!read_menu(member, menu)) return kResultFailed;

  const int16_t count = menu.count;
  const int16_t direction = menu.exit_index > menu.start_index ? 1 : -1;
  int16_t selected = menu.start_index;
  ScriptResult result = kResultFailed;
  while (selected >= 0 && selected < count) {
    flip_screen_page();
    const int16_t shown = show_menu_screen(
        g_screen_page, name_or_null(menu.picture), menu.rects.data(), menu.text_slots.data(),
        &selected, 2, menu.normal_text, menu.normal_box, menu.highlight_text, menu.highlight_box,
        menu.caption.c_str(), menu.caption_x, menu.caption_y);
    if (shown == 0) {  // the language changed while the menu waited
      result = kResultAgain;
      break;
    }
    if (selected == menu.exit_index) {
      result = kResultNext;
      break;
    }
    do {
      result = run_script(library, name_or_null(menu.scripts[static_cast<size_t>(selected)]));
    } while (result == kResultAgain);
    if (result == kResultHome) {
      selected = count;
    } else if (result == kResultPrevious || result == kResultNext) {
      selected =
          static_cast<int16_t>(result == kResultNext ? selected + direction : selected - direction);
      if (selected < 0) selected = 0;
      if (selected >= count) selected = static_cast<int16_t>(count - 1);
    }
  }
  if (menu.page_copy != 0) {
    copy_page(static_cast<uint16_t>(g_screen_page), static_cast<uint16_t>(1 - g_screen_page));
  }
  return result;
}

ScriptResult run_slide(LibraryFile& library, std::span<const uint8_t> member) {
  if (member.empty() || member[0] != 's') return kResultFailed;
  ScriptReader reader(member, 1);
  const ScriptString picture = reader.length_prefixed();
  if (!reader.ok()) return kResultFailed;
  // The word after the name is part of the layout but means nothing here.
  flip_screen_page();
  if (show_picture(g_screen_page, name_or_null(picture), 1, 1) != 0) {
    speak_slide(library, name_or_null(picture));
    read_key();
    note_reader_waited();
  }
  return kResultNext;
}
