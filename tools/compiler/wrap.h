// SPDX-License-Identifier: MIT
// Texts written as paragraphs, broken into the lines a box holds.
//
// A paragraph is a run of lines between empty lines (a line of blanks is
// empty too). Its line ends are blanks: the words flow on from one line to
// the next and are broken again at the box's width in character cells, at
// blanks. Colour codes ("@" and its code character) are kept whole, take no
// cell, and a colour in force where a line is broken is set again at the start
// of the next line, since the viewer starts every line in the colour it was
// given. A "\" (the markup's new line) ends a line there; the line that
// follows keeps its leading blanks, so tables can be written. A word wider
// than the box is cut at the box's width.
//
// Laid out, a card's text and its translation go paragraph by paragraph,
// interlinear: line k of a paragraph of the text on the paragraph's row 2k,
// line k of the same paragraph of the translation on row 2k + 1, the bands
// the viewer clears when the translation is hidden. A paragraph takes the
// rows its longest version needs. Help, About and a card text without a
// translation stack their paragraphs with an empty line between two.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a character of a text file is written: its line and its column
// (1-based, in characters as written); 0 where the layout made the byte.
struct TextSpot {
  int line = 0;
  int column = 0;
};

// One line of a laid-out text: its code page 866 markup and, byte for byte,
// where each byte was written.
struct LaidLine {
  std::string markup;
  std::vector<TextSpot> spots;  // one for each byte of markup
  // Where the line's first visible character is written, else its first
  // byte's; {0, 0} for a line the layout made.
  TextSpot start() const;
  // Where each of its character cells was written, in order.
  std::vector<TextSpot> cell_spots() const;
};

// The colour a markup code character selects (0 to 15), or -1 for none.
int markup_code_colour(char code);

using Paragraph = std::vector<LaidLine>;  // the lines one paragraph broke into

// The paragraphs of a text file: lines are the file's lines in code page
// 866 (as the compiler converted them), source_lines the same lines as
// written (UTF-8), for the columns; each paragraph is broken into lines of at
// most width cells. Every paragraph gives at least one line. start_colour is
// the colour each line starts in (the one the text's own code puts before
// every line), -1 when unknown: a colour in force at a break is set again on
// the next line unless it is that one.
std::vector<Paragraph> wrap_paragraphs(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& source_lines, int width,
                                       int start_colour = -1);

// One paragraph's markup (code page 866, its line ends already blanks)
// broken into lines of at most width cells.
std::vector<std::string> break_paragraph(std::string_view markup, int width, int start_colour = -1);

// Paragraphs one under the other, an empty line between two; at least one
// line.
std::vector<LaidLine> stacked(const std::vector<Paragraph>& paragraphs);

// A card's text and its translation in each language, interlinear. Each
// member ends at its last line that is not empty; when one of them has 23
// lines or more (which the viewer draws a row closer), the others are
// lengthened with empty lines to 23, so that every one keeps the rows of the
// others.
struct Interlinear {
  std::vector<LaidLine> text;
  std::vector<std::vector<LaidLine>> translations;  // in the order given
};
Interlinear interleave(const std::vector<Paragraph>& text,
                       const std::vector<std::vector<Paragraph>>& translations);

// A laid-out text whose lines from row `fits` on are not all empty: the
// first of them, and how many rows it needs beyond those that fit.
struct Overflow {
  size_t row = 0;
  int rows_beyond = 0;
};
std::optional<Overflow> overflow(const std::vector<LaidLine>& lines, int fits);

// How many lines, `spacing` rows apart and `height` high, fit between rows
// top and bottom (inclusive); 0 when not one does.
int lines_that_fit(int top, int bottom, int spacing, int height);
