// SPDX-License-Identifier: MIT
// Pop-up windows: what an open window draws (fill, black border, the shadow
// clipped at the screen's edges, frames and title bar), that closing gives
// back every pixel whether the saved halves stayed in memory or went through
// the swap file, and that swap-file trouble costs at most the half concerned.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/resource.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ui.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;

// A budget below the reserve: every saved half goes to the swap file.
constexpr size_t kSwapEverything = 131070;

uint8_t shade(uint8_t colour) {
  return colour >= 8 ? static_cast<uint8_t>(colour - 8) : 0;
}

std::string describe(const Rect& r) {
  return "window (" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ", " +
         std::to_string(r.x2) + ", " + std::to_string(r.y2) + ")";
}

// The picture a window with no frames and no title leaves over before: its
// fill, the black border, and the shadow 12 pixels right and down, cut off at
// the screen's last column and row.
Screen expected_plain_window(const Screen& before, const Rect& r, uint8_t fill) {
  const int right = std::min(12, 639 - r.x2);
  const int below = std::min(12, 349 - r.y2);
  const int dx = std::min(12, 639 - r.x1);
  const int dy = std::min(12, 349 - r.y1);
  Screen out = before;
  auto at = [&out](int x, int y) -> uint8_t& { return out[static_cast<size_t>(y) * 640 + x]; };
  for (int y = r.y1; y <= r.y2; ++y) {
    for (int x = r.x1; x <= r.x2; ++x) {
      const bool border = x == r.x1 || x == r.x2 || y == r.y1 || y == r.y2;
      at(x, y) = border ? 0 : fill;
    }
  }
  for (int y = r.y1 + dy; y <= r.y2; ++y) {
    for (int x = r.x2 + 1; x <= r.x2 + right; ++x)
      at(x, y) = shade(at(x, y));
  }
  for (int y = r.y2 + 1; y <= r.y2 + below; ++y) {
    for (int x = r.x1 + dx; x <= r.x2 + right; ++x)
      at(x, y) = shade(at(x, y));
  }
  return out;
}

class WindowTest : public UiTest {
 protected:
  void SetUp() override { start("z"); }
};

const Rect kPlainWindows[] = {
    {40, 30, 200, 100},   {3, 5, 77, 61},       {500, 50, 630, 120},  {500, 50, 639, 120},
    {100, 300, 300, 340}, {100, 200, 300, 349}, {630, 340, 639, 349}, {0, 0, 639, 349},
};

TEST_F(WindowTest, OpenDrawsFillBorderAndShadowAndCloseRestoresEveryPixel) {
  for (const size_t budget : {kLargeBudget, kSwapEverything}) {
    heap_set_budget(budget);
    for (const Rect& r : kPlainWindows) {
      SCOPED_TRACE(describe(r) + (budget == kSwapEverything ? " through the swap file" : ""));
      paint_pattern(r.x1 + r.y2);
      const Screen before = screen();
      PopupWindow window;
      ASSERT_EQ(open_window(window, "", r.x1, r.y1, r.x2, r.y2, 14, 2, 0), 0);
      EXPECT_EQ(window.is_open, 1);
      EXPECT_EQ(first_difference(screen(), expected_plain_window(before, r, 2)), "");
      if (budget == kSwapEverything) {
        EXPECT_EQ(window.top_in_memory, 0);
        EXPECT_EQ(window.bottom_in_memory, 0);
        EXPECT_EQ(swap_file_size(), window.top_size + window.bottom_size);
      } else {
        EXPECT_EQ(window.top_in_memory, 1);
        EXPECT_EQ(window.bottom_in_memory, 1);
        EXPECT_FALSE(swap_file_exists());
      }
      close_window(window);
      EXPECT_EQ(window.is_open, 0);
      EXPECT_EQ(first_difference(screen(), before), "");
      EXPECT_FALSE(swap_file_exists());
    }
  }
}

