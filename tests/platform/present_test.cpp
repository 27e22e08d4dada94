// SPDX-License-Identifier: MIT
// The presenter's pace, seen through a backend that counts what it is
// given: a page is converted and shown only after it changed, at the
// blocking points; and on the real clock a key script arrives in real time.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "tests/support/win32_compat.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "display/pixels.h"
#include "platform/internal.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/support.h"

namespace {

using platform_test::QuitCalled;
using platform_test::start;

struct Counts {
  int presents = 0;
  int opens = 0;
  int closes = 0;
  uint32_t last_change = 0;
};
Counts counts;

class CountingBackend final : public platform::Backend {
 public:
  bool shows_pictures() const override { return true; }
  void open_video() override { ++counts.opens; }
  void close_video() override { ++counts.closes; }
  void present(const ShownFrame& frame) override {
    ++counts.presents;
    counts.last_change = frame.change_count;
  }
  void wait(int64_t deadline_ns) override {
    // Sleeps as a window would, without one.
    const int64_t now = platform::monotonic_ns();
    if (deadline_ns == platform::kNoDeadline || deadline_ns <= now) return;
    timespec gap{0, static_cast<long>(std::min<int64_t>(deadline_ns - now, 20'000'000))};
    nanosleep(&gap, nullptr);
  }
};

uint8_t planes[4][28000];
uint32_t changes = 1;
ShownFrame frame() {
  ShownFrame f;
  for (int p = 0; p < 4; ++p)
    f.planes[p] = planes[p];
  f.change_count = changes;
  return f;
}

void no_tick() {}

TEST(Presenter, APageIsShownAtTheBlockingPointsOnlyAfterItChanged) {
  ASSERT_EQ(start({"--headless", "--clock=real", "--keys=a b c"}), -1);
  platform::replace_backend(std::make_unique<CountingBackend>());
  counts = Counts{};
  tick_install(no_tick);
  video_open(frame);
  EXPECT_EQ(counts.opens, 1);
  EXPECT_EQ(counts.presents, 0);  // nothing is shown before the program waits

  EXPECT_EQ(platform_read_key_byte(), 'a');
  EXPECT_EQ(counts.presents, 1);
  // The page stands still: a wait shows nothing new.
  tick_wait_until(tick_count() + 30);
  EXPECT_EQ(counts.presents, 1);
  // Drawing alone shows nothing; the next wait does.
  ++changes;
  EXPECT_EQ(counts.presents, 1);
  tick_wait_until(tick_count() + 30);
  EXPECT_EQ(counts.presents, 2);
  EXPECT_EQ(counts.last_change, changes);

  // The next key came during that wait: reading it does not block, so
  // nothing is shown until the program next waits.
  ++changes;
  EXPECT_EQ(platform_key_waiting(), 1);
  EXPECT_EQ(platform_read_key_byte(), 'b');
  EXPECT_EQ(counts.presents, 2);
  EXPECT_EQ(platform_read_key_byte(), 'c');
  EXPECT_EQ(counts.presents, 3);
  // On the real clock too the run ends when the program waits after the end.
  EXPECT_THROW(platform_read_key_byte(), QuitCalled);
  video_close();
  EXPECT_EQ(counts.closes, 1);
  tick_remove();
}

// Each page row r in colour 1 + r % 15, so that every picture row tells
// which page row it shows.
void paint_rows() {
  for (int row = 0; row < 350; ++row) {
    const int colour = 1 + row % 15;
    for (int p = 0; p < 4; ++p)
      std::memset(planes[p] + row * 80, (colour >> p) & 1 ? 0xFF : 0, 80);
  }
  ++changes;
}

// The page row each picture row shows, or -1 where the row is not one colour
// of the palette.
std::vector<int> rows_shown(const std::string& path, int* width) {
  RgbaImage image;
  std::string error;
  if (!read_png(path, image, &error)) return {};
  *width = image.width;
  std::vector<int> rows;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = &image.rgba[static_cast<size_t>(y) * image.width * 4];
    const uint32_t argb = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    int colour = -1;
    for (int i = 1; i < 16; ++i)
      if (kPaletteArgb[static_cast<size_t>(i)] == argb) colour = i;
    rows.push_back(colour);
  }
  return rows;
}

TEST(Presenter, ScreenshotsAndAsSeenSnapsShowEachPageRowAtItsPlaceOnA4To3Screen) {
  test::TempDir dir;
  ASSERT_EQ(
      start({"--headless", "--snap-dir=" + dir.file("seen"), "--snap-as-seen", "--keys=snap:a"}),
      -1);
  tick_install(no_tick);
  paint_rows();
  video_open(frame);
#ifdef _WIN32
  // F12 into the Pictures folder of the user's profile, at its first free
  // number; the picture is taken away again below.
  const std::string pictures = std::string(std::getenv("USERPROFILE")) + "\\Pictures";
  std::string expected;
  for (int number = 1; expected.empty() && number <= 9999; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "/rpkview-%04d.png", number);
    if (!std::filesystem::exists(pictures + name)) expected = pictures + name;
  }
  const std::string f12 = platform::save_screenshot();
  EXPECT_EQ(f12, expected);
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } taken_away{f12};
#else
  // F12 with the home folder as the pictures folder.
  const char* home = std::getenv("HOME");
  const std::string saved_home = home != nullptr ? home : "";
  setenv("HOME", dir.str().c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const std::string f12 = platform::save_screenshot();
  setenv("HOME", saved_home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(f12, dir.file("rpkview-0001.png"));
#endif
  EXPECT_THROW(platform_read_key_byte(), QuitCalled);
  video_close();
  tick_remove();
  for (const std::string& path : {f12, dir.file("seen/a.png")}) {
    int width = 0;
    const std::vector<int> rows = rows_shown(path, &width);
    EXPECT_EQ(width, 640) << path;
    ASSERT_EQ(rows.size(), 480u) << path;
    for (int y = 0; y < 480; ++y)
      ASSERT_EQ(rows[static_cast<size_t>(y)], 1 + ((2 * y + 1) * 350 / 960) % 15)
          << path << " row " << y;
  }
  // Without --snap-as-seen the pictures stay the page itself.
  ASSERT_EQ(start({"--headless", "--snap-dir=" + dir.file("page"), "--keys=snap:a"}), -1);
  tick_install(no_tick);
  video_open(frame);
  EXPECT_THROW(platform_read_key_byte(), QuitCalled);
  video_close();
  tick_remove();
  int width = 0;
  const std::vector<int> rows = rows_shown(dir.file("page/a.png"), &width);
  ASSERT_EQ(rows.size(), 350u);
  for (int y = 0; y < 350; ++y)
    ASSERT_EQ(rows[static_cast<size_t>(y)], 1 + y % 15) << "row " << y;
}

}  // namespace
