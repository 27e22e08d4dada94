// SPDX-License-Identifier: MIT
// The presentation as a reader meets it: `rpkview --headless` on small
// libraries, driven by a key script, with the screens it waited on taken as
// pictures. Each screen is told by the colour of its picture at a spot that
// no item, text box, icon or status line covers.
#include <gtest/gtest.h>

#include "tests/support/support.h"
#include "tools/writer/members.h"

namespace {

constexpr int kSpotX = 620;
constexpr int kSpotY = 20;

const Rect kItemRects[] = {
    {200, 100, 439, 119}, {200, 130, 439, 149}, {200, 160, 439, 179}, {200, 190, 439, 209}};

MemberSource script(const std::string& name, std::vector<uint8_t> bytes) {
  return test::plain_member(name, std::move(bytes));
}

MemberSource picture(const std::string& name, uint8_t colour) {
  return test::plain_member(name, test::solid_picture(colour));
}

CardScriptSource card(const std::string& picture_name) {
  CardScriptSource c;
  c.picture = picture_name;
  c.box = {40, 40, 599, 299};
  c.box_colour = 1;
  c.text = "Text";
  return c;
}

MenuScriptSource menu(const std::string& picture_name, const std::vector<std::string>& scripts) {
  MenuScriptSource m;
  m.picture = picture_name;
  for (size_t i = 0; i < scripts.size(); ++i)
    m.items.push_back({"Item " + std::to_string(i), scripts[i], kItemRects[i]});
  m.start_index = 0;
  m.exit_index = static_cast<int16_t>(scripts.size() - 1);
  m.normal_box = 7;
  m.highlight_box = 1;
  return m;
}

class ViewerTest : public testing::Test {
 protected:
  // Runs the viewer; returns the spot colours of the screens it waited on,
  // repeats of one screen left out.
  std::vector<int> walk(const std::string& keys, const std::vector<MemberSource>& present,
                        const std::vector<MemberSource>& pictures) {
    test::write_standard_libraries(dir_.str(), present, pictures);
    const std::string snaps = dir_.file("snaps");
    const test::RunResult run = test::run_viewer(dir_.str(), keys, {"--snap-dir=" + snaps});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<int> spots;
    for (const std::string& file : test::snapshots(snaps)) {
      last_ = test::read_snapshot(file);
      EXPECT_FALSE(last_.empty()) << file;
      if (last_.empty()) continue;
      const int spot = last_[static_cast<size_t>(kSpotY) * kScreenWidth + kSpotX];
      if (spots.empty() || spots.back() != spot) spots.push_back(spot);
    }
    return spots;
  }
  int last_pixel(int x, int y) const {
    return last_.empty() ? -1 : last_[static_cast<size_t>(y) * kScreenWidth + x];
  }

  test::TempDir dir_;
  std::vector<uint8_t> last_;
};

int title_spot() {
  return test::pattern_indices(2)[static_cast<size_t>(kSpotY) * kScreenWidth + kSpotX];
}

std::vector<MemberSource> cards_and_texts() {
  return {script("A", make_card_script(card("picA"))), script("B", make_card_script(card("picB"))),
          test::string_list_member("Text", {"A line of text", "", "and another"})};
}

// The title's first key is taken only after its pause; "wait:400" lets the
// pause pass before the reader presses it.
TEST_F(ViewerTest, SequenceOfCardsUnderTheMainScriptEndsTheRun) {
  std::vector<MemberSource> present = cards_and_texts();
  present.push_back(script("MAINe", make_sequence_script({"A", "B"})));
  EXPECT_EQ(walk("wait:400 Enter PgDn PgDn", present, {picture("picA", 2), picture("picB", 3)}),
            (std::vector<int>{title_spot(), 2, 3}));
  // The last card's status line: rows 332..335 black, then grey with the keys.
  EXPECT_EQ(last_pixel(630, 333), 0);
  EXPECT_EQ(last_pixel(630, 345), 7);
}

TEST_F(ViewerTest, MenuWalkThroughCardsSlideAndAnimation) {
  std::vector<MemberSource> present = cards_and_texts();
  present.push_back(script("S", make_sequence_script({"A", "B"})));
  present.push_back(script("Slide", make_slide_script("picSlide")));
  AnimationRecordSource record;
  record.x0 = 100;
  record.y0 = 250;
  record.dx = 8;
  record.steps = 5;
  record.delay = 2;
  record.frames = {0};
  present.push_back(script("Anim", make_animation_script("Frames", {record})));
  present.push_back(
      test::image_table_member("Frames", {make_image_block(8, 8, std::vector<uint8_t>(64, 12))}));
  present.push_back(
      script("MAINe", make_menu_script(menu("picMenu", {"S", "Slide", "Anim", "X"}))));
  const std::vector<MemberSource> pictures = {picture("picA", 2), picture("picB", 3),
                                              picture("picMenu", 5), picture("picSlide", 6)};
  EXPECT_EQ(walk("wait:400 Enter Enter PgDn PgDn Enter x Enter Enter", present, pictures),
            (std::vector<int>{title_spot(), 5, 2, 3, 5, 6, 5}));
  // The menu's last screen highlights the exit item, which the last Enter chose.
  EXPECT_EQ(last_pixel(kItemRects[3].x1, kItemRects[3].y1), 1);
  EXPECT_EQ(last_pixel(kItemRects[2].x1, kItemRects[2].y1), 7);
}

TEST_F(ViewerTest, HomeOnACardRunsTheMainScriptAgain) {
  std::vector<MemberSource> present = cards_and_texts();
  present.push_back(script("S", make_sequence_script({"A", "B"})));
  present.push_back(script("MAINe", make_menu_script(menu("picMenu", {"S", "X"}))));
  EXPECT_EQ(walk("wait:400 Enter Enter Home Down Enter", present,
                 {picture("picA", 2), picture("picB", 3), picture("picMenu", 5)}),
            (std::vector<int>{title_spot(), 5, 2, 5}));
}

TEST_F(ViewerTest, LanguageChangeInAMenuRunsTheOtherLanguagesMainScript) {
  std::vector<MemberSource> present;
  present.push_back(script("MAINe", make_menu_script(menu("picE", {"X"}))));
  present.push_back(script("MAINs", make_menu_script(menu("picS", {"X"}))));
  EXPECT_EQ(walk("wait:400 Enter Alt-L Enter", present, {picture("picE", 5), picture("picS", 6)}),
            (std::vector<int>{title_spot(), 5, 6}));
}

}  // namespace
