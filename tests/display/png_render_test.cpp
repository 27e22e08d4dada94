// SPDX-License-Identifier: MIT
// `rpk extract --png` in process: members written into a real library,
// loaded back and drawn, for the three member shapes that are pictures and
// for members that are not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "display/display.h"
#include "display/pixels.h"
#include "library/library.h"
#include "tools/rpk/png_render.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"

namespace {

namespace fs = std::filesystem;

// Colour indices whose neighbours all differ, from a seed.
std::vector<uint8_t> indices(int width, int height, int seed) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  // A step right adds 3 and a step down adds 5, modulo 16, so an image shifted by one pixel or
  // read with the wrong row length does not match.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      out[static_cast<size_t>(y) * width + x] = (x * 3 + y * 5 + seed) & 15;
  }
  return out;
}

MemberSource member(const std::string& name, int16_t kind, std::vector<uint8_t> bytes,
                    int16_t items = 0) {
  MemberSource m;
  m.name = name;
  m.kind = kind;
  m.item_count = items;
  m.bytes = std::move(bytes);
  return m;
}

class PngRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("display-render-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // Three frames of different widths and heights, so that the sheet test sees both the running
    // left edge and the space below the shorter frames.
    blocks_ = {make_image_block(5, 3, indices(5, 3, 1)), make_image_block(9, 4, indices(9, 4, 2)),
               make_image_block(1, 1, indices(1, 1, 9))};
    // The header still claims 8 x 4 pixels, but the last byte of the last row is gone.
    std::vector<uint8_t> short_block = make_image_block(8, 4, indices(8, 4, 3));
    short_block.pop_back();
    // The last three are near misses: a block and a picture one byte short, and a header whose
    // last row number is 0x8000, negative as a signed 16-bit value. The names are also used by the
    // tests for the PNG files.
    std::vector<MemberSource> members = {
        member("picture", 1, make_picture(indices(640, 350, 4))),
        member("block", 1, make_image_block(13, 5, indices(13, 5, 5))),
        member("frames", 4, make_pointer_table_member(blocks_), 3),
        member("text", 1, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0}),
        member("lines", 3, make_string_list({"one", "two"}), 2),
        member("short block", 1, short_block),
        member("short picture", 1, std::vector<uint8_t>(kPictureBytes - 1, 0x11)),
        member("tall header", 1, {0, 0, 0, 0x80, 1, 2, 3, 4}),
    };
    std::string error;
    // A fatal failure here makes the framework skip the test body, so no test runs against a
    // library that was not written or opened.
    ASSERT_TRUE(write_library(file("test.rpk"), members, &error)) << error;
    ASSERT_EQ(library_open(lib_, file("test.rpk").c_str()), kLibraryOk);
  }
  // The library is closed first: Windows removes no folder that holds an
  // open file.
  void TearDown() override {
    library_close(lib_);
    fs::remove_all(dir_);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  // Renders a member; on success reads the PNG back as colour indices.
  bool render(const std::string& name, int& width, int& height, std::vector<uint8_t>& pixels,
              std::string& error, bool as_seen = false) {
    Member m;
    LibraryEntry entry;
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // bool; a failed load is recorded and the function goes on.
    EXPECT_EQ(load_member(lib_, name.c_str(), m, &entry), kLibraryOk) << name;
    // On a refusal the size and the pixels keep whatever the caller put in them; only the error
    // text is of use.
    if (!render_member_png(m, entry, file(name + ".png"), &error, as_seen)) return false;
    RgbaImage image;
    EXPECT_TRUE(read_png(file(name + ".png"), image, &error)) << error;
    width = image.width;
    height = image.height;
    pixels.clear();
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
      // The alpha byte of the file is not looked at: the top byte is set to 0xFF so that the value
      // can be found among the opaque palette entries.
      uint32_t argb =
          0xFF000000u | image.rgba[i] << 16 | image.rgba[i + 1] << 8 | image.rgba[i + 2];
      // The position in the palette is the colour index. A colour that is not there becomes 0xFF,
      // which indices() never produces, so the comparison in the test fails.
      auto found = std::find(kPaletteArgb.begin(), kPaletteArgb.end(), argb);
      pixels.push_back(
          found == kPaletteArgb.end() ? 0xFF : static_cast<uint8_t>(found - kPaletteArgb.begin()));
    }
    return true;
  }

  fs::path dir_;
  LibraryFile lib_;
  std::vector<std::vector<uint8_t>> blocks_;
};

