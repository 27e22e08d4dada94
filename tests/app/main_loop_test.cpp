// SPDX-License-Identifier: MIT
// The main loop as the reader meets it: the main script runs again after
// Home, after stepping back before its start and after a language change,
// and the program ends when the main script ends or is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

constexpr int kOtherScreen = -2;  // neither a title, a slide nor a card: a menu

// The run's screens after the title, as the colours of the slides and cards
// that showed them (kOtherScreen for a menu); a screen that stayed on view
// over several snapshots counts once.
std::vector<int> screens_after_title(const std::vector<std::vector<uint8_t>>& snaps) {
  const std::vector<uint8_t> title = test::pattern_indices(1);
  const std::vector<uint8_t> titles = test::pattern_indices(2);
  std::vector<int> colours;
  for (const auto& snap : snaps) {
    if (snap == title || snap == titles || page_colour(snap) == 0) continue;
    int colour = page_colour(snap);
    if (colour < 0) colour = card_colour(snap);
    if (colour < 0) colour = kOtherScreen;
    if (colours.empty() || colours.back() != colour) colours.push_back(colour);
  }
  return colours;
}

std::string text(const std::vector<int>& colours) {
  std::string out;
  for (int colour : colours)
    out += std::to_string(colour) + " ";
  return out;
}

std::vector<MemberSource> two_cards_then(std::vector<MemberSource> more) {
  std::vector<MemberSource> members = {sequence("MAINe", {"cA", "cB"}), card("cA", "A"),
                                       card("cB", "B"), title_tune()};
  members.insert(members.end(), more.begin(), more.end());
  return members;
}

TEST(MainLoop, HomeAndStepsBackBeforeTheStartRunTheMainScriptAgain) {
  struct Case {
    const char* label;
    const char* keys;
    std::vector<int> screens;
  };
  const std::vector<Case> cases = {
      {"Home on the second card",
       "wait:400 Enter PgDn Home PgDn",
       {kFirstColour, kSecondColour, kFirstColour, kSecondColour}},
      {"PgUp on the first card", "wait:400 Enter PgUp PgDn", {kFirstColour, kSecondColour}},
      {"PgDn past the last card ends",
       "wait:400 Enter PgDn PgDn PgDn PgDn",
       {kFirstColour, kSecondColour}},
  };
  Presentation presentation(two_cards_then({}));
  for (const Case& c : cases) {
    const test::RunResult result = presentation.run(c.keys);
    ASSERT_EQ(result.status, 0) << c.label << ": " << result.err;
    const auto snaps = presentation.snapshots();
    EXPECT_EQ(screens_after_title(snaps), c.screens)
        << c.label << ": screens " << text(screens_after_title(snaps)) << describe(snaps);
  }
}

