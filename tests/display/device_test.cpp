// SPDX-License-Identifier: MIT
// The device model: mode switch, pages, the change counter and the four
// planar access patterns, including arguments that name no byte of a plane.
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "display/pixels.h"
#include "platform/platform.h"
#include "tests/display/display_fixture.h"

namespace display_test {
namespace {

using DeviceTest = DisplayTest;

// Drives the display functions on pages filled with known patterns and reads the planes back as
// raw bytes. The usual path is to fill with a seed, keep a copy from page_bytes, make one call,
// put the bytes that were meant to change back to their old values and compare everything, so a
// stray write anywhere shows. Pages, mode and counter belong to the display and not to a test, so
// the tests rely on starting from a reset state: page 0 shown and no extent yet. The last test
// restarts the platform with a key script and must restore it afterwards.
TEST_F(DeviceTest, GraphicsModeClearsBothPagesAndShowsPageZero) {
  EXPECT_EQ(query_adapter_memory(), 4);
  EXPECT_EQ(screen_max_x(), 0);
  EXPECT_EQ(screen_max_y(), 0);
  fill_pattern(0, 1);
  fill_pattern(1, 2);
  // Both page settings are moved off 0 first; otherwise the checks below could not tell the shown
  // page being reset from the draw page being kept.
  select_draw_page(1);
  show_page(1);

  set_video_mode(0x10);

  EXPECT_EQ(get_video_mode(), 0x10);
  EXPECT_EQ(shown_page(), 0);
  EXPECT_EQ(draw_page(), 1) << "the draw page keeps its value";
  EXPECT_EQ(screen_max_x(), 639);
  EXPECT_EQ(screen_max_y(), 349);
  for (uint16_t page = 0; page < kPages; ++page) {
    PageBytes bytes = page_bytes(page);
    for (int plane = 0; plane < kPlanes; ++plane) {
      // As many zero bytes as the plane has bytes means that the whole plane is clear.
      EXPECT_EQ(std::count(bytes[plane].begin(), bytes[plane].end(), 0), kPlaneBytes)
          << "page " << page << " plane " << plane;
    }
  }
}

TEST_F(DeviceTest, TextModeKeepsTheExtentAndOnlyTheLowByteNamesTheMode) {
  set_video_mode(0x10);
  set_video_mode(0x103);
  EXPECT_EQ(get_video_mode(), 3);
  EXPECT_EQ(screen_max_x(), 639);
  EXPECT_EQ(screen_max_y(), 349);
  // Only the high byte differs from 0x10, just as 0x103 above came back as 3.
  set_video_mode(0x0110);
  EXPECT_EQ(get_video_mode(), 0x10);
}

TEST_F(DeviceTest, DrawPageAndShownPageAreIndependent) {
  select_draw_page(5);
  EXPECT_EQ(draw_page(), 1);
  EXPECT_EQ(shown_page(), 0);
  select_draw_page(0);
  EXPECT_EQ(draw_page(), 0);
  show_page(1);
  EXPECT_EQ(shown_page(), 1);
  EXPECT_EQ(draw_page(), 0);
}

TEST_F(DeviceTest, ChangeCounterMovesOnlyWhenWhatIsOnViewChanges) {
  set_video_mode(0x10);
  // From here page 0 is the hidden one, and the next three calls all write to it.
  show_page(1);
  uint32_t before = shown_change_count();
  // Drawing on the hidden page is not seen.
  write_pixels(0, 100, 0xFF, 3);
  write_plane_byte(0, 2, 100, 0xFF, 0x5A);
  // The arguments are source page, destination page, plane and byte count, so the shown page is
  // only read here.
  copy_page_bytes(1, 0, 1, 28000);
  EXPECT_EQ(shown_change_count(), before);
  // Nor is a write that changes no bit.
  write_pixels(1, 100, 0x00, 3);
  EXPECT_EQ(shown_change_count(), before);

  // The mode switch left page 1 black, so colour 3 turns on the lowest bit in planes 0 and 1, a
  // real change.
  write_pixels(1, 100, 0x01, 3);
  uint32_t after_write = shown_change_count();
  EXPECT_NE(after_write, before);
  write_plane_byte(1, 3, 7, 0x80, 0x80);
  EXPECT_NE(shown_change_count(), after_write);
  uint32_t before_flip = shown_change_count();
  show_page(0);
  EXPECT_NE(shown_change_count(), before_flip);
  uint32_t before_mode = shown_change_count();
  // The mode is already 0x10, but page 0, now on view, still holds what was drawn while it was
  // hidden, and the switch clears it.
  set_video_mode(0x10);
  EXPECT_NE(shown_change_count(), before_mode);
}

TEST_F(DeviceTest, WritePixelsSetsTheMaskedBitsOfAllFourPlanes) {
  struct Case {
    uint8_t mask;
    uint8_t colour;
  };
  // A zero mask must change nothing, and colour 0 must clear the masked bits. 0x1A has a bit above
  // the four planes and has to act like colour 10.
  const Case cases[] = {{0x00, 9}, {0xFF, 9}, {0xFF, 6}, {0x81, 15}, {0x3C, 0}, {0x10, 0x1A}};
  for (const Case& c : cases) {
    fill_pattern(0, 3);
    PageBytes before = page_bytes(0);
    write_pixels(0, 4321, c.mask, c.colour);
    PageBytes after = page_bytes(0);
    for (int plane = 0; plane < kPlanes; ++plane) {
      // Plane n takes bit n of the colour: with mask 0x81 and colour 15 each plane gets bits 7 and
      // 0 set and keeps the other six.
      uint8_t bits = (c.colour >> plane) & 1 ? c.mask : 0;
      uint8_t expected = static_cast<uint8_t>((before[plane][4321] & ~c.mask) | bits);
      EXPECT_EQ(after[plane][4321], expected)
          << "mask " << int(c.mask) << " colour " << int(c.colour) << " plane " << plane;
      // With the one expected byte put back, the plane must equal its earlier copy.
      after[plane][4321] = before[plane][4321];
      EXPECT_EQ(after[plane], before[plane]) << "another byte changed, plane " << plane;
    }
  }
  // The documented case on a black byte: colour 9 is planes 0 and 3.
  reset_display();
  write_pixels(0, 0, 0xFF, 9);
  EXPECT_EQ(read_plane_byte(0, 0, 0), 0xFF);
  EXPECT_EQ(read_plane_byte(0, 1, 0), 0x00);
  EXPECT_EQ(read_plane_byte(0, 2, 0), 0x00);
  EXPECT_EQ(read_plane_byte(0, 3, 0), 0xFF);
}

TEST_F(DeviceTest, WritePlaneByteReplacesOnlyTheMaskedBitsOfOnePlane) {
  fill_pattern(1, 4);
  PageBytes before = page_bytes(1);
  // 32767 is the last byte of a plane. The set bits of 0x0F all lie outside the mask 0xF0, so the
  // upper half is cleared and the lower half kept.
  write_plane_byte(1, 2, 32767, 0xF0, 0x0F);
  PageBytes after = page_bytes(1);
  EXPECT_EQ(after[2][32767], before[2][32767] & 0x0F);
  after[2][32767] = before[2][32767];
  EXPECT_EQ(after, before);
  EXPECT_EQ(read_plane_byte(1, 2, 32767), before[2][32767] & 0x0F);
}

TEST_F(DeviceTest, CopyPageBytesCopiesTheFirstBytesOfOnePlane) {
  fill_pattern(0, 5);
  fill_pattern(1, 6);
  PageBytes source = page_bytes(0);
  PageBytes destination = page_bytes(1);
  copy_page_bytes(0, 1, 2, 1000);
  PageBytes after = page_bytes(1);
  for (int plane = 0; plane < kPlanes; ++plane) {
    for (int offset = 0; offset < kPlaneBytes; ++offset) {
      uint8_t expected =
          plane == 2 && offset < 1000 ? source[plane][offset] : destination[plane][offset];
      // An assert, since one wrong copy could otherwise report up to 131072 bytes.
      ASSERT_EQ(after[plane][offset], expected) << "plane " << plane << " offset " << offset;
    }
  }
  EXPECT_EQ(page_bytes(0), source);
}

// Arguments that name no byte of a plane: writes are dropped, reads give 0,
// and nothing anywhere changes (the sanitizer build watches the memory).
TEST_F(DeviceTest, AccessOutsideThePlanesIsDropped) {
  struct Case {
    int plane;
    int32_t offset;
  };
  // Each case has a bad plane or a bad offset, not both. 65535 would turn into -1 if cut to a
  // signed 16 bits, and 32768 is the first offset past the end.
  const Case cases[] = {{0, -1},        {0, 32768},  {3, INT32_MIN}, {3, INT32_MAX},
                        {-1, 0},        {4, 0},      {INT_MIN, 5},   {INT_MAX, 5},
                        {1, 28000 * 4}, {2, -32768}, {0, 65535}};
  fill_pattern(0, 7);
  fill_pattern(1, 8);
  PageBytes page0 = page_bytes(0);
  PageBytes page1 = page_bytes(1);
  for (const Case& c : cases) {
    for (uint16_t page : {uint16_t{0}, uint16_t{1}, uint16_t{2}, uint16_t{0xFFFF}}) {
      write_plane_byte(page, c.plane, c.offset, 0xFF, 0xA5);
      // write_pixels takes no plane, so it runs only where the offset is the bad part. With a case
      // like plane -1, offset 0 it would rightly draw and spoil the comparison below.
      if (c.plane >= 0 && c.plane < kPlanes) write_pixels(page, c.offset, 0xFF, 10);
      EXPECT_EQ(read_plane_byte(page, c.plane, c.offset), 0)
          << "plane " << c.plane << " offset " << c.offset;
    }
  }
  EXPECT_EQ(page_bytes(0), page0);
  EXPECT_EQ(page_bytes(1), page1);

  // Here the second field is the byte count; zero and negative counts copy nothing.
  const Case copies[] = {{-1, 100}, {4, 100}, {INT_MIN, 100}, {0, 0}, {0, -5}, {2, INT32_MIN}};
  for (const Case& c : copies)
    copy_page_bytes(0, 1, c.plane, c.offset);
  EXPECT_EQ(page_bytes(1), page1);
  // A count past the plane copies the whole plane and no more.
  copy_page_bytes(0, 1, 1, INT32_MAX);
  PageBytes after = page_bytes(1);
  EXPECT_EQ(after[1], page0[1]);
  after[1] = page1[1];
  EXPECT_EQ(after, page1);
  EXPECT_EQ(page_bytes(0), page0);
  EXPECT_EQ(plane_data(0, 4), nullptr);
  EXPECT_EQ(plane_data(0, -1), nullptr);
}

TEST_F(DeviceTest, PageNumbersOtherThanZeroMeanPageOne) {
  write_plane_byte(7, 1, 10, 0xFF, 0x42);
  EXPECT_EQ(read_plane_byte(1, 1, 10), 0x42);
  EXPECT_EQ(read_plane_byte(0, 1, 10), 0);
  EXPECT_EQ(plane_data(9, 1), plane_data(1, 1));
  show_page(3);
  EXPECT_EQ(shown_page(), 1);
}

// The presenter's picture comes from the frame source that graphics mode
// hands the platform: a snapshot taken while page 1 is shown is page 1.
TEST_F(DeviceTest, ThePresenterIsGivenTheShownPage) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("display-snap-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string snap_dir = "--snap-dir=" + dir.string();
  // The script takes a snapshot named "shown" and then presses A. Reading the A below therefore
  // means the snapshot step has been passed.
  std::string keys = "--keys=snap:shown A";
  char program[] = "rpkview";
  char headless[] = "--headless";
  char* argv[] = {program, headless, snap_dir.data(), keys.data(), nullptr};
  ASSERT_EQ(platform_start(4, argv), -1);

  set_video_mode(0x10);
  // Different seeds, so a snapshot of the wrong page cannot match.
  fill_pattern(1, 11);
  fill_pattern(0, 12);
  show_page(1);
  EXPECT_EQ(platform_read_key_byte(), 'A');
  set_video_mode(3);

  RgbaImage snapshot;
  std::string error;
  ASSERT_TRUE(read_png((dir / "shown.png").string(), snapshot, &error)) << error;
  ASSERT_EQ(snapshot.width, kScreenWidth);
  ASSERT_EQ(snapshot.height, kScreenHeight);
  Pixels shown;
  for (size_t i = 0; i < shown.index.size(); ++i) {
    const uint8_t* rgba = &snapshot.rgba[i * 4];
    uint32_t argb = 0xFF000000u | rgba[0] << 16 | rgba[1] << 8 | rgba[2];
    auto found = std::find(kPaletteArgb.begin(), kPaletteArgb.end(), argb);
    // A colour outside the palette becomes 0xFF, which no page pixel can equal as those stay
    // within 0 to 15, so it counts as a difference.
    shown.index[i] =
        found == kPaletteArgb.end() ? 0xFF : static_cast<uint8_t>(found - kPaletteArgb.begin());
  }
  EXPECT_EQ(pixel_difference(shown, page_pixels(1)), "");
  SetUpTestSuite();     // back to a plain headless platform for the tests after this one
  fs::remove_all(dir);  // once the platform no longer holds it open
}

}  // namespace
}  // namespace display_test
