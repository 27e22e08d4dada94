// SPDX-License-Identifier: MIT
// Fonts and markup text: font selection, the colour codes, both glyph
// drawers, the text drawers with their cursor and colour rules, text centred
// in a box, and the width measures. The test fonts are tables made here in
// which no two rows of a glyph are alike.
#include "tests/display/display_fixture.h"

namespace display_test {
namespace {

// Each test starts with fonts of 8, 14 and 16 rows in slots 0, 1 and 2, and with font 1 selected.
// A test builds the picture it expects in a Pixels model through expect_glyph and compares it with
// the page. reset_display leaves no font in force, so a test that calls it must fill a slot and
// select it again before any text can appear.
class TextTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    set_font_slot(0, font8_.data());
    set_font_slot(1, font14_.data());
    set_font_slot(2, font16_.data());
    select_font(1);
  }
  // The glyph ch of the current test font drawn into the model with its
  // top-left pixel at (x, y).
  void expect_glyph(Pixels& pixels, int x, int y, uint8_t ch, uint8_t colour) const {
    // The table is chosen by the height of the font in force, so the model must be drawn while the
    // font under test is still selected. With no font the height is 0 and the loop below adds
    // nothing.
    const std::vector<uint8_t>& font = font_height() == 8    ? font8_
                                       : font_height() == 14 ? font14_
                                                             : font16_;
    for (int r = 0; r < font_height(); ++r) {
      // Glyphs follow one another, one byte a row: in the 14-row font 'A' (65) starts at byte 65 *
      // 14 = 910.
      uint8_t row = font[static_cast<size_t>(ch) * font_height() + r];
      for (int k = 0; k < 8; ++k) {
        // Bit 7 is the leftmost pixel. Clear bits leave the model as it was, which is how the
        // tests demand that glyphs be transparent.
        if (row & (0x80 >> k)) pixels.set(x + k, y + r, colour);
      }
    }
  }
  // The tables are made with the test object, before SetUp runs, so a test can reset the display
  // and put them back in their slots without making them again.
  std::vector<uint8_t> font8_ = make_font(8);
  std::vector<uint8_t> font14_ = make_font(14);
  std::vector<uint8_t> font16_ = make_font(16);
};

// select_font answers with the font in force afterwards, not the one asked for: 7 and 0xFFFF both
// give 1 here, and the height stays 14.
TEST_F(TextTest, FontSelectionKeepsTheFontForUnknownNumbers) {
  EXPECT_EQ(select_font(0), 0);
  EXPECT_EQ(font_height(), 8);
  EXPECT_EQ(select_font(2), 2);
  EXPECT_EQ(font_height(), 16);
  EXPECT_EQ(font_advance(), 8);
  EXPECT_EQ(select_font(1), 1);
  EXPECT_EQ(select_font(7), 1);
  EXPECT_EQ(font_height(), 14);
  EXPECT_EQ(select_font(0xFFFF), 1);
  // Font 1 is still the one drawn.
  draw_glyph(0, 0, 'Q', 15);
  Pixels expected;
  expect_glyph(expected, 0, 0, 'Q', 15);
  EXPECT_EQ(pixel_difference(page_pixels(0), expected), "");
}

TEST_F(TextTest, NothingIsDrawnWithoutAFont) {
  reset_display();
  EXPECT_EQ(font_height(), 0);
  EXPECT_EQ(get_text_colour(), 15);
  draw_glyph(0, 0, 'A', 15);
  draw_glyph_exact(3, 3, 'A', 15);
  draw_text(8, 8, "Hello");
  // A font in slot 1 must not stand in for the empty slot that is asked for next.
  set_font_slot(1, font14_.data());
  select_font(2);  // slot 2 is empty
  draw_text_exact(8, 30, "Hello");
  EXPECT_EQ(pixel_difference(page_pixels(0), Pixels{}), "");
}

