// SPDX-License-Identifier: MIT
// The menu engine: which item a key sequence ends on, and with which key,
// for every direction and start; hot letters; clamping of the selection; F1;
// the end on a change of language; and the highlight left on the screen.
#include <cstring>

#include "input/input.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ui.h"

namespace uitest {
namespace {

constexpr uint16_t kNormalText = 0;
constexpr uint16_t kNormalBox = 15;
constexpr uint16_t kHighlightText = 14;
constexpr uint16_t kHighlightBox = 1;

const char* const kThreeItems[] = {"One", "Two", "Three", nullptr};
const Rect kThreeBoxes[] = {{100, 100, 199, 119}, {100, 120, 199, 139}, {100, 140, 199, 159}};

struct MenuCase {
  const char* keys;
  int16_t direction;
  int16_t start;
  int16_t selected;
  KeyCode result;
};

// Every script ends with "z": after the menu has ended, the next key read
// must be that one, so a menu that took too many or too few keys shows.
const MenuCase kCases[] = {
    // vertical
    {"Down Enter", 1, 0, 1, key::kEnter},
    {"Down Down Down Enter", 1, 0, 0, key::kEnter},
    {"Up Enter", 1, 0, 2, key::kEnter},
    {"Down Up Up Enter", 1, 1, 0, key::kEnter},
    {"Left Right Left Enter", 1, 1, 1, key::kEnter},
    {"PgUp PgDn Home End Esc", 1, 1, 1, key::kEsc},
    {"Down F2", 1, 0, 1, key::kF2},
    {"F10", 1, 2, 2, key::kF10},
    {"Up F5", 1, 0, 2, key::kF5},
    // horizontal
    {"Right Enter", 0, 0, 1, key::kEnter},
    {"Right Right Right Enter", 0, 0, 0, key::kEnter},
    {"Left Enter", 0, 0, 2, key::kEnter},
    {"Up Down Up Esc", 0, 1, 1, key::kEsc},
    // both, and any other value behaves as both
    {"Up Left Enter", 2, 0, 1, key::kEnter},
    {"Down Right Enter", 2, 0, 2, key::kEnter},
    {"Right Down Down Enter", 2, 2, 2, key::kEnter},
    {"Left Up Esc", 7, 0, 1, key::kEsc},
    {"Down Right F3", -1, 0, 2, key::kF3},
    // the start is clamped into the list
    {"Enter", 1, -5, 0, key::kEnter},
    {"Enter", 1, 9, 2, key::kEnter},
    {"Down Enter", 1, 9, 0, key::kEnter},
    {"Up Esc", 1, -5, 2, key::kEsc},
    // a change of language ends the menu with 0 on the item reached
    {"Down Alt-L", 1, 0, 1, 0},
    {"Ctrl-L", 1, 2, 2, 0},
    // keys that are no hot letter of this menu are ignored
    {"x Ctrl-S 1 Enter", 1, 1, 1, key::kEnter},
    // F1 shows the help, which takes the next key; the menu goes on where it was
    {"Down F1 Down Enter", 1, 0, 1, key::kEnter},
    {"F1 Esc Up Enter", 1, 0, 2, key::kEnter},
};

class MenuTest : public UiTest {
 protected:
  // Draws the menu, then runs it with the keys; returns the key that ended it.
  KeyCode run(const char* const* items, const Rect* boxes, int16_t* selected, int16_t direction,
              char* hot_letters) {
    draw_menu(items, boxes, selected, kNormalText, kNormalBox, kHighlightText, kHighlightBox);
    return run_menu(items, boxes, selected, direction, kNormalText, kNormalBox, kHighlightText,
                    kHighlightBox, hot_letters, "AllMenu");
  }
};

// The box colour at each item's top-left corner, which no text reaches.
std::vector<uint8_t> box_colours(const Rect* boxes, int count) {
  const Screen s = screen();
  std::vector<uint8_t> colours;
  for (int i = 0; i < count; ++i)
    colours.push_back(pixel(s, boxes[i].x1, boxes[i].y1));
  return colours;
}

std::vector<uint8_t> highlight_only(int index, int count) {
  std::vector<uint8_t> colours(static_cast<size_t>(count), kNormalBox);
  colours[static_cast<size_t>(index)] = kHighlightBox;
  return colours;
}

TEST_F(MenuTest, KeySequencesEndOnTheExpectedItemWithTheExpectedKey) {
  for (const MenuCase& c : kCases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\", direction " + std::to_string(c.direction) +
                 ", start " + std::to_string(c.start));
    start(std::string(c.keys) + " z");
    paint_pattern(1);
    int16_t selected = c.start;
    char hot_letters[] = "";
    EXPECT_EQ(run(kThreeItems, kThreeBoxes, &selected, c.direction, hot_letters), c.result);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(box_colours(kThreeBoxes, 3), highlight_only(c.selected, 3));
    EXPECT_EQ(read_key(), 'z');
  }
}

TEST_F(MenuTest, HotLettersChooseAtOnce) {
  const char* const items[] = {"Yes", "No", nullptr};
  const Rect boxes[] = {{286, 168, 328, 182}, {342, 168, 390, 182}};
  struct HotCase {
    const char* keys;
    const char* letters;
    int16_t start;
    int16_t selected;
  };
  const HotCase cases[] = {
      {"Y", "yn", 1, 0},       {"y", "yn", 1, 0},     {"n", "yn", 1, 1},       {"N", "YN", 0, 1},
      {"x Enter", "yn", 1, 1}, {"y Enter", "", 1, 1}, {"Right y", "yn", 0, 0},
  };
  for (const HotCase& c : cases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\", letters \"" + c.letters + "\"");
    start(std::string(c.keys) + " z");
    paint_pattern(2);
    int16_t selected = c.start;
    char letters[8] = {};
    std::strncpy(letters, c.letters, sizeof letters - 1);
    EXPECT_EQ(run(items, boxes, &selected, 0, letters), key::kEnter);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(box_colours(boxes, 2), highlight_only(c.selected, 2));
    EXPECT_EQ(read_key(), 'z');
    for (const char* l = letters; *l != '\0'; ++l)
      EXPECT_FALSE(*l >= 'A' && *l <= 'Z') << letters;
  }
}

