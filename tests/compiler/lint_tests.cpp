// SPDX-License-Identifier: MIT
// The linter around the compiler: findings in the form editors jump to, one
// finding for what every language shares, suggestions for typing mistakes,
// the syntax errors of TOML in an author's words, the optional members in one
// note, the strict mode, the checks of what the screen will show, and
// presentations written in fewer than four languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/compile.h"
#include "tools/compiler/compiler.h"
#include "tools/writer/members.h"

namespace {

// Each test turns one known good manifest into a slightly different one by text replacement,
// writes it with its source files into a temporary folder, compiles that folder and compares the
// findings, as formatted lines, with the expected wording. The edits go through edited(), the tree
// through test::write_source_tree, and compile() gathers the success flag, the lines and the
// compiled members in one Result. Extra or missing source files must be put right after the tree
// is written and before it is compiled. Tests about content read the members' bytes out of the
// compilation, and one test runs the rpk command itself to check exit statuses and messages.
struct Edit {
  const char* find;
  std::string replace;
};

// Edits run in order, each on the text the one before it left, and each replaces only the first
// match. The find text must therefore be long enough to hit the intended place first. A
// replacement may end with the text it replaced, which makes it an insertion: the page-copy case
// puts a whole menu before "[[sequence]]" this way.
std::string edited(std::vector<Edit> edits) {
  std::string manifest = test::source_manifest();
  for (const Edit& edit : edits) {
    const size_t at = manifest.find(edit.find);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns a string. The failure is recorded and the remaining edits
    // still run.
    EXPECT_NE(at, std::string::npos) << edit.find;
    // Replacing at npos would throw std::out_of_range and hide the clearer failure recorded above.
    if (at != std::string::npos) manifest.replace(at, std::strlen(edit.find), edit.replace);
  }
  return manifest;
}

struct Result {
  bool ok = false;
  std::vector<std::string> lines;
  // Kept beside the lines so that a test can look into the compiled libraries after the findings
  // are checked.
  Compilation compilation;
  // Joins the lines for failure messages, so that a wrong count shows which findings came instead.
  std::string all() const {
    std::string text;
    for (const std::string& line : lines)
      text += line + "\n";
    return text;
  }
};

// Compiles in this process. The findings are named after the fixed word SRC and not after the
// temporary folder, so expected lines can be written out whole although the folder differs from
// run to run.
Result compile(const std::string& dir, bool strict = false) {
  Findings findings("SRC");
  // Strictness changes both the wording of a finding and whether the build succeeds, so it is set
  // before compiling starts.
  findings.set_strict(strict);
  Result result;
  result.ok = compile_presentation(dir, findings, result.compilation);
  for (const Finding& finding : findings.all())
    result.lines.push_back(findings.format(finding));
  return result;
}

// One row of the table below: a tree that must give exactly one finding. In the rows there, ok is
// true where that finding is a warning and false where it is an error.
struct LintCase {
  const char* what;
  std::vector<Edit> edits;
  bool ok;                     // the build goes on
  std::string finding;         // the one finding, whole
  // Set file and text together or leave both null: text is streamed as a C string whenever file is
  // set.
  const char* file = nullptr;  // a file to write instead of the tree's
  const char* text = nullptr;
};

TEST(Lint, EachFindingIsOneLineInTheEditorsForm) {
  // Line numbers are looked up in the unedited manifest. That holds only while a case adds no
  // lines above the place it expects; the menu added by the page-copy case goes in below the item
  // that is reported.
  const std::string manifest = test::source_manifest();
  // Columns count from 1. An unknown key is reported at the key, column 1, and a bad value where
  // the value begins: "box_colour = " is 13 characters, so the colour is at 14. The unclosed
  // string is reported just past its end: name = "OneSlide is 16 characters, so column 17.
  const int box_colour = test::line_of(manifest, "box_colour = 7");
  const int start = test::line_of(manifest, "start = 0");
  const int slide = test::line_of(manifest, "name = \"OneSlide\"");
  const int caption = test::line_of(manifest, "caption = ");
  const int main_item = test::line_of(manifest, "script = \"Walk\"");
  // The rectangles include both edges, so 100 to 299 is 200 pixels. The Spanish text has 30
  // characters of 8 pixels, which makes the 240 in its finding. "Exit the presentation" has 21, or
  // 168 pixels; centred in the 40 pixels from 600 to 639 it starts at 600 - 64 = 536 and ends at
  // 703, past the screen's last column, 639.
  const std::vector<LintCase> cases = {
      {"misspelt key",
       {{"box_colour = 7", "box_color = 7"}},
       true,
       "SRC/presentation.toml:" + std::to_string(box_colour) +
           ":1: warning: [[card]]: unknown key \"box_color\" (did you mean \"box_colour\"?)"},
      {"colour name typo",
       {{"box_colour = 7", "box_colour = \"bleu\""}},
       false,
       "SRC/presentation.toml:" + std::to_string(box_colour) +
           ":14: error: \"box_colour\" must be a colour 0 to 15 or its name (\"black\" ... "
           "\"white\"), not \"bleu\" (did you mean \"blue\"?)"},
      {"member name typo",
       {{"text = \"Words\"", "text = \"words\""}},
       false,
       "SRC/presentation.toml:" + std::to_string(test::line_of(manifest, "text = \"Words\"")) +
           ":8: error: card \"OneCard\": the text \"words\" is not a text in present.rpk (did "
           "you mean \"Words\"?)"},
      {"a finding of every language once",
       {{"start = 0", "start = 5"}},
       false,
       "SRC/presentation.toml:" + std::to_string(start) +
           ":9: error: menu \"MAIN\": the start index 5 is not an item (0 to 1)"},
      {"a finding of one language",
       {{"s = \"Empezar\"", "s = \"Empezar a mirar todo el camino\""}},
       true,
       "SRC/presentation.toml:69:8: warning: menu \"MAIN\" item 0: the text does not fit its "
       "rectangle [100, 100, 299, 123]: 240 pixels across 200, 14 down 24 (in Spanish)"},
      {"unclosed quote",
       {{"name = \"OneSlide\"", "name = \"OneSlide"}},
       false,
       "SRC/presentation.toml:" + std::to_string(slide) +
           ":17: error: the string has no closing quote on its line (a string ends on the line "
           "where it begins; write a line break in a text as \\)"},
      {"unknown markup code",
       {},
       true,
       "SRC/texts/words.txt:1:7: warning: text \"Words\": \"@z\" is no colour code; the viewer "
       "skips both characters (colour codes: 0 to 9, g, c, r, m, y, w, or the letters n a f d q "
       "l x e s b)",
       "texts/words.txt",
       "First @zline\n\nSecond line\n"},
      {"unknown markup code in the manifest",
       {{"text = \"Exit\"", "text = \"@kExit\""}},
       true,
       "SRC/presentation.toml:72:9: warning: [[menu]] MAIN item: \"@k\" is no colour code; the "
       "viewer skips both characters (colour codes: 0 to 9, g, c, r, m, y, w, or the letters n a "
       "f d q l x e s b)"},
      {"the icon over the caption",
       {{"at = [16, 16]", "at = [8, 4]"}},
       true,
       "SRC/presentation.toml:" + std::to_string(caption) +
           ":11: warning: menu \"MAIN\": the icon, drawn at 0, 0 over the menu, covers part of "
           "the caption"},
      {"menu text off the screen",
       {{"rect = [100, 130, 299, 153]", "rect = [600, 130, 639, 153]"},
        {"text = \"Exit\"", "text = \"Exit the presentation\""}},
       false,
       "SRC/presentation.toml:73:8: error: menu \"MAIN\" item 1: the text, centred in [600, 130, "
       "639, 153], runs off the screen ([536, 135, 703, 148])"},
      {"the page-copy trap",
       {{"script = \"Walk\"", "script = \"Pick\""},
        {"[[sequence]]",
         "[[menu]]\nname = \"Pick\"\npicture = \"back\"\nexit = 1\npage_copy = true\n\n"
         "[[menu.item]]\ntext = \"Go\"\nscript = \"Walk\"\nrect = [100, 100, 299, 123]\n\n"
         "[[menu.item]]\ntext = \"Back\"\nrect = [100, 130, 299, 153]\n\n[[sequence]]"}},
       true,
       "SRC/presentation.toml:" + std::to_string(main_item) +
           ":10: warning: menu \"MAIN\" item 0: the menu \"Pick\" copies its screen onto the "
           "other page (page_copy) and nothing after it loads a picture there, so the menu "
           "shown next can draw over this screen; let a slide follow it in a sequence"},
  };
  for (const LintCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that a file replaced by one case cannot reach the next.
    test::TempDir dir;
    test::write_source_tree(dir.str(), edited(c.edits));
    // Must follow write_source_tree, whose file of the same name it overwrites. The temporary
    // stream closes at the end of the statement, so the text is on disk before the compile below
    // reads it.
    if (c.file) std::ofstream(dir.file(c.file), std::ios::binary) << c.text;
    const Result result = compile(dir.str());
    EXPECT_EQ(result.ok, c.ok) << result.all();
    // ASSERT, because lines[0] is read next. A failure here also ends the test, so the later cases
    // do not run.
    ASSERT_EQ(result.lines.size(), 1u) << result.all();
    EXPECT_EQ(result.lines[0], c.finding);
  }
}

TEST(Lint, ALineUnderTheStatusLineIsAnErrorInTheTextAndEachTranslation) {
  test::TempDir dir;
  // Lines are 14 rows high. From the box's new top at 306 the third line starts at 306 + 28 = 334
  // and ends at 347. The second covers 320 to 333, which still reaches two rows into the status
  // line that begins at 332.
  test::write_source_tree(dir.str(),
                          edited({{"box = [8, 200, 631, 329]", "box = [8, 306, 631, 349]"}}));
  const Result result = compile(dir.str());
  EXPECT_FALSE(result.ok);
  // The text's third line at row 334; each translation's second at 320.
  ASSERT_EQ(result.lines.size(), 5u) << result.all();
  // rfind with position 0 can match only at the start of the line, so this compares a prefix and
  // leaves the rest of the finding open.
  EXPECT_EQ(result.lines[0].rfind("SRC/texts/words.txt:3:1: error: \"Words\" on card \"OneCard\": "
                                  "the line is drawn at rows 334 to 347, under the status line "
                                  "(rows 332 to 349), where it cannot be read",
                                  0),
            0u)
      << result.all();
}

TEST(Lint, StrictMakesEveryWarningAnError) {
  test::TempDir dir;
  // The same edit as the "misspelt key" case, where the build goes on with a warning. Here only
  // the strict flag differs, and it changes both the word in the line and the result.
  test::write_source_tree(dir.str(), edited({{"box_colour = 7", "box_color = 7"}}));
  const Result result = compile(dir.str(), true);
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.lines.size(), 1u) << result.all();
  EXPECT_NE(result.lines[0].find(": error: [[card]]: unknown key \"box_color\""),
            std::string::npos);
}

