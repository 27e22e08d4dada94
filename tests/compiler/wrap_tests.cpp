// SPDX-License-Identifier: MIT
// Paragraphs broken into the lines of a box: the line breaker's cases, the
// places the lines come from, and the interlinear rows of a text and its
// translations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/compiler/cp866.h"
#include "tools/compiler/wrap.h"

namespace {

// Takes text as UTF-8 so the cases can be read here, and gives the one-byte letters the line
// breaker counts. A failed conversion is reported with the text itself. EXPECT is used because
// gtest's ASSERT macros cannot return out of a function that gives back a value.
std::string cp866(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(utf8_to_cp866(utf8, out, nullptr)) << utf8;
  return out;
}

// Converts line by line, so line n of the result still stands for line n of the source;
// wrap_paragraphs is given both lists side by side.
std::vector<std::string> cp866(const std::vector<std::string>& utf8) {
  std::vector<std::string> out;
  for (const std::string& line : utf8)
    out.push_back(cp866(line));
  return out;
}

TEST(LineBreaker, BreaksAtBlanksWithinTheWidth) {
  struct Case {
    const char* what;
    std::string paragraph;
    int width;
    std::vector<std::string> lines;
    // Cases that leave this out run with -1, where a return to colour 0 is carried over a break as
    // "@0ends". With 0 given, the same return needs no code on the next line.
    int start_colour = -1;
  };
  // Widths count visible cells, not bytes: "@rred @gand" has eleven bytes but seven cells. With "
  // green" it would be 13, past the width of 9, so "green" moves down and takes @g along. A
  // doubled backslash here is one backslash in the paragraph, the mark for a new line.
  const std::vector<Case> cases = {
      {"words fill each line",
       "the quick brown fox jumps",
       10,
       {"the quick", "brown fox", "jumps"}},
      {"a word that ends exactly at the width stays", "abcde fghij", 11, {"abcde fghij"}},
      {"one cell more goes on", "abcde fghijk", 11, {"abcde", "fghijk"}},
      {"blanks inside a line stay, blanks at a break go", "a  b    cccc", 4, {"a  b", "cccc"}},
      {"colour codes take no cell", "@rred @gand green", 9, {"@rred @gand", "@ggreen"}},
      {"the colour in force starts the next line",
       "@rA red phrase@0 ends",
       8,
       {"@rA red", "@rphrase@0", "@0ends"}},
      {"a line that sets its own colour first is not given one", "@rab @gcd", 2, {"@rab", "@gcd"}},
      {"the colour every line starts in is not set again", "a @rb@0 c", 4, {"a @rb@0", "c"}, 0},
      {"nor by its other code", "a @rb@n c", 4, {"a @rb@n", "c"}, 0},
      {"an unknown code takes no cell and is carried by nothing", "@zab cd", 2, {"@zab", "cd"}},
      {"a word wider than the line is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"a cut keeps a code whole, with the character it colours", "abc@rdef", 3, {"abc", "@rdef"}},
      {"a cut inside a coloured word colours the piece after it",
       "ab@rcdef",
       3,
       {"ab@rc", "@rdef"}},
      {"a new line ends the line, the next keeps its indent",
       "PgDn  next\\  PgUp  back",
       30,
       {"PgDn  next", "  PgUp  back"}},
      {"two new lines leave an empty line", "a\\\\b", 5, {"a", "", "b"}},
      {"blanks before a new line are no indent of the next", "a  \\b", 5, {"a", "b"}},
      {"a new line at the end adds no line", "a\\", 5, {"a"}},
      {"@ and a new line is a code, not a new line", "a@\\b", 5, {"a@\\b"}},
      {"an empty paragraph is one empty line", "", 5, {""}},
      {"a paragraph of codes only is one line of them", "@r", 5, {"@r"}},
      {"a width below one cell is one", "ab", 0, {"a", "b"}},
      {"code page 866 letters take one cell each", cp866("Маяк стоит на мысу"), 10,
       cp866(std::vector<std::string>{"Маяк стоит", "на мысу"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT lets the cases after a failed one still run; the trace names the
    // one that failed.
    EXPECT_EQ(break_paragraph(c.paragraph, c.width, c.start_colour), c.lines);
  }
}

// The lines of each paragraph, as markup.
std::vector<std::vector<std::string>> markup_of(const std::vector<Paragraph>& paragraphs) {
  std::vector<std::vector<std::string>> out;
  for (const Paragraph& paragraph : paragraphs) {
    // The group is opened before its lines are added, so a paragraph without lines would still
    // hold its place in the result.
    out.emplace_back();
    for (const LaidLine& line : paragraph)
      out.back().push_back(line.markup);
  }
  return out;
}

TEST(WrapParagraphs, JoinsTheLinesOfEachParagraphAndKnowsWhereEachLineBegins) {
  const std::vector<std::string> source = {
      "First line", "   goes on",  "", "  ",     "",       "Маяк \\x{41}bc стоит",
      "ends here@", "and @ is no", "", "tail\\", "kept as"};
  // The converted lines give the cells to lay out; the untouched source gives the columns, because
  // an escape is one cell but several columns as typed.
  const std::vector<Paragraph> paragraphs = wrap_paragraphs(cp866(source), source, 10);
  EXPECT_EQ(markup_of(paragraphs),
            (std::vector<std::vector<std::string>>{
                {"First line", "goes on"},
                {cp866("Маяк Abc"), cp866("стоит ends"), "here and", "@ is no"},
                {"tail", "kept as"}}));
  // The lambda below indexes into the paragraphs, so a wrong count has to stop the test here.
  ASSERT_EQ(paragraphs.size(), 3u);
  // Gives the place in the source where a laid line begins, as "line:column", both counted from 1.
  const auto start = [&](size_t p, size_t line) {
    const TextSpot spot = paragraphs[p][line].start();
    return std::to_string(spot.line) + ":" + std::to_string(spot.column);
  };
  EXPECT_EQ(start(0, 1), "2:4");   // after the indent that the join drops
  // Columns count characters, not UTF-8 bytes: four letters and a blank make 5, the escape brings
  // it to 11, "bc" to 13 and the blank to 14, so the next word is at 15.
  EXPECT_EQ(start(1, 1), "6:15");  // the escape takes its six columns
  EXPECT_EQ(start(1, 2), "7:6");
  EXPECT_EQ(start(1, 3), "8:7");  // its first character, after the code
  EXPECT_EQ(start(2, 1), "11:1");
}

TEST(WrapParagraphs, StacksParagraphsWithAnEmptyLineBetween) {
  const std::vector<std::string> source = {"one two", "", "three"};
  std::vector<std::string> lines;
  for (const LaidLine& line : stacked(wrap_paragraphs(source, source, 5)))
    lines.push_back(line.markup);
  // "one two" needs seven cells and the width is 5, so it becomes two rows before the empty one
  // that parts it from "three".
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three"}));
  // No paragraphs at all still give one line, not an empty list.
  EXPECT_EQ(stacked({}).size(), 1u);
}

// Builds a paragraph that is already broken into lines. Each byte of markup gets its own spot,
// left at its default, because the tests that use this compare rows and not source places.
Paragraph paragraph_of(const std::vector<std::string>& lines) {
  Paragraph paragraph;
  for (const std::string& line : lines)
    paragraph.push_back({line, std::vector<TextSpot>(line.size())});
  return paragraph;
}

std::vector<std::string> rows_of(const std::vector<LaidLine>& lines) {
  std::vector<std::string> rows;
  for (const LaidLine& line : lines)
    rows.push_back(line.markup);
  return rows;
}

// Text lines go on even rows and translation lines on the odd row below. A paragraph whose longest
// version has n lines takes 2n rows in each version. In the second case "a2" makes the first
// paragraph four rows, so B1 starts on row 4 and y1 on row 5; y3 ends on row 9. No empty rows are
// added after a version's last line, so that text stops at 7 rows.
TEST(Interleave, PutsEachTranslationLineInTheBandUnderItsTextLine) {
  struct Case {
    const char* what;
    std::vector<Paragraph> text;
    std::vector<std::vector<Paragraph>> translations;
    std::vector<std::string> text_rows;
    std::vector<std::vector<std::string>> translation_rows;
  };
  const std::vector<Case> cases = {
      {"one line each: the line-by-line form of a card",
       {paragraph_of({"A"}), paragraph_of({"B"})},
       {{paragraph_of({"a"}), paragraph_of({"b"})}},
       {"A", "", "B"},
       {{"", "a", "", "b"}}},
      {"a paragraph takes the rows of its longest version, in every language",
       {paragraph_of({"A1"}), paragraph_of({"B1", "B2"})},
       {{paragraph_of({"a1", "a2"}), paragraph_of({"b1"})},
        {paragraph_of({"x1"}), paragraph_of({"y1", "y2", "y3"})}},
       {"A1", "", "", "", "B1", "", "B2"},
       {{"", "a1", "", "a2", "", "b1"}, {"", "x1", "", "", "", "y1", "", "y2", "", "y3"}}},
      {"a paragraph the text lacks still has its rows",
       {paragraph_of({"A"})},
       {{paragraph_of({"a"}), paragraph_of({"b"})}},
       {"A"},
       {{"", "a", "", "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Interlinear laid = interleave(c.text, c.translations);
    EXPECT_EQ(rows_of(laid.text), c.text_rows);
    // The loop below indexes the expected rows by translation, so the counts must agree first.
    ASSERT_EQ(laid.translations.size(), c.translation_rows.size());
    for (size_t t = 0; t < laid.translations.size(); ++t)
      EXPECT_EQ(rows_of(laid.translations[t]), c.translation_rows[t]);
  }
}

TEST(Interleave, KeepsTheRowsOfEveryVersionWhenOneIsDrawnCloser) {
  // 12 lines of translation make 24 rows, which the viewer draws 13 apart;
  // the text, 21 rows, is lengthened to 23 to be drawn so too.
  std::vector<std::string> lines(12, "t");
  // Eleven text lines on even rows would end after 2 * 11 - 1 = 21 rows.
  const Interlinear laid =
      interleave({paragraph_of(std::vector<std::string>(11, "T"))}, {{paragraph_of(lines)}});
  EXPECT_EQ(laid.translations[0].size(), 24u);
  EXPECT_EQ(laid.text.size(), 23u);
  // A single text line would take one row; it is lengthened just the same, with the added rows
  // after it, so "T" stays on row 0.
  const Interlinear short_text = interleave({paragraph_of({"T"})}, {{paragraph_of(lines)}});
  EXPECT_EQ(short_text.text.size(), 23u);
  EXPECT_EQ(short_text.text[0].markup, "T");
}

TEST(Overflow, NamesTheFirstRowBeyondTheBoxAndHowManyRowsItNeeds) {
  // rows 214 to 329, 14 apart, 14 high: 8 lines
  EXPECT_EQ(lines_that_fit(214, 329, 14, 14), 8);
  // Both ends are inside the box: 214 to 227 is 14 rows, exactly one line. One row less, below,
  // holds none.
  EXPECT_EQ(lines_that_fit(214, 227, 14, 14), 1);
  EXPECT_EQ(lines_that_fit(214, 226, 14, 14), 0);
  const auto lines = [](std::vector<std::string> rows) {
    std::vector<LaidLine> laid;
    for (std::string& row : rows)
      laid.push_back({row, std::vector<TextSpot>(row.size())});
    return laid;
  };
  // Four rows in a box for three, but the last has nothing to show, so nothing overflows. A row of
  // colour codes alone counts as empty too.
  EXPECT_FALSE(overflow(lines({"a", "", "b", ""}), 3));
  EXPECT_FALSE(overflow(lines({"a", "", "b", "@r"}), 3));
  const auto beyond = overflow(lines({"a", "", "b", "", "c", "", "d"}), 3);
  ASSERT_TRUE(beyond);
  // Row 3 is the first outside the box but is empty, so the row named is 4, the "c", counted from
  // 0.
  EXPECT_EQ(beyond->row, 4u);
  // The count does include empty rows in between: 7 rows less the 3 that fit leave 4.
  EXPECT_EQ(beyond->rows_beyond, 4);
}

}  // namespace