TEST_F(MenuTest, DrawMenuHighlightsTheSelectionAsPassedAndStoresItClamped) {
  struct DrawCase {
    int16_t start;
    int16_t stored;
    int highlighted;  // -1: none
  };
  for (const DrawCase c : {DrawCase{1, 1, 1}, DrawCase{-5, 0, -1}, DrawCase{9, 2, -1}}) {
    SCOPED_TRACE("start " + std::to_string(c.start));
    start("z");
    int16_t selected = c.start;
    EXPECT_EQ(draw_menu(kThreeItems, kThreeBoxes, &selected, kNormalText, kNormalBox,
                        kHighlightText, kHighlightBox),
              0);
    EXPECT_EQ(selected, c.stored);
    const std::vector<uint8_t> want =
        c.highlighted < 0 ? std::vector<uint8_t>(3, kNormalBox) : highlight_only(c.highlighted, 3);
    EXPECT_EQ(box_colours(kThreeBoxes, 3), want);
  }
}

TEST_F(MenuTest, AnItemIsDrawnCentredInItsBox) {
  start("Enter z");
  int16_t selected = 0;
  char hot_letters[] = "";
  run(kThreeItems, kThreeBoxes, &selected, 1, hot_letters);
  // "One" in (100, 100, 199, 119): x = (299 - 24) / 2 + 1 = 138, moved up to
  // 144; y = (219 - 14) / 2 + 1 = 103. Its first glyph row is row 0 of 'O'.
  const Screen s = screen();
  const uint8_t row = test::test_font_row('O', 0);
  for (int bit = 0; bit < 8; ++bit) {
    EXPECT_EQ(pixel(s, 144 + bit, 103), (row & (0x80 >> bit)) ? kHighlightText : kHighlightBox)
        << "bit " << bit;
  }
  EXPECT_EQ(pixel(s, 143, 103), kHighlightBox);
  EXPECT_EQ(pixel(s, 150, 102), kHighlightBox);
}

}  // namespace
}  // namespace uitest
