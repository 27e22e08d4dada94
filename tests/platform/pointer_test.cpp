// SPDX-License-Identifier: MIT
// Pointer events become keys: on a menu, a card and any other wait, and the
// window's point under the page.
#include <gtest/gtest.h>

#include <vector>

#include "platform/internal.h"
#include "platform/sdl/window_pointer.h"
#include "tests/platform/platform_fixture.h"

namespace {

using platform::PointerAction;
using platform_test::start;

// The keys in the buffer, as codes (0x200 + scan code for extended ones).
std::vector<uint16_t> buffered_keys() {
  // An empty buffer is tested before each read because reading a key byte with nothing buffered is
  // a wait, not an immediate answer.
  std::vector<uint16_t> keys;
  while (!platform::key_buffer_empty()) {
    const uint8_t byte = platform_read_key_byte();
    // A zero byte announces an extended key and its scan code follows, so the bytes 0 and 0x48
    // become 0x248. The second read has no test of its own: it relies on both bytes being in the
    // buffer together.
    keys.push_back(byte != 0 ? byte : static_cast<uint16_t>(0x200 + platform_read_key_byte()));
  }
  return keys;
}

// Enter and Esc arrive as one byte; the arrows and page keys are 0x200 plus their scan code, the
// form buffered_keys gives them.
constexpr uint16_t kEnter = 13, kEsc = 27, kUp = 0x248, kDown = 0x250, kLeft = 0x24B,
                   kRight = 0x24D, kPgUp = 0x249, kPgDn = 0x251;

// Four items stacked 32 pixels apart, as the sample's main menu.
const std::vector<PointerBox> kItems = {
    {40, 130, 311, 153}, {40, 162, 311, 185}, {40, 194, 311, 217}, {40, 226, 311, 249}};

// The pointer's state outlives a test, so TearDown resets it. Otherwise a test that enables the
// pointer would spoil the one that needs it off.
class Pointer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(start({"--headless"}), -1); }
  void TearDown() override { platform::pointer_reset(); }
};

// The pointer is never enabled here. The same press at (100, 170) yields Down and Enter in the
// table below once it is.
TEST_F(Pointer, WithoutAPointerTheScreensCallsAndEventsDoNothing) {
  pointer_await_menu(kItems, 0, 1);
  EXPECT_EQ(platform::pointer_event(PointerAction::kPress, 100, 170), 0);
  EXPECT_TRUE(buffered_keys().empty());
}

