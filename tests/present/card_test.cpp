// SPDX-License-Identifier: MIT
// The card viewer: what a card puts on the screen (picture, box, text lines
// and status line), the keys it answers to, its tune and translation, its
// illustration and its animation. Every card here is left with a key of the
// script, and the screen it leaves behind is the one examined.
#include <cstring>

#include "input/input.h"
#include "platform/internal.h"
#include "present/present.h"
#include "sound/sound.h"
#include "tests/present/present_fixture.h"
#include "ui/ui.h"

namespace presenttest {
namespace {

constexpr uint8_t kPictureColour = 2;
constexpr uint8_t kBoxColour = 1;
constexpr int16_t kBoxX = 13;  // text starts at the next multiple of 8
constexpr int kTextX = 16;
constexpr int16_t kBoxY = 20;

CardScriptSource text_card() {
  CardScriptSource card = bare_card("pic");
  card.box = {kBoxX, kBoxY, 599, 299};
  card.box_colour = kBoxColour;
  card.text = "Text";
  card.translation = "T";
  return card;
}

class CardTest : public PresentTest {
 protected:
  void setup(const std::string& keys, const CardScriptSource& card,
             std::vector<MemberSource> members) {
    start(keys);
    members.push_back(script("Card", make_card_script(card)));
    write_present(members);
    write_pictures({picture("pic", kPictureColour), picture("illus", 6)});
  }
  ScriptResult run() { return run_script(library_, "Card"); }
};

// The colours one row of a text line should have: the glyph rows of the test
// font in the text colour over the box.
std::string expected_row(const std::string& text, int row, size_t width) {
  std::string out;
  for (size_t i = 0; i * 8 < width; ++i) {
    const uint8_t bits =
        i < text.size() ? test::test_font_row(static_cast<uint8_t>(text[i]), row) : 0;
    for (int b = 7; b >= 0; --b)
      out.push_back((bits >> b) & 1 ? 'f' : '1');
  }
  return out;
}

std::string actual_row(const Screen& s, int y, size_t width) {
  std::string out;
  for (size_t x = kTextX; x < kTextX + width; ++x)
    out.push_back("0123456789abcdef"[pixel(s, static_cast<int>(x), y)]);
  return out;
}

// Checks rows first_row..13 of text line `line` (spacing 14) against `text`.
void expect_line(const Screen& s, int line, const std::string& text, int first_row = 0) {
  for (int row = first_row; row < 14; ++row) {
    const int y = kBoxY + line * 14 + row;
    EXPECT_EQ(actual_row(s, y, 64), expected_row(text, row, 64))
        << "line " << line << " row " << row;
  }
}

// The character cells a markup text fills: every byte but the "@" pairs.
int character_cells(const char* markup) {
  int cells = 0;
  for (const char* c = markup; *c != 0; ++c) {
    if (*c == '@') {
      if (*++c == 0) break;
    } else {
      ++cells;
    }
  }
  return cells;
}

// ---- Building the card -----------------------------------------------------------

struct StatusCase {
  const char* what;
  bool tune, animation, text, illustration;
  const char* markup;
  int visible;
};

TEST_F(CardTest, StatusLineNamesTheKeysOfTheFeaturesPresent) {
  const StatusCase cases[] = {
      {"bare", false, false, false, false,
       "@qF1@n-Help@8\xDD@qPgUp@n-Prev@8\xDD@qPgDn@n-Next@8\xDD@qHome@n-MainMenu", 41},
      {"text", false, false, true, false,
       "@qF1@n-Help@8\xDD@qF4@n-Transl@8\xDD@qPgUp@n-Prev@8\xDD@qPgDn@n-Next@8\xDD"
       "@qHome@n-MainMenu",
       51},
      {"tune, animation, illustration", true, true, false, true,
       "@qF1@n-Help@8\xDD@qF2@n-Music On/Off@8\xDD@qF3@n-Animation@8\xDD@qF5@n-Illustr@8\xDD"
       "@qPgUp@n-Prev@8\xDD@qPgDn@n-Next@8\xDD@qHome@n-MainMenu",
       81},
      {"everything", true, true, true, true,
       "@qF1@n-Help@8\xDD@qF2@n-Music On/Off@8\xDD@qF3@n-Animation@8\xDD@qF4@n-Transl@8\xDD"
       "@qF5@n-Illustr@8\xDD@qPgUp@n-Prev@8\xDD@qPgDn@n-Next@8\xDD@qHome@n-MainMenu",
       91},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    CardScriptSource card = bare_card("pic");
    std::vector<MemberSource> members;
    if (c.tune) {
      card.tune = "Tune";
      members.push_back(tune("Tune", {440}, 100));
    }
    if (c.animation) {
      card.animation = "Frames";
      members.push_back(solid_frames("Frames", {9}));
    }
    if (c.text) {
      card.text = "Text";
      members.push_back(test::string_list_member("Text", {"Line"}));
    }
    if (c.illustration) card.illustration = "illus";
    setup("PgDn", card, members);
    ASSERT_EQ(run(), 1);
    ASSERT_EQ(character_cells(c.markup), c.visible);

    // The same status line drawn by hand on the other page must match the
    // card's bottom rows byte for byte, the part past x 639 included, which
    // goes on in the bytes of the next row (and below the last visible one).
    const auto card_page = static_cast<uint16_t>(screen_page());
    const auto other_page = static_cast<uint16_t>(1 - card_page);
    const Screen card_screen = screen(card_page);
    select_draw_page(other_page);
    fill_box(0, 335, 639, 349, 7);
    draw_text(0, 336, c.markup);
    fill_box(0, 332, 639, 335, 0);
    for (int plane = 0; plane < 4; ++plane) {
      for (int32_t offset = 332 * kRowBytes; offset < 352 * kRowBytes; ++offset) {
        ASSERT_EQ(read_plane_byte(card_page, plane, offset),
                  read_plane_byte(other_page, plane, offset))
            << "plane " << plane << " row " << offset / kRowBytes << " byte " << offset % kRowBytes;
      }
    }
    // Rows 332..335 black, the rest of the bottom grey where no glyph is.
    EXPECT_EQ(pixel(card_screen, 600, 333), 0);
    if (c.visible == 41) {
      EXPECT_EQ(pixel(card_screen, 41 * 8 + 3, 340), 7);
    }
    EXPECT_EQ(pixel(card_screen, 5, 200), kPictureColour);
    TearDown();
  }
}

TEST_F(CardTest, LineSpacingFollowsTheLineCount) {
  for (int count : {22, 23}) {
    SCOPED_TRACE(count);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
      lines.push_back(std::string(1, static_cast<char>('A' + i)) + "x");
    CardScriptSource card = text_card();
    card.box = {kBoxX, 10, 599, 329};
    setup("PgDn", card, {test::string_list_member("Text", lines)});
    ASSERT_EQ(run(), 1);
    const Screen s = screen(static_cast<uint16_t>(screen_page()));
    const int spacing = count >= 23 ? 13 : 14;
    for (int i = 0; i < count; ++i) {
      // Row 1 of each line lies below the previous line's last row.
      const int y = 10 + i * spacing + 1;
      EXPECT_EQ(actual_row(s, y, 16), expected_row(lines[static_cast<size_t>(i)], 1, 16))
          << "line " << i;
    }
    TearDown();
  }
}

TEST_F(CardTest, KeysWaitingBehindTheOneTakenAreThrownAway) {
  // PgDn and Home already in the keyboard buffer: the card leaves on PgDn
  // and Home goes unread, its hot key or action never run. The scripted key
  // far in the future only keeps the run from ending.
  setup("wait:100000 x", bare_card("pic"), {});
  ASSERT_TRUE(platform::push_key(key::kPgDn));
  ASSERT_TRUE(platform::push_key(key::kHome));
  ASSERT_TRUE(platform::push_key(key::kAltL));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_EQ(language_index(), 0);
}

TEST_F(CardTest, MissingPictureLeavesTheCardOnBlack) {
  CardScriptSource card = text_card();
  card.picture = "Missing";
  setup("PgDn", card, {test::string_list_member("Text", {"Hi"})});
  fill_page(1, 9);
  ASSERT_EQ(run(), 1);
  const Screen s = screen(1);
  EXPECT_EQ(pixel(s, 5, 5), 0);
  EXPECT_EQ(pixel(s, 100, 200), kBoxColour);
}

// ---- Keys ----------------------------------------------------------------------------

TEST_F(CardTest, OnlyHomePageUpAndPageDownLeave) {
  const std::pair<const char*, ScriptResult> cases[] = {
      {"PgDn", 1},          {"PgUp", -1}, {"Home", -2}, {"Esc Enter q End Up F6 F10 PgUp", -1},
      {"Esc Esc Home", -2},
  };
  for (const auto& [keys, result] : cases) {
    SCOPED_TRACE(keys);
    setup(keys, bare_card("pic"), {});
    EXPECT_EQ(run(), result);
    EXPECT_EQ(shown_page(), 1);
    EXPECT_EQ(draw_page(), 1);
    TearDown();
  }
}

struct TranslationCase {
  const char* keys;
  bool english;       // whether the English translation exists
  bool text;          // whether the text exists
  std::string line1;  // what line 1 shows when the card is left
  // A language change clears the odd bands without drawing the text anew, so
  // the top row of line 2, which the band of line 1 covers, stays clear.
  bool line2_top_cleared = false;
};

TEST_F(CardTest, TranslationComesAndGoesBetweenTheLines) {
  const TranslationCase cases[] = {
      {"PgDn", true, true, ""},
      {"F4 PgDn", true, true, "Hi"},
      {"F4 F4 PgDn", true, true, ""},
      // a language change replaces the translation in view, cleanly
      {"F4 Alt-L PgDn", true, true, "Hola", true},
      // with only the text in view a language change shows nothing new...
      {"Alt-L PgDn", true, true, ""},
      // ...and the next F4 brings the new language's translation
      {"Alt-L F4 PgDn", true, true, "Hola"},
      // a missing translation: F4 draws nothing but counts as shown
      {"F4 PgDn", false, true, ""},
      {"F4 Alt-L PgDn", false, true, "Hola", true},
      {"F4 F4 Alt-L PgDn", false, true, ""},
      // no text: the translation stands in the box at once, F4 does nothing
      {"PgDn", true, false, "Hi"},
      {"F4 F4 F4 PgDn", true, false, "Hi"},
      {"Alt-L PgDn", true, false, "Hola"},
  };
  for (const TranslationCase& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.english ? "" : ", no English") +
                 (c.text ? "" : ", no text"));
    std::vector<MemberSource> members = {test::string_list_member("Ts", {"", "Hola", ""})};
    if (c.english) members.push_back(test::string_list_member("Te", {"", "Hi"}));
    if (c.text) members.push_back(test::string_list_member("Text", {"Hello", "", "World"}));
    setup(c.keys, text_card(), members);
    ASSERT_EQ(run(), 1);
    const Screen s = screen(static_cast<uint16_t>(screen_page()));
    expect_line(s, 0, c.text ? "Hello" : "");
    expect_line(s, 1, c.line1);
    if (c.line2_top_cleared) {
      EXPECT_EQ(actual_row(s, kBoxY + 28, 64), expected_row("", 0, 64));
      expect_line(s, 2, "World", 1);
    } else {
      expect_line(s, 2, c.text ? "World" : "");
    }
    TearDown();
  }
}

