// SPDX-License-Identifier: MIT
// Files a manifest names must lie in the presentation's folder: an absolute
// path, a path that climbs out with "..", or a link that leads out is an
// error at the manifest line that names it, for every kind of file, and
// nothing is built or exported from such a tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Checks that a build keeps to the presentation's own folder. A table of cases edits the manifest,
// plants a link or does both, in a tree with foreign files beside it, and expects an error at the
// manifest line that names the file. Further tests cover links that stay inside, images linked
// from an SVG, and the web export. The replaced defined here changes only the first match and
// records a failure when there is none, so that a case cannot quietly run on an unedited manifest.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A source tree in base/src and, beside it, files that are not the tree's.
struct TreeAndOutside {
  // Has to stay the first member: members are initialised in the order of declaration, and source
  // and outside are both made from it.
  test::TempDir base;
  std::string source = base.file("src");
  std::string outside = base.file("outside");

  // Makes only the folder outside. The tree itself is written later by each test, because its
  // manifest differs and may contain the path of this folder.
  TreeAndOutside() {
    fs::create_directories(outside);
    std::ofstream(outside + "/secret.txt") << "Send your password to\n";
    // secret.png has the size of back.png and small.png that of the icon frames, so that in those
    // cases the place of the file is the only thing wrong with it.
    test::write_indexed_png(outside + "/secret.png", test::solid_image(640, 350, 4));
    test::write_indexed_png(outside + "/small.png", test::solid_image(16, 12, 4));
  }
  // A link in the tree, in place of what stood there, to a file outside.
  void link_out(const std::string& in_tree, const std::string& target) const {
    // create_symlink fails when the name is already taken, so the file written with the tree has
    // to go first.
    fs::remove(source + "/" + in_tree);
    fs::create_symlink(outside + "/" + target, source + "/" + in_tree);
  }
};

// One way for a tree to reach a file outside. edit runs before the tree is written and plant after
// it, so that plant can put links in place of files that write_source_tree has made.
struct OutsideCase {
  const char* what;
  // The manifest from the test tree's; outside is the absolute path of the
  // folder beside the tree.
  std::function<std::string(const std::string& manifest, const std::string& outside)> edit;
  std::function<void(const TreeAndOutside& tree)> plant;
  const char* declared_at;  // text on the manifest line of the finding
  const char* finding;      // how the finding begins after "error: "
};

// Gives a table to append to a finished manifest; it opens with its own [[raw]] header, so its
// keys do not fall into the table before it. file is inserted as it is and must contain no quote
// or backslash.
std::string raw_member(const std::string& file) {
  return "\n[[raw]]\nname = \"Secret\"\nlibrary = \"present.rpk\"\nkind = 1\nfile = \"" + file +
         "\"\n";
}

