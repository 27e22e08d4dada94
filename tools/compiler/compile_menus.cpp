// SPDX-License-Identifier: MIT
// Sequences and menus: the scripts they name, and every item, caption and
// text lying on the screen where the viewer draws it.
#include "tools/compiler/compile_passes.h"

#include "tools/compiler/contrast.h"
#include "tools/writer/members.h"

namespace compiler {
namespace {

// Where a menu item's text lands when drawn centred in its rectangle: the
// viewer measures the first line without its colour pairs and every later
// line with its line-break byte, centres that, and moves the margin up to a
// whole byte.
Rect boxed_text_area(const std::string& text, const Rect& r) {
  // Three running values carry the scan: lines counts finished lines, mark is the offset the
  // current line is measured from, and longest is the widest line in bytes so far.
  int lines = 0;
  int mark = 0;
  int longest = 0;
  // The index runs one past the last byte so that the '\0' read there closes the final line. An
  // empty text therefore still counts as one line of length 0.
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    if (c == '\n' || c == '\r' || c == '\\' || c == '\0') {
      ++lines;
      // For "AB", a line break and "CDE", the first line measures 2, and the second 6 - 2 = 4,
      // since mark stays on the break byte.
      longest = std::max(longest, static_cast<int>(i) - mark);
      mark = static_cast<int>(i);
    } else if (c == '@') {
      // A colour pair is '@' and the byte after it. Moving mark on by 2 takes both out of the
      // measured length, and the extra step keeps the second byte from being read as a line break.
      mark += 2;
      ++i;
    }
  }
  // Adding 7 and clearing the low three bits rounds up to a multiple of 8. For x 100 to 299 and a
  // longest line of 4, (399 - 32) / 2 + 1 is 184 and stays there; a sum of 185 would become 192.
  const int x = ((r.x1 + r.x2 - longest * kCellWidth) / 2 + 1 + 7) & ~7;
  const int y = (r.y1 + r.y2 - lines * kFontHeight) / 2 + 1;
  return {static_cast<int16_t>(x), static_cast<int16_t>(y),
          static_cast<int16_t>(x + markup_cells(text) * kCellWidth - 1),
          static_cast<int16_t>(y + lines * kFontHeight - 1)};
}

// What takes a caption off the screen, in numbers: " (x -8 is left of
// column 0)", or ": 19 columns; 4 fit between x 600 and x 639".
std::string caption_fault(int x, int y, int cells, int lines) {
  // Only the first fault found is described, in the order left, top, right, bottom. The last
  // return tests nothing, so the function may only be called for a caption that does leave the
  // screen.
  if (x < 0) return " (x " + std::to_string(x) + " is left of column 0)";
  if (y < 0) return " (y " + std::to_string(y) + " is above row 0)";
  if (x + cells * kCellWidth - 1 > kScreenRight) {
    // From x 616 to 639 there are 24 pixels, so 3 columns fit. A caption starting right of the
    // screen would give a negative count, which is shown as 0.
    const int fit = std::max(0, (kScreenRight - x + 1) / kCellWidth);
    return ": " + std::to_string(cells) + " columns; " + std::to_string(fit) + " fit between x " +
           std::to_string(x) + " and x " + std::to_string(kScreenRight);
  }
  const int fit = std::max(0, (kScreenBottom - y + 1) / kFontHeight);
  return ": " + std::to_string(lines) + (lines == 1 ? " line; " : " lines; ") +
         std::to_string(fit) + " fit between y " + std::to_string(y) + " and y " +
         std::to_string(kScreenBottom);
}

}  // namespace

// Each finding is recorded and the pass goes on, so one run reports all the faults of a sequence
// and the member is added in any case.
void Compiler::check_sequence(const SequenceDecl& sequence) {
  const std::string who = "sequence " + quoted(sequence.name);
  std::vector<std::string> names;
  for (size_t i = 0; i < sequence.scripts.size(); ++i) {
    const NameRef& script = sequence.scripts[i];
    require(LibraryId::kPresent, MemberType::kScript, script, who, "script");
    names.push_back(script.name);
    // Looks only at the entries after this one; for the last entry the range is empty and the
    // answer is false. A name that is not an animation counts as loading a picture, even if it is
    // not declared.
    const bool picture_follows = std::any_of(
        sequence.scripts.begin() + static_cast<std::ptrdiff_t>(i) + 1, sequence.scripts.end(),
        [&](const NameRef& later) { return loads_picture(later.name); });
    check_page_copy_trap(script.name, script.place, who, picture_follows);
  }
  if (sequence.scripts.size() > 32767) {
    error(sequence.place, who + " has " + std::to_string(sequence.scripts.size()) +
                              " entries; a sequence holds at most 32767");
  }
  add(LibraryId::kPresent, sequence.name, sequence.kind, 0, make_sequence_script(names));
}