TEST_F(CardTest, OddBandsAreClearedAcrossTheWholeBox) {
  // Four text lines: the bands of lines 1 and 3 are cleared from x1 to x2,
  // each s + 1 rows high, and the text drawn anew.
  CardScriptSource card = text_card();
  setup("F4 F4 PgDn", card,
        {test::string_list_member("Text", {"Aa", "Bb", "Cc", "Dd"}),
         test::string_list_member("Te",
                                  {"", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "",
                                   "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY"})});
  ASSERT_EQ(run(), 1);
  const Screen s = screen(static_cast<uint16_t>(screen_page()));
  expect_line(s, 0, "Aa");
  expect_line(s, 1, "Bb");
  expect_line(s, 2, "Cc");
  expect_line(s, 3, "Dd");
  // Far to the right, where only the translation reached, the box is clean.
  for (int y = kBoxY + 14; y < kBoxY + 4 * 14; ++y)
    EXPECT_EQ(pixel(s, 400, y), kBoxColour) << y;
}

TEST_F(CardTest, F2StopsTheTuneAndStartsItAgainFromItsFirstNote) {
  CardScriptSource card = bare_card("pic");
  card.tune = "Tune";
  std::vector<Note> notes = {{440, 20}, {880, 1000}};
  setup("F2 F2 PgDn", card, {test::plain_member("Tune", make_tune(notes))});
  ASSERT_EQ(run(), 1);
  const std::vector<uint16_t> expected = {divisor(440), divisor(880), 0,
                                          divisor(440), divisor(880), 0};
  EXPECT_EQ(sounds(), expected);
  EXPECT_EQ(tune_playing(), 0);
}

