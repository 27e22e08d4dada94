// SPDX-License-Identifier: MIT
// The key script's "shot:NAME": a picture of the screen once it is ready for
// the reader, also where the program never stops to wait for a key (the
// first title while it loads, a card whose animation runs), which the
// numbered pictures of --snap-dir miss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

constexpr uint8_t kSpriteColour = 14;
constexpr int kSpriteX = 200;
constexpr int kSpriteY = 100;

// A card whose animation draws a 16 x 16 block of kSpriteColour in place,
// over and over, until a key comes.
std::vector<MemberSource> animated_card_members() {
  CardScriptSource source;
  source.picture = "A";
  source.box = Rect{40, 40, 119, 79};
  source.box_colour = 7;
  source.animation = "Frames";
  AnimationRecordSource record;
  record.x0 = kSpriteX;
  record.y0 = kSpriteY;
  record.delay = 20;
  record.frames = {1};
  source.records = {record};
  const std::vector<uint8_t> first(16 * 16, 13);
  const std::vector<uint8_t> second(16 * 16, kSpriteColour);
  return {test::plain_member("cAnim", make_card_script(source)),
          test::image_table_member(
              "Frames", {make_image_block(16, 16, first), make_image_block(16, 16, second)}),
          sequence("MAINe", {"cAnim"})};
}

std::vector<uint8_t> picture(const Presentation& presentation, const std::string& name) {
  return test::read_snapshot(presentation.snap_dir() + "/" + name);
}

TEST(Shot, EachTitleIsTakenWhileItIsOnView) {
  Presentation presentation({sequence("MAINe", {"cA"}), card("cA", "A"), title_tune()});
  const test::RunResult result = presentation.run("shot:first shot:second");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(picture(presentation, "first.png"), test::pattern_indices(1));
  EXPECT_EQ(picture(presentation, "second.png"), test::pattern_indices(2));
  // The numbered pictures have only the title that waits for a key.
  EXPECT_EQ(test::snapshots(presentation.snap_dir()),
            (std::vector<std::string>{presentation.snap_dir() + "/0001.png",
                                      presentation.snap_dir() + "/first.png",
                                      presentation.snap_dir() + "/second.png"}));
  EXPECT_EQ(picture(presentation, "0001.png"), test::pattern_indices(2));
}

TEST(Shot, AnAnimatedCardIsTakenWithItsAnimationRunning) {
  Presentation presentation(animated_card_members());
  // F3 stops the animation: the card then waits for a key, and the numbered
  // picture is taken, the first of the run.
  const test::RunResult result =
      presentation.run("shot:running F3 shot:stopped", {"--start=cAnim"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<uint8_t> running = picture(presentation, "running.png");
  ASSERT_FALSE(running.empty());
  EXPECT_EQ(area_colour(running, 300, 150, 400, 200), kFirstColour);
  EXPECT_EQ(area_colour(running, kSpriteX, kSpriteY, kSpriteX + 15, kSpriteY + 15), kSpriteColour);
  EXPECT_EQ(running, picture(presentation, "stopped.png"));
  EXPECT_EQ(running, picture(presentation, "0001.png"));

  // Without F3 the animation never waits: no numbered picture shows the card
  // until the run's end, and the shot is taken all the same.
  const test::RunResult alone = presentation.run("shot:running", {"--start=cAnim"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(picture(presentation, "running.png"), running);
}

}  // namespace
}  // namespace app_test