TEST_F(WindowTest, ShadowIsNinePixelsWideAtX2Of630AndAbsentAt639) {
  paint_pattern(3);
  const Screen before = screen();
  {
    PopupWindow window;
    ASSERT_EQ(open_window(window, "", 500, 50, 630, 120, 0, 2, 0), 0);
    const Screen s = screen();
    for (int x = 631; x <= 639; ++x) {
      EXPECT_EQ(pixel(s, x, 62), shade(pixel(before, x, 62))) << "x " << x;
      EXPECT_EQ(pixel(s, x, 61), pixel(before, x, 61)) << "x " << x;  // above the strip
    }
    EXPECT_EQ(pixel(s, 512, 132), shade(pixel(before, 512, 132)));
    EXPECT_EQ(pixel(s, 511, 132), pixel(before, 511, 132));
    EXPECT_EQ(pixel(s, 600, 133), pixel(before, 600, 133));
    // The saved area ends at the screen's last column: 640 - 500 columns.
    EXPECT_EQ(image_last_x(window.top_image.span()), 139);
    close_window(window);
  }
  EXPECT_EQ(first_difference(screen(), before), "");
  {
    PopupWindow window;
    ASSERT_EQ(open_window(window, "", 500, 50, 639, 120, 0, 2, 0), 0);
    const Screen s = screen();
    for (int y = 50; y <= 120; ++y)
      EXPECT_EQ(pixel(s, 639, y), 0) << "y " << y;  // border
    for (int x = 512; x <= 639; ++x) {
      EXPECT_EQ(pixel(s, x, 121), shade(pixel(before, x, 121))) << "x " << x;
    }
    EXPECT_EQ(image_last_x(window.top_image.span()), 139);
  }
  EXPECT_EQ(first_difference(screen(), before), "");
}

TEST_F(WindowTest, ShadowTurnsBrightColoursDarkAndDarkColoursBlack) {
  const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
  // Stripes of all sixteen colours, one to three pixels wide, so the strips
  // start and end inside plane bytes.
  paint([](int x, int) { return static_cast<uint8_t>((x / 3 + x % 2) & 15); });
  const Screen before = screen();
  ASSERT_EQ(shadow_area(5, 10, 200, 20), 1);
  const Screen s = screen();
  for (int y = 9; y <= 21; ++y) {
    for (int x = 4; x <= 201; ++x) {
      const bool inside = x >= 5 && x <= 200 && y >= 10 && y <= 20;
      const uint8_t want = inside ? expected[pixel(before, x, y)] : pixel(before, x, y);
      ASSERT_EQ(pixel(s, x, y), want)
          << "(" << x << ", " << y << ") was " << int{pixel(before, x, y)};
    }
  }
  EXPECT_EQ(first_difference(screen(), s), "");
}

TEST_F(WindowTest, CursorMovesIntoTheWindowAndComesBackWithItsColour) {
  paint_pattern(1);
  set_text_position(33, 44);
  set_text_colour(9);
  PopupWindow window;
  ASSERT_EQ(open_window(window, " T ", 100, 60, 300, 200, 14, 7, 2), 0);
  EXPECT_EQ(get_text_x(), 108);
  EXPECT_EQ(get_text_y(), 74);
  EXPECT_EQ(get_text_colour(), 14);
  set_text_position(200, 150);
  set_text_colour(3);
  clear_window(window);
  EXPECT_EQ(get_text_x(), 108);
  EXPECT_EQ(get_text_y(), 74);
  EXPECT_EQ(get_text_colour(), 3);
  close_window(window);
  EXPECT_EQ(get_text_x(), 33);
  EXPECT_EQ(get_text_y(), 44);
  EXPECT_EQ(get_text_colour(), 9);
}

TEST_F(WindowTest, ClearWindowFillsTheInsideOnly) {
  paint_pattern(2);
  PopupWindow window;
  ASSERT_EQ(open_window(window, "", 100, 60, 300, 200, 14, 5, 2), 0);
  const Screen opened = screen();
  clear_window(window);
  const Screen s = screen();
  for (int y = 50; y <= 220; ++y) {
    for (int x = 90; x <= 320; ++x) {
      const bool inside = x >= 108 && x <= 293 && y >= 74 && y <= 193;
      ASSERT_EQ(pixel(s, x, y), inside ? 5 : pixel(opened, x, y)) << "(" << x << ", " << y << ")";
    }
  }
}