TEST_F(CardTest, ATuneOf32768BytesOrMoreCountsItsNotesNegativeAndIsSilent) {
  // The note count is the member's size taken as a signed 16-bit value,
  // divided by 4: 32764 bytes are 8191 notes, 32768 bytes are -8192.
  for (size_t notes : {size_t{8191}, size_t{8192}}) {
    SCOPED_TRACE(notes);
    CardScriptSource card = bare_card("pic");
    card.tune = "Tune";
    setup("F2 F2 PgDn", card, {tune("Tune", std::vector<uint16_t>(notes, 440), 10)});
    ASSERT_EQ(run(), 1);
    const std::vector<uint16_t> played = {divisor(440), 0, divisor(440), 0};
    EXPECT_EQ(sounds(), notes < 8192 ? played : std::vector<uint16_t>{});
    TearDown();
  }
}

TEST_F(CardTest, CardWithoutTuneIsSilent) {
  setup("F2 F2 PgDn", bare_card("pic"), {});
  ASSERT_EQ(run(), 1);
  for (uint16_t d : sounds())
    EXPECT_EQ(d, 0);
  EXPECT_EQ(tune_playing(), 0);
}

TEST_F(CardTest, TuneWithoutNotesIsNeverRestarted) {
  // A card whose tune member is too short for one note, after a card whose
  // tune played and was freed: F2 must not play the tables of the tune
  // before it, which the player let go of when that card was left.
  CardScriptSource first = bare_card("pic");
  first.tune = "Played";
  CardScriptSource card = bare_card("pic");
  card.tune = "Tune";
  setup("PgDn F2 wait:100 PgDn", card,
        {script("First", make_card_script(first)), tune("Played", {440}, 1000),
         test::plain_member("Tune", {0x10, 0x01}),
         script("Both", make_sequence_script({"First", "Card"}))});
  ASSERT_EQ(run_script(library_, "Both"), 1);
  EXPECT_EQ(sounds(), (std::vector<uint16_t>{divisor(440), 0}));
  EXPECT_EQ(tune_playing(), 0);
  EXPECT_EQ(tune_player_snapshot().frequencies, nullptr);
  EXPECT_EQ(tune_player_snapshot().note_count, 0);
}