TEST(MainLoop, TheMainScriptRunAgainLoadsEveryPictureAfresh) {
  // Card cT leaves a yellow trail over its picture while it waits, growing
  // by 4 pixels a tick to x 447 at the most. Home on the next card
  // runs the main script again, and cT comes back on the page it was on;
  // its picture must be loaded anew, not found there with the old trail.
  constexpr uint8_t kTrail = 14;
  constexpr int kTrailY = 200;
  AnimationRecordSource record;
  record.x0 = 200;
  record.y0 = kTrailY;
  record.dx = 4;
  record.steps = 60;
  record.frames = {1};
  CardScriptSource trail;
  trail.picture = "A";
  trail.box = Rect{40, 40, 119, 79};
  trail.box_colour = 7;
  trail.animation = "Frames";
  trail.records = {record};
  const std::vector<std::vector<uint8_t>> frames = {
      make_image_block(8, 8, std::vector<uint8_t>(64, 12)),
      make_image_block(8, 8, std::vector<uint8_t>(64, kTrail))};
  Presentation presentation({sequence("MAINe", {"cT", "cB"}),
                             test::plain_member("cT", make_card_script(trail)), card("cB", "B"),
                             test::image_table_member("Frames", frames), title_tune()});
  // The first visit lasts 300 ticks, the second 50; a picture of each is
  // taken as it ends (the animation stops at a waiting key, so the card's
  // key read never waits).
  const test::RunResult result =
      presentation.run("wait:400 Enter wait:300 snap:first PgDn Home snap:second PgDn");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<uint8_t> first = test::read_snapshot(presentation.snap_dir() + "/first.png");
  const std::vector<uint8_t> second = test::read_snapshot(presentation.snap_dir() + "/second.png");
  ASSERT_EQ(first.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
  ASSERT_EQ(second.size(), first.size());
  const size_t trail_start = static_cast<size_t>(kTrailY + 2) * kScreenWidth + 202;
  EXPECT_EQ(first[trail_start], kTrail);
  EXPECT_EQ(second[trail_start], kTrail);
  const size_t far_end = static_cast<size_t>(kTrailY + 2) * kScreenWidth + 444;
  EXPECT_EQ(first[far_end], kTrail) << "the long visit's trail reaches its end";
  EXPECT_EQ(second[far_end], kFirstColour) << "the second visit showed the first one's trail";
}

// --language sets the language before the title: the first main script run
// is that language's, and Alt-L goes on from it (Spanish, then Russian).
TEST(MainLoop, TheStartLanguageChoosesTheFirstMainScript) {
  struct Case {
    const char* option;
    const char* keys;
    std::vector<int> screens;
  };
  const std::vector<Case> cases = {
      {nullptr, "wait:400 Enter", {kEnglishColour}},
      {"--language=en", "wait:400 Enter", {kEnglishColour}},
      {"--language=es", "wait:400 Enter", {kSpanishColour}},
      {"--language=uk", "wait:400 Alt-L Enter", {kEnglishColour}},
      {"--language=es", "wait:400 Alt-L Enter", {kFirstColour}},
  };
  Presentation presentation({slide("MAINe", "E"), slide("MAINs", "S"), slide("MAINr", "A"),
                             slide("MAINu", "B"), title_tune()});
  for (const Case& c : cases) {
    std::vector<std::string> extra;
    if (c.option != nullptr) extra.push_back(c.option);
    const test::RunResult result = presentation.run(c.keys, extra);
    const std::string label = std::string(c.option ? c.option : "no option") + " " + c.keys;
    ASSERT_EQ(result.status, 0) << label << ": " << result.err;
    const auto snaps = presentation.snapshots();
    EXPECT_EQ(screens_after_title(snaps), c.screens) << label << ": " << describe(snaps);
  }
  for (const char* wrong : {"--language=fr", "--language=", "--language=EN", "--language"}) {
    const test::RunResult result = presentation.run("Enter", {wrong});
    EXPECT_EQ(result.status, 2) << wrong;
    EXPECT_NE(result.err.find("--language"), std::string::npos) << wrong << ": " << result.err;
  }
}

TEST(MainLoop, ALanguageChangeInTheMainMenuRunsTheNewLanguagesMainScript) {
  MenuScriptSource menu;
  menu.picture = "E";
  menu.items = {{"one", "cA", Rect{200, 100, 300, 130}}, {"two", "cB", Rect{200, 150, 300, 180}}};
  menu.start_index = 0;
  menu.exit_index = 1;
  Presentation presentation(
      two_cards_then({test::plain_member("MAINe", make_menu_script(menu)), slide("MAINs", "S")}));
  const test::RunResult result = presentation.run("wait:400 Enter Alt-L Enter");
  ASSERT_EQ(result.status, 0) << result.err;
  const auto snaps = presentation.snapshots();
  const std::vector<int> screens = screens_after_title(snaps);
  ASSERT_FALSE(screens.empty()) << describe(snaps);
  EXPECT_EQ(screens.back(), kSpanishColour) << text(screens) << describe(snaps);
}

TEST(MainLoop, TheProgramEndsWhenTheMainScriptEndsOrIsMissing) {
  struct Case {
    const char* label;
    std::vector<MemberSource> members;
    std::vector<int> screens;
  };
  // Enter runs the first item's slide, Enter again comes back and moves the
  // highlight to the exit item, a third Enter leaves.
  MenuScriptSource menu;
  menu.picture = "S";
  menu.items = {{"see", "sE", Rect{200, 100, 300, 130}}, {"leave", "sS", Rect{200, 150, 300, 180}}};
  menu.start_index = 0;
  menu.exit_index = 1;
  const std::vector<Case> cases = {
      {"a sequence that runs past its end",
       {sequence("MAINe", {"sS", "sE"})},
       {kSpanishColour, kEnglishColour}},
      {"a sequence whose last entry is missing",
       {sequence("MAINe", {"sS", "sE", "none"})},
       {kSpanishColour, kEnglishColour}},
      {"a menu whose exit item is chosen",
       {test::plain_member("MAINe", make_menu_script(menu))},
       {kOtherScreen, kEnglishColour, kOtherScreen}},
      {"no main script", {}, {}},
      {"a main script of another kind", {test::plain_member("MAINe", {'x', 0, 0})}, {}},
  };
  for (const Case& c : cases) {
    std::vector<MemberSource> members = c.members;
    members.push_back(slide("sS", "S"));
    members.push_back(slide("sE", "E"));
    members.push_back(title_tune());
    Presentation presentation(members);
    // More keys than the screens need: a main script run again would show
    // its first screen once more.
    const test::RunResult result = presentation.run("wait:400 Enter Enter Enter Enter Enter Enter");
    EXPECT_EQ(result.status, 0) << c.label << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.label;
    const auto snaps = presentation.snapshots();
    EXPECT_EQ(screens_after_title(snaps), c.screens)
        << c.label << ": screens " << text(screens_after_title(snaps)) << describe(snaps);
  }
}

TEST(MainLoop, AConfirmedExitEndsTheProgramFromInsideTheMainScript) {
  Presentation presentation(
      {sequence("MAINe", {"sE", "sS"}), slide("sE", "E"), slide("sS", "S"), title_tune()});
  // Alt-X asks, y confirms; the keys after it would show the second slide.
  const test::RunResult result = presentation.run("wait:400 Enter Alt-X y Enter Enter");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const auto snaps = presentation.snapshots();
  const std::vector<int> screens = screens_after_title(snaps);
  ASSERT_FALSE(screens.empty()) << describe(snaps);
  EXPECT_EQ(screens.front(), kEnglishColour) << text(screens) << describe(snaps);
  EXPECT_EQ(std::count(screens.begin(), screens.end(), kSpanishColour), 0)
      << text(screens) << describe(snaps);
}

}  // namespace
}  // namespace app_test
