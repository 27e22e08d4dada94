// SPDX-License-Identifier: MIT
// `rpk shots` as an author uses it: every screen of the sample in its four
// languages, the same pixels as the viewer's own --snap-dir pictures of
// those screens seen at 4:3, and --diff naming exactly the screens an edit
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display/pixels.h"
#include "tests/support/support.h"
#include "tools/rpk/contact_sheet.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of screens.tsv, each split at its tabs.
std::vector<std::vector<std::string>> screen_list(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(slurp(out + "/screens.tsv"));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string>& row = rows.emplace_back();
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t'))
      row.push_back(field);
  }
  return rows;
}

RgbaImage picture(const std::string& path) {
  RgbaImage image;
  std::string error;
  EXPECT_TRUE(read_png(path, image, &error)) << path << ": " << error;
  return image;
}

// The page as a person sees it at 4:3, in the colours the PNGs hold.
RgbaImage seen(const std::vector<uint8_t>& page) {
  IndexedImage indexed;
  indexed.width = 640;
  indexed.height = 350;
  indexed.pixels = page;
  const IndexedImage stretched = as_seen(indexed);
  RgbaImage image;
  image.width = stretched.width;
  image.height = stretched.height;
  for (const uint8_t index : stretched.pixels) {
    const uint32_t argb = kPaletteArgb[index];
    image.rgba.insert(image.rgba.end(),
                      {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                       static_cast<uint8_t>(argb), 0xFF});
  }
  return image;
}

class ShotsTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(ShotsTest, TheSampleHasEveryScreenInFourLanguages) {
  const std::string out = dir_.file("shots");
  const test::RunResult run = test::run_rpk({"shots", DEMO_BUILD_DIR, "-o", out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // One language's screens; the others' are the same with their letter.
  const std::vector<std::string> english = {"e-title.png",
                                            "e-titles.png",
                                            "e-system-menu.png",
                                            "e-VertMenue.png",
                                            "e-About.png",
                                            "e-exit-question.png",
                                            "e-HorizMenue.png",
                                            "e-MAINe-item1.png",
                                            "e-MAINe-item2.png",
                                            "e-MAINe-item3.png",
                                            "e-MAINe-item4.png",
                                            "e-AllMenue.png",
                                            "e-CardHeadland.png",
                                            "e-CardHeadland-translation.png",
                                            "e-CardHeadland-illustration.png",
                                            "e-CardHelpe.png",
                                            "e-CardLantern.png",
                                            "e-CardLantern-translation.png",
                                            "e-CardKeeper.png",
                                            "e-CardKeeper-translation.png",
                                            "e-CardStorm.png",
                                            "e-CardStorm-translation.png",
                                            "e-CardMorning.png",
                                            "e-CardMorning-translation.png",
                                            "e-SlideHarbour.png",
                                            "e-SlideCliffs.png",
                                            "e-SlideNight.png",
                                            "e-SlideAurora.png",
                                            "e-BeaconMenue-item1.png",
                                            "e-BeaconShow.png"};
  std::map<std::string, std::vector<std::string>> by_language;
  for (const std::vector<std::string>& row : screen_list(out)) {
    ASSERT_EQ(row.size(), 4u);
    by_language[row[2]].push_back(row[0]);
    const RgbaImage image = picture(out + "/" + row[0]);
    EXPECT_EQ(image.width, 640) << row[0];
    EXPECT_EQ(image.height, 480) << row[0];
  }
  ASSERT_EQ(by_language.size(), 4u);
  for (const auto& [code, letter] : {std::pair{"en", 'e'}, {"es", 's'}, {"ru", 'r'}, {"uk", 'u'}}) {
    std::vector<std::string> expected;
    for (const std::string& file : english) {
      std::string localized = file;
      localized[0] = letter;
      for (const char* base :
           {"VertMenu", "HorizMenu", "MAIN", "AllMenu", "CardHelp", "BeaconMenu"}) {
        const size_t at = localized.find(std::string(base) + "e");
        if (at != std::string::npos) localized[at + std::string(base).size()] = letter;
      }
      expected.push_back(localized);
    }
    EXPECT_EQ(by_language[code], expected) << code;
  }
  // The screens of one script stand together on the sheet, each language
  // under its own heading, each picture captioned with its source.
  const std::string sheet = slurp(out + "/index.html");
  const size_t headland = sheet.find("<h2>CardHeadland</h2>");
  ASSERT_NE(headland, std::string::npos);
  EXPECT_LT(sheet.find("<h3>English</h3>", headland), sheet.find("<h3>Spanish</h3>", headland));
  EXPECT_LT(sheet.find("<h3>Ukrainian</h3>", headland), sheet.find("<h2>", headland + 1));
  EXPECT_NE(sheet.find("<h2>MAIN</h2>"), std::string::npos);
  EXPECT_EQ(std::count(sheet.begin(), sheet.end(), '\0'), 0);
  EXPECT_NE(sheet.find("<img src=\"r-CardKeeper-translation.png\""), std::string::npos);
}

// A few screens as the viewer's own pictures show them: each numbered
// --snap-dir picture (the page when the viewer waits for a key) stretched
// to 4:3 is pixel for pixel the picture rpk shots took of that screen.
TEST_F(ShotsTest, ItsPicturesAreTheViewersOwnScreensSeenAt4To3) {
  const std::string out = dir_.file("shots");
  ASSERT_EQ(test::run_rpk({"shots", DEMO_BUILD_DIR, "-o", out}).status, 0);
  const struct {
    std::vector<std::string> options;
    std::string keys;
    std::vector<std::string> shots;  // the shots of the numbered pictures, in order
  } cases[] = {
      // The title drops the keys that come while it loads.
      {{}, "wait:400 Enter", {"e-titles.png", "e-MAINe-item1.png"}},
      {{"--start=CardHeadland"},
       "F4 F5",
       {"e-CardHeadland.png", "e-CardHeadland-translation.png", "e-CardHeadland-illustration.png"}},
      {{"--language=ru", "--start=CardKeeper"},
       "F4",
       {"r-CardKeeper.png", "r-CardKeeper-translation.png"}},
      {{"--language=uk", "--start=MAINu"},
       "Down Down",
       {"u-MAINu-item1.png", "u-MAINu-item2.png", "u-MAINu-item3.png"}},
  };
  for (const auto& c : cases) {
    const std::string snaps = dir_.file("native-" + c.shots[0]);
    std::vector<std::string> args = c.options;
    args.push_back("--snap-dir=" + snaps);
    const test::RunResult run = test::run_viewer(DEMO_BUILD_DIR, c.keys, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> pages = test::snapshots(snaps);
    ASSERT_EQ(pages.size(), c.shots.size()) << c.keys;
    for (size_t i = 0; i < pages.size(); ++i) {
      const RgbaImage shot = picture(out + "/" + c.shots[i]);
      const RgbaImage native = seen(test::read_snapshot(pages[i]));
      EXPECT_EQ(shot.width, native.width);
      EXPECT_EQ(shot.height, native.height);
      EXPECT_TRUE(shot.rgba == native.rgba) << c.shots[i] << " differs from " << pages[i];
    }
  }
}

// The lines of a --diff run's output that name a changed, new or gone
// screen, as "changed FILE".
std::set<std::string> marked(const std::string& out) {
  std::set<std::string> lines;
  std::istringstream text(out);
  std::string word;
  std::string file;
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    words >> word >> file;
    if (word == "changed" || word == "new" || word == "gone") lines.insert(word + " " + file);
  }
  return lines;
}

TEST_F(ShotsTest, DiffMarksExactlyTheScreensAnEditChanges) {
  const std::string tree = dir_.file("tree");
  ASSERT_EQ(test::run_rpk({"new", tree}).status, 0);
  const std::string first = dir_.file("first");
  const test::RunResult before = test::run_rpk({"shots", tree, "-o", first});
  ASSERT_EQ(before.status, 0) << before.err;

  // The same tree again: nothing is marked.
  const std::string again = dir_.file("again");
  const test::RunResult same = test::run_rpk({"shots", tree, "-o", again, "--diff", first});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(marked(same.out), std::set<std::string>{});
  EXPECT_NE(same.out.find("0 of "), std::string::npos) << same.out;

  // A word of the meadow card's text: that card's screens change in every
  // language (its text is the same in all of them), and so does the help
  // window opened over it; nothing else does.
  std::set<std::string> expected;
  for (const std::vector<std::string>& row : screen_list(first)) {
    if (row[1] == "CardMeadow" || row[1] == "help CardHelp") expected.insert("changed " + row[0]);
  }
  ASSERT_EQ(expected.size(), 12u);
  const std::string text_file = tree + "/texts/meadow.txt";
  std::string text = slurp(text_file);
  const size_t space = text.find(' ');
  ASSERT_NE(space, std::string::npos);
  text.insert(space, " X");
  std::ofstream(text_file, std::ios::binary) << text;
  const test::RunResult after = test::run_rpk({"shots", tree, "-o", first, "--diff", first});
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(marked(after.out), expected) << after.out;
  const std::string sheet = slurp(first + "/index.html");
  size_t marks = 0;
  for (size_t at = sheet.find("<figure class=\"changed\""); at != std::string::npos;
       at = sheet.find("<figure class=\"changed\"", at + 1))
    ++marks;
  EXPECT_EQ(marks, expected.size());
}

}  // namespace

namespace {

// Names come from the presentation: on the sheet they are text, never
// markup, and a list of screens names only plain picture files.
TEST(ContactSheet, NamesAreEscapedAndOnlyPlainPicturesAreListed) {
  ContactSheet sheet;
  sheet.presentation = "Talk <b>";
  sheet.compared = true;
  ShotScreen screen;
  screen.file = "e-x.png";
  screen.group = "<script>alert('a & b')</script>";
  screen.what = "the card \"one\"";
  screen.source = "presentation.toml:3";
  sheet.screens.push_back({screen, ScreenChange::kChanged});
  screen.file = "r-x.png";
  screen.language = 2;
  sheet.screens.push_back({screen, ScreenChange::kSame});
  const std::string html = contact_sheet_html(sheet);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("<title>Screens of Talk &lt;b&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;a &amp; b&#39;)&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(html.find("the card &quot;one&quot;"), std::string::npos);
  // One group, two languages, one changed picture.
  EXPECT_EQ(html.find("<h2>", html.find("<h2>") + 1), std::string::npos);
  EXPECT_NE(html.find("<h3>English</h3>"), std::string::npos);
  EXPECT_NE(html.find("<h3>Russian</h3>"), std::string::npos);
  EXPECT_NE(html.find("<figure class=\"changed\"><a href=\"e-x.png\">"), std::string::npos);
  EXPECT_NE(html.find("<figure><a href=\"r-x.png\">"), std::string::npos);

  EXPECT_EQ(listed_files(screen_list(sheet.screens)),
            (std::vector<std::string>{"e-x.png", "r-x.png"}));
  EXPECT_EQ(listed_files("../up.png\tg\ten\tw\n/etc/x.png\n.hidden.png\na/b.png\nx.txt\nok.png\n"),
            std::vector<std::string>{"ok.png"});
}

}  // namespace