TEST_F(CardTest, F5ShowsTheIllustrationOnTheOtherPage) {
  struct Case {
    const char* keys;
    const char* illustration;
    int other_colour;  // of the other page afterwards
  };
  const Case cases[] = {
      {"F5 x PgDn", "illus", 6},
      // a missing illustration: black for a moment, no key taken
      {"F5 PgDn", "Missing", 0},
      // none: F5 does nothing
      {"F5 PgDn", "", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    CardScriptSource card = bare_card("pic");
    card.illustration = c.illustration;
    setup(c.keys, card, {});
    fill_page(0, 9);
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(screen_page(), 1);
    EXPECT_EQ(shown_page(), 1);
    EXPECT_EQ(draw_page(), 1);
    EXPECT_EQ(pixel(screen(1), 5, 5), kPictureColour);
    EXPECT_EQ(pixel(screen(0), 5, 5), c.other_colour);
    TearDown();
  }
}

TEST_F(CardTest, F1ShowsTheCardHelpOverTheCardAndTheIconStaysInTheCorner) {
  // The help library and the icon, as start-up provides them.
  Member icon;
  Screen without_help;
  for (const char* keys : {"PgDn", "F1 x PgDn"}) {
    SCOPED_TRACE(keys);
    CardScriptSource card = text_card();
    setup(keys, card, {test::string_list_member("Text", {"Hello", "", "World"})});
    const std::string binary = path("binary.rpk");
    test::write_library_file(binary, test::standard_binary_members());
    library_close(help_library());
    ASSERT_EQ(library_open(help_library(), binary.c_str()), 0);
    ASSERT_EQ(load_member(help_library(), "Icon", icon), 0);
    register_icon_frames(&icon, static_cast<int16_t>(icon.item_count()));
    record_views([] { return std::string(1, shown_colour(300, 200)); });
    ASSERT_EQ(run(), 1);
    const Screen s = screen(static_cast<uint16_t>(screen_page()));
    EXPECT_EQ(pixel(s, 2, 2), 1);  // the icon's first frame
    if (without_help.empty()) {
      without_help = s;
      EXPECT_EQ(recorded_views().size(), 2u);  // black, then the card
    } else {
      // The help window stood over the box and took the key "x"; then the
      // card was back exactly as before.
      std::vector<std::string> seen;
      for (const View& v : recorded_views())
        seen.push_back(v.seen);
      EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "7", "1"}));
      EXPECT_EQ(first_difference(s, without_help), "");
    }
    register_icon_frames(nullptr, 0);
    icon.reset();
    library_close(help_library());
    TearDown();
  }
}

