// SPDX-License-Identifier: MIT
// Texts written in paragraphs, built: the sample's cards come out byte for
// byte as their line-by-line texts make them, a paragraph with colours and a
// translation in each language makes the members an author would have
// written line by line, and a paragraph that does not fit says where and by
// how much.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/compile.h"

namespace {

using test::replaced;

// Builds the same texts in two forms, in paragraphs with wrap = true and line by line, and
// requires equal libraries, both for the demo and for the small test tree. compiled turns each
// finding into a failure, so it suits only trees that should build without one; built prepares
// such a tree from a Version. The last test does the opposite: it edits the tree so that the
// layout goes wrong and compares the printed findings character by character.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& text) {
  // The stream closes at the end of the statement, so the file can be read or built right away.
  // What the file held before is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

Compilation compiled(const std::string& dir) {
  Findings findings(dir);
  Compilation compilation;
  // ASSERT_TRUE cannot be used in a function that returns a value, so after a failed build the
  // caller still gets a compilation, with the failure recorded.
  EXPECT_TRUE(compile_presentation(dir, findings, compilation)) << dir;
  for (const Finding& finding : findings.all())
    ADD_FAILURE() << findings.format(finding);
  return compilation;
}

// Returns a pointer into compilation, valid only while that lives and its lists are unchanged, or
// null when the library has no member of this name.
const MemberSource* member(const Compilation& compilation, LibraryId library,
                           const std::string& name) {
  for (const MemberSource& source : compilation.libraries[static_cast<size_t>(library)]) {
    if (source.name == name) return &source;
  }
  return nullptr;
}

void expect_same_libraries(const Compilation& a, const Compilation& b) {
  for (int library = 0; library < kLibraryCount; ++library) {
    const auto& left = a.libraries[static_cast<size_t>(library)];
    const auto& right = b.libraries[static_cast<size_t>(library)];
    // Members are compared by position, so their order counts too. The sizes are asserted first
    // because the loop below indexes both lists by the length of the left one.
    ASSERT_EQ(left.size(), right.size()) << library_file_name(static_cast<LibraryId>(library));
    for (size_t i = 0; i < left.size(); ++i) {
      EXPECT_EQ(left[i].name, right[i].name);
      EXPECT_EQ(left[i].kind, right[i].kind) << left[i].name;
      EXPECT_EQ(left[i].item_count, right[i].item_count) << left[i].name;
      EXPECT_EQ(left[i].bytes, right[i].bytes) << left[i].name;
    }
  }
}

TEST(WrappedBuild, TheSampleCardsInParagraphsBuildTheSameLibraries) {
  SKIP_WITHOUT_SVG();
  test::TempDir dir;
  std::filesystem::copy(DEMO_SOURCE_DIR, dir.path(), std::filesystem::copy_options::recursive);
  const std::string manifest = dir.file("presentation.toml");
  // Each [[card]] header is changed, not just the first. The new line goes directly below the
  // header, where it still belongs to the card and not to a [[card.record]] further down.
  write_file(manifest, replaced(read_file(manifest), "[[card]]\n", "[[card]]\nwrap = true\n"));
  // A paragraph may run over several lines of its file.
  const std::string text = dir.file("texts/headland.txt");
  const std::string first = "A lighthouse stands where the land ends and the rocks begin.";
  // If the sentence were not in the file, the replacement would change nothing, and the test would
  // pass without having tried a paragraph over two lines.
  ASSERT_NE(read_file(text).find(first), std::string::npos);
  // The second line also starts with three spaces. For the libraries to be equal, the line break
  // and these spaces together have to come out as one space between two words.
  write_file(text, replaced(read_file(text), first,
                            "A lighthouse stands where the land ends\n   and the rocks begin."));
  const std::string translation = dir.file("texts/headland.r.txt");
  write_file(translation, replaced(read_file(translation), ", где ", ",\nгде "));
  // Checks the result of the edit, for the same reason as above: the break has to be in the file
  // for the comparison to mean anything.
  ASSERT_NE(read_file(translation).find(",\nгде "), std::string::npos);

  expect_same_libraries(compiled(DEMO_SOURCE_DIR), compiled(dir.str()));
}

// The card's text as an author writes it in paragraphs, and as the same
// author would lay it out line by line for a box of 21 columns.
struct Version {
  // Follows the box line directly, so it is either empty or begins with a line break of its own.
  std::string manifest_edit;
  std::string text;
  std::string english;  // and Spanish
  std::string russian;  // and Ukrainian
};

Compilation built(const Version& version) {
  std::string manifest = test::source_manifest();
  // From x 8 to x 175, both counted, is 168 pixels, which makes 21 columns of 8.
  manifest = replaced(manifest, "box = [8, 200, 631, 329]",
                      "box = [8, 200, 175, 329]" + version.manifest_edit);
  // The two colours set here are the ones the texts return to after their red words: black with @0
  // in the text, blue with @1 in the translation.
  manifest = replaced(manifest, "file = \"texts/words.txt\"\n",
                      "file = \"texts/words.txt\"\ncolour = \"black\"\n");
  manifest = replaced(manifest, "file = \"texts/words.{lang}.txt\"\n",
                      "file = \"texts/words.{lang}.txt\"\ncolour = \"blue\"\n");
  test::TempDir dir;
  test::write_source_tree(dir.str(), manifest);
  // Has to come after write_source_tree, which writes files of its own under these names.
  write_file(dir.file("texts/words.txt"), version.text);
  for (const char* lang : {"e", "s"})
    write_file(dir.file(std::string("texts/words.") + lang + ".txt"), version.english);
  for (const char* lang : {"r", "u"})
    write_file(dir.file(std::string("texts/words.") + lang + ".txt"), version.russian);
  return compiled(dir.str());
}

TEST(WrappedBuild, AParagraphWithColoursAndATranslationMakesTheLineByLineMembers) {
  const Version paragraphs = {
      "\nwrap = true",
      "A @4red lamp turns all night@0, and\nsailors see it.\n\nSecond paragraph.\n",
      "The first\n\nThe second\n",
      "Красная лампа @4горит всю ночь@1, и моряки\nвидят её.\n\nВторой абзац.\n",
  };
  const Version lines = {
      "",
      "A @4red lamp turns all\n\n@4night@0, and sailors\n\nsee it.\n\nSecond paragraph.\n",
      "\nThe first\n\n\n\n\n\nThe second\n",
      "\nКрасная лампа @4горит\n\n@4всю ночь@1, и моряки\n\nвидят её.\n\nВторой абзац.\n",
  };
  const Compilation wrapped = built(paragraphs);
  const Compilation written = built(lines);
  // These members are compared by name first, so that a difference is reported for the text it
  // concerns; the whole libraries follow below.
  for (const char* name : {"Words", "WordsTe", "WordsTs", "WordsTr", "WordsTu"}) {
    SCOPED_TRACE(name);
    const MemberSource* a = member(wrapped, LibraryId::kPresent, name);
    const MemberSource* b = member(written, LibraryId::kPresent, name);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->item_count, b->item_count);
    EXPECT_EQ(a->bytes, b->bytes);
  }
  expect_same_libraries(wrapped, written);
}