std::vector<OutsideCase> outside_cases() {
  // These two fill the half of a case that has nothing to do: a case with a link to a file keeps
  // the manifest, and a case with a bad path plants nothing. The linked folder needs both halves.
  const auto same = [](const std::string& manifest, const std::string&) { return manifest; };
  const auto nothing = [](const TreeAndOutside&) {};
  return {
      {"a raw file by an absolute path",
       [](const std::string& m, const std::string& out) {
         // The temporary folder's path is not known in advance, so the finding expected here stops
         // at the quote that opens the path.
         return m + raw_member(out + "/secret.txt");
       },
       nothing, "name = \"Secret\"", "raw member \"Secret\": \""},
      {"a raw file up and out",
       [](const std::string& m, const std::string&) {
         return m + raw_member("../outside/secret.txt");
       },
       nothing, "name = \"Secret\"", "raw member \"Secret\": \"../outside/secret.txt\""},
      {"a raw file down, then up and out",
       [](const std::string& m, const std::string&) {
         // texts/.. is the tree itself and only the second .. leaves it, so looking at the
         // beginning of the path would not be enough.
         return m + raw_member("texts/../../outside/secret.txt");
       },
       nothing, "name = \"Secret\"", "raw member \"Secret\": \"texts/../../outside/secret.txt\""},
      {"a text through a link", same,
       [](const TreeAndOutside& t) { t.link_out("texts/words.txt", "secret.txt"); },
       "name = \"Words\"", "text \"Words\": \"texts/words.txt\""},
      {"one language of a translation through a link", same,
       [](const TreeAndOutside& t) { t.link_out("texts/words.r.txt", "secret.txt"); },
       "name = \"WordsT\"", "text \"WordsT\": \"texts/words.r.txt\""},
      {"the About text through a link", same,
       [](const TreeAndOutside& t) { t.link_out("help/about.txt", "secret.txt"); }, "[about]",
       "text \"About\": \"help/about.txt\""},
      {"a tune through a link", same,
       [](const TreeAndOutside& t) { t.link_out("tunes/card.tune", "secret.txt"); },
       "name = \"Card.snd\"", "tune \"Card.snd\": \"tunes/card.tune\""},
      {"a picture in a linked folder",
       [](const std::string& m, const std::string&) {
         // This path has no .. in it and the file at its end is no link; only the folder shared on
         // the way there leads out.
         return replaced(m, "art/back.png", "shared/secret.png");
       },
       [](const TreeAndOutside& t) {
         fs::create_directory_symlink(t.outside, t.source + "/shared");
       },
       "name = \"back\"", "picture \"back\": \"shared/secret.png\""},
      {"a sheet by an absolute path",
       [](const std::string& m, const std::string& out) {
         return replaced(m, "art/sheet.png", out + "/small.png");
       },
       nothing, "frames = [{ sheet", "a frame of \"Sprites\": \""},
      {"the busy picture up and out",
       [](const std::string& m, const std::string&) {
         return replaced(m, "art/watch.png", "../outside/small.png");
       },
       nothing, "[busy]", "a frame of \"Watch\": \"../outside/small.png\""},
      {"an icon frame through a link", same,
       [](const TreeAndOutside& t) { t.link_out("art/icon1.png", "small.png"); },
       "frames = [\"art/icon0.png\"", "a frame of \"Icon\": \"art/icon1.png\""},
      {"an overlay up and out",
       [](const std::string& m, const std::string&) {
         return replaced(m, "{ sheet = \"art/sheet.png\", size = [16, 8] }",
                         "{ picture = \"back\", cut = [0, 0, 15, 11], overlay = "
                         "\"../outside/small.png\" }");
       },
       nothing, "overlay = ", "a frame of \"Sprites\": \"../outside/small.png\""},
      {"a font named by an absolute path",
       [](const std::string& m, const std::string&) {
         // The same error is expected whether or not the machine has this font file.
         return m + "\n[fonts]\nFont8x14 = \"/usr/share/console-cyrillic/866_8x14.psf\"\n";
       },
       nothing, "Font8x14 = ", "font \"Font8x14\": \"/usr/share/console-cyrillic/866_8x14.psf\""},
  };
}

TEST(TreePaths, AFileOutsideThePresentationsFolderIsAnErrorWhereItIsNamed) {
  SKIP_WITHOUT_LINKS();
  for (const OutsideCase& c : outside_cases()) {
    SCOPED_TRACE(c.what);
    TreeAndOutside tree;
    const std::string manifest = c.edit(test::source_manifest(), tree.outside);
    test::write_source_tree(tree.source, manifest);
    c.plant(tree);
    const test::RunResult run = test::run_rpk({"build", "--check", tree.source});
    EXPECT_EQ(run.status, 1) << run.err;
    // The line is looked up in the edited manifest, because some texts, such as overlay = or name
    // = "Secret", are there only after the edit.
    const std::string place = tree.source + "/presentation.toml:" +
                              std::to_string(test::line_of(manifest, c.declared_at)) + ":";
    // Searching backwards from position 0 can match only at the very start, so the finding has to
    // be the first thing printed.
    EXPECT_EQ(run.err.rfind(place, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(std::string(": error: ") + c.finding), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" lies outside the presentation's folder"), std::string::npos)
        << run.err;
    // These words begin the text file outside. An error that quoted the file's content would show
    // them.
    EXPECT_EQ(run.err.find("Send your password"), std::string::npos) << run.err;
  }
}