// The length given is (66 + 1) * 14 - 1 = 937 bytes. 'A' takes bytes 910 to 923; 'B' would take
// 924 to 937, and 937 is the first one outside. A glyph is drawn whole or not at all, never cut
// short.
TEST_F(TextTest, AShortTableDrawsTheGlyphsItHoldsWholeAndNoOthers) {
  // 'A' (65) lies whole in the table; 'B' would need one byte more, and
  // everything after it lies past the end.
  set_font_slot(1, font14_.data(), ('B' + 1) * 14 - 1);
  select_font(1);
  // The x values are multiples of 8, so the snapping drawer and the exact one must give the same
  // picture.
  for (auto draw : {draw_glyph, draw_glyph_exact}) {
    // Wipes what the previous drawer left, since each pass compares the whole page with a new
    // model.
    fill_box(0, 0, 639, 349, 0);
    draw(16, 20, 'A', 15);
    draw(32, 20, 'B', 15);
    draw(48, 20, 0xFF, 15);
    Pixels expected;
    expect_glyph(expected, 16, 20, 'A', 15);
    EXPECT_EQ(pixel_difference(page_pixels(0), expected), "");
  }
  // Selecting the font again keeps the table's length.
  select_font(0);
  select_font(1);
  fill_box(0, 0, 639, 349, 0);
  draw_text(16, 40, "AB");
  Pixels expected;
  expect_glyph(expected, 16, 40, 'A', 15);
  EXPECT_EQ(pixel_difference(page_pixels(0), expected), "");
}

TEST_F(TextTest, ColourCodesAreCaseBlindAndUnknownCodesGiveMinusOne) {
  // The index is the colour and each character of the string is a code for it, so both '4' and 'q'
  // give 4.
  const char* const by_colour[16] = {"0n", "1a", "2f", "3d", "4q", "5l", "6x", "7e",
                                     "8s", "9b", "g",  "c",  "r",  "m",  "y",  "w"};
  for (int colour = 0; colour < 16; ++colour) {
    for (const char* code = by_colour[colour]; *code; ++code) {
      EXPECT_EQ(markup_colour(static_cast<uint8_t>(*code)), colour) << "code " << *code;
      if (*code >= 'a' && *code <= 'z') {
        // In ASCII a capital lies 32 below its small letter.
        EXPECT_EQ(markup_colour(static_cast<uint8_t>(*code - 32)), colour) << "code " << *code;
      }
    }
  }
  // 0x141 has the low byte 0x41, 'A': a code cut to eight bits would give colour 1 instead of -1.
  for (uint16_t code : {uint16_t{'h'}, uint16_t{'z'}, uint16_t{'Z'}, uint16_t{'@'}, uint16_t{' '},
                        uint16_t{'\n'}, uint16_t{0}, uint16_t{0x141}, uint16_t{0xE0}}) {
    EXPECT_EQ(markup_colour(code), -1) << "code " << code;
  }
}

TEST_F(TextTest, GlyphDrawersPlaceEveryRow) {
  fill_pattern(0, 1);
  // The model starts from the patterned page, so a glyph that painted its clear bits would show up
  // as a difference.
  Pixels expected = page_pixels(0);
  draw_glyph(13, 40, 'A', 12);  // x snaps down to 8
  expect_glyph(expected, 8, 40, 'A', 12);
  // At x 13 each row covers pixels 13 to 20 and so is split over two bytes of the plane, 8 to 15
  // and 16 to 23.
  draw_glyph_exact(13, 70, 'A', 12);
  expect_glyph(expected, 13, 70, 'A', 12);
  draw_glyph_exact(96, 100, 0xE9, 3);  // code page 866 bytes are glyphs like any other
  expect_glyph(expected, 96, 100, 0xE9, 3);
  draw_glyph(96, 130, 0xE9, 3);
  expect_glyph(expected, 96, 130, 0xE9, 3);
  EXPECT_EQ(pixel_difference(page_pixels(0), expected), "");
}

// One call of a text drawer and what it must leave behind: the glyphs with their places and
// colours, and the cursor. exact picks draw_text_exact instead of draw_text.
struct TextCase {
  const char* name;
  bool exact;
  int16_t x, y;
  const char* text;
  // x is the pixel where the glyph really lands, after any rounding of the margin, and may pass
  // 639 where a line runs over the edge. The boxed text test uses this type too.
  struct Glyph {
    int x, y;
    char ch;
    uint8_t colour;
  };
  std::vector<Glyph> glyphs;
  // The cursor rests after the last character, on the last line: "ab\\de" from (16, 40) goes down
  // 14 rows and ends at 16 + 2 * 8 = 32, 54.
  int16_t end_x, end_y;
};

