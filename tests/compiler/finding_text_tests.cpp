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

struct Edit {
  const char* find;
  std::string replace;
};

struct PrintedCase {
  const char* what;
  std::vector<Edit> edits;
  std::string printed;         // stderr without the summary line, the tree's folder as SRC
  const char* file = nullptr;  // a file of the tree written anew ...
  const char* text = nullptr;  // ... with this
};

TEST(PrintedFindings, EachIsItsPlaceItsNumbersAndItsLineWithACaret) {
  const std::string manifest = test::source_manifest();
  const auto line = [&](const char* text) { return std::to_string(test::line_of(manifest, text)); };
  const std::string box = line("box = [8, 200, 631, 329]");
  const std::string colour = line("box_colour = 7");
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
  for (const PrintedCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string edited = manifest;
    for (const Edit& edit : c.edits) {
      const size_t at = edited.find(edit.find);
      ASSERT_NE(at, std::string::npos) << edit.find;
      edited.replace(at, std::strlen(edit.find), edit.replace);
    }
    test::TempDir dir;
    test::write_source_tree(dir.str(), edited);
    if (c.file != nullptr) std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    EXPECT_EQ(test::printed_findings(dir.str()), c.printed);
  }
}

}  // namespace