TEST(Lint, TheAbsentOptionalMembersAreOneNote) {
  test::TempDir dir;
  // The slide gets a description because a strict compile would otherwise add a note about its
  // absence and upset the count. The last three edits take out the members this test is about.
  test::write_source_tree(
      dir.str(),
      edited({{"name = \"titles\"\nfile = \"art/titles.png\"\n",
               "name = \"titles\"\nfile = \"art/titles.png\"\ndescription = \"Hills.\"\n"},
              {"picture = \"title\"\n", "picture = \"title\"\ndescription = \"A slide.\"\n"},
              {"[busy]\nfile = \"art/watch.png\"\n", ""},
              {"[about]\nfile = \"help/about.txt\"\n", ""},
              {"[[help]]\nname = \"VertMenu\"\n"
               "file = \"help/vert.{lang}.txt\"\n",
               ""}}));
  const Result result = compile(dir.str(), true);  // a note is no warning, even when strict
  // The missing "VertMenu" help is an error of its own, listed first, and is not named in the
  // note. Only the busy picture and the About text share that note.
  ASSERT_EQ(result.lines.size(), 2u) << result.all();
  EXPECT_EQ(result.lines[1],
            "SRC/presentation.toml: note: not given, and the viewer does without: the busy "
            "picture ([busy]) and the About text ([about])");
  // Without the system menu's help, F1 there opens an empty window.
  EXPECT_EQ(result.lines[0],
            "SRC/presentation.toml: error: binary.rpk has no help \"VertMenu\": F1 in the system "
            "menu opens an empty Help window ([[help]] name = \"VertMenu\")");
}