TEST_F(Pointer, EachScreenTurnsEachEventIntoItsKeys) {
  enum class Screen { kMenu, kCard, kAnyKey };
  struct Case {
    const char* label;
    Screen screen;
    // The highlighted item's index in kItems and the menu's direction matter for menu rows only.
    // In these rows direction 0 yields Left and Right, while 1 and 2 yield Up and Down.
    int current;
    int direction;
    PointerAction action;
    int x, y;
    std::vector<uint16_t> keys;
  };
  // A press at y 240 hits item 3. From item 0 that is three steps down or one step up around the
  // end of four items, so Up and Enter are expected. Two steps ahead is a tie and goes forward. A
  // card splits at x 320, half of the 640 pixel page: 319 pages back and 320 pages on.
  const Case cases[] = {
      {"the highlighted item", Screen::kMenu, 1, 1, PointerAction::kPress, 100, 170, {kEnter}},
      {"the item below", Screen::kMenu, 0, 1, PointerAction::kPress, 100, 170, {kDown, kEnter}},
      {"the last item, the short way round",
       Screen::kMenu,
       0,
       1,
       PointerAction::kPress,
       100,
       240,
       {kUp, kEnter}},
      {"two ahead in a horizontal menu",
       Screen::kMenu,
       0,
       0,
       PointerAction::kPress,
       40,
       194,
       {kRight, kRight, kEnter}},
      {"between two items", Screen::kMenu, 0, 1, PointerAction::kPress, 100, 158, {}},
      {"outside the page", Screen::kMenu, 0, 1, PointerAction::kPress, -1, -1, {}},
      {"right button in a menu", Screen::kMenu, 2, 1, PointerAction::kSecondary, 0, 0, {kEsc}},
      {"wheel down in a menu", Screen::kMenu, 2, 2, PointerAction::kNext, 0, 0, {kDown}},
      {"wheel up in a horizontal menu",
       Screen::kMenu,
       2,
       0,
       PointerAction::kPrevious,
       0,
       0,
       {kLeft}},
      {"click on a card's right half",
       Screen::kCard,
       0,
       0,
       PointerAction::kPress,
       320,
       300,
       {kPgDn}},
      {"click on a card's left half", Screen::kCard, 0, 0, PointerAction::kPress, 319, 10, {kPgUp}},
      {"wheel down on a card", Screen::kCard, 0, 0, PointerAction::kNext, 0, 0, {kPgDn}},
      {"wheel up on a card", Screen::kCard, 0, 0, PointerAction::kPrevious, 0, 0, {kPgUp}},
      {"right button on a card", Screen::kCard, 0, 0, PointerAction::kSecondary, 0, 0, {kEsc}},
      {"click anywhere else", Screen::kAnyKey, 0, 0, PointerAction::kPress, 5, 5, {kEnter}},
      {"wheel down anywhere else", Screen::kAnyKey, 0, 0, PointerAction::kNext, 0, 0, {kEnter}},
      {"wheel up anywhere else", Screen::kAnyKey, 0, 0, PointerAction::kPrevious, 0, 0, {}},
      {"right button anywhere else",
       Screen::kAnyKey,
       0,
       0,
       PointerAction::kSecondary,
       0,
       0,
       {kEsc}},
  };
  platform::pointer_enable();
  for (const Case& c : cases) {
    // An any-key row announces no screen at all, so it depends on the previous row's screen having
    // been forgotten.
    if (c.screen == Screen::kMenu)
      pointer_await_menu(kItems, static_cast<int16_t>(c.current),
                         static_cast<int16_t>(c.direction));
    if (c.screen == Screen::kCard) pointer_await_card();
    platform::pointer_event(c.action, c.x, c.y);
    // Comparing also empties the buffer, which the next row needs, as a pending key would hold its
    // event back.
    EXPECT_EQ(buffered_keys(), c.keys) << c.label;
    platform::pointer_forget();
  }
}

TEST_F(Pointer, AKeyReadForgetsTheScreenAndPendingKeysHoldEventsBack) {
  platform::pointer_enable();
  pointer_await_card();
  platform::push_key('x');
  // The return value tells whether the event was turned into a key: 0 while 'x' is still unread, 1
  // after it has been read.
  EXPECT_EQ(platform::pointer_event(PointerAction::kPress, 0, 0), 0) << "a key is pending";
  EXPECT_EQ(platform_read_key_byte(), 'x');
  EXPECT_EQ(platform::pointer_event(PointerAction::kPress, 0, 0), 1);
  // On a card a press at x 0 would page up, so Enter shows that reading 'x' ended the card's wait.
  EXPECT_EQ(buffered_keys(), std::vector<uint16_t>{kEnter}) << "the card was forgotten";
}

TEST(WindowPointer, APointOfTheWindowIsThePagePixelUnderIt) {
  const platform::ShownRect rect{20, 10, 1280, 700};  // the page at twice its size
  struct Case {
    int x, y, page_x, page_y;
  };
  // The offset from the rectangle's corner is halved and rounded down: 1299 - 20 = 1279 gives 639.
  // The right and bottom edges are exclusive, so x 1300 and y 710 are outside. One pixel left of
  // the page must give -1, although -1 / 2 in integers would be 0.
  const Case cases[] = {
      {20, 10, 0, 0},        {21, 11, 0, 0},     {22, 12, 1, 1},
      {1299, 709, 639, 349}, {19, 10, -1, -1},   {20, 9, -1, -1},
      {1300, 300, -1, -1},   {300, 710, -1, -1}, {660, 360, 320, 175},
  };
  for (const Case& c : cases) {
    const platform::PagePoint at = platform::page_point(rect, c.x, c.y);
    EXPECT_EQ(at.x, c.page_x) << c.x << "," << c.y;
    EXPECT_EQ(at.y, c.page_y) << c.x << "," << c.y;
  }
}

}  // namespace