TEST(WrappedBuild, FindingsSayWhereAParagraphDoesNotFitOrPairs) {
  struct Edit {
    std::string from;
    std::string to;
  };
  // The edits are applied to the manifest in order, then file is written over the tree's own with
  // text. printed is the complete output expected before the summary line.
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    const char* file;
    std::string text;
    std::string printed;
  };
  const std::string manifest = test::source_manifest();
  // Numbers come from the unedited manifest, so a place that lies below lines added by an edit
  // needs them counted in by hand, as for card and two_card_text.
  const auto line = [&](const char* text) { return std::to_string(test::line_of(manifest, text)); };
  // The edits of the box line add text only after it, so this number holds in the edited manifest
  // too.
  const std::string box = line("box = [8, 200, 631, 329]");
  // the card's name, a line lower for the line wrap = true adds to the text
  const std::string card = std::to_string(test::line_of(manifest, "name = \"OneCard\"") + 1);
  // TwoCard's text line: four lines into the card put before the slide,
  // after the line wrap_card adds.
  const std::string two_card_text = std::to_string(test::line_of(manifest, "[[slide]]") + 5);
  const Edit wrap_card{"box = [8, 200, 631, 329]", "box = [8, 200, 631, 329]\nwrap = true"};
  const std::vector<Case> cases = {
      {"a card's text and its translation: the first line outside the box",
       {{"box = [8, 200, 631, 329]", "box = [8, 200, 87, 241]\nwrap = true"}},
       "texts/words.txt",
       "First line\n\nThe second paragraph\n",
       "SRC/texts/words.txt:3:12: error: \"Words\" on card \"OneCard\": the paragraph does not "
       "fit by 2 lines: with its translation the text needs 5 lines, 14 rows apart; 3 fit "
       "between y 200 and y 241 of the text box defined at presentation.toml:" +
           box +
           ":7\n"
           "    3 | The second paragraph\n"
           "      |            ^\n"},
      {"a help text: the help window's lines",
       {{"name = \"CardHelp\"\n", "name = \"CardHelp\"\nwrap = true\n"}},
       "help/card.r.txt",
       "1\n\n2\n\n3\n\n4\n\n5\n\n6\n\n7\n\n8\n\n9\n\nДесять\n",
       "SRC/help/card.r.txt:19:1: error: help \"CardHelp\": the paragraph does not fit by 2 "
       "lines: the text needs 19 lines; the help window shows 17 (in Russian)\n"
       "   19 | Десять\n"
       "      | ^\n"},
      {"a paragraph of the text with none of the translation's to pair with",
       {wrap_card},
       "texts/words.txt",
       "First\n\nSecond\n\nThird\n",
       "SRC/texts/words.txt:5:1: warning: \"WordsT\" on card \"OneCard\": the translation has 2 "
       "paragraphs and the text 3; they pair in order, and this paragraph has no other to pair "
       "with\n"
       "    5 | Third\n"
       "      | ^\n"},
      {"the text in paragraphs, the translation line by line",
       {{"file = \"texts/words.txt\"\n", "file = \"texts/words.txt\"\nwrap = true\n"}},
       "texts/words.txt",
       "First line\n\nSecond line\n",
       "SRC/presentation.toml:" + card +
           ":8: error: card \"OneCard\": \"Words\" is written in paragraphs (wrap = true) and "
           "\"WordsT\" line by line, but a card's text and translation are laid out together: "
           "give both wrap = true, or the card\n"
           "   " +
           card +
           " | name = \"OneCard\"\n"
           "      |        ^\n"},
      {"a text laid out for one card, shown by another with another box",
       {wrap_card,
        {"scripts = [\"OneCard\", ", "scripts = [\"OneCard\", \"TwoCard\", "},
        {"[[slide]]\n",
         "[[card]]\nname = \"TwoCard\"\npicture = \"back\"\n"
         "box = [8, 200, 87, 329]\ntext = \"Words\"\ntranslation = \"WordsT\"\n"
         "wrap = true\n\n[[slide]]\n"}},
       "texts/words.txt",
       "First line\n\nSecond line\n",
       "SRC/presentation.toml:" + two_card_text +
           ":8: error: card \"TwoCard\": \"Words\" is written in paragraphs and laid out for "
           "the text box of card \"OneCard\"; in this card's box its lines would break "
           "otherwise: give the card a text of its own\n"
           "  " +
           two_card_text +
           " | text = \"Words\"\n"
           "      |        ^\n"},
      {"a box too narrow for one character",
       {{"box = [8, 200, 631, 329]", "box = [8, 200, 12, 329]\nwrap = true"}},
       "texts/words.txt",
       "First line\n\nSecond line\n",
       "SRC/presentation.toml:" + box +
           ":7: error: card \"OneCard\": the text box leaves no character cell between x 8 and "
           "x 12 to break its paragraphs into\n"
           "   " +
           box +
           " | box = [8, 200, 12, 329]\n"
           "      |       ^\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string edited = manifest;
    for (const Edit& edit : c.edits) {
      const size_t at = edited.find(edit.from);
      // A missing text ends the test here, since the expected line numbers would mean nothing for
      // a manifest that was not edited. Only the first match is changed, and a later edit sees the
      // result of the earlier ones.
      ASSERT_NE(at, std::string::npos) << edit.from;
      edited.replace(at, edit.from.size(), edit.to);
    }
    test::TempDir dir;
    test::write_source_tree(dir.str(), edited);
    // Written after the tree, so that it takes the place of the file of the same name.
    write_file(dir.file(c.file), c.text);
    EXPECT_EQ(test::printed_findings(dir.str()), c.printed);
  }
}

}  // namespace
