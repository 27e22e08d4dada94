// SPDX-License-Identifier: MIT
// The ground the window, menu and dialog tests stand on: a headless run in a
// fresh folder with a key script, the graphics mode with an 8 x 14 test font,
// screens read back as colour indices, and a shutdown that ends the test
// process with a status of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/display.h"
#include "tests/support/support.h"

namespace uitest {

// The status the tests' shutdown ends the process with.
inline constexpr int kShutdownStatus = 42;
inline constexpr size_t kLargeBudget = size_t{256} << 20;

class UiTest : public testing::Test {
 protected:
  void TearDown() override;
  // Starts the platform headless in the test's folder with the key script,
  // then puts display, language, sound and dialogs in their start state.
  void start(const std::string& keys, const std::vector<std::string>& extra = {});
  // Opens a binary.rpk made of the given members as the help library.
  void open_help(const std::vector<MemberSource>& members);
  std::string path(const std::string& name) const { return dir_.file(name); }
  bool swap_file_exists() const;
  uintmax_t swap_file_size() const;

  test::TempDir dir_;
  bool timer_installed_ = false;
};

using test::Screen;  // 640 x 350 colour indices

using test::pixel;
using test::screen;
// Paints the whole page with colour(x, y).
void paint(const std::function<uint8_t(int, int)>& colour, uint16_t page = 0);
// A pattern in which neighbouring pixels differ and all 16 colours occur.
void paint_pattern(int seed);
// The first pixel where two screens differ, as "(x, y): a != b", or "".
using test::first_difference;

}  // namespace uitest
