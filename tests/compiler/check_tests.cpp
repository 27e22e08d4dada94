// SPDX-License-Identifier: MIT
// The compiler's checks: the test tree compiles with no finding, and each
// change below provokes its finding at the line where the mistake stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/compile.h"
#include "tools/compiler/compiler.h"

namespace {

// Runs the compiler on a small source tree in a temporary folder and checks what it reports and
// leaves behind. The tree must first compile without findings; then a table makes one change at a
// time, and the finding must name the file and line where the marker text stands in the changed
// tree. These tests call compile_presentation directly, while the later ones go through the build
// command and the rpk tool and check exit statuses: 0 for success, 1 for errors in the sources, 2
// for a wrong command line. Each test writes its own tree, so none depends on another's order.
struct CheckCase {
  const char* what;
  const char* find;      // text of the manifest to replace ...
  std::string replace;   // ... with this
  const char* file;      // the file the finding names
  const char* marker;    // text on the line the finding names (in that file)
  int occurrence;        // which occurrence of the marker (1 = first)
  const char* severity;  // "error" or "warning"
  const char* message;   // part of the finding
  // Errors and warnings count alike, at whatever line they stand. A case with 2 expects a second
  // finding whose text it leaves open.
  int findings = 1;      // how many findings the change makes in all
  // A change to another file than the manifest: path and new contents.
  const char* other_file = nullptr;
  const char* other_text = nullptr;
};

// Gives the 1-based line by counting the newlines before the match, or 0 when there are fewer
// matches than asked for. In "a\nb\nb" the second "b" is at offset 4 with two newlines before it,
// so the result is 3. The occurrence must be at least 1, since otherwise the loop never sets an
// offset.
int line_of_occurrence(const std::string& text, const std::string& marker, int occurrence) {
  size_t at = std::string::npos;
  for (int i = 0; i < occurrence; ++i) {
    at = text.find(marker, at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return 0;
  }
  return 1 + static_cast<int>(
                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Binary mode keeps the bytes as they are, so two builds can be compared exactly. A file that
// cannot be opened gives an empty string, which the callers catch with an assertion.
std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream stream;
  stream << file.rdbuf();
  return stream.str();
}

// The number after # makes each header unique, so that a marker can pick out one record. Counting
// starts at 0: records(51) ends with "# 50", the first record over the limit of 50.
std::string records(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text +=
        "[[card.record]] # " + std::to_string(i) + "\nat = [500, 20]\nsteps = 1\nframes = [1]\n\n";
  }
  return text;
}

// Has to match the manifest's text exactly, or the case that replaces it stops at its assertion.
// The whole record is replaced, so that the card ends up with 51 records and not 52.
const char* const kCardRecord =
    "[[card.record]]\nat = [500, 20]\nstep = [2, 0]\nsteps = 10\ndelay = 30\nframes = [1, 2]\n";

TEST(Checks, TheTestTreeHasNoFinding) {
  test::TempDir dir;
  test::write_source_tree(dir.str());
  Findings findings(dir.str());
  Compilation compilation;
  EXPECT_TRUE(compile_presentation(dir.str(), findings, compilation));
  // A compile with warnings still returns true, so the result above is not enough: every finding
  // left in the list fails the test with its text.
  for (const Finding& finding : findings.all())
    ADD_FAILURE() << findings.format(finding);
  EXPECT_EQ(compilation.libraries[0].size(), 16u);  // 8 scripts, 2 tunes, 5 texts, 1 frame table
}

TEST(Checks, EachMistakeIsFoundAtItsLine) {
  // Only the first match of the text to replace is changed, so it must be long enough to hit the
  // right place. The numbers in the messages follow from the change. A sprite moved to x 610 with
  // a step of 2 stands at 624 at step 7 and its 16 pixels end at 639, the last column; at step 8
  // it stands at 626 and leaves the screen. A box from x 8 to 80 has 73 pixels, room for 9 columns
  // of 8, one too few for "First line".
  const std::vector<CheckCase> cases = {
      {"card picture missing", "picture = \"back\"\ntune", "picture = \"nowhere\"\ntune",
       "presentation.toml", "picture = \"nowhere\"", 1, "error",
       "the picture \"nowhere\" is not a picture in pictures.rpk"},
      {"card picture in the wrong library", "picture = \"back\"\ntune",
       "picture = \"Sprites\"\ntune", "presentation.toml", "picture = \"Sprites\"", 1, "error",
       "(there is one in present.rpk, where the viewer does not look for it)"},
      {"card tune that is a text", "tune = \"Card.snd\"", "tune = \"Words\"", "presentation.toml",
       "tune = \"Words\"", 1, "error", "the tune \"Words\" is a text, not a tune", 2},
      {"translation missing in every language", "translation = \"WordsT\"", "translation = \"Wrd\"",
       "presentation.toml", "translation = \"Wrd\"", 1, "error",
       "the translation \"Wrd\" is not a text in present.rpk (did you mean \"Words\"?)", 2},
      {"name longer than 25 bytes", "name = \"titles\"", "name = \"titles_is_a_name_of_26_byt\"",
       "presentation.toml", "titles_is_a_name_of_26_byt", 1, "error",
       "has 1 to 25 bytes, this one has 26", 2},
      {"name in a card field longer than 25 bytes", "text = \"Words\"",
       "text = \"Words_and_more_words_26_by\"", "presentation.toml", "Words_and_more", 1, "error",
       "(a member name has at most 25 bytes)", 2},
      {"two members of one name", "name = \"Walk\"", "name = \"OneCard\"", "presentation.toml",
       "name = \"OneCard\"", 2, "error", "present.rpk already has a member of that name", 2},
      {"menu item off the screen", "rect = [100, 130, 299, 153]", "rect = [100, 130, 299, 350]",
       "presentation.toml", "rect = [100, 130, 299, 350]", 1, "error",
       "item 1: the rectangle [100, 130, 299, 350] does not lie on the screen (y2 350 is below row "
       "349)"},
      {"menu items overlap", "rect = [100, 130, 299, 153]", "rect = [100, 123, 299, 153]",
       "presentation.toml", "rect = [100, 123, 299, 153]", 1, "error", "overlaps that of item 0"},
      {"menu start index", "start = 0", "start = 2", "presentation.toml", "start = 2", 1, "error",
       "the start index 2 is not an item (0 to 1)"},
      {"menu item without a script", "script = \"Walk\"\n", "", "presentation.toml",
       "[[menu.item]]", 1, "error", "item 0 names no script", 2},
      {"caption off the screen", "at = [16, 16]", "at = [610, 16]", "presentation.toml",
       "at = [610, 16]", 1, "error", "the caption at 610, 16 does not lie on the screen"},
      {"card box off the screen", "box = [8, 200, 631, 329]", "box = [8, 200, 631, 350]",
       "presentation.toml", "box = [8, 200, 631, 350]", 1, "error", "does not lie on the screen"},
      {"a font left out", "[[picture]]\nname = \"title\"\n",
       "[fonts]\nFont8x8 = \"\"\n\n[[picture]]\nname = \"title\"\n", "presentation.toml", "[fonts]",
       1, "error", "has no font \"Font8x8\": the viewer does not start without its three fonts"},
      {"more than 50 card records", kCardRecord, records(51), "presentation.toml",
       "[[card.record]] # 50", 1, "error",
       "a card names at most 50 animation records, this one 51"},
      {"frame index past the table", "frames = [1, 2]", "frames = [1, 7]", "presentation.toml",
       "[[card.record]]", 1, "error", "frame 7 is not a frame of \"Sprites\" (it has 4)"},
      {"card sprite leaves the screen", "at = [500, 20]", "at = [610, 20]", "presentation.toml",
       "[[card.record]]", 1, "error", "at step 8 the frame at 626, 20 leaves the screen"},
      {"masked pair past the table", "frames = [[1, 2], 3]", "frames = [[1, 9], 3]",
       "presentation.toml", "[[animation.record]]", 1, "error",
       "frame 9 is not a frame of \"Sprites\""},
      {"frame list longer than 21", "frames = [1, 2]",
       "frames = [1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2]",
       "presentation.toml", "[[card.record]]", 1, "error", "a frame list holds at most 21 entries"},
      {"no icon", "[icon]\nframes = [\"art/icon0.png\", \"art/icon1.png\"]\n", "",
       "presentation.toml", "[[picture]]", 1, "error", "binary.rpk has no frame table \"Icon\""},
      {"notes in the manifest", "notes = \"T120 L4 C D E\"", "notes = \"T120 L4 C D Q\"",
       "presentation.toml", "notes = ", 1, "error", "tune \"Title.snd\": 'Q' is not tune notation"},
      {"unknown key", "name = \"OneSlide\"", "name = \"OneSlide\"\ncolour = 3", "presentation.toml",
       "colour = 3", 1, "warning", "[[slide]]: unknown key \"colour\""},
      {"text wider than its box", "box = [8, 200, 631, 329]", "box = [8, 200, 80, 329]",
       "texts/words.txt", "First line", 1, "warning",
       "\"Words\" on card \"OneCard\": the line runs past the text box", 6},
      {"tune file", "", "", "tunes/card.tune", "C X G", 1, "error", "'X' is not tune notation", 1,
       "tunes/card.tune", "T120 L8\nC X G *\n"},
      {"text outside code page 866", "", "", "texts/words.txt", "Second", 1, "error",
       "U+0491 'ґ' has no place in code page 866", 1, "texts/words.txt",
       "First line\n\nSecond ґ line\n"},
      {"translation in a band of the text", "", "", "texts/words.r.txt", "Oops", 1, "warning",
       "the line is drawn over line 3 of the text", 1, "texts/words.r.txt",
       "\nThe first\nOops\nThe second\n"},
      {"language of a text", "file = \"texts/words.txt\"",
       "file = \"texts/words.txt\"\nlanguage = \"fr\"", "presentation.toml", "language = \"fr\"", 1,
       "error", "[[text]]: language is \"en\", \"es\", \"ru\" or \"uk\", not \"fr\""},
      {"language of the presentation", "[[picture]]\nname = \"title\"",
       "language = \"english\"\n[[picture]]\nname = \"title\"", "presentation.toml",
       "language = \"english\"", 1, "error", "the manifest: language is \"en\""},
      {"a language on a translation", "file = \"texts/words.{lang}.txt\"",
       "file = \"texts/words.{lang}.txt\"\nlanguage = \"ru\"", "presentation.toml",
       "language = \"ru\"", 1, "warning", "[[translation]]: unknown key \"language\""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::string manifest = test::source_manifest();
    // A case with nothing to find leaves the manifest alone and changes another file instead. When
    // the text is not in the manifest, the assertion ends the whole test, so the cases after it do
    // not run.
    if (*c.find) {
      const size_t at = manifest.find(c.find);
      ASSERT_NE(at, std::string::npos) << c.find;
      manifest.replace(at, std::strlen(c.find), c.replace);
    }
    test::write_source_tree(dir.str(), manifest);
    // Comes after the tree is written, so that the new contents replace the tree's own file. The
    // temporary stream closes at the end of the statement, before the compiler reads the file.
    if (c.other_file) {
      std::ofstream(dir.file(c.other_file), std::ios::binary) << c.other_text;
    }
    // The marker is looked up in the file as changed, because a change may add or remove lines
    // above it.
    const std::string named = read_text(dir.file(c.file));
    const int line = line_of_occurrence(named, c.marker, c.occurrence);
    ASSERT_GT(line, 0) << c.marker;
    // The findings print SRC as the folder while the compiler reads the temporary one, so the
    // expected prefix does not depend on the folder's name.
    Findings findings("SRC");
    Compilation compilation;
    const bool ok = compile_presentation(dir.str(), findings, compilation);
    // Warnings alone let the compile succeed, so a case marked as a warning also fails if any
    // error comes with it.
    EXPECT_EQ(ok, std::string(c.severity) == "warning");
    // FILE:LINE: or FILE:LINE:COLUMN:, then the severity.
    const std::string prefix = "SRC/" + std::string(c.file) + ":" + std::to_string(line) + ":";
    const std::string severity = std::string(" ") + c.severity + ": ";
    bool found = false;
    std::string all;
    for (const Finding& finding : findings.all()) {
      const std::string text = findings.format(finding);
      all += text + "\n";
      if (text.rfind(prefix, 0) != 0) continue;
      // Steps over a column if there is one. In "SRC/presentation.toml:7:14: error: ..." it starts
      // at the 1, passes 14 and its colon and stops at " error: "; without a column it is there
      // already.
      size_t after = prefix.size();
      while (after < text.size() && std::isdigit(static_cast<unsigned char>(text[after])))
        ++after;
      if (after > prefix.size()) ++after;  // the column's colon
      found = found || (text.compare(after, severity.size(), severity) == 0 &&
                        text.find(c.message) != std::string::npos);
    }
    EXPECT_TRUE(found) << "wanted " << prefix << "..." << c.message << "\ngot:\n" << all;
    // Catches follow-on findings, which the search above would accept.
    EXPECT_EQ(static_cast<int>(findings.all().size()), c.findings) << all;
  }
}

TEST(Checks, AFailedBuildLeavesTheOutputAsItWas) {
  test::TempDir source;
  test::TempDir out;
  test::write_source_tree(source.str());
  ASSERT_EQ(test::build({source.str(), "-o", out.str()}), 0);
  const std::string before = read_text(out.file("present.rpk"));
  ASSERT_FALSE(before.empty());
  // The two bytes are the UTF-8 form of U+0491, which has no place in code page 866, so the second
  // build fails on a text after the first has filled the output folder.
  std::ofstream(source.file("texts/words.txt"), std::ios::binary) << "Now with \xD2\x91\n";
  EXPECT_EQ(test::build({source.str(), "-o", out.str()}), 1);
  EXPECT_EQ(read_text(out.file("present.rpk")), before);
  int files = 0;
  // A temporary file left behind by the failed build would show up here, by its extension or by
  // the count.
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    EXPECT_EQ(entry.path().extension(), ".rpk") << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 3);
  EXPECT_EQ(test::build({"--check", source.str()}), 1);
}

// Status 2 keeps a wrong command line apart from errors in the sources, which give 1. The command
// takes one source folder and either -o with a folder or --check, not both.
TEST(Checks, UsageMistakesExitWithTwo) {
  EXPECT_EQ(test::build({}), 2);
  EXPECT_EQ(test::build({"--check"}), 2);
  EXPECT_EQ(test::build({"a", "b", "-o", "c"}), 2);
  EXPECT_EQ(test::build({"--check", "a", "-o", "c"}), 2);
  EXPECT_EQ(test::build({"a"}), 2);  // neither -o nor --check
  EXPECT_EQ(test::build({"--frobnicate", "a", "-o", "c"}), 2);
}

}  // namespace

namespace {

TEST(Checks, TheRpkToolReportsProgressAndFindings) {
  test::TempDir source;
  test::TempDir out;
  test::write_source_tree(source.str());
  const test::RunResult built = test::run_rpk({"build", source.str(), "-o", out.str()});
  EXPECT_EQ(built.status, 0) << built.err;
  for (const char* library : {"present.rpk", "pictures.rpk", "binary.rpk"}) {
    EXPECT_NE(built.out.find(std::string("compressing ") + library), std::string::npos)
        << built.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(out.file(library))) << library;
  }
  const test::RunResult checked = test::run_rpk(
      {"check", out.file("present.rpk"), out.file("pictures.rpk"), out.file("binary.rpk")});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;

  std::ofstream(source.file("tunes/card.tune"), std::ios::binary) << "T120\nL8 C Z\n";
  const test::RunResult broken = test::run_rpk({"build", "--check", source.str()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find(source.str() + "/tunes/card.tune:2:6: error: tune \"Card.snd\": 'Z'"),
            std::string::npos)
      << broken.err;
  EXPECT_EQ(test::run_rpk({"build"}).status, 2);
}

}  // namespace
