// SPDX-License-Identifier: MIT
// The picture library in-process: a page that already holds a picture is not
// loaded again, forgetting the names makes the next request load, failed
// loads clear the page, and the busy picture leaves the page it stood on as
// it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/platform.h"
#include "present/present.h"
#include "tests/support/support.h"
#include "tools/writer/members.h"

namespace {

std::vector<uint8_t> page_indices(uint16_t page) {
  const uint8_t* planes[4] = {plane_data(page, 0), plane_data(page, 1), plane_data(page, 2),
                              plane_data(page, 3)};
  std::vector<uint8_t> indices(kScreenWidth * kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const int offset = y * kRowBytes + x / 8;
      const int bit = 7 - x % 8;
      uint8_t colour = 0;
      for (int p = 0; p < 4; ++p)
        colour |= static_cast<uint8_t>(((planes[p][offset] >> bit) & 1) << p);
      indices[static_cast<size_t>(y) * kScreenWidth + x] = colour;
    }
  }
  return indices;
}

uint8_t pixel(const std::vector<uint8_t>& indices, int x, int y) {
  return indices[static_cast<size_t>(y) * kScreenWidth + x];
}

// Counts the pixels that differ, so a failure says how much went wrong.
int differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    count += a[i] != b[i];
  return count + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

constexpr int kWatchWidth = 20;
constexpr int kWatchHeight = 16;
constexpr uint8_t kWatchColour = 14;

// "A", "B", "a": three different patterns; "short" one byte short of a
// whole picture; "Watch" a small block of one colour.
std::vector<MemberSource> picture_members() {
  std::vector<uint8_t> short_picture = test::solid_picture(6);
  short_picture.pop_back();
  return {
      test::plain_member("A", test::pattern_picture(1)),
      test::plain_member("B", test::pattern_picture(2)),
      test::plain_member("a", test::pattern_picture(3)), test::plain_member("short", short_picture),
      test::plain_member("Watch", make_image_block(kWatchWidth, kWatchHeight,
                                                   std::vector<uint8_t>(kWatchWidth * kWatchHeight,
                                                                        kWatchColour)))};
}

// "B", and a "Watch" whose header announces 100 x 100 pixels while the
// member holds far fewer bytes.
std::vector<MemberSource> broken_watch_members() {
  std::vector<uint8_t> truncated = make_image_block(100, 100, std::vector<uint8_t>(100 * 100, 9));
  truncated.resize(200);
  return {test::plain_member("B", test::pattern_picture(2)),
          test::plain_member("Watch", truncated)};
}

class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new test::TempDir; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(test::start_platform({"--headless"}), -1);
    reset_display();
    reset_pictures();
  }
  void TearDown() override { reset_pictures(); }

  // Packing pictures takes a while: each library is written when a test
  // first needs it.
  static void open_library(bool broken_watch = false) {
    const std::string path = dir_->file(broken_watch ? "broken-watch.rpk" : "pictures.rpk");
    if (!std::filesystem::exists(path)) {
      test::write_library_file(path, broken_watch ? broken_watch_members() : picture_members());
    }
    ASSERT_EQ(open_pictures(path.c_str()), 1);
  }

  // Scribbles a box of colour 5 on a page, so that a later load shows.
  static void scribble(uint16_t page) {
    const uint16_t old = draw_page();
    select_draw_page(page);
    fill_box(100, 100, 200, 150, 5);
    select_draw_page(old);
  }

  static test::TempDir* dir_;
};

test::TempDir* Pictures::dir_ = nullptr;

TEST_F(Pictures, APageAskedForThePictureItHoldsIsNotDrawnAgain) {
  open_library();
  ASSERT_EQ(show_picture(0, "A", 1, 1, 0, 0), 1);
  EXPECT_EQ(differing_pixels(page_indices(0), test::pattern_indices(1)), 0);

  scribble(0);
  const std::vector<uint8_t> scribbled = page_indices(0);
  select_draw_page(1);
  show_page(1);
  EXPECT_EQ(show_picture(0, "A", 1, 1, 0, 0), 1);
  EXPECT_EQ(differing_pixels(page_indices(0), scribbled), 0) << "the page was loaded again";
  EXPECT_EQ(draw_page(), 0);
  EXPECT_EQ(shown_page(), 0);

  forget_pictures();
  EXPECT_EQ(show_picture(0, "A", 1, 1, 0, 0), 1);
  EXPECT_EQ(differing_pixels(page_indices(0), test::pattern_indices(1)), 0)
      << "after forget_pictures the picture must be loaded afresh";
}