TEST(Lint, AMissingPictureMakesOneFindingNotOneForEachCutFromIt) {
  SKIP_WITHOUT_SVG();
  test::TempDir dir;
  // The demo is copied so that the picture can be deleted without touching the real sources. The
  // recursive option is needed for its subfolders, art among them.
  std::filesystem::copy(DEMO_SOURCE_DIR, dir.str(), std::filesystem::copy_options::recursive);
  std::filesystem::remove(dir.file("art/lantern.svg"));
  const Result result = compile(dir.str());
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.lines.size(), 1u) << result.all();
  EXPECT_NE(result.lines[0].find("picture \"lantern\": art/lantern.svg: no such file"),
            std::string::npos)
      << result.all();
}

TEST(Lint, APresentationInTwoLanguagesHasEveryMemberInAllFour) {
  test::TempDir dir;
  test::write_source_tree(
      dir.str(), "languages = [\"e\", \"r\"]\n" +
                     edited({{", u = \"Меню\"", ""},
                             {"e = \"Start\", s = \"Empezar\", r = \"Начать\", u = \"Почати\"",
                              "e = \"Start\", r = \"Начать\""}}));
  // Files of the two languages that are no longer listed; the build has to succeed without them.
  for (const char* file : {"texts/words.s.txt", "texts/words.u.txt", "help/card.s.txt"})
    std::filesystem::remove(dir.file(file));
  // The Russian files get a text of their own, so that the comparison further down can tell a real
  // Russian member from a copy of the English one.
  for (const char* file : {"texts/words.r.txt", "help/card.r.txt", "help/horiz.r.txt"})
    std::ofstream(dir.file(file), std::ios::binary) << "\nПервая\n";
  const Result result = compile(dir.str());
  EXPECT_TRUE(result.ok) << result.all();
  ASSERT_EQ(result.lines.size(), 2u) << result.all();
  // The caption still has its Spanish and Ukrainian texts: said once, of no
  // language in particular.
  EXPECT_EQ(result.lines[0],
            "SRC/presentation.toml:65:49: warning: [[menu]] MAIN caption: \"s\" is not a "
            "language of the presentation (languages = [...] in the manifest)");
  EXPECT_EQ(result.lines[1],
            "SRC/presentation.toml:1:13: note: the presentation is written in English and "
            "Russian; a reader who chooses Spanish and Ukrainian sees the English texts, menus "
            "and help");
  // Looks a member up by library index and full name and returns null when there is none. The
  // pointer leads into result.compilation, so it is good only while result lives.
  const auto member = [&](int library, const std::string& name) -> const MemberSource* {
    for (const MemberSource& m : result.compilation.libraries[static_cast<size_t>(library)])
      if (m.name == name) return &m;
    return nullptr;
  };
  // A member's full name is the base and a language letter: "MAIN" gives MAINe, MAINr, MAINs and
  // MAINu. The number is the library's index in the compilation.
  for (const auto& [library, base] : std::vector<std::pair<int, std::string>>{
           {0, "MAIN"}, {0, "WordsT"}, {2, "CardHelp"}, {2, "HorizMenu"}}) {
    const MemberSource* english = member(library, base + "e");
    const MemberSource* russian = member(library, base + "r");
    // Stops before a null pointer is followed in the comparisons below.
    ASSERT_TRUE(english && russian) << base;
    EXPECT_NE(english->bytes, russian->bytes) << base;
    // The languages not listed still get members, byte for byte those of English, the first
    // language in the list.
    for (const char* copy : {"s", "u"}) {
      const MemberSource* copied = member(library, base + copy);
      ASSERT_TRUE(copied) << base << copy;
      EXPECT_EQ(copied->bytes, english->bytes) << base << copy;
    }
  }
}

