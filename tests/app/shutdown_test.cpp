// SPDX-License-Identifier: MIT
// The program's ends in-process: shutdown wipes the page in view to black,
// gives the display back to text mode and ends the process with status 0
// (what the page looked like at the very end is checked by an exit routine
// of the test's own, which runs after shutdown has done its work); a break
// request ends nothing and only throws the waiting keys away.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "input/input.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "tests/support/support.h"

namespace {

void start_headless_platform(const std::string& keys = "") {
  std::vector<std::string> args = {"--headless"};
  if (!keys.empty()) args.push_back("--keys=" + keys);
  if (test::start_platform(args) != -1) std::abort();
}

// Says on stderr what the end left behind, for the death test to match.
void report_final_state() {
  int lit_bytes = 0;
  for (int plane = 0; plane < kPlanes; ++plane) {
    const uint8_t* bytes = plane_data(shown_page(), plane);
    for (int i = 0; i < kVisiblePlaneBytes; ++i)
      lit_bytes += bytes[i] != 0;
  }
  std::fprintf(stderr, "lit bytes %d, mode %u\n", lit_bytes, get_video_mode());
}

[[noreturn]] void run_to_shutdown(uint16_t page) {
  start_headless_platform();
  reset_display();
  set_video_mode(0x10);
  install_timer();
  for (uint16_t p = 0; p < 2; ++p) {
    select_draw_page(p);
    fill_box(0, 0, 639, 349, 9);
  }
  select_draw_page(page);
  show_page(page);
  std::atexit(report_final_state);
  shutdown();
}

TEST(ShutdownDeathTest, TheClosingWipeLeavesTheShownPageBlackAndTheStatusIsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (uint16_t page : {0, 1}) {
    EXPECT_EXIT(run_to_shutdown(page), ::testing::ExitedWithCode(0), "lit bytes 0, mode 3")
        << "page " << page;
  }
}

TEST(BreakHandler, ThrowsTheWaitingKeysAwayAndLetsTheProgramGoOn) {
  // Three keys, the first 50 ticks after the start; each of the others 50
  // ticks after the one before was read.
  start_headless_platform("a b c");
  install_timer();
  wait_ticks(60);
  ASSERT_NE(key_waiting(), 0);
  EXPECT_EQ(break_handler(), 1);
  EXPECT_EQ(key_waiting(), 0);
  // The next key comes as it would have: the run goes on.
  EXPECT_EQ(read_key(), 'b');
  restore_timer();
}

}  // namespace