// A menu with the page copy leaves its screen on both pages, while the other
// page is still taken to hold the picture it held before. Unless a picture is
// loaded after it, the menu shown next may find "its" picture already there
// and draw over this menu's screen (and over an animation's last frames).
void Compiler::check_page_copy_trap(const std::string& script, const SourcePlace& place,
                                    const std::string& who, bool picture_follows) {
  // Scripts that are not menus are passed over here, so callers may hand in any script name.
  const auto it = menus_by_name_.find(script);
  if (it == menus_by_name_.end() || !it->second->page_copy || picture_follows) return;
  std::optional<LanguageScope> scope;
  // The scope is declared outside this block because it has to be still alive when the warning
  // below is issued. A menu without a language, marked by a negative number, gets none.
  if (it->second->language >= 0) {
    scope.emplace(findings_, it->second->language,
                  std::vector<std::pair<std::string, std::string>>{{script, it->second->base}});
  }
  warning(place, who + ": the menu " + quoted(script) + " copies its screen onto the other page " +
                     "(page_copy) and nothing after it loads a picture there, so the menu shown " +
                     "next can draw over this screen; let a slide follow it in a sequence");
}

// Checks the menu and fills the writer's source side by side. A finding does not end the pass, so
// later items are still examined and the script is built at the end.
void Compiler::check_menu(const MenuDecl& menu) {
  std::optional<LanguageScope> scope;
  if (menu.language >= 0) {
    scope.emplace(findings_, menu.language, localized_names(menu.language, menu.name, menu.base));
  }
  const std::string who = "menu " + quoted(menu.name);
  require(LibraryId::kPictures, MemberType::kPicture, menu.picture, who, "picture");
  const int count = static_cast<int>(menu.items.size());
  if (count == 0) error(menu.place, who + " has no items ([[menu.item]])");
  // Without items the range would read "0 to -1", so an empty menu gets only the error above, for
  // this index and for the exit index.
  if (count > 0 && (menu.start_index < 0 || menu.start_index >= count)) {
    error(menu.start_place, who + ": the start index " + std::to_string(menu.start_index) +
                                " is not an item (0 to " + std::to_string(count - 1) + ")");
  }
  if (count > 0 && (menu.exit_index < 0 || menu.exit_index >= count)) {
    error(menu.exit_place, who + ": the exit index " + std::to_string(menu.exit_index) +
                               " is not an item (0 to " + std::to_string(count - 1) + ")");
  }
  MenuScriptSource source;
  source.picture = menu.picture.name;
  source.start_index = static_cast<int16_t>(menu.start_index);
  source.exit_index = static_cast<int16_t>(menu.exit_index);
  source.normal_text = menu.normal_text;
  source.normal_box = menu.normal_box;
  source.highlight_text = menu.highlight_text;
  source.highlight_box = menu.highlight_box;
  source.page_copy = menu.page_copy ? 1 : 0;
  source.caption_x = static_cast<int16_t>(menu.caption_x);
  source.caption_y = static_cast<int16_t>(menu.caption_y);
  source.caption = menu.caption;
  if (!menu.caption.empty()) {
    // Right and bottom are the last pixels covered, not the first ones beyond: 10 cells from x 16
    // end at 16 + 80 - 1 = 95.
    const int right = menu.caption_x + markup_cells(menu.caption) * kCellWidth - 1;
    const int bottom = menu.caption_y + markup_lines(menu.caption) * kFontHeight - 1;
    // The screen test comes first, so the casts to 16 bits in the icon test only see coordinates
    // already known to be on the screen.
    if (menu.caption_x < 0 || menu.caption_y < 0 || right > kScreenRight ||
        bottom > kScreenBottom) {
      error(menu.caption_place,
            who + ": the caption at " + std::to_string(menu.caption_x) + ", " +
                std::to_string(menu.caption_y) + " does not lie on the screen" +
                caption_fault(menu.caption_x, menu.caption_y, markup_cells(menu.caption),
                              markup_lines(menu.caption)));
    } else if (icon_covers({static_cast<int16_t>(menu.caption_x),
                            static_cast<int16_t>(menu.caption_y), static_cast<int16_t>(right),
                            static_cast<int16_t>(bottom)})) {
      warning(menu.caption_place,
              who + ": the icon, drawn at 0, 0 over the menu, covers part " + "of the caption");
    }
  }
  for (int i = 0; i < count; ++i) {
    const MenuItemDecl& item = menu.items[static_cast<size_t>(i)];
    const std::string item_who = who + " item " + std::to_string(i);
    if (!item.script.empty()) {
      require(LibraryId::kPresent, MemberType::kScript, item.script, item_who, "script");
      // An item names a single script with nothing listed after it, so picture_follows is false
      // and a menu with page_copy reached this way always brings the warning.
      check_page_copy_trap(item.script.name, item.script.place, item_who, false);
    } else if (i != menu.exit_index) {
      error(item.place, item_who + " names no script (only the exit item may go without)");
    }
    // A rectangle off the screen skips the text and icon checks, which would only repeat the
    // mistake. Contrast and overlap are still checked.
    if (!rect_on_screen(item.rect)) {
      error(item.rect_place,
            item_who + ": the rectangle " + rect_text(item.rect) + rect_fault(item.rect));
    } else {
      const int width = item.rect.x2 - item.rect.x1 + 1;
      const int height = item.rect.y2 - item.rect.y1 + 1;
      const Rect drawn = boxed_text_area(item.text, item.rect);
      // Centring can push a long text past the edge even when its rectangle is on the screen: five
      // cells centred in x 0 to 7 start at x -8. That is an error, while text that merely outgrows
      // its rectangle is a warning.
      if (drawn.x1 < 0 || drawn.y1 < 0 || drawn.x2 > kScreenRight || drawn.y2 > kScreenBottom) {
        error(item.rect_place, item_who + ": the text, centred in " + rect_text(item.rect) +
                                   ", runs off the screen (" + rect_text(drawn) + ")");
      } else if (markup_cells(item.text) * kCellWidth > width ||
                 markup_lines(item.text) * kFontHeight > height) {
        warning(item.rect_place, item_who + ": the text does not fit its rectangle " +
                                     rect_text(item.rect) + ": " +
                                     std::to_string(markup_cells(item.text) * kCellWidth) +
                                     " pixels across " + std::to_string(width) + ", " +
                                     std::to_string(markup_lines(item.text) * kFontHeight) +
                                     " down " + std::to_string(height));
      }
      if (icon_covers(item.rect)) {
        warning(item.rect_place,
                item_who + ": the icon, drawn at 0, 0 over the menu, covers " + "part of the item");
      }
    }
    // Each item is tested in both of its looks, normal and highlighted, and can get one warning
    // for each. A negative cell in the result means that no cell is hard to read.
    for (const auto& [text_colour, box_colour, state] :
         {std::tuple<int, int, const char*>{menu.normal_text, menu.normal_box, ""},
          {menu.highlight_text, menu.highlight_box, " highlighted"}}) {
      const PoorContrast poor = poor_contrast(item.text, text_colour, box_colour);
      if (poor.cell < 0) continue;
      warning(item.place,
              item_who + state + ": " + poor_contrast_text(poor.colour, box_colour, "its box's"));
    }
    // Comparing with earlier items only reports each overlapping pair once, at the later item:
    // item 2 is held against 0 and 1.
    for (int j = 0; j < i; ++j) {
      if (overlap(menu.items[static_cast<size_t>(j)].rect, item.rect)) {
        error(item.rect_place, item_who + ": the rectangle " + rect_text(item.rect) +
                                   " overlaps that of item " + std::to_string(j));
      }
    }
    // Items are added even when they have findings, so that positions here keep matching the start
    // and exit indexes.
    source.items.push_back({item.text, item.script.name, item.rect});
  }
  add(LibraryId::kPresent, menu.name, menu.kind, 0, make_menu_script(source));
}

}  // namespace compiler