TEST(Lint, AMainScriptNamedForTheFallbackServesTheOtherLanguages) {
  test::TempDir dir;
  // With English as the only language, a table with s, r or u texts would draw a warning, and the
  // strict compile would turn it into an error. The caption and the item therefore become plain
  // strings. The script loses its localized flag and carries the language letter in its own name
  // instead.
  test::write_source_tree(
      dir.str(),
      "languages = [\"e\"]\n" +
          edited({{"name = \"titles\"\nfile = \"art/titles.png\"\n",
                   "name = \"titles\"\nfile = \"art/titles.png\"\ndescription = \"Hills.\"\n"},
                  {"picture = \"title\"\n", "picture = \"title\"\ndescription = \"A slide.\"\n"},
                  {"name = \"MAIN\"\nlocalized = true", "name = \"MAINe\""},
                  {"{ e = \"Menu\", s = \"Menu\", r = \"Меню\", u = \"Меню\" }", "\"Menu\""},
                  {"{ e = \"Start\", s = \"Empezar\", r = \"Начать\", u = \"Почати\" }",
                   "\"Start\""}}));
  const Result result = compile(dir.str(), true);
  // A strict compile still succeeds with a note among its findings; only warnings are raised to
  // errors.
  EXPECT_TRUE(result.ok) << result.all();
  ASSERT_EQ(result.lines.size(), 1u) << result.all();  // the note on the languages
  const std::vector<MemberSource>& present = result.compilation.libraries[0];
  // Returns an iterator, equal to end() when the name is absent, so each use is checked against
  // end() before it is followed.
  const auto find = [&](const std::string& name) {
    return std::find_if(present.begin(), present.end(),
                        [&](const MemberSource& m) { return m.name == name; });
  };
  ASSERT_NE(find("MAINe"), present.end());
  // Nothing in the manifest names these three. They have to appear as copies of MAINe, so that a
  // reader in another language still finds a main script.
  for (const char* name : {"MAINs", "MAINr", "MAINu"}) {
    ASSERT_NE(find(name), present.end()) << name;
    EXPECT_EQ(find(name)->bytes, find("MAINe")->bytes) << name;
  }
}