// ---- Animation -----------------------------------------------------------------------

constexpr int kTrailY = 200;

// A frame of colour 5 moving right by its own width every step.
CardScriptSource trail_card() {
  CardScriptSource card = bare_card("pic");
  card.animation = "Frames";
  AnimationRecordSource record;
  record.x0 = 0;
  record.y0 = kTrailY;
  record.dx = 8;
  record.steps = 75;
  record.delay = 0;
  record.frames = {1};
  card.records = {record};
  return card;
}

bool trail_reaches(const Screen& s, int step) {
  return pixel(s, step * 8 + 3, kTrailY + 3) == 5;
}

TEST_F(CardTest, F3SwitchesTheAnimationAndItStartsAgainFromItsFirstStep) {
  struct Case {
    const char* keys;
    int reached;      // a step the trail reaches
    int not_reached;  // a step it does not
  };
  // A step takes one tick, as on the real clock: its delay of 0 waits a
  // tick and looking for a key takes no time. Keys come 50 ticks apart
  // unless a wait says otherwise.
  const Case cases[] = {
      {"wait:60 PgDn", 59, 60},
      // off at tick 20: the trail stops after 20 steps
      {"wait:20 F3 wait:300 PgDn", 19, 20},
      // on again at tick 30: it starts over from step 0 and takes 15 steps,
      // so the trail stays at 20
      {"wait:20 F3 wait:10 F3 wait:15 PgDn", 19, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    setup(c.keys, trail_card(), {solid_frames("Frames", {8, 5})});
    ASSERT_EQ(run(), 1);
    const Screen s = screen(static_cast<uint16_t>(screen_page()));
    EXPECT_TRUE(trail_reaches(s, c.reached));
    EXPECT_FALSE(trail_reaches(s, c.not_reached));
    TearDown();
  }
}

TEST_F(CardTest, ACardAnnouncingMoreRecordsThanItHoldsPlaysThoseItHolds) {
  CardScriptSource card = bare_card("pic");
  card.animation = "Frames";
  card.records = {{100, 20, 0, 0, 0, 0, {1}}, {200, 20, 0, 0, 0, 0, {2}}};
  std::vector<uint8_t> bytes = make_card_script(card);
  bytes[kCardHeadBytes - 2] = 3;  // a third record is announced and missing
  start("PgDn");
  write_present({solid_frames("Frames", {8, 9, 10}), script("Card", bytes)});
  write_pictures({picture("pic", kPictureColour)});
  ASSERT_EQ(run_script(library_, "Card"), 1);
  const Screen s = screen(static_cast<uint16_t>(screen_page()));
  EXPECT_EQ(pixel(s, 10, 10), kPictureColour);
  EXPECT_EQ(pixel(s, 102, 22), 9);
  EXPECT_EQ(pixel(s, 202, 22), 10);
  EXPECT_EQ(pixel(s, 639, 340), 7);  // the status line
}

// A sprite that carries the picture behind it moves without a trail; a key
// that leaves the card where it is (Esc, or F1 and Esc for the help) starts
// the animation again from its first step, and the sprite last drawn before
// the key stays where it was, as nothing ever takes a card's frames away.
TEST_F(CardTest, AKeyRestartsTheSpriteAndLeavesItsLastCopyWhereItWas) {
  CardScriptSource card = bare_card("pic");
  card.animation = "Frames";
  card.records = {{0, kTrailY, 0, 70, 8, 0, {1}}};
  std::vector<uint8_t> sprite(16 * 8, kPictureColour);
  for (int y = 0; y < 8; ++y)
    std::fill_n(sprite.begin() + y * 16 + 8, 8, 5);
  const MemberSource frames = test::image_table_member(
      "Frames",
      {make_image_block(8, 8, std::vector<uint8_t>(64, 8)), make_image_block(16, 8, sprite)});
  for (const char* keys : {"wait:30 Esc wait:10 PgDn", "wait:30 F1 wait:50 Esc wait:10 PgDn"}) {
    SCOPED_TRACE(keys);
    setup(keys, card, {frames});
    ASSERT_EQ(run(), 1);
    const Screen s = screen(static_cast<uint16_t>(screen_page()));
    std::string copies;  // the sprite's coloured halves along its row
    for (int x = 0; x < 640; x += 8) {
      if (pixel(s, x, kTrailY + 3) == 5) copies += std::to_string(x) + " ";
    }
    // 30 steps before the key (the last at x 232), 10 after it (the last at
    // x 72).
    EXPECT_EQ(copies, "80 240 ");
    TearDown();
  }
}

TEST_F(CardTest, CardAnimationCyclesThroughItsPositionsAndFrames) {
  CardScriptSource card = bare_card("pic");
  card.animation = "Frames";
  AnimationRecordSource record;
  record.x0 = 100;
  record.y0 = 60;
  record.dx = 20;
  record.steps = 3;
  record.delay = 3;
  record.frames = {1, 2, 3};
  card.records = {record};
  setup("PgDn", card, {solid_frames("Frames", {8, 9, 10, 11})});
  record_views([] {
    std::string seen;
    for (int k = 0; k < 4; ++k)
      seen.push_back(shown_colour(100 + 20 * k + 2, 62));
    return seen;
  });
  ASSERT_EQ(run(), 1);
  const std::vector<View> views = recorded_views();
  size_t first = 0;
  while (first < views.size() && views[first].seen != "9111")
    ++first;
  ASSERT_LT(first + 8, views.size());
  // Positions x0 .. x0 + 3 dx, then x0 again; frames 1, 2, 3, 1, 2, ...
  const char* expected[] = {"9111", "9a11", "9ab1", "9ab9", "aab9", "abb9", "ab99", "ab9a"};
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(views[first + i].seen, expected[i]) << i;
  // Every step takes the same time: the look for a key and the delay.
  const uint32_t step_ticks = views[first + 1].tick - views[first].tick;
  for (size_t i = first + 1; i < first + 8; ++i)
    EXPECT_EQ(views[i].tick - views[i - 1].tick, step_ticks) << i;
  EXPECT_GE(step_ticks, 4u);
}

TEST_F(CardTest, CardAnimationDrawsNothingLeftOfTheScreen) {
  // Positions -16, -8, 0 and 8, over and over: only the last two are drawn.
  CardScriptSource card = trail_card();
  card.records[0].x0 = -16;
  card.records[0].steps = 3;
  setup("wait:100 PgDn", card, {solid_frames("Frames", {8, 5})});
  ASSERT_EQ(run(), 1);
  const Screen s = screen(static_cast<uint16_t>(screen_page()));
  int trail_pixels = 0;
  for (uint8_t colour : s)
    trail_pixels += colour == 5;
  EXPECT_EQ(trail_pixels, 2 * 8 * 8);
  EXPECT_EQ(pixel(s, 3, kTrailY + 3), 5);
  EXPECT_EQ(pixel(s, 11, kTrailY + 3), 5);
}

TEST_F(CardTest, OnlyTheFirstFiftyRecordsPlay) {
  CardScriptSource card = bare_card("pic");
  card.animation = "Frames";
  for (int i = 0; i < 51; ++i) {
    AnimationRecordSource record;
    record.x0 = static_cast<int16_t>(8 * i);
    record.y0 = 100;
    record.frames = {1};
    card.records.push_back(record);
  }
  // One pass over the records takes about 100 ticks.
  setup("wait:300 PgDn", card, {solid_frames("Frames", {8, 5})});
  ASSERT_EQ(run(), 1);
  const Screen s = screen(static_cast<uint16_t>(screen_page()));
  EXPECT_EQ(pixel(s, 8 * 49 + 3, 103), 5);
  EXPECT_EQ(pixel(s, 8 * 50 + 3, 103), kBoxColour);
}

TEST_F(CardTest, AnimationWithoutRecordsWaitsForTheKey) {
  CardScriptSource card = bare_card("pic");
  card.animation = "Frames";
  setup("x PgDn", card, {solid_frames("Frames", {8, 5})});
  const uint32_t before = tick_count();
  ASSERT_EQ(run(), 1);
  EXPECT_GE(tick_count() - before, 100u);
}

}  // namespace
}  // namespace presenttest
