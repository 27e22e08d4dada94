// SPDX-License-Identifier: MIT
// The ground the presentation tests stand on: a headless run in a fresh
// folder with a key script, a present.rpk and a pictures.rpk written there
// from the test's members, the graphics mode with an 8 x 14 test font, pages
// read back as colour indices, what the speaker was asked to play, and a
// record of what was on view at every tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/display.h"
#include "library/library.h"
#include "tests/support/support.h"
#include "tools/writer/members.h"

namespace presenttest {

inline constexpr int kShutdownStatus = 42;
inline constexpr size_t kLargeBudget = size_t{256} << 20;

using test::Screen;  // 640 x 350 colour indices

class PresentTest : public testing::Test {
 protected:
  void TearDown() override;
  // Starts the platform headless with the key script and puts display,
  // language, sound, dialogs and the presentation in their start state.
  void start(const std::string& keys);
  // Writes present.rpk from the members and opens it as library_.
  void write_present(const std::vector<MemberSource>& members);
  // Writes pictures.rpk (the standard members plus extra) and opens it.
  void write_pictures(const std::vector<MemberSource>& extra);
  std::string path(const std::string& name) const { return dir_.file(name); }

  test::TempDir dir_;
  LibraryFile library_;
  bool started_ = false;
};

using test::first_difference;
using test::pixel;
using test::screen;
// Fills a whole page with one colour, leaving the draw page as it was.
void fill_page(uint16_t page, uint8_t colour);

// Members for the tests' libraries.
MemberSource script(const std::string& name, std::vector<uint8_t> bytes);
MemberSource picture(const std::string& name, uint8_t colour);
// A frame table of solid blocks, one per colour, all width x height.
MemberSource solid_frames(const std::string& name, const std::vector<uint8_t>& colours,
                          int width = 8, int height = 8);
// A tune of notes of the given frequencies, each lasting duration ticks.
MemberSource tune(const std::string& name, const std::vector<uint16_t>& frequencies,
                  uint16_t duration_ticks);
// A bare card: only its picture and a text box.
CardScriptSource bare_card(const std::string& picture_name);

// The divisors the speaker was set to since the last call, repeats of the
// same sound left out; 0 is silence.
std::vector<uint16_t> sounds();
uint16_t divisor(uint16_t frequency_hz);

// Calls sample on every tick that passes and keeps each new answer with the
// tick it first appeared on; recorded_views adds what is in view at the call.
struct View {
  uint32_t tick = 0;
  std::string seen;
};
void record_views(std::function<std::string()> sample);
std::vector<View> recorded_views();
void stop_recording();
// The colour at (x, y) of the page in view, as one hex digit.
char shown_colour(int x, int y);

}  // namespace presenttest