TEST(Lint, TheBuildTakesAManifestsFolderAndSaysWhatAUsageLacks) {
  test::TempDir source;
  test::TempDir out;
  // The unedited manifest, which must build with no errors and no warnings, as the summary line
  // checked below says.
  test::write_source_tree(source.str());
  // The argument is the manifest file and not its folder, yet the summary has to name the folder.
  const test::RunResult built =
      test::run_rpk({"build", source.file("presentation.toml"), "-o", out.str()});
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.err.find("rpk: " + source.str() + ": 0 errors, 0 warnings; written to"),
            std::string::npos)
      << built.err;
  const test::RunResult no_output = test::run_rpk({"build", source.str()});
  // Status 2 stands for a command line that cannot be carried out, as distinct from a build that
  // ran and found errors.
  EXPECT_EQ(no_output.status, 2);
  EXPECT_NE(no_output.err.find("the output folder is missing: give -o DIR"), std::string::npos)
      << no_output.err;
  // Two more usage errors: -o with no folder after it, and a source that is a file other than the
  // manifest.
  EXPECT_EQ(test::build({source.str(), "-o"}), 2);
  EXPECT_EQ(test::build({source.file("texts/words.txt"), "--check"}), 2);
}

}  // namespace

namespace {

// The lines of the Descriptions member of present.rpk, or none.
std::vector<std::string> description_lines(const Result& result) {
  // The list is decoded from the member's stored bytes and item count, so the tests see what was
  // packed and not what the manifest said. A failed decode is recorded, but whatever was read is
  // still returned.
  for (const MemberSource& member : result.compilation.libraries[0]) {
    if (member.name != "Descriptions") continue;
    EXPECT_EQ(member.kind, 3);
    std::vector<std::string> lines;
    EXPECT_TRUE(read_string_list(member.bytes, member.item_count, lines));
    return lines;
  }
  // No such member gives an empty list, which is what a presentation without descriptions must
  // produce.
  return {};
}

// Descriptions are kept by kind and name, the fallback language's first; a
// string is in the fallback language; a letter that is not a language of
// the presentation is left out with a warning.
TEST(Descriptions, ThePicturesAndSlidesDescriptionsBecomeOneMember) {
  struct Case {
    const char* what;
    std::string languages;  // the manifest's first line
    std::vector<std::string> lines;
    size_t warnings;
  };
  // Each line holds the kind, the name, a two-letter language and the text. The manifest below
  // gives r before e, yet English comes first in the first case, so the order follows the
  // languages list and not the order of the keys. The Russian word is written as UTF-8 in the
  // manifest and expected here at one byte a letter.
  const std::vector<Case> cases = {
      {"English first",
       "",
       {"picture titles en Hills.", "slide OneSlide en A slide.",
        "slide OneSlide ru \x91\xAB\xA0\xA9\xA4."},
       1},
      {"Russian first",
       "languages = [\"r\", \"e\", \"s\", \"u\"]\n",
       {"picture titles ru Hills.", "slide OneSlide ru \x91\xAB\xA0\xA9\xA4.",
        "slide OneSlide en A slide."},
       1},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    // The slide's descriptions go in as a table of their own, [slide.description], which TOML
    // attaches to the latest [[slide]]. Keys below that header belong to the descriptions until
    // the next header. The "x" among them is no language and accounts for the one warning.
    test::write_source_tree(
        dir.str(),
        c.languages + edited({{"file = \"art/titles.png\"\n",
                               "file = \"art/titles.png\"\ndescription = \"Hills.\"\n"},
                              {"picture = \"title\"\n",
                               "picture = \"title\"\n[slide.description]\nr = \"Слайд.\"\n"
                               "x = \"?\"\ne = \"A slide.\"\n"}}));
    const Result result = compile(dir.str());
    EXPECT_TRUE(result.ok) << c.what << "\n" << result.all();
    EXPECT_EQ(description_lines(result), c.lines) << c.what;
    // ASSERT, because the next check reads lines[0].
    ASSERT_EQ(result.lines.size(), c.warnings) << c.what << "\n" << result.all();
    EXPECT_NE(result.lines[0].find("\"x\" is not a language of the presentation"),
              std::string::npos)
        << result.lines[0];
  }
  test::TempDir plain;
  test::write_source_tree(plain.str());
  EXPECT_TRUE(description_lines(compile(plain.str())).empty());
}

TEST(Descriptions, ADescriptionIsAShortStringAndItsMemberNameIsTaken) {
  // One character more than the 400 allowed, so the test stands right at the limit.
  const std::string long_text(401, 'a');
  struct Case {
    std::string description;  // the key's line
    const char* finding;
  };
  const std::vector<Case> cases = {
      {"description = 3", "\"description\" is a string, or a table of strings"},
      {"description = { e = 3 }", "\"description\" is a string, or a table of strings"},
      {"description = \"" + long_text + "\"", "at most 400 characters, this one 401"},
      {"description = \"a\\u0000b\"", "a NUL byte"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::write_source_tree(dir.str(),
                            edited({{"file = \"art/titles.png\"\n",
                                     "file = \"art/titles.png\"\n" + c.description + "\n"}}));
    const Result result = compile(dir.str());
    EXPECT_FALSE(result.ok) << c.description;
    ASSERT_EQ(result.lines.size(), 1u) << result.all();
    EXPECT_NE(result.lines[0].find(c.finding), std::string::npos) << result.lines[0];
  }
  test::TempDir taken;
  // The picture's description makes the compiler need a member called "Descriptions", and the
  // added text claims that name as well. The new [[text]] block goes in before the first existing
  // one, which stays as it was.
  test::write_source_tree(
      taken.str(),
      edited({{"file = \"art/titles.png\"\n", "file = \"art/titles.png\"\ndescription = \"T\"\n"},
              {"[[text]]",
               "[[text]]\nname = \"Descriptions\"\nfile = \"texts/words.txt\"\n\n[[text]]"}}));
  const Result result = compile(taken.str());
  EXPECT_FALSE(result.ok);
  // Searches all the lines together, so neither the number of findings nor their order matters
  // here.
  EXPECT_NE(result.all().find("\"Descriptions\" is the name of the member that holds the "
                              "descriptions"),
            std::string::npos)
      << result.all();
}

// --strict notes the slides and illustrations a reader who cannot see them
// learns nothing of; a picture's description serves both.
// The card shows an illustration in place of its tune (with both, its status
// line would be wider than the row).
const std::vector<Edit> kIllustratedCard = {
    {"[[tune]]\nname = \"Card.snd\"\nfile = \"tunes/card.tune\"\n", ""},
    {"tune = \"Card.snd\"\n", "illustration = \"titles\"\n"}};

TEST(Descriptions, StrictNotesASlideOrIllustrationWithoutOne) {
  test::TempDir dir;
  test::write_source_tree(dir.str(), edited(kIllustratedCard));
  // The same tree without strict gives nothing at all, so both lines below come from the strict
  // mode alone.
  EXPECT_TRUE(compile(dir.str()).lines.empty());
  const Result strict = compile(dir.str(), true);
  // Missing descriptions are notes, so they do not fail the build even when strict.
  EXPECT_TRUE(strict.ok);
  ASSERT_EQ(strict.lines.size(), 2u) << strict.all();
  EXPECT_NE(strict.lines[0].find(": note: [[slide]] OneSlide has no description"),
            std::string::npos)
      << strict.lines[0];
  EXPECT_NE(strict.lines[1].find(": note: [[card]] OneCard: the illustration \"titles\" has no "
                                 "description"),
            std::string::npos)
      << strict.lines[1];
  test::TempDir described;
  // The card's two edits are listed again by index because edited() takes a single list. The
  // descriptions are given to the pictures and not to the slide or the card: "title" is the
  // slide's picture and "titles" the card's illustration, and each clears one of the two notes.
  test::write_source_tree(
      described.str(),
      edited(
          {kIllustratedCard[0],
           kIllustratedCard[1],
           {"file = \"art/title.png\"\n", "file = \"art/title.png\"\ndescription = \"T\"\n"},
           {"file = \"art/titles.png\"\n", "file = \"art/titles.png\"\ndescription = \"T\"\n"}}));
  // The second compile, after <<, runs only if the check fails, to show the lines that came.
  EXPECT_TRUE(compile(described.str(), true).lines.empty()) << compile(described.str(), true).all();
}

}  // namespace
