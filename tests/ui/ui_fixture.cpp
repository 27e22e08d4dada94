// SPDX-License-Identifier: MIT
// The tests' headless run, screen access and shutdown.
#include "tests/ui/ui_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "display/pixels.h"
#include "input/input.h"
#include "library/library.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "ui/program_exit.h"
#include "ui/ui.h"

// The program's orderly end, as the exit confirmation reaches it: here it
// says so on stderr and ends the process with a status the tests look for.
[[noreturn]] void shutdown() {
  std::fputs("shutdown called\n", stderr);
  // _Exit runs no destructors or atexit handlers and need not flush streams, so the message is
  // pushed out first.
  std::fflush(stderr);
  std::_Exit(uitest::kShutdownStatus);
}

namespace uitest {

void UiTest::start(const std::string& keys, const std::vector<std::string>& extra) {
  // A test may call start again; the timer of the earlier run is taken out before the platform
  // restarts.
  if (timer_installed_) restore_timer();
  timer_installed_ = false;
  std::vector<std::string> args = {"--headless", "--dir=" + dir_.str(), "--keys=" + keys};
  args.insert(args.end(), extra.begin(), extra.end());
  // A failure here returns from start alone, with timer_installed_ still false, so TearDown
  // restores no timer.
  ASSERT_EQ(test::start_platform(args), -1);
  platform_set_quit_handler(&shutdown);
  reset_display();
  set_video_mode(0x10);
  test::use_test_font();
  set_language_index(0);
  set_sound_enabled(1);
  register_icon_frames(nullptr, 0);
  reset_dialogs();
  install_timer();
  timer_installed_ = true;
  platform_take_tone_events();
}

void UiTest::TearDown() {
  remove_swap_file();
  library_close(help_library());
  if (timer_installed_) restore_timer();
  timer_installed_ = false;
  // Tests lower the budget to force swapping, and it outlives the fixture object.
  heap_set_budget(kLargeBudget);
}

void UiTest::open_help(const std::vector<MemberSource>& members) {
  const std::string file = path("binary.rpk");
  test::write_library_file(file, members);
  library_close(help_library());
  ASSERT_EQ(library_open(help_library(), file.c_str()), 0);
}

bool UiTest::swap_file_exists() const {
  std::error_code ignored;
  // symlink_status looks at the link itself, so even a link whose target is absent counts as
  // existing.
  return std::filesystem::symlink_status(dir_.file(kSwapFileName), ignored).type() !=
         std::filesystem::file_type::not_found;
}

uintmax_t UiTest::swap_file_size() const {
  std::error_code ignored;
  const uintmax_t size = std::filesystem::file_size(dir_.file(kSwapFileName), ignored);
  // A missing file and an empty one both give 0.
  return ignored ? 0 : size;
}

void paint(const std::function<uint8_t(int, int)>& colour, uint16_t page) {
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int column = 0; column < kRowBytes; ++column) {
      uint8_t bytes[4] = {};
      for (int bit = 0; bit < 8; ++bit) {
        const uint8_t c = colour(column * 8 + bit, y);
        for (int p = 0; p < 4; ++p) {
          // The leftmost pixel is the highest bit: x 10 is column 1, bit 2, mask 0x20, and colour
          // 5 sets it in planes 0 and 2.
          if (c & (1 << p)) bytes[p] |= static_cast<uint8_t>(0x80 >> bit);
        }
      }
      for (int p = 0; p < 4; ++p) {
        write_plane_byte(page, p, y * kRowBytes + column, 0xFF, bytes[p]);
      }
    }
  }
}

void paint_pattern(int seed) {
  paint([seed](int x, int y) {
    // A step right adds 7, or 8 into a new byte, and a step down adds 3, so neighbours differ
    // modulo 16: with seed 0 and y 0, x 7 gives 1 and x 8 gives 9.
    return static_cast<uint8_t>((x * 7 + y * 3 + (x >> 3) + seed) & 15);
  });
}

}  // namespace uitest
