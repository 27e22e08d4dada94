// SPDX-License-Identifier: MIT
// Findings as `rpk build` prints them, whole: the place with its column, the
// message with its numbers and the values as written, the quoted source line
// with a caret under the column, and one finding for one mistake.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"

namespace {

// Compares the compiler's printed findings, character for character, with the text a user should
// see. A case starts from the good manifest, applies its edits in order, writes the tree to a
// temporary folder, may overwrite one more file there, and hands the folder to printed_findings.
// Line numbers of the manifest are looked up in its unedited text, so that the expected output
// follows when the manifest changes; columns and the numbers in the messages are written out by
// hand. As the whole output is compared, an extra finding, a changed word or a shifted caret fails
// the case.
struct Edit {
  const char* find;
  // An empty string deletes the found text, which is how the cases without a second title picture
  // and without the exit question's help are made.
  std::string replace;
};

struct PrintedCase {
  const char* what;
  // Empty when the mistake lies only in the file below. Several edits make one case when a single
  // mistake needs its surroundings changed too, such as taking the Spanish and Ukrainian texts out
  // along with the misspelt languages key.
  std::vector<Edit> edits;
  std::string printed;         // stderr without the summary line, the tree's folder as SRC
  // Names a path inside the tree, and its contents are replaced whole. While it is null, the text
  // after it is not used.
  const char* file = nullptr;  // a file of the tree written anew ...
  std::string text = {};       // ... with this
};

// "line 1\n" ... "line N\n"
std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(PrintedFindings, EachIsItsPlaceItsNumbersAndItsLineWithACaret) {
  const std::string manifest = test::source_manifest();
  // Looks in the manifest before any edit, so the number is right only when the edit adds or
  // removes no line above the place. Otherwise the shift has to be added, as below_languages does,
  // or as the tune in triple quotes does: its notes begin on the line after the key, which puts "C
  // D H" 2 lines down.
  const auto line = [&](const char* text) { return std::to_string(test::line_of(manifest, text)); };
  // The box cases work out from its corners. With x from 8 to 87 it is 80 pixels wide, which is 10
  // columns of 8, so "Second line" with 11 letters first fails at column 11. With its last row at
  // 260, five lines of 14 rows starting at row 200 reach row 269.
  const std::string box = line("box = [8, 200, 631, 329]");
  // Column 14 in that case is the value and not the key: "box_colour = " takes 13 characters. The
  // caret stands under the same column of the quoted line.
  const std::string colour = line("box_colour = 7");
  // Both caption cases point at column 11, the opening brace after "caption = ". From x 620 to 639
  // there are 20 pixels, room for 2 whole columns of 8, while "Menu" needs 4. From y 340 to 349
  // there are only 10 rows, too few for one line of text.
  const std::string caption = line("caption = { at = [16, 16]");
  // The line of text once "languages" and a blank line stand above the first picture.
  const auto below_languages = [&](const char* text) {
    // The 2 stands for the languages line and the blank line that the edit puts in front of the
    // first picture. An edit that inserts a different number of lines needs another value here.
    return std::to_string(test::line_of(manifest, text) + 2);
  };
  // Cuts the caption's line out of the manifest, from its key up to but not including the newline,
  // for use as the quoted source line. Cases that move the caption make the same replacement in
  // this copy. Columns count characters and not bytes: the key u stands at column 73, after the
  // four Cyrillic letters of the Russian caption, where a count of UTF-8 bytes would give 77.
  const std::string caption_line =
      manifest.substr(manifest.find("caption = { at = [16, 16]"),
                      manifest.find('\n', manifest.find("caption = { at = [16, 16]")) -
                          manifest.find("caption = { at = [16, 16]"));
  const std::vector<PrintedCase> cases = {
      {"a colour number out of range",
       {{"box_colour = 7", "box_colour = 16"}},
       "SRC/presentation.toml:" + colour +
           ":14: error: \"box_colour\" = 16: 16 is not a colour 0 to 15 (nor a name \"black\" ... "
           "\"white\")\n"
           "   " +
           colour +
           " | box_colour = 16\n"
           "      |              ^\n"},
      {"the corners of a box swapped",
       {{"box = [8, 200, 631, 329]", "box = [631, 4, 32, 59]"}},
       "SRC/presentation.toml:" + box +
           ":7: error: card \"OneCard\": the text box [631, 4, 32, 59]: the corners are swapped "
           "(x1 631 is right of x2 32)\n"
           "   " +
           box +
           " | box = [631, 4, 32, 59]\n"
           "      |       ^\n"},
      {"a line wider than its box, at the first column that does not fit",
       {{"box = [8, 200, 631, 329]", "box = [8, 200, 87, 329]"}},
       "SRC/texts/words.txt:3:11: warning: \"Words\" on card \"OneCard\": the line runs past the "
       "text box: 11 columns; 10 fit between x 8 and x 87 of the text box defined at "
       "presentation.toml:" +
           box +
           ":7\n"
           "    3 | Second line\n"
           "      |           ^\n"},
      {"a misspelt languages key: one finding, and the languages it meant",
       {{"[[picture]]\nname = \"title\"",
         "languges = [\"e\", \"r\"]\n\n[[picture]]\nname = \"title\""},
        {"caption = { at = [16, 16], text = { e = \"Menu\", s = \"Menu\", r = \"Меню\", u = "
         "\"Меню\" } }",
         "caption = { at = [16, 16], text = { e = \"Menu\", r = \"Меню\" } }"},
        {"text = { e = \"Start\", s = \"Empezar\", r = \"Начать\", u = \"Почати\" }",
         "text = { e = \"Start\", r = \"Начать\" }"}},
       "SRC/presentation.toml:1:1: warning: the manifest: unknown key \"languges\" (did you mean "
       "\"languages\"?)\n"
       "    1 | languges = [\"e\", \"r\"]\n"
       "      | ^\n"
       "SRC/presentation.toml:1:12: note: the presentation is written in English and Russian; a "
       "reader who chooses Spanish and Ukrainian sees the English texts, menus and help\n"
       "    1 | languges = [\"e\", \"r\"]\n"
       "      |            ^\n"},
      {"a misspelt script: one error, the name nothing uses suggested and not called unused",
       {{"scripts = [\"OneCard\", \"OneSlide\", \"Moving\"]",
         "scripts = [\"OneCard\", \"SlidePhoto\", \"Slideshow\", \"Moving\"]"},
        {"name = \"OneSlide\"\npicture = \"title\"\n",
         "name = \"SlidePhoto\"\npicture = \"title\"\n\n[[slide]]\nname = \"Slides\"\n"
         "picture = \"title\"\n"}},
       "SRC/presentation.toml:" + line("scripts = [") +
           ":37: error: sequence \"Walk\": the script \"Slideshow\" is not a script in present.rpk "
           "(did you mean \"Slides\"?)\n"
           "   " +
           line("scripts = [") +
           " | scripts = [\"OneCard\", \"SlidePhoto\", \"Slideshow\", \"Moving\"]\n"
           "      |                                     ^\n"},
      {"text in the colour of the About window",
       {},
       "SRC/help/about.txt:2:3: warning: \"About\": the text is drawn in light grey on the "
       "About window's light grey, the same colour, so it cannot be seen\n"
       "    2 | @7Second line\n"
       "      |   ^\n",
       "help/about.txt",
       "About this\n@7Second line\n"},
      {"text too close to its box's colour",
       {},
       "SRC/texts/words.txt:3:3: warning: \"Words\" on card \"OneCard\": the text is drawn in "
       "light magenta on the text box's light grey, too close to it to be read\n"
       "    3 | @mSecond line\n"
       "      |   ^\n",
       "texts/words.txt",
       "First line\n\n@mSecond line\n"},
      {"a status line wider than the row: an illustration besides tune, animation and text",
       {{"animation = \"Sprites\"\n", "animation = \"Sprites\"\nillustration = \"titles\"\n"}},
       "SRC/presentation.toml:" + line("name = \"OneCard\"") +
           ":8: warning: card \"OneCard\": its status line has 91 columns; 80 fit in the row, "
           "so its end wraps over its start (the tune, the animation and the illustration each "
           "add their key)\n"
           "   " +
           line("name = \"OneCard\"") +
           " | name = \"OneCard\"\n"
           "      |        ^\n"},
      {"a tune note followed by b",
       {},
       "SRC/tunes/card.tune:1:14: warning: tune \"Card.snd\": E followed by b plays E and then B; "
       "E flat is written E- (and E sharp E#)\n"
       "    1 | T120 L8 C C Eb C F\n"
       "      |              ^\n",
       "tunes/card.tune",
       "T120 L8 C C Eb C F\n"},
      {"a tune letter that is no note",
       {},
       "SRC/tunes/card.tune:1:8: error: tune \"Card.snd\": 'H' is not tune notation (the note H "
       "is written B): the notes are C D E F G A B, with # or + for sharp and - for flat; P or R "
       "rests; T tempo, O < > octave, L length, MN ML MS, N exact notes, * to repeat, ; "
       "comments\n"
       "    1 | T120 C H\n"
       "      |        ^\n",
       "tunes/card.tune",
       "T120 C H\n"},
      {"a caption past the right edge: its width and what fits",
       {{"caption = { at = [16, 16]", "caption = { at = [620, 16]"}},
       "SRC/presentation.toml:" + caption +
           ":11: error: menu \"MAIN\": the caption at 620, 16 does not lie on the screen: 4 "
           "columns; 2 fit between x 620 and x 639\n"
           "   " +
           caption + " | " + test::replaced(caption_line, "[16, 16]", "[620, 16]") +
           "\n"
           "      |           ^\n"},
      {"a caption below the bottom: its lines and what fits",
       {{"caption = { at = [16, 16]", "caption = { at = [16, 340]"}},
       "SRC/presentation.toml:" + caption +
           ":11: error: menu \"MAIN\": the caption at 16, 340 does not lie on the screen: 1 "
           "line; 0 fit between y 340 and y 349\n"
           "   " +
           caption + " | " + test::replaced(caption_line, "[16, 16]", "[16, 340]") +
           "\n"
           "      |           ^\n"},
      {"a help line wider than the window, at the first column that does not fit",
       {},
       "SRC/help/vert.e.txt:2:55: warning: help \"VertMenue\": the line is wider than the help "
       "window: 60 columns; 52 fit between x 120 and x 535\n"
       "    2 | @1" +
           std::string(60, 'w') +
           "\n"
           "      | " +
           std::string(54, ' ') + "^\n",
       "help/vert.e.txt",
       "Help vert\n@1" + std::string(60, 'w') + "\n"},
      {"a help text longer than the window, at the first line not shown",
       {},
       "SRC/help/vert.e.txt:18:1: warning: help \"VertMenue\": the text has 18 lines; the help "
       "window shows 17\n"
       "   18 | line 18\n"
       "      | ^\n",
       "help/vert.e.txt",
       numbered_lines(18)},
      {"a line break inside a card line, at the break",
       {},
       "SRC/texts/words.txt:3:7: warning: \"Words\" on card \"OneCard\": a line break inside "
       "the line draws over the next line\n"
       "    3 | Second\\line\n"
       "      |       ^\n",
       "texts/words.txt",
       "First line\n\nSecond\\line\n"},
      {"a text below its box: the row it reaches and the box's last row",
       {{"box = [8, 200, 631, 329]", "box = [8, 200, 631, 260]"}},
       "SRC/texts/words.txt:5:1: warning: \"Words\" on card \"OneCard\": its 5 lines reach row "
       "269, below the text box, whose last row is 260 (defined at presentation.toml:" +
           box +
           ":7)\n"
           "    5 | Third\n"
           "      | ^\n",
       "texts/words.txt",
       "First line\n\nSecond line\n\nThird\n"},
      {"an About line too long for the window: the span and what fits",
       {},
       "SRC/help/about.txt:2:1: error: the About window for lines this long leaves the screen: "
       "the longest has 80 characters with its colour codes, and the window sized for it spans "
       "x -8 to 656; 75 fit\n"
       "    2 | " +
           std::string(80, 'a') +
           "\n"
           "      | ^\n",
       "help/about.txt",
       "About this\n" + std::string(80, 'a') + "\n"},
      {"an About text of too many lines: the row it reaches and what fits",
       {},
       "SRC/help/about.txt:23:1: error: the About window for 23 lines leaves the screen: it "
       "reaches row 350, below row 349; 22 lines fit\n"
       "   23 | line 23\n"
       "      | ^\n",
       "help/about.txt",
       numbered_lines(23)},
      {"an unknown colour code after an escape, at its column as written",
       {},
       "SRC/texts/words.txt:1:8: warning: text \"Words\": \"@z\" is no colour code; the viewer "
       "skips both characters (colour codes: 0 to 9, g, c, r, m, y, w, or the letters n a f d q "
       "l x e s b)\n"
       "    1 | A\\x{41}@zb\n"
       "      |        ^\n",
       "texts/words.txt",
       "A\\x{41}@zb\n"},
      {"text on the window's colour after an escape, at its column as written",
       {},
       "SRC/help/about.txt:2:10: warning: \"About\": the text is drawn in light grey on the "
       "About window's light grey, the same colour, so it cannot be seen\n"
       "    2 | A\\x{41}@7grey\n"
       "      |          ^\n",
       "help/about.txt",
       "About this\nA\\x{41}@7grey\n"},
      {"texts in languages left out: one finding a language, naming the other lines",
       {{"[[picture]]\nname = \"title\"",
         "languages = [\"e\", \"r\"]\n\n[[picture]]\nname = \"title\""}},
       "SRC/presentation.toml:" + below_languages("caption = {") +
           ":49: warning: [[menu]] MAIN caption: \"s\" is not a language of the presentation "
           "(languages = [...] in the manifest); so too at line " +
           below_languages("text = { e = \"Start\"") + "\n   " + below_languages("caption = {") +
           " | " + caption_line + "\n      | " + std::string(48, ' ') + "^\n" +
           "SRC/presentation.toml:" + below_languages("caption = {") +
           ":73: warning: [[menu]] MAIN caption: \"u\" is not a language of the presentation "
           "(languages = [...] in the manifest); so too at line " +
           below_languages("text = { e = \"Start\"") + "\n   " + below_languages("caption = {") +
           " | " + caption_line + "\n      | " + std::string(72, ' ') + "^\n" +
           "SRC/presentation.toml:1:13: note: the presentation is written in English and Russian; "
           "a reader who chooses Spanish and Ukrainian sees the English texts, menus and help\n"
           "    1 | languages = [\"e\", \"r\"]\n"
           "      |             ^\n"},
      {"a card's sprite off the screen: the frame's size and the edge it passes",
       {{"at = [500, 20]", "at = [610, 20]"}},
       "SRC/presentation.toml:" + line("[[card.record]]") +
           ":1: error: card \"OneCard\" record 0: at step 8 the frame at 626, 20 leaves the "
           "screen: 16 x 8, it reaches x 641, right of column 639\n"
           "   " +
           line("[[card.record]]") +
           " | [[card.record]]\n"
           "      | ^\n"},
      {"a tune letter on a later line of notes in triple quotes",
       {{"notes = \"T120 L4 C D E\"", "notes = \"\"\"\nT120 L4\nC D H\"\"\""}},
       "SRC/presentation.toml:" + std::to_string(test::line_of(manifest, "notes = \"T120") + 2) +
           ":5: error: tune \"Title.snd\": 'H' is not tune notation (the note H is written B): "
           "the notes are C D E F G A B, with # or + for sharp and - for flat; P or R rests; T "
           "tempo, O < > octave, L length, MN ML MS, N exact notes, * to repeat, ; comments\n"
           "   " +
           std::to_string(test::line_of(manifest, "notes = \"T120") + 2) +
           " | C D H\"\"\"\n"
           "      |     ^\n"},
      {"a wrong letter in languages: one error, not one for each text of the languages left out",
       {{"[[picture]]\nname = \"title\"",
         "languages = [\"e\", \"r\", \"x\"]\n\n[[picture]]\nname = \"title\""}},
       "SRC/presentation.toml:1:24: error: \"languages\" lists the letters e (English), s "
       "(Spanish), r (Russian) and u (Ukrainian), not \"x\"\n"
       "    1 | languages = [\"e\", \"r\", \"x\"]\n"
       "      |                        ^\n"},
      {"an unknown colour code in a text in triple quotes, at its column",
       {{"text = \"Exit\"", "text = '''Ex@kit'''"}},
       "SRC/presentation.toml:" + line("text = \"Exit\"") +
           ":13: warning: [[menu]] MAIN item: \"@k\" is no colour code; the viewer skips both "
           "characters (colour codes: 0 to 9, g, c, r, m, y, w, or the letters n a f d q l x e s "
           "b)\n"
           "   " +
           line("text = \"Exit\"") +
           " | text = '''Ex@kit'''\n"
           "      |             ^\n"},
      {"no second title picture",
       {{"[[picture]]\nname = \"titles\"\nfile = \"art/titles.png\"\n", ""}},
       "SRC/presentation.toml: warning: pictures.rpk has no picture \"titles\": the title ends "
       "on a black screen that waits for a key (\"titles\" is the title screen that waits; "
       "\"title\" shows only while it loads)\n"},
      {"no help for F1 in the exit question",
       {{"[[help]]\nname = \"HorizMenu\"\nfile = \"help/horiz.{lang}.txt\"\n", ""}},
       "SRC/presentation.toml: warning: binary.rpk has no help \"HorizMenu\": F1 in the exit "
       "question opens an empty Help window ([[help]] name = \"HorizMenu\")\n"},
  };
  // A case takes a fresh copy of the manifest and a new folder, so no edit or file carries over to
  // the next one. The trace adds the case's description to a failure, which the shared comparison
  // below could not tell by itself.
  for (const PrintedCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string edited = manifest;
    for (const Edit& edit : c.edits) {
      // The search runs over the text as the earlier edits of the case left it, and takes the
      // first match. An edit must therefore not look for text that an earlier one has replaced,
      // nor for text that an earlier one has added further up.
      const size_t at = edited.find(edit.find);
      // Stops the whole test and not just this case. Without it, a manifest whose wording has
      // changed would reach replace with an offset past the end, which throws without saying which
      // text was missing.
      ASSERT_NE(at, std::string::npos) << edit.find;
      edited.replace(at, std::strlen(edit.find), edit.replace);
    }
    test::TempDir dir;
    test::write_source_tree(dir.str(), edited);
    // Has to follow write_source_tree, which would otherwise overwrite the changed file with the
    // good one. The stream is a temporary that closes at the semicolon, so the text is on disk
    // before the compiler runs. Binary mode keeps the newlines as given, and with them the columns
    // and quoted lines.
    if (c.file != nullptr) std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    // One comparison covers the order of the findings, their notes and their number, so a case
    // that expects a single finding also proves that no second one follows from the same mistake.
    EXPECT_EQ(test::printed_findings(dir.str()), c.printed);
  }
}

}  // namespace