TEST_F(WindowTest, FramesAndTitleBar) {
  const uint8_t frame = 14;
  const uint8_t fill = 1;
  struct Case {
    const char* title;
    int16_t frame_count;
  };
  for (const Case c : {Case{"AB", 0}, Case{"AB", 1}, Case{"AB", 2}, Case{"", 2}, Case{"@", 2}}) {
    SCOPED_TRACE(std::string("title \"") + c.title + "\", frames " + std::to_string(c.frame_count));
    paint_pattern(4);
    PopupWindow window;
    ASSERT_EQ(open_window(window, c.title, 100, 50, 301, 150, frame, fill, c.frame_count), 0);
    const Screen s = screen();
    const bool title_bar = c.frame_count >= 1 && c.title[0] == 'A';
    // Outer frame at 3, 4 pixels in; inner frame at 6 pixels in.
    EXPECT_EQ(pixel(s, 103, 100), c.frame_count >= 1 ? frame : fill);
    EXPECT_EQ(pixel(s, 298, 100), c.frame_count >= 1 ? frame : fill);
    EXPECT_EQ(pixel(s, 200, 146), c.frame_count >= 1 ? frame : fill);
    EXPECT_EQ(pixel(s, 106, 100), c.frame_count >= 2 ? frame : fill);
    EXPECT_EQ(pixel(s, 200, 144), c.frame_count >= 2 ? frame : fill);
    EXPECT_EQ(pixel(s, 100, 100), 0);
    // The title "AB" is centred at (100 + 301 - 16) / 2 = 192 one row below
    // the top; its bar (x 192..208, y 51..65) clears the frame lines at rows
    // 54 and 56, where the glyphs' rows 3 and 5 stand.
    for (const int y : {54, 56}) {
      const uint8_t line = c.frame_count >= (y == 54 ? 1 : 2) ? frame : fill;
      EXPECT_EQ(pixel(s, 191, y), line) << "y " << y;
      EXPECT_EQ(pixel(s, 209, y), line) << "y " << y;
      for (int x = 192; x <= 208; ++x) {
        uint8_t want = line;
        if (title_bar) {
          want = fill;
          if (x < 208) {
            const uint8_t row = test::test_font_row(x < 200 ? 'A' : 'B', y - 51);
            if (row & (0x80 >> ((x - 192) % 8))) want = frame;
          }
        }
        EXPECT_EQ(pixel(s, x, y), want) << "(" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(WindowTest, ClosingAWindowThatIsNotOpenChangesNothing) {
  paint_pattern(5);
  const Screen before = screen();
  PopupWindow never;
  close_window(never);
  EXPECT_EQ(first_difference(screen(), before), "");
  PopupWindow window;
  ASSERT_EQ(open_window(window, "", 10, 10, 100, 100, 0, 3, 1), 0);
  close_window(window);
  paint_pattern(6);
  const Screen repainted = screen();
  close_window(window);
  EXPECT_EQ(first_difference(screen(), repainted), "");
}

TEST_F(WindowTest, AWindowThatWouldReachPastThePageMemoryDoesNotOpen) {
  paint_pattern(7);
  const Screen before = screen();
  const Rect bad[] = {
      {-8, 10, 100, 100},   // left of the screen
      {10, -1, 100, 100},   // above it
      {100, 10, 10, 100},   // turned round
      {10, 100, 100, 10},   //
      {640, 10, 700, 100},  // right of the screen
      {10, 350, 100, 380},  // below it
      {10, 300, 600, 409},  // the last row's byte 75 lies past the page
      {10, 300, 100, 410},
  };
  for (const Rect& r : bad) {
    PopupWindow window;
    EXPECT_EQ(open_window(window, "", r.x1, r.y1, r.x2, r.y2, 0, 3, 1), 3) << describe(r);
    EXPECT_EQ(window.is_open, 0) << describe(r);
  }
  EXPECT_EQ(first_difference(screen(), before), "");
}

// Past the screen's bottom edge a window lies in the page's unshown rows;
// past its right edge it falls on the next row's left edge. Neither part is
// saved, so closing gives back the screen but for that stray column.
TEST_F(WindowTest, AWindowPartlyPastTheScreenOpensAndGivesBackAllButItsStrayColumn) {
  struct Case {
    Rect r;
    bool stray_column;  // the window's last column at x 640 lands at x 0
  };
  const Case cases[] = {
      {{10, 10, 100, 350}, false},
      {{10, 300, 100, 408}, false},
      {{8, 0, 640, 350}, true},
      // The saved area, from x 0, covers the stray columns too.
      {{0, 0, 648, 349}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.r));
    paint_pattern(9);
    const Screen before = screen();
    {
      PopupWindow window;
      ASSERT_EQ(open_window(window, "", c.r.x1, c.r.y1, c.r.x2, c.r.y2, 0, 3, 1), 0);
      // The fill reaches the screen's last row (or the one above the border).
      EXPECT_EQ(pixel(screen(), c.r.x1 + 20, std::min(349, c.r.y2 - 1)), 3);
    }
    const Screen after = screen();
    for (int y = 0; y < 350; ++y) {
      for (int x = 0; x < 640; ++x) {
        const bool stray = c.stray_column && x == 0 && y > c.r.y1 && y <= c.r.y2 + 1;
        if (!stray) {
          ASSERT_EQ(pixel(after, x, y), pixel(before, x, y)) << x << ", " << y;
        }
      }
    }
    if (c.stray_column) {
      EXPECT_EQ(pixel(after, 0, c.r.y1 + 5), 0);  // the black border's
    }
  }
}

// ---- The swap file -------------------------------------------------------------

size_t heap_taken() {
  return heap_budget() - heap_left();
}

TEST_F(WindowTest, AHalfStaysInMemoryWhileTheReserveIsLeftWithItsBufferTaken) {
  const Rect r{60, 40, 400, 300};
  paint_pattern(8);
  const Screen before = screen();
  uint32_t top_size = 0;
  uint32_t bottom_size = 0;
  {
    PopupWindow window;
    ASSERT_EQ(open_window(window, "", r.x1, r.y1, r.x2, r.y2, 0, 3, 1), 0);
    top_size = window.top_size;
    bottom_size = window.bottom_size;
  }
  ASSERT_GT(top_size, 0u);
  const size_t reserve = 131071;
  struct Case {
    size_t budget;
    uint16_t bottom_in_memory, top_in_memory;
  };
  const size_t base = heap_taken();
  const Case cases[] = {
      {base + reserve + bottom_size + top_size, 1, 1},
      {base + reserve + bottom_size + top_size - 1, 1, 0},
      {base + reserve - 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.budget - base) + " above what is taken");
    heap_set_budget(c.budget);
    PopupWindow window;
    ASSERT_EQ(open_window(window, "", r.x1, r.y1, r.x2, r.y2, 0, 3, 1), 0);
    EXPECT_EQ(window.bottom_in_memory, c.bottom_in_memory);
    EXPECT_EQ(window.top_in_memory, c.top_in_memory);
    const uintmax_t in_file =
        (c.bottom_in_memory ? 0 : bottom_size) + (c.top_in_memory ? 0 : top_size);
    EXPECT_EQ(swap_file_size(), in_file);
    EXPECT_EQ(swap_file_exists(), in_file != 0);
    close_window(window);
    EXPECT_EQ(first_difference(screen(), before), "");
    EXPECT_FALSE(swap_file_exists());
  }
}

TEST_F(WindowTest, NestedWindowsStackTheirBlocksInTheSwapFile) {
  heap_set_budget(kSwapEverything);
  paint_pattern(9);
  const Screen before = screen();
  PopupWindow outer;
  ASSERT_EQ(open_window(outer, " Outer ", 50, 40, 500, 300, 15, 1, 2), 0);
  const uintmax_t outer_bytes = outer.bottom_size + outer.top_size;
  EXPECT_EQ(swap_file_size(), outer_bytes);
  const Screen with_outer = screen();
  {
    PopupWindow inner;
    ASSERT_EQ(open_window(inner, " Inner ", 200, 100, 600, 340, 0, 7, 2), 0);
    EXPECT_EQ(swap_file_size(), outer_bytes + inner.bottom_size + inner.top_size);
    close_window(inner);
  }
  EXPECT_EQ(swap_file_size(), outer_bytes);
  EXPECT_EQ(first_difference(screen(), with_outer), "");
  close_window(outer);
  EXPECT_FALSE(swap_file_exists());
  EXPECT_EQ(first_difference(screen(), before), "");
}

// Where the pixels of a window whose top half was lost end up: the top half's
// rows keep what the window drew, the bottom half's rows are given back.
Screen expected_top_lost(const Screen& before, const Screen& opened, const PopupWindow& w) {
  Screen out = before;
  const int x2 = w.rect.x2 + std::min(12, 639 - w.rect.x2);
  for (int y = w.rect.y1; y <= w.split_row; ++y) {
    for (int x = w.rect.x1; x <= x2; ++x) {
      out[static_cast<size_t>(y) * 640 + x] = opened[static_cast<size_t>(y) * 640 + x];
    }
  }
  return out;
}

#ifndef _WIN32
// Limits the size of files this process writes, for as long as it lives.
// SIGXFSZ is left as the platform set it at start: ignored, so the write
// fails instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};
#endif

TEST_F(WindowTest, AWriteThatFailsLosesOnlyItsHalf) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";
#else
  const Rect r{80, 60, 420, 280};
  heap_set_budget(kSwapEverything);
  paint_pattern(10);
  const Screen before = screen();
  PopupWindow window;
  {
    // The bottom half fits below the limit; the top half's write is cut short.
    const uint32_t bottom_size = image_size(80, 177, 432, 292);
    FileSizeLimit limit(bottom_size + 100);
    ASSERT_EQ(open_window(window, "", r.x1, r.y1, r.x2, r.y2, 0, 3, 1), 0);
    ASSERT_EQ(window.bottom_size, bottom_size);
  }
  EXPECT_EQ(window.bottom_in_file, 1);
  EXPECT_EQ(window.top_in_file, 0);
  EXPECT_EQ(swap_file_size(), window.bottom_size);  // the partial block was cut off again
  const Screen opened = screen();
  const Screen expected = expected_top_lost(before, opened, window);
  close_window(window);
  EXPECT_EQ(first_difference(screen(), expected), "");
  EXPECT_FALSE(swap_file_exists());
#endif
}

TEST_F(WindowTest, AShortReadLosesOnlyItsHalf) {
  const Rect r{80, 60, 420, 280};
  heap_set_budget(kSwapEverything);
  paint_pattern(11);
  const Screen before = screen();
  PopupWindow window;
  ASSERT_EQ(open_window(window, "", r.x1, r.y1, r.x2, r.y2, 0, 3, 1), 0);
  const Screen opened = screen();
  // Someone shortens the file: the top half, last in, cannot be read whole.
  fs::resize_file(path(kSwapFileName), swap_file_size() - 5);
  const Screen expected = expected_top_lost(before, opened, window);
  close_window(window);
  EXPECT_EQ(first_difference(screen(), expected), "");
  EXPECT_FALSE(swap_file_exists());
}

TEST_F(WindowTest, APlantedLinkIsNotFollowed) {
  SKIP_WITHOUT_LINKS();
  heap_set_budget(kSwapEverything);
  { std::ofstream(path("victim")) << "keep"; }
  for (const char* target : {"victim", "made-through-the-link"}) {
    SCOPED_TRACE(std::string("link to ") + target);
    fs::remove(path(kSwapFileName));
    fs::create_symlink(target, path(kSwapFileName));
    paint_pattern(12);
    PopupWindow window;
    ASSERT_EQ(open_window(window, "", 100, 100, 300, 200, 0, 3, 1), 0);
    const Screen opened = screen();
    EXPECT_EQ(window.top_in_file, 0);
    EXPECT_EQ(window.bottom_in_file, 0);
    close_window(window);
    // Both halves were dropped: the window's pixels stay.
    EXPECT_EQ(first_difference(screen(), opened), "");
    EXPECT_TRUE(fs::is_symlink(path(kSwapFileName)));
    std::string text;
    std::ifstream(path("victim")) >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_FALSE(fs::exists(path("made-through-the-link")));
  }
  remove_swap_file();
  EXPECT_TRUE(fs::is_symlink(path(kSwapFileName)));  // never opened, so not deleted
}

// Another viewer in the same folder: a file of that name held open under an
// exclusive lock (a second open file of this process stands for it). On
// Windows the lock is the viewer's own: one byte far past any data, so that
// it keeps out other viewers and never a reader.
class OtherViewer {
 public:
#ifdef _WIN32
  explicit OtherViewer(const std::string& path) : path_(path) {
    { std::ofstream(path, std::ios::binary) << kBytes; }
    file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFF;
    locked_ = file_ != INVALID_HANDLE_VALUE &&
              LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
  }
  ~OtherViewer() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
#else
  explicit OtherViewer(const std::string& path) : path_(path) {
    { std::ofstream(path, std::ios::binary) << kBytes; }
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    locked_ = descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
  }
  ~OtherViewer() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
#endif
  bool locked() const {
    return locked_;
  }
  std::string contents() const {
    std::ifstream file(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static constexpr const char* kBytes = "the other viewer's saved halves";

 private:
  std::string path_;
#ifdef _WIN32
  HANDLE file_ = INVALID_HANDLE_VALUE;
#else
  int descriptor_ = -1;
#endif
  bool locked_ = false;
};

TEST_F(WindowTest, ASwapFileAnotherViewerHoldsIsLeftAloneAndAPrivateOneServes) {
  heap_set_budget(kSwapEverything);
  OtherViewer other(path(kSwapFileName));
  ASSERT_TRUE(other.locked());
  paint_pattern(14);
  const Screen before = screen();
  {
    PopupWindow outer;
    PopupWindow inner;
    ASSERT_EQ(open_window(outer, "", 80, 60, 420, 280, 0, 3, 1), 0);
    ASSERT_EQ(open_window(inner, "", 200, 100, 500, 300, 0, 5, 2), 0);
    EXPECT_EQ(outer.top_in_file + outer.bottom_in_file + inner.top_in_file + inner.bottom_in_file,
              4)
        << "every half went to a file";
    EXPECT_EQ(other.contents(), OtherViewer::kBytes);
    close_window(inner);
    close_window(outer);
  }
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(other.contents(), OtherViewer::kBytes) << "neither emptied nor written";
  EXPECT_TRUE(swap_file_exists()) << "nor deleted";
}

TEST_F(WindowTest, ASwapFileNoLiveViewerHoldsIsTakenOver) {
  // A file left behind by a viewer that was killed.
  { std::ofstream(path(kSwapFileName), std::ios::binary) << "left behind"; }
  heap_set_budget(kSwapEverything);
  paint_pattern(15);
  const Screen before = screen();
  PopupWindow window;
  ASSERT_EQ(open_window(window, "", 80, 60, 420, 280, 0, 3, 1), 0);
  EXPECT_EQ(swap_file_size(), window.bottom_size + window.top_size);
  close_window(window);
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_FALSE(swap_file_exists());
}

TEST_F(WindowTest, NoMemoryForAHalfOpensNothing) {
  paint_pattern(13);
  const Screen before = screen();
  set_text_position(16, 28);
  heap_set_budget(heap_taken() + 100);
  {
    PopupWindow window;
    EXPECT_EQ(open_window(window, "", 10, 10, 200, 200, 0, 3, 1), 3);
    EXPECT_EQ(window.is_open, 0);
  }
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(get_text_x(), 16);
  EXPECT_EQ(get_text_y(), 28);
  EXPECT_FALSE(swap_file_exists());

  // Window 0..99 x 0..10 with its shadow: a top half of 12 rows (676 bytes)
  // and a bottom half of 11 rows (620 bytes). With room for the bottom half
  // only, it is swapped out, and the top half finds no buffer.
  heap_set_budget(heap_taken() + 650);
  {
    PopupWindow window;
    EXPECT_EQ(open_window(window, "", 0, 0, 99, 10, 0, 3, 1), 3);
    EXPECT_EQ(window.bottom_size, 620u);
    EXPECT_EQ(window.top_size, 676u);
  }
  EXPECT_EQ(first_difference(screen(), before), "");
  // The bottom half went to the swap file and was taken off it again: the
  // file, empty, is gone.
  EXPECT_FALSE(swap_file_exists());
  // Later windows use the stack from its start.
  heap_set_budget(kSwapEverything);
  {
    PopupWindow window;
    ASSERT_EQ(open_window(window, "", 200, 100, 300, 200, 0, 3, 1), 0);
    EXPECT_EQ(swap_file_size(), window.bottom_size + window.top_size);
    close_window(window);
  }
  EXPECT_FALSE(swap_file_exists());
  EXPECT_EQ(first_difference(screen(), before), "");
}

// A window that fails to open over one whose halves are in the swap file:
// the half it had already written must not stay above the open window's
// blocks, or that window would take it back as its own when it closes.
TEST_F(WindowTest, AWindowThatFailsToOpenLeavesTheStackAsItWas) {
  heap_set_budget(kSwapEverything);
  paint_pattern(14);
  const Screen before = screen();
  PopupWindow outer;
  ASSERT_EQ(open_window(outer, " Outer ", 150, 60, 500, 300, 15, 1, 2), 0);
  const uintmax_t outer_bytes = outer.bottom_size + outer.top_size;
  ASSERT_EQ(swap_file_size(), outer_bytes);
  const Screen with_outer = screen();
  // Window 0..99 x 0..10: bottom half 620 bytes, top half 676. With room for
  // the bottom half only, it is swapped out and the top half finds no buffer.
  heap_set_budget(heap_taken() + 650);
  {
    PopupWindow inner;
    EXPECT_EQ(open_window(inner, "", 0, 0, 99, 10, 0, 3, 1), 3);
    EXPECT_EQ(inner.bottom_size, 620u);
  }
  heap_set_budget(kSwapEverything);
  EXPECT_EQ(first_difference(screen(), with_outer), "");
  EXPECT_EQ(swap_file_size(), outer_bytes);
  close_window(outer);
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_FALSE(swap_file_exists());
}

}  // namespace
}  // namespace uitest