TEST_F(PngRender, FullScreenPictureBecomesA640By350Picture) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::string error;
  ASSERT_TRUE(render("picture", width, height, pixels, error)) << error;
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 350);
  EXPECT_EQ(pixels, indices(640, 350, 4));
}

// As a person sees it on the 4:3 screen: 480 rows, each the page row at its
// middle, so a page row shows as one or two rows.
TEST_F(PngRender, AsSeenAFullScreenPictureIs640By480) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::string error;
  ASSERT_TRUE(render("picture", width, height, pixels, error, true)) << error;
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  const std::vector<uint8_t> page = indices(640, 350, 4);
  const auto row = [](const std::vector<uint8_t>& image, int y) {
    return std::vector<uint8_t>(image.begin() + y * 640, image.begin() + (y + 1) * 640);
  };
  // Row s shows page row (s + 0.5) * 350 / 480, rounded down. Row 2 gives 1.82 and so page row 1
  // again, row 3 gives 2.55 and so 2, and the last row, 479, gives 349.6 and so 349.
  for (const auto& [seen, page_row] : std::vector<std::pair<int, int>>{
           {0, 0}, {1, 1}, {2, 1}, {3, 2}, {240, 175}, {478, 348}, {479, 349}})
    EXPECT_EQ(row(pixels, seen), row(page, page_row)) << "row " << seen;

  // Only the height is stretched; the width stays at 13.
  ASSERT_TRUE(render("block", width, height, pixels, error, true)) << error;
  EXPECT_EQ(width, 13);
  EXPECT_EQ(height, 7);  // 5 x 480 / 350, rounded
}

TEST_F(PngRender, ImageBlockKeepsItsOwnSize) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::string error;
  ASSERT_TRUE(render("block", width, height, pixels, error)) << error;
  EXPECT_EQ(width, 13);
  EXPECT_EQ(height, 5);
  EXPECT_EQ(pixels, indices(13, 5, 5));
}

TEST_F(PngRender, TableOfBlocksBecomesASheetOfFramesSideBySide) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::string error;
  ASSERT_TRUE(render("frames", width, height, pixels, error)) << error;
  // The sheet is as wide as all frames together, with no gap between them, and as high as the
  // tallest, the 9 x 4 one.
  ASSERT_EQ(width, 5 + 9 + 1);
  ASSERT_EQ(height, 4);
  std::vector<uint8_t> expected(static_cast<size_t>(width) * height,
                                0);  // black below short frames
  int left = 0;
  // Width, height and seed of each frame, which must match the blocks made in SetUp. The frames
  // start at columns 0, 5 and 14, all at the top of the sheet.
  const int sizes[3][3] = {{5, 3, 1}, {9, 4, 2}, {1, 1, 9}};
  for (const auto& s : sizes) {
    std::vector<uint8_t> frame = indices(s[0], s[1], s[2]);
    for (int y = 0; y < s[1]; ++y) {
      for (int x = 0; x < s[0]; ++x)
        expected[y * width + left + x] = frame[y * s[0] + x];
    }
    left += s[0];
  }
  EXPECT_EQ(pixels, expected);
}

TEST_F(PngRender, AnythingElseIsRefusedWithAReason) {
  struct Case {
    const char* name;
    const char* reason;
  };
  // The string list has items, so its refusal names the first item that fails; the others are
  // single members and get the general reason.
  const Case cases[] = {
      {"text", "not a picture"},        {"lines", "item 0 is not an image block"},
      {"short block", "not a picture"}, {"short picture", "not a picture"},
      {"tall header", "not a picture"},
  };
  for (const Case& c : cases) {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::string error;
    EXPECT_FALSE(render(c.name, width, height, pixels, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    // A refusal must come before the output is created, so that no empty or partial PNG is left
    // behind.
    EXPECT_FALSE(fs::exists(file(std::string(c.name) + ".png"))) << c.name;
  }
}

TEST_F(PngRender, AnUnwritablePathIsAnError) {
  Member m;
  LibraryEntry entry;
  // This member renders without trouble in the tests above, so the failure can only come from the
  // path, whose folders do not exist.
  ASSERT_EQ(load_member(lib_, "block", m, &entry), kLibraryOk);
  std::string error;
  EXPECT_FALSE(render_member_png(m, entry, file("no/such/folder.png"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
