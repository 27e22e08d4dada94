// SPDX-License-Identifier: MIT
// The title as the reader meets it: the two title pictures one after the
// other while the title tune plays, keys pressed while it loads thrown away,
// and a language chosen at the title wait picking that language's main
// script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

bool contains_page(const std::vector<std::vector<uint8_t>>& snaps, int colour) {
  for (const auto& snap : snaps) {
    if (page_colour(snap) == colour) return true;
  }
  return false;
}

TEST(Title, TheSecondTitlePictureAwaitsTheFirstKeyWhileTheTunePlays) {
  Presentation presentation({slide("MAINe", "E"), title_tune()});
  // The first key comes long after the tune's two notes have ended.
  const test::RunResult result = presentation.run("wait:1000 Enter Enter");
  ASSERT_EQ(result.status, 0) << result.err;
  const auto snaps = presentation.snapshots();
  ASSERT_GE(snaps.size(), 2u) << describe(snaps);
  EXPECT_EQ(snaps[0], test::pattern_indices(2)) << describe(snaps);
  EXPECT_EQ(page_colour(snaps[1]), kEnglishColour) << describe(snaps);

  const std::vector<PitchRun> runs = pitch_runs(read_wav(presentation.wav_path()));
  ASSERT_EQ(runs.size(), 2u);
  // 200 + 1 ticks of about 1.073 ms: 94 periods at 440 Hz, 189 at 880 Hz.
  EXPECT_NEAR(runs[0].frequency_hz, kFirstNoteHz, 2.0);
  EXPECT_NEAR(runs[0].periods, 94, 4);
  EXPECT_NEAR(runs[1].frequency_hz, kSecondNoteHz, 4.0);
  EXPECT_NEAR(runs[1].periods, 189, 6);
}

TEST(Title, TheFirstTitlePictureIsOnTheScreenWhileTheSecondLoads) {
  Presentation presentation({slide("MAINe", "E"), title_tune()});
  // A picture taken 100 ticks into the run, during the title's pause, as the
  // key x arrives (and is thrown away).
  const test::RunResult result = presentation.run("wait:100 snap:during x wait:900 Enter Enter");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<uint8_t> during = test::read_snapshot(presentation.snap_dir() + "/during.png");
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during, test::pattern_indices(1));
}

TEST(Title, KeysPressedWhileTheTitleLoadsAreThrownAway) {
  struct Case {
    const char* keys;
    int main_colour;  // the slide of the main script that ran, -1 none
  };
  // The first key of a script arrives 50 ticks after the start, while the
  // title pauses; the next one 50 ticks after the first was read, which is
  // at the title wait. With wait:400 the first key comes after the pause.
  const std::vector<Case> cases = {
      {"x", -1},
      {"x y", kEnglishColour},
      {"Alt-L y", kEnglishColour},  // a hot key is thrown away as well
      {"wait:400 x", kEnglishColour},
      {"wait:400 Alt-L y", kSpanishColour},
  };
  Presentation presentation({slide("MAINe", "E"), slide("MAINs", "S"), title_tune()});
  for (const Case& c : cases) {
    const test::RunResult result = presentation.run(c.keys);
    ASSERT_EQ(result.status, 0) << c.keys << ": " << result.err;
    const auto snaps = presentation.snapshots();
    EXPECT_EQ(contains_page(snaps, kEnglishColour), c.main_colour == kEnglishColour)
        << "keys " << c.keys << " showed " << describe(snaps);
    EXPECT_EQ(contains_page(snaps, kSpanishColour), c.main_colour == kSpanishColour)
        << "keys " << c.keys << " showed " << describe(snaps);
  }
}

TEST(Title, AltLAtTheTitleWaitStartsTheNextLanguagesMainScript) {
  Presentation presentation({slide("MAINe", "E"), slide("MAINs", "S"), title_tune()});
  test::RunResult result = presentation.run("wait:400 Alt-L Enter");
  ASSERT_EQ(result.status, 0) << result.err;
  auto snaps = presentation.snapshots();
  EXPECT_TRUE(contains_page(snaps, kSpanishColour)) << describe(snaps);
  EXPECT_FALSE(contains_page(snaps, kEnglishColour)) << describe(snaps);

  result = presentation.run("wait:400 Enter");
  ASSERT_EQ(result.status, 0) << result.err;
  snaps = presentation.snapshots();
  EXPECT_TRUE(contains_page(snaps, kEnglishColour)) << describe(snaps);
  EXPECT_FALSE(contains_page(snaps, kSpanishColour)) << describe(snaps);
}

}  // namespace
}  // namespace app_test