// The colour in force before each call is 7.
const TextCase kTexts[] = {
    {"margin rounds up to a byte",
     false,
     13,
     40,
     "AB",
     {{16, 40, 'A', 7}, {24, 40, 'B', 7}},
     32,
     40},
    {"exact margin", true, 13, 40, "AB", {{13, 40, 'A', 7}, {21, 40, 'B', 7}}, 29, 40},
    {"backslash starts a line",
     false,
     16,
     40,
     "ab\\de",
     {{16, 40, 'a', 7}, {24, 40, 'b', 7}, {16, 54, 'd', 7}, {24, 54, 'e', 7}},
     32,
     54},
    {"carriage return and line feed are two lines",
     false,
     8,
     10,
     "x\r\ny",
     {{8, 10, 'x', 7}, {8, 38, 'y', 7}},
     16,
     38},
    {"exact new line goes back to the exact margin",
     true,
     3,
     10,
     "p\nq",
     {{3, 10, 'p', 7}, {3, 24, 'q', 7}},
     11,
     24},
    {"space advances without drawing",
     false,
     0,
     0,
     "a b",
     {{0, 0, 'a', 7}, {16, 0, 'b', 7}},
     24,
     0},
    {"colour code alone draws nothing", false, 0, 0, "@r", {}, 0, 0},
    {"lone @ ends the text", false, 0, 0, "ab@", {{0, 0, 'a', 7}, {8, 0, 'b', 7}}, 16, 0},
    {"unknown code keeps the colour", false, 0, 0, "@zX", {{0, 0, 'X', 7}}, 8, 0},
    {"code letters are case-blind", false, 0, 0, "@Yx", {{0, 0, 'x', 14}}, 8, 0},
    {"status item colours",
     false,
     0,
     300,
     "@qF1@n-Help@8\xDD",
     {{0, 300, 'F', 4},
      {8, 300, '1', 4},
      {16, 300, '-', 0},
      {24, 300, 'H', 0},
      {32, 300, 'e', 0},
      {40, 300, 'l', 0},
      {48, 300, 'p', 0},
      {56, 300, '\xDD', 8}},
     64,
     300},
    {"@ before a new line starts no line", false, 0, 0, "@\nZ", {{0, 0, 'Z', 7}}, 8, 0},
    {"@ before a space takes no room", false, 0, 0, "@ Z", {{0, 0, 'Z', 7}}, 8, 0},
    {"@@ is one pair", false, 0, 0, "@@w", {{0, 0, 'w', 7}}, 8, 0},
    {"text past x 639 runs on in the next row's bytes",
     false,
     632,
     10,
     "AB",
     {{632, 10, 'A', 7}, {640, 10, 'B', 7}},
     648,
     10},
};

TEST_F(TextTest, TextDrawersFollowTheMarkup) {
  for (const TextCase& c : kTexts) {
    reset_display();
    set_font_slot(1, font14_.data());
    select_font(1);
    fill_pattern(0, 2);
    // Taken before any text is drawn, so it holds only the background.
    Pixels expected = page_pixels(0);
    for (const auto& g : c.glyphs)
      expect_glyph(expected, g.x, g.y, static_cast<uint8_t>(g.ch), g.colour);
    // Differs from the colour 15 that a reset leaves, so a glyph drawn in the default colour
    // instead of the one set is noticed.
    set_text_colour(7);
    if (c.exact) {
      draw_text_exact(c.x, c.y, c.text);
    } else {
      draw_text(c.x, c.y, c.text);
    }
    EXPECT_EQ(pixel_difference(page_pixels(0), expected), "") << c.name;
    EXPECT_EQ(get_text_x(), c.end_x) << c.name;
    EXPECT_EQ(get_text_y(), c.end_y) << c.name;
    EXPECT_EQ(get_text_colour(), 7) << c.name << ": the colour outlived the call";
  }
}

TEST_F(TextTest, TextIsTransparentAndDrawnOnTheDrawPage) {
  select_draw_page(1);
  // A background other than 0 shows whether the cells around the strokes are left alone.
  fill_box(0, 0, 639, 349, 5);
  Pixels expected;
  expected.fill(0, 0, 639, 349, 5);
  set_text_colour(11);
  // The pair "@w" takes no room, so 'H' stands at the margin itself. Its colour 15 holds for this
  // call only, and 11 is back afterwards.
  draw_text(40, 40, "@wHi");
  expect_glyph(expected, 40, 40, 'H', 15);
  expect_glyph(expected, 48, 40, 'i', 15);
  EXPECT_EQ(pixel_difference(page_pixels(1), expected), "");
  EXPECT_EQ(pixel_difference(page_pixels(0), Pixels{}), "");
  EXPECT_EQ(get_text_colour(), 11);
}

