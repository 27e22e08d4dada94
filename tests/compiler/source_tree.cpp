// SPDX-License-Identifier: MIT
// The compiler tests' source tree.
#include "tests/compiler/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/support.h"
#include "tools/compiler/compiler.h"

namespace test {

namespace {

// Builds the small presentation that the compiler tests start from, and gives them helpers to edit
// its manifest, find a line in it and run the build. write_source_tree writes the manifest it is
// given but a fixed set of pictures, tunes and texts, so a test whose manifest names other files
// has to add them afterwards. A test takes the string from source_manifest, edits it, writes the
// tree and then builds it.
void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file << text;
  // ASSERT_TRUE returns from this function only, which is why it has to return void. The caller
  // goes on after a failed write, with the failure recorded.
  ASSERT_TRUE(file.good()) << path;
}

}  // namespace

IndexedImage solid_image(int width, int height, uint8_t colour) {
  IndexedImage image;
  image.width = width;
  image.height = height;
  // One entry for each pixel; the cast makes the product a size_t instead of an int.
  image.pixels.assign(static_cast<size_t>(width) * height, colour);
  return image;
}

void write_indexed_png(const std::string& path, const IndexedImage& image) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error;
  ASSERT_TRUE(write_png(path, image, &error)) << path << ": " << error;
}

int line_of(const std::string& manifest, const std::string& text) {
  const size_t at = manifest.find(text);
  if (at == std::string::npos) return 0;
  return 1 + static_cast<int>(std::count(manifest.begin(),
                                         manifest.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

std::string source_manifest() {
  return R"([[picture]]
name = "title"
file = "art/title.png"

[[picture]]
name = "titles"
file = "art/titles.png"

[[picture]]
name = "back"
file = "art/back.png"

[busy]
file = "art/watch.png"

[icon]
frames = ["art/icon0.png", "art/icon1.png"]

[[frames]]
name = "Sprites"
frames = [{ sheet = "art/sheet.png", size = [16, 8] }]

[[tune]]
name = "Title.snd"
notes = "T120 L4 C D E"

[[tune]]
name = "Card.snd"
file = "tunes/card.tune"

[[text]]
name = "Words"
file = "texts/words.txt"

[[translation]]
name = "WordsT"
file = "texts/words.{lang}.txt"

[[help]]
name = "CardHelp"
file = "help/card.{lang}.txt"

[[help]]
name = "AllMenu"
file = "help/menu.{lang}.txt"

[[help]]
name = "VertMenu"
file = "help/vert.{lang}.txt"

[[help]]
name = "HorizMenu"
file = "help/horiz.{lang}.txt"

[about]
file = "help/about.txt"

[[menu]]
name = "MAIN"
localized = true
picture = "back"
start = 0
exit = 1
caption = { at = [16, 16], text = { e = "Menu", s = "Menu", r = "Меню", u = "Меню" } }

[[menu.item]]
text = { e = "Start", s = "Empezar", r = "Начать", u = "Почати" }
script = "Walk"
rect = [100, 100, 299, 123]

[[menu.item]]
text = "Exit"
rect = [100, 130, 299, 153]

[[sequence]]
name = "Walk"
scripts = ["OneCard", "OneSlide", "Moving"]

[[card]]
name = "OneCard"
picture = "back"
tune = "Card.snd"
box = [8, 200, 631, 329]
box_colour = 7
text = "Words"
translation = "WordsT"
animation = "Sprites"

[[card.record]]
at = [500, 20]
step = [2, 0]
steps = 10
delay = 30
frames = [1, 2]

[[slide]]
name = "OneSlide"
picture = "title"

[[animation]]
name = "Moving"
frames = "Sprites"

[[animation.record]]
at = [10, 10]
step = [5, 1]
steps = 20
delay = 10
frames = [[1, 2], 3]
)";
}

void write_source_tree(const std::string& dir, const std::string& manifest) {
  write_text(dir + "/presentation.toml", manifest);
  write_indexed_png(dir + "/art/title.png", solid_image(640, 350, 1));
  write_indexed_png(dir + "/art/titles.png", solid_image(640, 350, 2));
  write_indexed_png(dir + "/art/back.png", solid_image(640, 350, 3));
  write_indexed_png(dir + "/art/watch.png", solid_image(20, 10, 14));
  write_indexed_png(dir + "/art/icon0.png", solid_image(16, 12, 4));
  write_indexed_png(dir + "/art/icon1.png", solid_image(16, 12, 5));
  IndexedImage sheet = solid_image(64, 8, 0);
  // Paints four frames of 16 by 8 side by side, as the manifest cuts the sheet with size = [16,
  // 8]. Frame 0 gets colour 9 and frame 3 colour 12; the first pixel of frame 2 in row 1 is at 64
  // + 32 = 96.
  for (int frame = 0; frame < 4; ++frame) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x)
        sheet.pixels[static_cast<size_t>(y) * 64 + frame * 16 + x] =
            static_cast<uint8_t>(9 + frame);
    }
  }
  write_indexed_png(dir + "/art/sheet.png", sheet);
  write_text(dir + "/tunes/card.tune", "T120 L8 C E G *\n");
  write_text(dir + "/texts/words.txt", "First line\n\nSecond line\n");
  for (const char* lang : {"e", "s", "r", "u"}) {
    write_text(dir + "/texts/words." + lang + ".txt", "\nThe first\n\nThe second\n");
    for (const char* help : {"card", "menu", "vert", "horiz"}) {
      write_text(dir + "/help/" + help + "." + lang + ".txt", std::string("Help ") + help + "\n");
    }
  }
  write_text(dir + "/help/about.txt", "About this\nSecond line\n");
}

int build(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  // The pointers lead into the strings of args, which live until this function returns. The
  // closing null is there as in main's argv and is not counted in the number passed.
  argv.push_back(nullptr);
  return rpk_build_command(static_cast<int>(args.size()), argv.data());
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains from is not
  // replaced again. from must not be empty, because an empty string matches at every position and
  // the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string printed_findings(const std::string& dir) {
  const RunResult run = run_rpk({"build", "--check", dir});
  std::string err = replaced(run.err, dir, "SRC");
  // The folder's path has already become SRC here, so the summary is searched for under that name.
  // The last match is taken, and output without a summary comes back whole.
  const size_t summary = err.rfind("rpk: SRC:");
  return summary == std::string::npos ? err : err.substr(0, summary);
}

}  // namespace test
