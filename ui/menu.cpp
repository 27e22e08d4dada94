// SPDX-License-Identifier: MIT
// The menu selection engine behind every menu of the system: a list of text
// items, each in its own box, one highlighted. draw_menu draws the list;
// run_menu moves the highlight with the arrow keys, picks an item by its hot
// letter, shows help on F1 and hands back the key that ended the choice.
#include <cstring>
#include <vector>

#include "speech/speech.h"
#include "ui/ui.h"

namespace {

int16_t item_count(const char* const* items) {
  int16_t count = 0;
  while (items[count] != nullptr)
    ++count;
  return count;
}

int16_t clamp_selection(int16_t selection, int16_t count) {
  if (selection < 0 || count == 0) return 0;
  if (selection >= count) return static_cast<int16_t>(count - 1);
  return selection;
}

struct MenuColours {
  uint16_t normal_text = 0;
  uint16_t normal_box = 0;
  uint16_t highlight_text = 0;
  uint16_t highlight_box = 0;
};

void draw_item(const char* const* items, const Rect* item_rects, int16_t index, bool highlighted,
               const MenuColours& colours) {
  if (highlighted) {
    draw_text_boxed(items[index], item_rects[index], colours.highlight_text, colours.highlight_box);
  } else {
    draw_text_boxed(items[index], item_rects[index], colours.normal_text, colours.normal_box);
  }
}

char lower_case(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The item whose hot letter is key, or -1. The letters are lower-cased in
// place, as the caller's string is the menu's own.
int16_t hot_letter_item(KeyCode key, char* hot_letters) {
  if (hot_letters == nullptr) return -1;
  for (char* c = hot_letters; *c != '\0'; ++c)
    *c = lower_case(static_cast<unsigned char>(*c));
  const char* found = std::strchr(hot_letters, lower_case(key));
  return found == nullptr ? int16_t{-1} : static_cast<int16_t>(found - hot_letters);
}

// The move an arrow key makes in a menu of the given direction: -1, +1, or 0
// when the key does not move it.
int move_for(KeyCode key, int16_t direction) {
  const bool vertical_moves = direction != 0;
  const bool horizontal_moves = direction != 1;
  switch (key) {
    case key::kUp:
      return vertical_moves ? -1 : 0;
    case key::kDown:
      return vertical_moves ? 1 : 0;
    case key::kLeft:
      return horizontal_moves ? -1 : 0;
    case key::kRight:
      return horizontal_moves ? 1 : 0;
    default:
      return 0;
  }
}

// The items' boxes, for a click or a tap on one of them.
std::vector<PointerBox> pointer_boxes(const Rect* item_rects, int16_t count) {
  std::vector<PointerBox> boxes(static_cast<size_t>(count));
  for (int16_t i = 0; i < count; ++i)
    boxes[static_cast<size_t>(i)] = {item_rects[i].x1, item_rects[i].y1, item_rects[i].x2,
                                     item_rects[i].y2};
  return boxes;
}

bool ends_menu(KeyCode key) {
  return key == key::kEnter || key == key::kEsc || (key >= key::kF2 && key <= key::kF10);
}

}  // namespace

int16_t draw_menu(const char* const* items, const Rect* item_rects, int16_t* selected,
                  uint16_t normal_text, uint16_t normal_box, uint16_t highlight_text,
                  uint16_t highlight_box) {
  const MenuColours colours{normal_text, normal_box, highlight_text, highlight_box};
  int16_t count = 0;
  for (; items[count] != nullptr; ++count) {
    draw_item(items, item_rects, count, count == *selected, colours);
  }
  *selected = clamp_selection(*selected, count);
  return 0;
}

KeyCode run_menu(const char* const* items, const Rect* item_rects, int16_t* selected,
                 int16_t direction, uint16_t normal_text, uint16_t normal_box,
                 uint16_t highlight_text, uint16_t highlight_box, char* hot_letters,
                 const char* help_name) {
  const MenuColours colours{normal_text, normal_box, highlight_text, highlight_box};
  const int16_t count = item_count(items);
  // A menu without items offers nothing to choose: it is left at once.
  if (count == 0) {
    *selected = 0;
    return key::kEsc;
  }
  int16_t cur = clamp_selection(*selected, count);
  *selected = cur;
  draw_item(items, item_rects, cur, true, colours);
  speak_menu_item(items, cur);
  const std::vector<PointerBox> boxes = pointer_boxes(item_rects, count);
  for (;;) {
    const int16_t language = language_index();
    pointer_await_menu(boxes, cur, direction);
    const KeyCode key = read_key();
    if (language_index() != language) {
      *selected = cur;
      return 0;
    }
    if (ends_menu(key)) {
      *selected = cur;
      return key;
    }
    if (key == key::kF1) {
      if (help_name != nullptr) show_help(help_name);
      continue;
    }
    int next = cur;
    if (const int move = move_for(key, direction); move != 0) {
      next = cur + move;
    } else if (key >= 1 && key <= 254) {
      const int16_t hot = hot_letter_item(key, hot_letters);
      if (hot >= 0 && hot < count) {
        *selected = hot;
        draw_item(items, item_rects, cur, false, colours);
        draw_item(items, item_rects, hot, true, colours);
        return key::kEnter;
      }
    }
    if (next > count - 1) next = 0;
    if (next < 0) next = count - 1;
    if (next != cur) {
      draw_item(items, item_rects, cur, false, colours);
      cur = static_cast<int16_t>(next);
      draw_item(items, item_rects, cur, true, colours);
      speak_menu_item(items, cur);
    }
  }
}