// A box filled row by row with spans: the same pixels as fill_box, but the
// glyphs drawn over it next blend with the planes as over any picture.
void fill_box_by_spans(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour) {
  // The rows are compared as unsigned 16-bit values, but the counter is wider: with y2 at 0xFFFF a
  // 16-bit counter would wrap to 0 and the loop would never end.
  for (int32_t y = static_cast<uint16_t>(y1); y <= static_cast<uint16_t>(y2); ++y)
    fill_span(x1, x2, static_cast<int16_t>(y), colour);
}

// Each case draws the same scene twice from the same start, once with fill_box and once with
// spans, and both pages must come out byte for byte the same. A new case must do its filling
// through the fill argument, or the two runs no longer differ in the way under test.
TEST_F(TextTest, GlyphsOverAFilledBoxGiveThePixelsOfGlyphsOverAnyPicture) {
  using Fill = void (*)(int16_t, int16_t, int16_t, int16_t, uint16_t);
  struct Case {
    const char* what;
    void (*draw)(Fill fill);
  };
  // Static, so that the lambdas can use it without a capture; a lambda with a capture does not
  // convert to the plain function pointer in Case.
  static const char* const kLines[] = {"Lines closer", "than the font", "is tall"};
  const std::vector<Case> cases = {
      {"lines closer than the font's height",
       [](Fill fill) {
         fill(0, 0, 639, 100, 1);
         draw_text_lines(16, 8, kLines, 3, 6);
       }},
      {"a box whose edges cut through glyphs",
       [](Fill fill) {
         // Neither 3 nor 101 is a byte edge, and the second text, rows 26 to 39, crosses the
         // bottom edge at 30.
         fill(3, 10, 101, 30, 2);
         set_text_colour(14);
         draw_text(0, 12, "edges@rcut@w through");
         draw_text(0, 26, "and below the box");
       }},
      {"glyphs sharing a byte, one over the other, a line above the last",
       [](Fill fill) {
         fill(8, 8, 200, 120, 3);
         draw_glyph(16, 20, 'A', 12);
         // x 20 snaps down to 16, so 'B' lands exactly on 'A'; 'C' then overlaps both from row 25
         // down.
         draw_glyph(20, 20, 'B', 10);
         draw_glyph(16, 25, 'C', 9);
         draw_text(40, 60, "second");
         // Drawn second but higher up: its rows 50 to 63 run into the first four rows of the line
         // at 60.
         draw_text(40, 50, "first");
       }},
      {"a drawing between the fill and the text",
       [](Fill fill) {
         fill(0, 0, 320, 60, 4);
         vertical_line(44, 0, 60, 15);
         fill_span(0, 320, 30, 9);
         draw_text(40, 20, "crossed");
       }},
      {"the box on one page, the text on the other",
       [](Fill fill) {
         // Page 1 gets a pattern and no box, so its text must blend with that pattern although a
         // box was just filled on page 0.
         fill_pattern(1, 3);
         fill(0, 0, 639, 349, 6);
         select_draw_page(1);
         draw_text(80, 80, "elsewhere");
         select_draw_page(0);
         draw_text(80, 100, "here");
       }},
      {"the bottom rows of the plane and rows that wrap past the top",
       [](Fill fill) {
         fill(0, 395, 639, 408, 13);
         draw_text(0, 400, "bottom");
         draw_text(0, -4, "wrapped");
         // Covers rows 0 to 9, where the text from y -4 came down into the picture; the next text
         // then puts its rows 0 to 7 over the new box.
         fill(0, 0, 639, 20, 5);
         draw_text(0, -6, "wrapped");
       }},
      {"a line that runs past the right edge into the next row",
       [](Fill fill) {
         fill(0, 0, 639, 100, 2);
         // Five of the twenty characters fit between 600 and 639; the other fifteen run over.
         draw_text(600, 20, "overhanging the edge");
       }},
      {"a line over part of a line drawn lower down",
       [](Fill fill) {
         fill(0, 0, 639, 100, 3);
         draw_text(40, 50, "low");
         // Rows 45 to 58 meet rows 50 to 63 of "low", and "crossing" spans x 16 to 79, all of that
         // word and more on both sides.
         draw_text(16, 45, "crossing@cit above");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_display();
    // The reset took the fonts away; running SetUp again brings them back, so both runs start
    // alike.
    SetUp();
    fill_pattern(0, 1);
    c.draw(fill_box);
    // Copied now, because the reset for the second run clears the pages.
    const PageBytes by_box[2] = {page_bytes(0), page_bytes(1)};
    reset_display();
    SetUp();
    fill_pattern(0, 1);
    c.draw(fill_box_by_spans);
    EXPECT_TRUE(page_bytes(0) == by_box[0]);
    EXPECT_TRUE(page_bytes(1) == by_box[1]);
  }
}

// The null in second place ends the text although the count is 3, so "three" must not appear.
TEST_F(TextTest, LinesStopAtCountOrAtANullLine) {
  const char* const lines[] = {"one", nullptr, "three"};
  draw_text_lines(8, 20, lines, 3);
  Pixels expected;
  expect_glyph(expected, 8, 20, 'o', 15);
  expect_glyph(expected, 16, 20, 'n', 15);
  expect_glyph(expected, 24, 20, 'e', 15);
  EXPECT_EQ(pixel_difference(page_pixels(0), expected), "");

  reset_display();
  set_font_slot(0, font8_.data());
  select_font(0);
  const char* const spaced[] = {"a", "b", "c"};
  draw_text_lines(3, 100, spaced, 2, 30);  // margin 8, second line 30 lower, count 2
  Pixels spaced_expected;
  expect_glyph(spaced_expected, 8, 100, 'a', 15);
  expect_glyph(spaced_expected, 8, 130, 'b', 15);
  EXPECT_EQ(pixel_difference(page_pixels(0), spaced_expected), "");

  reset_display();
  set_font_slot(2, font16_.data());
  select_font(2);
  // Without a spacing argument the lines lie one font height apart, here 16.
  draw_text_lines(0, 0, spaced, 3);
  Pixels cell_expected;
  expect_glyph(cell_expected, 0, 0, 'a', 15);
  expect_glyph(cell_expected, 0, 16, 'b', 15);
  expect_glyph(cell_expected, 0, 32, 'c', 15);
  EXPECT_EQ(pixel_difference(page_pixels(0), cell_expected), "");
  // A count of zero or less draws nothing, so the picture from the call before must still stand.
  draw_text_lines(0, 0, spaced, 0);
  draw_text_lines(0, 0, spaced, -3);
  EXPECT_EQ(pixel_difference(page_pixels(0), cell_expected), "");
}

// With the 14-row font the text starts at x = (x1 + x2 - 8 * longest) / 2 + 1 and y = (y1 + y2 -
// 14 * lines) / 2 + 1. The drawer then rounds x up to a multiple of 8, so text can sit up to 7
// pixels right of that place. A text wider than its box is not clipped, as the last case shows.
TEST_F(TextTest, BoxedTextIsCentredOnItsMeasuredLines) {
  struct Case {
    const char* text;
    Rect rect;
    std::vector<TextCase::Glyph> glyphs;  // colour 9
  };
  const Case cases[] = {
      // x = (299 - 16) / 2 + 1 = 142, up to 144; y = (219 - 14) / 2 + 1 = 103.
      {"OK", {100, 100, 199, 119}, {{144, 103, 'O', 9}, {152, 103, 'K', 9}}},
      // Longest 3 (the second line counts its new-line byte), 2 lines:
      // x = (299 - 24) / 2 + 1 = 138, up to 144; y = (219 - 28) / 2 + 1 = 96.
      {"ab\ncd",
       {100, 100, 199, 119},
       {{144, 96, 'a', 9}, {152, 96, 'b', 9}, {144, 110, 'c', 9}, {152, 110, 'd', 9}}},
      // "\r\n" counts two lines: y = (219 - 42) / 2 + 1 = 89.
      {"ab\r\ncd",
       {100, 100, 199, 119},
       {{144, 89, 'a', 9}, {152, 89, 'b', 9}, {144, 117, 'c', 9}, {152, 117, 'd', 9}}},
      // Markup pairs are not counted: longest 2, and the red code applies.
      {"@rOK", {100, 100, 199, 119}, {{144, 103, 'O', 12}, {152, 103, 'K', 12}}},
      // The measure looks at every byte, the code character after an "@"
      // too: "@@" takes 4 from the line, so "@@OK" measures 0 and starts at
      // x = 299 / 2 + 1 = 150, up to 152; the drawer takes "@@" as one pair.
      {"@@OK", {100, 100, 199, 119}, {{152, 103, 'O', 9}, {160, 103, 'K', 9}}},
      // "@" then a new-line byte: no new line for the drawer, but a line for
      // the measure, the second one 3 long (4 - 1): x = (299 - 24) / 2 + 1 =
      // 138, up to 144; y = (219 - 28) / 2 + 1 = 96.
      {"@\nOK", {100, 100, 199, 119}, {{144, 96, 'O', 9}, {152, 96, 'K', 9}}},
      // Negative numerators truncate toward zero: x = (0 + 7 - 24) / 2 + 1 =
      // -7, up to 0; y = (0 + 13 - 14) / 2 + 1 = 1.
      {"abc", {0, 0, 7, 13}, {{0, 1, 'a', 9}, {8, 1, 'b', 9}, {16, 1, 'c', 9}}},
  };
  for (const Case& c : cases) {
    reset_display();
    set_font_slot(1, font14_.data());
    select_font(1);
    draw_text_boxed(c.text, c.rect, 9, 2);
    Pixels expected;
    // The box goes into the model first, as the glyphs lie on top of it.
    expected.fill(c.rect.x1, c.rect.y1, c.rect.x2, c.rect.y2, 2);
    for (const auto& g : c.glyphs)
      expect_glyph(expected, g.x, g.y, static_cast<uint8_t>(g.ch), g.colour);
    EXPECT_EQ(pixel_difference(page_pixels(0), expected), "") << c.text;
    // This is the colour argument, not a markup colour: after "@rOK" it is 9 as well, though the
    // glyphs were drawn in 12.
    EXPECT_EQ(get_text_colour(), 9) << "the text colour stays in force";
  }
}

// Only the "@" itself is left out and its code letter still counts: "@qF1" gives 3. The measure
// behind boxed text differs, as it takes off two for each "@".
TEST_F(TextTest, VisibleLengthCountsEveryByteButAt) {
  struct Case {
    const char* text;
    uint16_t length;
  };
  const Case cases[] = {{"", 0}, {"@@", 0}, {"@qF1", 3}, {" Sound     @rON  ", 16}, {"abc\\d", 5}};
  for (const Case& c : cases)
    EXPECT_EQ(visible_length(c.text), c.length) << '"' << c.text << '"';
  const char* const texts[] = {"@q12", "12345", "@@@@1234"};
  EXPECT_EQ(longest_visible_length(texts, 0), 0);
  EXPECT_EQ(longest_visible_length(texts, 1), 3);
  // The three lengths are 3, 5 and 4.
  EXPECT_EQ(longest_visible_length(texts, 3), 5);
  EXPECT_EQ(longest_visible_length(texts, -1), 0);
}

// Places far outside the picture, tried with both text drawers and the boxed one. What lands on
// the draw page is left open; the rule tested is that the other page keeps every byte.
TEST_F(TextTest, HostilePlacesStayInsideTheDrawPage) {
  // 5000 characters of 8 pixels make 40000, more than an int16_t x can hold. The string must
  // outlive the cases, which keep a pointer into it.
  std::string long_text(5000, 'W');
  struct Case {
    const char* name;
    int16_t x, y;
    const char* text;
  };
  const Case cases[] = {
      {"negative place", -8, -1, "Hello"},
      {"bottom of the range", 0, INT16_MAX, "Hello"},
      {"right of the range", INT16_MAX, 0, "Hello"},
      {"below the plane", 0, 405, "Hello\\again\\and again"},
      {"a very long line", 0, 340, long_text.c_str()},
  };
  for (const Case& c : cases) {
    for (bool exact : {false, true}) {
      reset_display();
      set_font_slot(2, font16_.data());
      select_font(2);
      // A pattern on page 1 lets a stray write show even if it writes zeros.
      fill_pattern(1, 3);
      PageBytes other = page_bytes(1);
      if (exact) {
        draw_text_exact(c.x, c.y, c.text);
      } else {
        draw_text(c.x, c.y, c.text);
      }
      // With the far corner at INT16_MAX the sums used for centring can pass the 16-bit range: in
      // the third case x1 + x2 is 65534.
      draw_text_boxed(c.text, Rect{c.x, c.y, INT16_MAX, INT16_MAX}, 4, 5);
      EXPECT_EQ(page_bytes(1), other) << c.name << (exact ? " (exact)" : "");
    }
  }
}

}  // namespace
}  // namespace display_test
