// SPDX-License-Identifier: MIT
// On Windows the viewer's places are the folders the system names for the
// user: its window settings (and what a reader's window remembers) in the
// roaming application data, where they follow the user, whatever HOME says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sdl/window_settings.h"
#include "tests/support/win32_compat.h"

namespace {

namespace fs = std::filesystem;

TEST(KnownFolders, WindowSettingsGoToTheRoamingApplicationData) {
  const char* roaming = std::getenv("APPDATA");
  ASSERT_NE(roaming, nullptr);
  const fs::path file = fs::path(roaming) / "rpkview" / "window.conf";
  std::error_code ignored;
  const bool was_there = fs::exists(file.parent_path(), ignored);
  fs::remove(file, ignored);
  setenv("HOME", "Z:\\nowhere", 1);
  const platform::WindowSettings settings{1024, 700, true, 3, 4, false};
  EXPECT_TRUE(platform::save_window_settings(settings));
  unsetenv("HOME");
  EXPECT_TRUE(fs::is_regular_file(file, ignored)) << file.string();
  EXPECT_EQ(platform::load_window_settings(), settings);
  fs::remove(file, ignored);
  if (!was_there) fs::remove(file.parent_path(), ignored);
}

}  // namespace
