// SPDX-License-Identifier: MIT
// Animation scripts: a sprite moving over the screen on alternating pages,
// watched tick by tick on the page in view; what the pages hold afterwards;
// masked pairs; stopping on a key; and the composition of a sprite over its
// backdrop byte by byte.
#include <algorithm>

#include "input/input.h"
#include "present/present.h"
#include "sound/sound.h"
#include "tests/present/present_fixture.h"

namespace presenttest {
namespace {

// None of the frames used here has this colour, so a '4' in a view string marks a spot where no
// sprite stands.
constexpr uint8_t kBackground = 4;
constexpr int kRowY = 50;
// A key far in the future: the run goes on while the animation looks for one
// (a used-up key script would end the run at the next look).
constexpr const char* kNoKeyYet = "wait:100000 x";

// setup() has to come before run(), because run() looks "Anim" up in the library that setup()
// writes.
class AnimationTest : public PresentTest {
 protected:
  // present.rpk with the script "Anim" over the frame table, both pages in
  // the background colour, page 0 the screen page.
  void setup(const std::string& keys, const std::vector<AnimationRecordSource>& records,
             MemberSource frames) {
    start(keys);
    // The script refers to its frame table by member name, so the name is taken from the same
    // frames value that is stored beside it.
    write_present({script("Anim", make_animation_script(frames.name, records)), frames});
    // Both pages are overwritten here, so a test that wants other pictures on them loads those
    // after setup().
    fill_page(0, kBackground);
    fill_page(1, kBackground);
  }
  ScriptResult run() { return run_script(library_, "Anim"); }
};

// Frames 0..3 in colours 8, 9, 10, 11.
MemberSource four_frames() {
  // List entries count from 0: entry 1 shows as '9' and entry 2 as 'a' in the view strings.
  return solid_frames("Frames", {8, 9, 10, 11});
}

// A record for a purely horizontal move: step k stands at x0 + k * dx on row kRowY. Fields not set
// here keep the defaults of AnimationRecordSource.
AnimationRecordSource moving(int16_t x0, int16_t dx, int16_t steps, int16_t delay,
                             std::vector<int16_t> frames) {
  AnimationRecordSource record;
  record.x0 = x0;
  record.y0 = kRowY;
  record.dx = dx;
  record.steps = steps;
  record.delay = delay;
  record.frames = std::move(frames);
  return record;
}

// The colours in view at the given x positions of the row.
std::function<std::string()> colours_at(std::vector<int> xs) {
  // The positions are captured by value because the function is called later, while the script
  // runs, when the parameter is long gone.
  return [xs] {
    std::string seen;
    for (int x : xs)
      seen.push_back(shown_colour(x, kRowY + 2));
    // One character per position in the order of xs, so {102, 122, 142} with a frame of colour 9
    // at x 100 gives "944".
    return seen;
  };
}

// Drops the ticks and keeps the order of the pictures, for tests that care about what was shown
// but not when.
std::vector<std::string> seen(const std::vector<View>& views) {
  std::vector<std::string> out;
  for (const View& v : views)
    out.push_back(v.seen);
  return out;
}

TEST_F(AnimationTest, KeyAlreadyWaitingDrawsNothingAndLeavesTheKey) {
  setup("x", {moving(100, 20, 3, 5, {1, 2})}, four_frames());
  // Gives the scripted key time to reach the keyboard buffer before the script starts; otherwise
  // this would test a key that comes during the run.
  wait_ticks(80);
  const Screen page0 = screen(0), page1 = screen(1);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(first_difference(screen(0), page0), "");
  EXPECT_EQ(first_difference(screen(1), page1), "");
  EXPECT_EQ(shown_page(), 0);
  EXPECT_EQ(draw_page(), 0);
  EXPECT_EQ(saved_background_count(), 0);
  // The animation only looks for a key and does not take it, so the caller can still read the same
  // 'x'.
  EXPECT_NE(key_waiting(), 0);
  EXPECT_EQ(read_key(), 'x');
}

// The three steps stand at x 100, 120 and 140, each probed two pixels in. The list {1, 2} is
// shorter than the steps and starts over, giving frames 1, 2, 1. The first and last "444" are the
// clean screen before and after.
TEST_F(AnimationTest, FramesFollowTheListAtEachStepsPosition) {
  setup(kNoKeyYet, {moving(100, 20, 3, 5, {1, 2})}, four_frames());
  record_views(colours_at({102, 122, 142}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(seen(recorded_views()), (std::vector<std::string>{"444", "944", "4a4", "449", "444"}));
  EXPECT_EQ(shown_page(), 0);
  EXPECT_EQ(draw_page(), 0);
  EXPECT_EQ(saved_background_count(), 0);
}

TEST_F(AnimationTest, StepsOffTheScreenDrawNothingButTakeTheirTime) {
  // Steps at x -40 and -20 are not drawn; the third step comes after their delays.
  setup(kNoKeyYet, {moving(-40, 20, 4, 20, {1, 2})}, four_frames());
  // Taken before the run, so the final comparison also catches stray pixels that an undrawn step
  // might have left anywhere on either page.
  const Screen page0 = screen(0), page1 = screen(1);
  const uint32_t start_tick = tick_count();
  record_views(colours_at({2, 22}));
  EXPECT_EQ(run(), 1);
  const std::vector<View> views = recorded_views();
  ASSERT_EQ(seen(views), (std::vector<std::string>{"44", "94", "4a", "44"}));
  // views[1] is the step at x 0 and views[2] the one at x 20, so their distance is the length of
  // one step: the delay of 20 and at least one tick more.
  const uint32_t step_ticks = views[2].tick - views[1].tick;
  EXPECT_GE(step_ticks, 21u);
  // Two undrawn steps come before the first visible one. The lower bound fails if they are skipped
  // without waiting, the upper one if they take longer than drawn steps.
  EXPECT_GE(views[1].tick - start_tick, 2 * step_ticks);
  EXPECT_LT(views[1].tick - start_tick, 3 * step_ticks);
  EXPECT_EQ(first_difference(screen(0), page0), "");
  EXPECT_EQ(first_difference(screen(1), page1), "");
}

// The table has frames 0 to 3, so entry 7 names none. The middle "444" shows that step 1 still
// takes the former sprite away, and step 2 goes back to entry 0 at x 140.
TEST_F(AnimationTest, FrameIndexOutsideTheTableIsSkippedButTakesItsStep) {
  setup(kNoKeyYet, {moving(100, 20, 3, 5, {1, 7})}, four_frames());
  record_views(colours_at({102, 122, 142}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(seen(recorded_views()), (std::vector<std::string>{"444", "944", "444", "449", "444"}));
}

// The list is filled to its last entry, which leaves no room for an end mark. As the number of
// entries is odd, it begins and ends with frame 1, so the wrap shows as two 1s in a row where
// plain alternation would give 1, 2.
TEST_F(AnimationTest, FrameListWithoutItsEndStartsAgainAfterTwentyOneEntries) {
  std::vector<int16_t> list;
  for (int i = 0; i < kFrameListEntries; ++i)
    list.push_back(static_cast<int16_t>(i % 2 == 0 ? 1 : 2));
  setup(kNoKeyYet, {moving(0, 8, 23, 0, list)}, four_frames());
  record_views(colours_at({20 * 8 + 2, 21 * 8 + 2, 22 * 8 + 2}));
  EXPECT_EQ(run(), 1);
  // Steps 20, 21, 22 use entries 20, 0 and 1: frames 1, 1, 2.
  EXPECT_EQ(seen(recorded_views()), (std::vector<std::string>{"444", "944", "494", "44a", "444"}));
}

TEST_F(AnimationTest, PagesShowTheirFormerPicturesAfterTheScript) {
  // The first record moves right in steps of 37, so the sprite often stands across byte borders;
  // the second moves left from x 300 to 260. Both must put back what they covered.
  setup(kNoKeyYet, {moving(0, 37, 12, 1, {1, 2, 3}), moving(300, -5, 9, 0, {3, 1})}, four_frames());
  load_picture_planes(test::pattern_picture(1), 0);
  // The pages get different pictures, so a background put back on the wrong page would be noticed.
  load_picture_planes(test::pattern_picture(2), 1);
  const Screen page0 = screen(0), page1 = screen(1);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(first_difference(screen(0), page0), "");
  EXPECT_EQ(first_difference(screen(1), page1), "");
  EXPECT_EQ(shown_page(), 0);
  EXPECT_EQ(draw_page(), 0);
  EXPECT_EQ(saved_background_count(), 0);
}

// The same run with the roles of the pages swapped: the views must be equal, and page 1, not page
// 0, must be shown and drawn on at the end.
TEST_F(AnimationTest, ScreenPageOneWorksTheSame) {
  setup(kNoKeyYet, {moving(100, 20, 3, 5, {1, 2})}, four_frames());
  set_screen_page(1);
  select_draw_page(1);
  show_page(1);
  record_views(colours_at({102, 122, 142}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(seen(recorded_views()), (std::vector<std::string>{"444", "944", "4a4", "449", "444"}));
  EXPECT_EQ(shown_page(), 1);
  EXPECT_EQ(draw_page(), 1);
}

TEST_F(AnimationTest, KeyDuringTheScriptStopsItAndLeavesTheScreenClean) {
  // Twenty-five steps with a delay of 5 last well over 100 ticks, so the key after 30 ticks
  // arrives in the middle of the move.
  setup("wait:30 x", {moving(0, 20, 25, 5, {1, 2})}, four_frames());
  load_picture_planes(test::pattern_picture(3), 0);
  load_picture_planes(test::pattern_picture(3), 1);
  const Screen page0 = screen(0);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(first_difference(screen(0), page0), "");
  // Both pages held the same picture, so page0 serves as the reference for each of them.
  EXPECT_EQ(first_difference(screen(1), page0), "");
  EXPECT_EQ(shown_page(), 0);
  EXPECT_EQ(saved_background_count(), 0);
  EXPECT_EQ(read_key(), 'x');
}

// Frame 4: solid colour 12. Frame 5: left half colour 0, right half colour 13.
MemberSource masked_frames() {
  // Frames 0 to 3 are only fillers that give the backdrop and the sprite the numbers 4 and 5; no
  // list here uses them.
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < 4; ++i)
    blocks.push_back(make_image_block(8, 8, std::vector<uint8_t>(64, 8)));
  blocks.push_back(make_image_block(8, 8, std::vector<uint8_t>(64, 12)));
  std::vector<uint8_t> half(64);
  for (int i = 0; i < 64; ++i)
    half[static_cast<size_t>(i)] = i % 8 < 4 ? 0 : 13;
  blocks.push_back(make_image_block(8, 8, half));
  return test::image_table_member("Masked", blocks);
}

// A negative entry names the backdrop, here frame 4, and the entry after it the sprite laid over
// it. One step uses both entries, so each of the two steps, at x 100 and 116, shows the whole
// pair: 'c' where the sprite has colour 0 and 'd' elsewhere.
TEST_F(AnimationTest, MaskedPairDrawsOverItsBackdropAndLeavesTheBackdrop) {
  setup(kNoKeyYet, {moving(100, 16, 2, 5, {-4, 5})}, masked_frames());
  std::vector<int> xs;
  for (int x = 100; x < 124; ++x)
    xs.push_back(x);
  record_views(colours_at(xs));
  EXPECT_EQ(run(), 1);
  const std::string clear(24, '4');
  EXPECT_EQ(seen(recorded_views()),
            (std::vector<std::string>{clear,
                                      "ccccdddd4444444444444444",  // step 0, page 1
                                      "4444444444444444ccccdddd",  // step 1, page 0
                                      "4444444444444444cccccccc"}));
  // Page 1 kept frame 4 where step 0 was.
  const Screen page1 = screen(1);
  // All eight columns are 12, the right half included, so the sprite's colour 13 was taken away
  // while its backdrop stayed.
  for (int x = 100; x < 108; ++x)
    EXPECT_EQ(pixel(page1, x, kRowY + 2), 12) << x;
  // Step 1 was drawn on page 0 only, so page 1 still has the plain background at its place.
  EXPECT_EQ(pixel(page1, 116, kRowY + 2), kBackground);
  EXPECT_EQ(saved_background_count(), 0);
}

// The two failures differ in their result: a table without items ends the script normally with 1,
// a table missing from the library gives 0. Neither may touch a page.
TEST_F(AnimationTest, FrameTablesThatCannotPlay) {
  start("");
  write_present({script("Empty", make_animation_script("NoItems", {moving(0, 8, 3, 0, {1})})),
                 MemberSource{"NoItems", 3, 0, {0, 0, 0, 0}},
                 script("Lost", make_animation_script("Missing", {moving(0, 8, 3, 0, {1})}))});
  fill_page(0, kBackground);
  fill_page(1, kBackground);
  const Screen page0 = screen(0), page1 = screen(1);
  EXPECT_EQ(run_script(library_, "Empty"), 1);
  EXPECT_EQ(run_script(library_, "Lost"), 0);
  EXPECT_EQ(first_difference(screen(0), page0), "");
  EXPECT_EQ(first_difference(screen(1), page1), "");
}

TEST_F(AnimationTest, WithoutMemoryForTheSavedBackgroundNothingIsDrawn) {
  setup(kNoKeyYet, {}, four_frames());
  Member frames;
  // The frames are loaded while there is still memory, and play_animation() is called directly, so
  // that saving the background is what fails and not the loading.
  ASSERT_EQ(load_member(library_, "Frames", frames), 0);
  const std::vector<AnimationRecord> records = {
      parse_animation_record(make_animation_record(moving(100, 20, 3, 5, {1, 2})).data())};
  record_views(colours_at({102, 122, 142}));
  const Screen page0 = screen(0), page1 = screen(1);
  heap_set_budget(heap_budget() - heap_left());  // nothing more to be had
  EXPECT_EQ(play_animation(frames, records), 0);
  // The budget is raised again before the checks, which copy whole screens and should not run
  // under the limit.
  heap_set_budget(kLargeBudget);
  EXPECT_EQ(seen(recorded_views()), std::vector<std::string>{"444"});
  EXPECT_EQ(first_difference(screen(0), page0), "");
  EXPECT_EQ(first_difference(screen(1), page1), "");
  EXPECT_EQ(shown_page(), 0);
  EXPECT_EQ(draw_page(), 0);
}

// ---- compose_masked -------------------------------------------------------------

TEST(ComposeMasked, SpriteColourZeroShowsTheBackground) {
  constexpr int kWidth = 13, kHeight = 3;  // two bytes per plane run, one bit spare
  std::vector<uint8_t> sprite(kWidth * kHeight), background(kWidth * kHeight),
      expected(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const auto at = static_cast<size_t>(i);
    // Every third sprite pixel is transparent. At i = 3 the sprite is 0 and the background (21 +
    // 3) % 16 = 8, so 8 is expected; at i = 1 the sprite's 5 covers the background's 10.
    sprite[at] = static_cast<uint8_t>(i % 3 == 0 ? 0 : (i * 5) % 16);
    background[at] = static_cast<uint8_t>((i * 7 + 3) % 16);
    expected[at] = sprite[at] != 0 ? sprite[at] : background[at];
  }
  const std::vector<uint8_t> sprite_block = make_image_block(kWidth, kHeight, sprite);
  const std::vector<uint8_t> background_block = make_image_block(kWidth, kHeight, background);
  const std::vector<uint8_t> expected_block = make_image_block(kWidth, kHeight, expected);
  HeapBuffer result;
  // The extent is passed as the last column and row, 12 and 2 here, not as width and height; the
  // size is that of the whole block in bytes.
  ASSERT_EQ(compose_masked(sprite_block, background_block, kWidth - 1, kHeight - 1,
                           static_cast<uint16_t>(sprite_block.size()), result),
            1);
  ASSERT_EQ(result.size(), expected_block.size());
  // The whole block is compared, so whatever make_image_block() puts around the pixels has to
  // match as well.
  EXPECT_TRUE(std::equal(expected_block.begin(), expected_block.end(), result.data()));
}

TEST(ComposeMasked, RefusesWhatItCannotCompose) {
  const std::vector<uint8_t> block = make_image_block(16, 4, std::vector<uint8_t>(64, 3));
  const std::vector<uint8_t> small = make_image_block(8, 4, std::vector<uint8_t>(32, 3));
  const auto size = static_cast<uint16_t>(block.size());
  HeapBuffer result;
  EXPECT_EQ(compose_masked({}, block, 15, 3, size, result), 0);
  // A backdrop, a sprite or a size too small for the rows named.
  EXPECT_EQ(compose_masked(block, small, 15, 3, size, result), 0);
  EXPECT_EQ(compose_masked(small, block, 15, 3, size, result), 0);
  EXPECT_EQ(compose_masked(block, block, 15, 3, static_cast<uint16_t>(small.size()), result), 0);
  // None of the refusals above may leave a buffer behind in result.
  EXPECT_FALSE(result);
  // No memory for the result.
  heap_set_budget(heap_budget() - heap_left() + size - 1);
  EXPECT_EQ(compose_masked(block, block, 15, 3, size, result), 0);
  heap_set_budget(kLargeBudget);
  // The same call succeeds once the budget is back, which shows that the refusal before it came
  // from being one byte short of size.
  EXPECT_EQ(compose_masked(block, block, 15, 3, size, result), 1);
}

}  // namespace
}  // namespace presenttest
