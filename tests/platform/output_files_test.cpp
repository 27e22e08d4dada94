// SPDX-License-Identifier: MIT
// The viewer's own files: --snap-dir pictures and F12 screenshots are never
// written through a link planted where they go, nor into a folder swapped
// in after the run opened its own; window.conf is read without waiting on
// a pipe or reading more than a small file, written under a fresh name, and
// not kept at all without a home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include "tests/support/win32_compat.h"
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/internal.h"
#include "platform/sdl/window_settings.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// Static storage keeps these bytes valid after frame() returns, since the frame refers to them and
// holds no copy. Nothing writes them, so the picture is all zero bits; 28000 bytes is one bit for
// each pixel of a 640 x 350 page.
uint8_t planes[4][28000];
// Handed to video_open as a function, to be called for a picture; each call gives the same planes
// and the same change_count.
ShownFrame frame() {
  ShownFrame f;
  for (int p = 0; p < 4; ++p)
    f.planes[p] = planes[p];
  f.change_count = 1;
  return f;
}

// Read in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, so compare the result with text that is not empty.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lists links and folders too, without going into them. Sorted because a directory iterator
// promises no order; a folder that is missing throws.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder of its own, with HOME and XDG_CONFIG_HOME set for the test and
// put back afterwards.
class ViewerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      // Copied into a string, as getenv's pointer need not outlive a later setenv. An unset
      // variable is kept as nullopt, apart from one set to nothing.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = (fs::temp_directory_path() / "rpkview-files-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so root_ can be taken from pattern only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "home/Pictures");
    fs::create_directories(root_ / "outside");
    setenv("HOME", (root_ / "home").c_str(), 1);
    // With this unset the settings land under HOME, in home/.config/rpkview, where the tests look
    // for them.
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    // Closed while the run's folders still exist and HOME still names the test's own; tests that
    // never opened the video come through here too.
    video_close();
    fs::remove_all(root_);
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The link's target does not exist, so a check that follows links would call the name free, and a
// plain open for writing would create outside/made.png. The name must count as taken: 0001 is
// passed over and 0002 is written.
TEST_F(ViewerFiles, ScreenshotsPassOverANameTakenByADanglingLink) {
  SKIP_WITHOUT_LINKS();
  ASSERT_EQ(platform_test::start({"--headless"}), -1);
  video_open(frame);
  fs::create_symlink(root_ / "outside/made.png", root_ / "home/Pictures/rpkview-0001.png");
  EXPECT_EQ(platform::save_screenshot(), (root_ / "home/Pictures/rpkview-0002.png").string());
  EXPECT_FALSE(fs::exists(root_ / "outside/made.png"));
  // symlink_status looks at the name itself; is_regular_file on the bare path would also accept a
  // link to a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "home/Pictures/rpkview-0002.png")));
}

TEST_F(ViewerFiles, SnapshotsGoIntoTheFolderTheRunOpened) {
  SKIP_WITHOUT_LINKS();
  const fs::path snaps = root_ / "snaps";
  ASSERT_EQ(platform_test::start({"--headless", "--snap-dir=" + snaps.string()}), -1);
  video_open(frame);
  std::ofstream(root_ / "outside/theirs.png") << "theirs";
  // The test never makes snaps itself, so this link can be planted only because the start above
  // has made the folder.
  fs::create_symlink(root_ / "outside/theirs.png", snaps / "first.png");
  platform::snap_now("first");
  EXPECT_FALSE(fs::is_symlink(snaps / "first.png"));
  // The folder swapped for a link to elsewhere once the run has begun.
  fs::rename(snaps, root_ / "snaps-before");
  fs::create_symlink(root_ / "outside", snaps);
  // The path now leads to outside, but the picture must land in the folder opened at the start,
  // which is now called snaps-before.
  platform::snap_now("second");
  EXPECT_EQ(names_in(root_ / "outside"), std::vector<std::string>{"theirs.png"});
  EXPECT_EQ(text_of(root_ / "outside/theirs.png"), "theirs");
  EXPECT_EQ(names_in(root_ / "snaps-before"),
            (std::vector<std::string>{"first.png", "second.png"}));
}

TEST_F(ViewerFiles, WhatStandsInPlaceOfWindowConfIsPassedOverAtOnce) {
  SKIP_WITHOUT_LINKS();
  const fs::path folder = root_ / "home/.config/rpkview";
  const fs::path conf = folder / "window.conf";
  // One thing standing at window.conf: make puts it there, in a folder emptied beforehand.
  struct Case {
    const char* what;
    std::function<void()> make;
    bool saves;  // whether a save replaces it
  };
  const std::vector<Case> cases = {
#ifndef _WIN32
      {"a pipe", [&] { ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0); }, true},
#endif
      {"a folder", [&] { fs::create_directories(conf / "inside"); }, false},
      {"a file of 3 GB",
       [&] {
         // The temporary stream closes at the end of this statement, so the text is on disk before
         // resize_file stretches the file with zero bytes.
         std::ofstream(conf) << "width=800\nheight=600\n";
         fs::resize_file(conf, 3'000'000'000ULL);
       },
       true},
      {"a link to a file elsewhere",
       [&] {
         std::ofstream(root_ / "outside/theirs") << "theirs";
         fs::create_symlink(root_ / "outside/theirs", conf);
       },
       true},
  };
  const platform::WindowSettings settings{800, 600, false, 0, 0, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a link left by the case before, not what it points to, so outside/theirs lives on
    // for the check after the loop.
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.make();
    EXPECT_FALSE(platform::load_window_settings().has_value());
    EXPECT_EQ(platform::save_window_settings(settings), c.saves);
    // Holds after a refused save as well: no file under a temporary name may stay behind. The
    // folder case refuses because a folder with something in it cannot be replaced by a file.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"window.conf"});
    if (c.saves) {
      EXPECT_EQ(platform::load_window_settings(), settings);
    }
  }
  EXPECT_EQ(text_of(root_ / "outside/theirs"), "theirs");
}

TEST_F(ViewerFiles, WithoutAHomeNothingIsRemembered) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the settings go to the roaming application data that the system "
                  "names, whatever HOME says";
#else
  unsetenv("HOME");
  // The test moves into an empty folder so that a path made from an empty home, and so relative,
  // would show up as a file there.
  const fs::path before = fs::current_path();
  fs::create_directories(root_ / "presentation");
  fs::current_path(root_ / "presentation");
  EXPECT_FALSE(platform::save_window_settings({800, 600, false, 0, 0, false}));
  EXPECT_FALSE(platform::load_window_settings().has_value());
  EXPECT_TRUE(names_in(root_ / "presentation").empty());
  // Moved back before TearDown, which removes the folder the process would otherwise still be
  // standing in.
  fs::current_path(before);
#endif
}

}  // namespace
