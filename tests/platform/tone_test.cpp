// SPDX-License-Identifier: MIT
// The tone generator's requests: a pitch below 19 Hz changes nothing, the
// divisor is 1193181 / f, and each change is stamped with its tick, also when
// the tick handler makes it.
#include <gtest/gtest.h>

#include "tests/platform/platform_fixture.h"

namespace {

using platform_test::start;

// Every test starts with ticks installed but no handler, and TearDown removes whichever
// installation is current at the end.
class Tone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(start({"--headless"}), -1);
    tick_install(nullptr);
  }
  void TearDown() override { tick_remove(); }
};

TEST_F(Tone, TheDivisorIsTheClockOverTheFrequency) {
  // The quotient is cut, not rounded: 1193181 / 440 = 2711.8 gives 2711. At 19 Hz it is 62799,
  // which still fits 16 bits; 18 Hz would need 66287.
  const struct {
    uint16_t frequency_hz;
    uint16_t divisor;
  } cases[] = {{440, 2711}, {19, 62799}, {20, 59659}, {1000, 1193}, {65535, 18}, {880, 1355}};
  for (const auto& c : cases) {
    // Switching off and discarding the events gives each case a silent speaker and an empty list,
    // so exactly one event follows.
    speaker_off();
    platform_take_tone_events();
    speaker_tone(c.frequency_hz);
    const std::vector<ToneEvent> events = platform_take_tone_events();
    ASSERT_EQ(events.size(), 1u) << c.frequency_hz;
    EXPECT_EQ(events[0].divisor, c.divisor) << c.frequency_hz;
  }
}

TEST_F(Tone, BelowNineteenHertzNothingChanges) {
  speaker_tone(440);
  speaker_tone(18);
  speaker_tone(1);
  speaker_tone(0);
  speaker_off();
  speaker_tone(10);  // a silent speaker stays silent
  const std::vector<ToneEvent> events = platform_take_tone_events();
  // Only the 440 Hz tone and the switching off are recorded; the low requests in between neither
  // change nor stop the tone.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].divisor, 2711);
  EXPECT_EQ(events[1].divisor, 0);
}

TEST_F(Tone, EachChangeIsStampedWithItsTickAndRepeatsAreNoChange) {
  tick_wait_until(10);
  speaker_tone(440);
  speaker_tone(440);
  tick_wait_until(25);
  speaker_tone(880);
  tick_wait_until(26);
  speaker_off();
  speaker_off();
  const std::vector<ToneEvent> events = platform_take_tone_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].tick, 10u);
  EXPECT_EQ(events[1].tick, 25u);
  EXPECT_EQ(events[1].divisor, 1355);
  EXPECT_EQ(events[2].tick, 26u);
  EXPECT_EQ(events[2].divisor, 0);
  // Taking the events also removes them, so a second take finds none.
  EXPECT_TRUE(platform_take_tone_events().empty());
}

int handler_calls = 0;
void tone_on_fifth_call() {
  if (++handler_calls == 5) speaker_tone(1000);
}

TEST_F(Tone, AChangeMadeByTheTickHandlerCarriesThatTick) {
  // The fixture's installation without a handler has to go before this test installs its own.
  tick_remove();
  handler_calls = 0;
  tick_install(tone_on_fifth_call);
  tick_set_handler_active(true);
  tick_wait_until(20);
  const std::vector<ToneEvent> events = platform_take_tone_events();
  ASSERT_EQ(events.size(), 1u);
  // The fifth call falls on tick 5, and the event carries that tick rather than 20, where the wait
  // ends.
  EXPECT_EQ(events[0].tick, 5u);
  EXPECT_EQ(events[0].divisor, 1193);
}

}  // namespace
