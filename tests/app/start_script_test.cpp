// SPDX-License-Identifier: MIT
// --start=NAME: the viewer enters the presentation at the named script, with
// no title; leaving it home or back leads into the main loop, ending it ends
// the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

// The colours of the cards on view, one per screen, in order; a title
// pattern counts as -1.
std::vector<int> screens(const std::vector<std::vector<uint8_t>>& snaps) {
  const std::vector<uint8_t> title = test::pattern_indices(1);
  const std::vector<uint8_t> titles = test::pattern_indices(2);
  std::vector<int> colours;
  for (const auto& snap : snaps) {
    int colour = snap == title || snap == titles ? -1 : card_colour(snap);
    if (colour == 0 || page_colour(snap) == 0) continue;
    if (colours.empty() || colours.back() != colour) colours.push_back(colour);
  }
  return colours;
}

// A start script, the keys typed after it, and the screens they show.
struct StartCase {
  const char* start;
  const char* keys;
  std::vector<int> screens;
};

void expect_screens(Presentation& presentation, const StartCase& c) {
  const std::string label = std::string(c.start) + " with " + c.keys;
  const test::RunResult result = presentation.run(c.keys, {std::string("--start=") + c.start});
  ASSERT_EQ(result.status, 0) << label << ": " << result.err;
  const auto snaps = presentation.snapshots();
  EXPECT_EQ(screens(snaps), c.screens) << label << ": " << describe(snaps);
}

TEST(StartScript, TheViewerEntersAtTheNamedScript) {
  const std::vector<StartCase> cases = {
      {"cB", "PgDn", {kSecondColour}},
      {"cB", "Home PgDn PgDn", {kSecondColour, kFirstColour, kSecondColour}},
      {"cB", "PgUp PgDn", {kSecondColour, kFirstColour, kSecondColour}},
      {"MAINe", "PgDn PgDn", {kFirstColour, kSecondColour}},
      {"NoSuchScript", "Enter", {}},
  };
  Presentation presentation(
      {sequence("MAINe", {"cA", "cB"}), card("cA", "A"), card("cB", "B"), title_tune()});
  for (const StartCase& c : cases) {
    expect_screens(presentation, c);
    // No tune plays: the title's is not started.
    EXPECT_FALSE(any_sound(read_wav(presentation.wav_path()))) << c.start << " with " << c.keys;
  }
}

// SEQUENCE/ENTRY enters the sequence at that entry, so PgDn and PgUp go on
// through it; an entry it does not hold enters it at its start.
TEST(StartScript, ASequenceIsEnteredAtTheNamedEntry) {
  const std::vector<StartCase> cases = {
      {"Tour/cB", "PgDn PgDn", {kSecondColour, kFirstColour}},
      {"Tour/cB", "PgUp PgDn", {kSecondColour, kFirstColour, kSecondColour}},
      {"Tour/cA2", "PgUp PgUp PgDn", {kFirstColour, kSecondColour, kFirstColour, kSecondColour}},
      {"Tour/NoSuchCard", "PgDn", {kFirstColour, kSecondColour}},
      // The card alone: PgDn ends it, and with it the run.
      {"cB", "PgDn", {kSecondColour}},
  };
  // The main script shows only cB, so a screen of colour A comes from the tour.
  Presentation presentation({sequence("MAINe", {"cB"}), sequence("Tour", {"cA", "cB", "cA2"}),
                             card("cA", "A"), card("cB", "B"), card("cA2", "A"), title_tune()});
  for (const StartCase& c : cases)
    expect_screens(presentation, c);
}

TEST(StartScript, AnEmptyNameIsAMistake) {
  Presentation presentation({sequence("MAINe", {"cA"}), card("cA", "A")});
  const test::RunResult result = presentation.run("Enter", {"--start="});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--start needs a value"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace app_test
