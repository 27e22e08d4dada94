// SPDX-License-Identifier: MIT
// The dispatcher, sequences, menus and slides. Each card of these tests plays
// a tune of its own, so the speaker's record tells which cards ran, in which
// order; the card leaves on the key the script gives it.
#include "input/input.h"
#include "present/present.h"
#include "sound/sound.h"
#include "tests/present/present_fixture.h"

namespace presenttest {
namespace {

constexpr uint16_t kToneA = 500;
constexpr uint16_t kToneB = 600;
constexpr uint16_t kToneC = 700;

// Cards "A", "B", "C" on pictures of colours 2, 3, 4, each with its own tune.
std::vector<MemberSource> three_cards() {
  std::vector<MemberSource> members;
  const char* names[] = {"A", "B", "C"};
  const uint16_t tones[] = {kToneA, kToneB, kToneC};
  for (int i = 0; i < 3; ++i) {
    CardScriptSource card = bare_card(std::string("pic") + names[i]);
    card.tune = std::string("tune") + names[i];
    members.push_back(script(names[i], make_card_script(card)));
    members.push_back(tune(card.tune, {tones[i]}, 1000));
  }
  return members;
}

std::vector<MemberSource> three_pictures() {
  return {picture("picA", 2), picture("picB", 3), picture("picC", 4)};
}

// The cards that ran, by their tunes: each card's note, then the silence of
// its leaving.
std::vector<uint16_t> cards_heard(const std::vector<uint16_t>& tones) {
  std::vector<uint16_t> out;
  for (uint16_t f : tones) {
    out.push_back(divisor(f));
    out.push_back(0);
  }
  return out;
}

class ScriptTest : public PresentTest {
 protected:
  void setup(const std::string& keys, std::vector<MemberSource> members) {
    start(keys);
    std::vector<MemberSource> all = three_cards();
    all.insert(all.end(), members.begin(), members.end());
    write_present(all);
    write_pictures(three_pictures());
  }
  ScriptResult run(const char* name) { return run_script(library_, name); }
};

// ---- Dispatcher --------------------------------------------------------------

TEST_F(ScriptTest, UnknownKindsAndMissingMembersFail) {
  setup("", {script("Z", {'z', 0, 0}), script("Upper", {'C', 0, 0})});
  EXPECT_EQ(run("Z"), 0);
  EXPECT_EQ(run("Upper"), 0);
  EXPECT_EQ(run("Nowhere"), 0);
  EXPECT_EQ(sounds(), std::vector<uint16_t>{});
}

TEST_F(ScriptTest, EachRunnerRefusesAnotherKind) {
  setup("", {});
  const std::vector<uint8_t> card = make_card_script(bare_card("picA"));
  EXPECT_EQ(run_sequence(library_, card), 0);
  EXPECT_EQ(run_menu_script(library_, card), 0);
  EXPECT_EQ(run_slide(library_, card), 0);
  EXPECT_EQ(play_animation_script(library_, card), 0);
  const std::vector<uint8_t> slide = make_slide_script("picA");
  const uint32_t changes = shown_change_count();
  EXPECT_EQ(run_card(library_, slide), 0);
  EXPECT_EQ(shown_change_count(), changes);
  EXPECT_EQ(screen_page(), 0);
}

// ---- Sequences -----------------------------------------------------------------

struct SequenceCase {
  const char* keys;
  std::vector<std::string> entries;
  ScriptResult result;
  std::vector<uint16_t> cards;  // by their tunes
};

TEST_F(ScriptTest, SequenceMovesByTheResultsOfItsEntries) {
  const SequenceCase cases[] = {
      {"PgDn PgDn PgDn", {"A", "B", "C"}, 1, {kToneA, kToneB, kToneC}},
      {"PgUp", {"A", "B", "C"}, -1, {kToneA}},
      {"PgDn PgUp PgUp", {"A", "B", "C"}, -1, {kToneA, kToneB, kToneA}},
      {"PgDn Home", {"A", "B", "C"}, -2, {kToneA, kToneB}},
      {"Home", {"A", "B", "C"}, -2, {kToneA}},
      // a missing entry is passed forwards, also when reached by going back
      {"PgDn PgUp PgDn", {"A", "Missing", "B"}, 1, {kToneA, kToneB, kToneB}},
      {"PgDn", {"A", "Missing"}, 0, {kToneA}},
      {"", {"Missing", "Gone"}, 0, {}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.keys);
    setup(c.keys, {script("S", make_sequence_script(c.entries))});
    EXPECT_EQ(run("S"), c.result);
    EXPECT_EQ(sounds(), cards_heard(c.cards));
    TearDown();
  }
}

TEST_F(ScriptTest, HomeLeavesTheRestUnbuilt) {
  setup("PgDn Home", {script("S", make_sequence_script({"A", "B", "C"}))});
  EXPECT_EQ(run("S"), -2);
  // A was built on page 1, B on page 0; C would have gone onto page 1.
  EXPECT_EQ(screen_page(), 0);
  EXPECT_EQ(pixel(screen(0), 5, 5), 3);
  EXPECT_EQ(pixel(screen(1), 5, 5), 2);
}

TEST_F(ScriptTest, SequenceRunsAnEntryAgainWhenItAsksSo) {
  // The menu ends with 2 on a change of language; the sequence runs it again.
  MenuScriptSource menu;
  menu.picture = "picA";
  menu.items = {{"One", "A", {100, 100, 199, 119}}, {"Two", "B", {100, 120, 199, 139}}};
  menu.start_index = 0;
  menu.exit_index = 1;
  setup("Alt-L Down Enter",
        {script("M", make_menu_script(menu)), script("S", make_sequence_script({"M"}))});
  EXPECT_EQ(run("S"), 1);
  EXPECT_EQ(language_index(), 1);
}

TEST_F(ScriptTest, EmptyOrNegativeSequencesRunNothing) {
  std::vector<uint8_t> negative = {'l', 0xFE, 0xFF};
  setup("", {script("Empty", make_sequence_script({})), script("Negative", negative)});
  EXPECT_EQ(run("Empty"), 0);
  EXPECT_EQ(run("Negative"), 0);
}

TEST_F(ScriptTest, ScriptsNamingThemselvesEndInsteadOfRecursingForever) {
  setup("", {script("Self", make_sequence_script({"Self"})),
             script("Twice", make_sequence_script({"Twice", "Twice"})),
             script("Ping", make_sequence_script({"Pong", "Pong"})),
             script("Pong", make_sequence_script({"Ping", "Ping"}))});
  EXPECT_EQ(run("Self"), 0);
  EXPECT_EQ(run("Twice"), 0);
  EXPECT_EQ(run("Ping"), 0);
}

// ---- Menus ------------------------------------------------------------------------

constexpr uint16_t kNormalBox = 7;
constexpr uint16_t kHighlightBox = 1;
const Rect kItemRects[] = {{100, 100, 299, 119}, {100, 130, 299, 149}, {100, 160, 299, 179}};

MenuScriptSource three_item_menu(int16_t start, int16_t exit) {
  MenuScriptSource menu;
  menu.picture = "menu";
  menu.items = {
      {"One", "A", kItemRects[0]}, {"Two", "B", kItemRects[1]}, {"Three", "C", kItemRects[2]}};
  menu.start_index = start;
  menu.exit_index = exit;
  menu.normal_text = 0;
  menu.normal_box = kNormalBox;
  menu.highlight_text = 15;
  menu.highlight_box = kHighlightBox;
  menu.caption = "Caption";
  menu.caption_x = 20;
  menu.caption_y = 300;
  return menu;
}

// The box colour at each item's top-left corner, which no text reaches.
std::vector<uint8_t> item_boxes(const Screen& s) {
  std::vector<uint8_t> out;
  for (const Rect& r : kItemRects)
    out.push_back(pixel(s, r.x1, r.y1));
  return out;
}

struct MenuCase {
  const char* keys;
  int16_t start, exit;
  ScriptResult result;
  std::vector<uint16_t> cards;
  std::vector<uint8_t> boxes;  // on the screen in view when the menu ended
};

TEST_F(ScriptTest, MenuHighlightFollowsTheChildrenWithoutWrapping) {
  const MenuCase cases[] = {
      // direction +1: next moves down, the exit item returns 1 and runs nothing
      {"Enter PgDn Enter PgDn Enter",
       0,
       2,
       1,
       {kToneA, kToneB},
       {kNormalBox, kNormalBox, kHighlightBox}},
      // previous on the first item stays there
      {"Enter PgUp Enter PgDn Enter PgDn Enter",
       0,
       2,
       1,
       {kToneA, kToneA, kToneB},
       {kNormalBox, kNormalBox, kHighlightBox}},
      // direction -1 (exit before start): next moves up, previous down
      {"Enter PgUp Enter PgDn Enter PgDn Enter",
       2,
       0,
       1,
       {kToneC, kToneC, kToneB},
       {kHighlightBox, kNormalBox, kNormalBox}},
      // next on the last item stays there; home leaves the menu
      {"Down Down Enter PgDn Enter Home", 0, 5, -2, {kToneC, kToneC}, {}},
      {"Down Enter PgUp Enter Home", 0, 2, -2, {kToneB, kToneA}, {}},
      // exit and start the same item: direction -1, so next moves up
      {"Down Enter PgDn Enter", 1, 1, 1, {kToneC}, {kNormalBox, kHighlightBox, kNormalBox}},
      // the arrows move freely; Esc and F-keys do not end the menu screen
      {"Down Down Esc F2 Enter", 0, 2, 1, {}, {kNormalBox, kNormalBox, kHighlightBox}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.keys);
    setup(c.keys, {script("M", make_menu_script(three_item_menu(c.start, c.exit)))});
    write_pictures(
        {picture("menu", 5), picture("picA", 2), picture("picB", 3), picture("picC", 4)});
    EXPECT_EQ(run("M"), c.result);
    EXPECT_EQ(sounds(), cards_heard(c.cards));
    if (!c.boxes.empty()) {
      EXPECT_EQ(item_boxes(screen(shown_page())), c.boxes);
    }
    TearDown();
  }
}

TEST_F(ScriptTest, MenuFailedChildShowsTheMenuAgainOnTheSameItem) {
  MenuScriptSource menu = three_item_menu(0, 2);
  menu.items[1].script = "Missing";
  setup("Down Enter Enter Down Enter", {script("M", make_menu_script(menu))});
  write_pictures({picture("menu", 5), picture("picA", 2)});
  EXPECT_EQ(run("M"), 1);
  EXPECT_EQ(sounds(), std::vector<uint16_t>{});
}

TEST_F(ScriptTest, MenuEndsWithAgainWhenTheLanguageChanges) {
  setup("Down Alt-L", {script("M", make_menu_script(three_item_menu(0, 2)))});
  write_pictures({picture("menu", 5)});
  EXPECT_EQ(run("M"), 2);
  EXPECT_EQ(language_index(), 1);
}

TEST_F(ScriptTest, MenuRunsAChildAgainThatAsksSo) {
  // Item 0 opens a menu whose start item is its exit item. A change of
  // language there ends it with 2, and it comes back at once, without the
  // outer menu in between; leaving it moves the outer highlight on.
  MenuScriptSource inner;
  inner.picture = "picA";
  inner.items = {{"x", "A", kItemRects[0]}, {"y", "C", kItemRects[1]}};
  inner.start_index = 1;
  inner.exit_index = 1;
  MenuScriptSource outer = three_item_menu(0, 2);
  outer.items[0].script = "Inner";
  setup("Enter Alt-L Enter Enter PgDn Enter",
        {script("M", make_menu_script(outer)), script("Inner", make_menu_script(inner))});
  write_pictures({picture("menu", 5), picture("picA", 2), picture("picB", 3)});
  EXPECT_EQ(run("M"), 1);
  EXPECT_EQ(language_index(), 1);
  EXPECT_EQ(sounds(), cards_heard({kToneB}));
}

TEST_F(ScriptTest, MenuScreenShowsPictureItemsAndCaption) {
  setup("Enter PgDn Down Enter", {script("M", make_menu_script(three_item_menu(0, 2)))});
  write_pictures({picture("menu", 5), picture("picA", 2)});
  EXPECT_EQ(run("M"), 1);
  // The menu was built twice: on page 1, then (after card A on page 0) on page 1 again.
  EXPECT_EQ(screen_page(), 1);
  EXPECT_EQ(shown_page(), 1);
  const Screen s = screen(1);
  EXPECT_EQ(pixel(s, 5, 5), 5);
  EXPECT_EQ(item_boxes(s), (std::vector<uint8_t>{kNormalBox, kNormalBox, kHighlightBox}));
  // The caption is drawn pixel-exact at its place in the last item's text colour.
  int caption_pixels = 0;
  for (int y = 300; y < 314; ++y) {
    for (int x = 20; x < 20 + 7 * 8; ++x)
      caption_pixels += pixel(s, x, y) != 5;
  }
  EXPECT_GT(caption_pixels, 0);
  EXPECT_EQ(pixel(s, 20 + 7 * 8 + 4, 305), 5);
}

TEST_F(ScriptTest, PageCopyFlagLeavesTheMenuOnBothPages) {
  struct Case {
    uint16_t copy;
    const char* keys;
    ScriptResult result;
  };
  // The copy is made however the menu ends: by its exit item or by a change
  // of language.
  const Case cases[] = {{0, "Down Enter", 1}, {1, "Down Enter", 1}, {1, "Alt-L", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.copy) + " " + c.keys);
    MenuScriptSource menu = three_item_menu(0, 1);
    menu.page_copy = c.copy;
    setup(c.keys, {script("M", make_menu_script(menu))});
    write_pictures({picture("menu", 5)});
    fill_page(0, 9);
    EXPECT_EQ(run("M"), c.result);
    // The menu stands on page 1, the screen page; page 0 held colour 9.
    EXPECT_EQ(screen_page(), 1);
    EXPECT_EQ(shown_page(), 1);
    EXPECT_EQ(pixel(screen(1), 5, 5), 5);
    const std::string difference = first_difference(screen(0), screen(1));
    if (c.copy != 0) {
      EXPECT_EQ(difference, "");
    } else {
      EXPECT_NE(difference, "");
      EXPECT_EQ(pixel(screen(0), 5, 5), 9);
    }
    TearDown();
  }
}

TEST_F(ScriptTest, MenuWithStartOutsideItsItemsRunsNothing) {
  setup("", {script("M", make_menu_script(three_item_menu(3, 0))),
             script("N", make_menu_script(three_item_menu(-1, 0)))});
  write_pictures({picture("menu", 5)});
  const uint32_t changes = shown_change_count();
  EXPECT_EQ(run("M"), 0);
  EXPECT_EQ(run("N"), 0);
  EXPECT_EQ(shown_change_count(), changes);
}

// ---- Slides --------------------------------------------------------------------------

TEST_F(ScriptTest, SlideShowsItsPictureUntilAKey) {
  setup("x y", {script("S", make_slide_script("picB", 1234))});
  EXPECT_EQ(run("S"), 1);
  EXPECT_EQ(screen_page(), 1);
  EXPECT_EQ(shown_page(), 1);
  EXPECT_EQ(pixel(screen(1), 320, 175), 3);
  // "x" ended the slide; "y" is the next key.
  EXPECT_EQ(read_key(), 'y');
}

TEST_F(ScriptTest, SlideWithoutItsPictureShowsBlackAndDoesNotWait) {
  setup("x", {script("S", make_slide_script("Missing"))});
  fill_page(1, 9);
  EXPECT_EQ(run("S"), 1);
  EXPECT_EQ(shown_page(), 1);
  EXPECT_EQ(pixel(screen(1), 320, 175), 0);
  EXPECT_EQ(read_key(), 'x');
}

}  // namespace
}  // namespace presenttest