TEST_F(Pictures, EachPageRemembersItsOwnPictureAndLetterCaseCounts) {
  open_library();
  ASSERT_EQ(show_picture(0, "A", 1, 0, 0, 0), 1);
  ASSERT_EQ(show_picture(1, "B", 1, 0, 0, 0), 1);
  scribble(0);
  scribble(1);
  const std::vector<uint8_t> scribbled = page_indices(1);

  EXPECT_EQ(show_picture(1, "B", 1, 0, 0, 0), 1);
  EXPECT_EQ(differing_pixels(page_indices(1), scribbled), 0) << "page 1 already held B";
  EXPECT_EQ(show_picture(0, "a", 1, 0, 0, 0), 1);
  EXPECT_EQ(differing_pixels(page_indices(0), test::pattern_indices(3)), 0)
      << "a name differing only in letter case is another picture";
  EXPECT_EQ(show_picture(1, "A", 1, 0, 0, 0), 1);
  EXPECT_EQ(differing_pixels(page_indices(1), test::pattern_indices(1)), 0)
      << "page 1 did not hold A";
}

TEST_F(Pictures, NothingHappensWhileTheLibraryIsNotOpen) {
  scribble(0);
  select_draw_page(1);
  show_page(1);
  const std::vector<uint8_t> page0 = page_indices(0);
  EXPECT_EQ(show_picture(0, "A", 1, 1), 0);
  EXPECT_EQ(load_picture("A", 0, 0), 0);
  EXPECT_EQ(draw_page(), 1);
  EXPECT_EQ(shown_page(), 1);
  EXPECT_EQ(differing_pixels(page_indices(0), page0), 0);
  EXPECT_EQ(open_pictures(dir_->file("absent.rpk").c_str()), 0);
}

TEST_F(Pictures, AFailedLoadShowsABlackPageAndKeepsTheEarlierName) {
  open_library();
  ASSERT_EQ(show_picture(1, "A", 1, 0, 0, 0), 1);
  select_draw_page(0);
  show_page(0);

  struct Case {
    const char* name;
  };
  for (const Case& c : {Case{"missing"}, Case{"short"}}) {
    scribble(1);
    EXPECT_EQ(show_picture(1, c.name, 1, 1, 0, 0), 0) << c.name;
    EXPECT_EQ(differing_pixels(page_indices(1), test::solid_indices(0)), 0) << c.name;
    EXPECT_EQ(shown_page(), 1) << c.name;
    EXPECT_EQ(draw_page(), 1) << c.name;
  }
  // The page still counts as holding A, so asking for it draws nothing.
  EXPECT_EQ(show_picture(1, "A", 1, 1, 0, 0), 1);
  EXPECT_EQ(differing_pixels(page_indices(1), test::solid_indices(0)), 0);
}

TEST_F(Pictures, TheBusyPictureLeavesTheShownPageAsItWas) {
  open_library();
  ASSERT_EQ(show_picture(0, "A", 1, 1, 0, 0), 1);
  const std::vector<uint8_t> shown = page_indices(0);

  // A card's picture: onto the hidden page, busy picture on the shown one.
  EXPECT_EQ(show_picture(1, "B", 1, 0), 1);
  EXPECT_EQ(differing_pixels(page_indices(0), shown), 0);
  EXPECT_EQ(differing_pixels(page_indices(1), test::pattern_indices(2)), 0);
  EXPECT_EQ(draw_page(), 1);
  EXPECT_EQ(shown_page(), 0);

  // keep-draw-page 0 leaves the other page for drawing.
  forget_pictures();
  EXPECT_EQ(show_picture(1, "B", 0, 1, 0, 1), 1);
  EXPECT_EQ(draw_page(), 0);
  EXPECT_EQ(shown_page(), 1);
}

TEST_F(Pictures, TheBusyPictureStandsAtItsPlaceUntilHidden) {
  open_library();
  ASSERT_EQ(show_picture(0, "A", 1, 1, 0, 0), 1);
  const std::vector<uint8_t> before = page_indices(0);

  show_watch(kWatchX, kWatchY);
  const std::vector<uint8_t> with_watch = page_indices(0);
  int wrong_inside = 0;
  int changed_outside = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool inside =
          x >= kWatchX && x < kWatchX + kWatchWidth && y >= kWatchY && y < kWatchY + kWatchHeight;
      if (inside) wrong_inside += pixel(with_watch, x, y) != kWatchColour;
      if (!inside) changed_outside += pixel(with_watch, x, y) != pixel(before, x, y);
    }
  }
  EXPECT_EQ(wrong_inside, 0);
  EXPECT_EQ(changed_outside, 0);

  // One background slot: a second busy picture must not lose the first one's.
  show_watch(kWatchX, kWatchY);
  hide_watch();
  EXPECT_EQ(differing_pixels(page_indices(0), before), 0);
  hide_watch();
  EXPECT_EQ(differing_pixels(page_indices(0), before), 0);
}

TEST_F(Pictures, ABusyPictureWhoseRowsAreMissingIsNeverDrawn) {
  open_library(true);
  ASSERT_EQ(show_picture(0, "B", 1, 1, 0, 0), 1);
  const std::vector<uint8_t> before = page_indices(0);
  show_watch(kWatchX, kWatchY);
  EXPECT_EQ(differing_pixels(page_indices(0), before), 0);
  hide_watch();
  EXPECT_EQ(show_picture(1, "B", 1, 1), 1) << "loading goes on without the busy picture";
  EXPECT_EQ(differing_pixels(page_indices(1), test::pattern_indices(2)), 0);
}

}  // namespace