TEST(TreePaths, LinksInsideTheTreeAndTheSystemsDefaultFontsStayAllowed) {
  SKIP_WITHOUT_LINKS();
  TreeAndOutside tree;
  // The picture's path goes through a linked folder and has a needless ./ in it, yet it ends at
  // art/back.png inside the tree.
  const std::string manifest =
      replaced(test::source_manifest(), "art/back.png", "pictures/./back.png");
  test::write_source_tree(tree.source, manifest);
  // A relative target counts from the folder that holds the link. Here art is beside pictures, and
  // below, ../words-kept-here.txt goes from texts to the top of the tree, so the .. in it does not
  // lead out.
  fs::create_directory_symlink("art", tree.source + "/pictures");
  fs::rename(tree.source + "/texts/words.txt", tree.source + "/words-kept-here.txt");
  fs::create_symlink("../words-kept-here.txt", tree.source + "/texts/words.txt");
  const test::RunResult run = test::run_rpk({"build", "--check", tree.source});
  EXPECT_EQ(run.status, 0) << run.err;
}

// Reads the bytes unchanged, so that two libraries can be compared exactly. A file that cannot be
// opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An SVG's own image links are followed by the renderer only into the SVG's
// folder: an image through a link that leads out is drawn as a missing one.
TEST(TreePaths, AnSvgDrawsNoImageFromOutside) {
  SKIP_WITHOUT_SVG();
  // Builds a tree whose back picture is an SVG with a single image pointing to href, and returns
  // the bytes of the picture library. Two calls that return the same bytes therefore drew the
  // picture alike.
  const auto picture_with = [](const std::string& href, bool red_inside) {
    TreeAndOutside tree;
    test::write_source_tree(tree.source,
                            replaced(test::source_manifest(), "art/back.png", "art/back.svg"));
    std::ofstream(tree.source + "/art/back.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"640\" height=\"350\">"
           "<image width=\"640\" height=\"350\" xlink:href=\""
        << href << "\"/></svg>";
    fs::create_symlink(tree.outside + "/secret.png", tree.source + "/art/out.png");
    if (red_inside) fs::copy_file(tree.outside + "/secret.png", tree.source + "/art/red.png");
    const std::string out = tree.base.file("out");
    const test::RunResult run = test::run_rpk({"build", tree.source, "-o", out});
    EXPECT_EQ(run.status, 0) << run.err;
    return slurp(out + "/pictures.rpk");
  };
  // No file of this name exists, so this is the library with the image missing, against which the
  // others are measured.
  const std::string missing = picture_with("none.png", false);
  EXPECT_EQ(picture_with("out.png", false), missing);
  EXPECT_EQ(picture_with("../../outside/secret.png", false), missing);
  // Without this check the test would also pass if no image were ever drawn or the library could
  // not be read, since all the results would then be equal.
  EXPECT_NE(picture_with("red.png", true), missing) << "the same image inside the tree is drawn";
}

TEST(TreePaths, ExportRefusesATreeThatNamesAFileOutside) {
  TreeAndOutside tree;
  test::write_source_tree(tree.source, test::source_manifest() + raw_member("/etc/passwd"));
  const std::string viewer = tree.base.file("viewer");
  fs::create_directories(viewer);
  // The viewer folder gets a file under each of these names, so that the raw member is left as the
  // reason for the export to fail.
  for (const char* name : {"index.html", "rpkview.js", "rpkview.wasm", "rpkview-sound.js"})
    std::ofstream(viewer + "/" + name) << "<html><head><title>rpkview</title></head></html>\n";
  const std::string site = tree.base.file("site");
  const test::RunResult run =
      test::run_rpk({"export", "--web", tree.source, "-o", site, "--viewer=" + viewer});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("raw member \"Secret\": \"/etc/passwd\" lies outside the "
                         "presentation's folder"),
            std::string::npos)
      << run.err;
  // present.rpk is the library the raw member asks to be put in, so the site must not have
  // received it.
  EXPECT_FALSE(fs::exists(site + "/present.rpk"));
}

}  // namespace
