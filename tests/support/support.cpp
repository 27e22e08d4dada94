// SPDX-License-Identifier: MIT
// Test helpers: folders, fixture libraries, and running the programs.
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>

#include "display/display.h"
#include "display/pixels.h"
#include "platform/platform.h"
#include "tools/writer/members.h"

namespace test {

namespace fs = std::filesystem;

// A test may have taken rights away from the folder, so the owner's rights are added back before
// the removal; in the other order remove_all could fail to list or empty it. Only the top folder
// gets them back. Both calls take an error_code, so neither throws out of the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

// For 'A' (65), row 0 gives 455 + 1 = 456, which is 200 after the mask, and row 1 gives 213. As 7
// is odd, no two glyphs other than the space share a byte in the same row.
uint8_t test_font_row(uint8_t ch, int row) {
  if (ch == ' ') return 0;
  return static_cast<uint8_t>((ch * 7 + row * 13 + 1) & 0xFF);
}

std::vector<uint8_t> test_font(int height) {
  std::vector<uint8_t> table(256 * static_cast<size_t>(height));
  for (int ch = 0; ch < 256; ++ch) {
    for (int row = 0; row < height; ++row) {
      // Glyphs lie one after another, height bytes each: with height 14, row 2 of 'A' is byte 65 *
      // 14 + 2 = 912.
      table[static_cast<size_t>(ch) * height + row] = test_font_row(static_cast<uint8_t>(ch), row);
    }
  }
  return table;
}

void use_test_font() {
  // Static because set_font_slot receives a bare pointer: the table is built on the first call and
  // stays valid until the process ends. Later calls only set and select the font again.
  static const std::vector<uint8_t> table = test_font(14);
  set_font_slot(1, table.data());
  select_font(1);
}

std::vector<uint8_t> solid_indices(uint8_t colour) {
  return std::vector<uint8_t>(kScreenWidth * kScreenHeight, colour);
}

std::vector<uint8_t> pattern_indices(int seed) {
  std::vector<uint8_t> indices(kScreenWidth * kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // With seed 1, pixel (9, 2) is 3 + 10 + 7 + 1 = 21, masked to 5, while its neighbour (10, 2)
      // is 4. The last term raises one pixel in each group of eight, so shifts within a byte show
      // too. The pattern repeats after 128 pixels across or 16 rows down.
      indices[static_cast<size_t>(y) * kScreenWidth + x] =
          static_cast<uint8_t>((x / 8 * 3 + y * 5 + seed * 7 + (x % 8 == seed % 8)) & 15);
    }
  }
  return indices;
}

std::vector<uint8_t> solid_picture(uint8_t colour) {
  return make_picture(solid_indices(colour));
}
std::vector<uint8_t> pattern_picture(int seed) {
  return make_picture(pattern_indices(seed));
}

MemberSource plain_member(const std::string& name, std::vector<uint8_t> bytes) {
  MemberSource member;
  member.name = name;
  member.kind = 1;
  member.bytes = std::move(bytes);
  return member;
}

MemberSource string_list_member(const std::string& name, const std::vector<std::string>& lines) {
  MemberSource member;
  member.name = name;
  member.kind = 3;
  // The count and the packed bytes come from the same list and so agree; the count is 16 bits
  // wide, so a list may hold at most 32767 lines.
  member.item_count = static_cast<int16_t>(lines.size());
  member.bytes = make_string_list(lines);
  return member;
}

MemberSource image_table_member(const std::string& name,
                                const std::vector<std::vector<uint8_t>>& blocks) {
  MemberSource member;
  member.name = name;
  member.kind = 4;
  member.item_count = static_cast<int16_t>(blocks.size());
  member.bytes = make_pointer_table_member(blocks);
  return member;
}

namespace {

std::vector<uint8_t> solid_block(int width, int height, uint8_t colour) {
  return make_image_block(width, height,
                          std::vector<uint8_t>(static_cast<size_t>(width) * height, colour));
}

const std::array<const char*, 4> kSuffixes = {"e", "s", "r", "u"};

}  // namespace

std::vector<MemberSource> standard_binary_members(const std::vector<std::string>& leave_out) {
  std::vector<MemberSource> members;
  members.push_back(plain_member("Font8x8", test_font(8)));
  members.push_back(plain_member("Font8x14", test_font(14)));
  members.push_back(plain_member("Font8x16", test_font(16)));
  members.push_back(image_table_member(
      "Icon", {solid_block(16, 12, 1), solid_block(16, 12, 2), solid_block(16, 12, 3)}));
  // Four texts times four suffixes make 16 members, such as "CardHelpe". Each holds its own name
  // in both lines, so a test can tell from the text which member was shown.
  for (const char* help : {"CardHelp", "AllMenu", "VertMenu", "HorizMenu"}) {
    for (const char* suffix : kSuffixes) {
      const std::string name = std::string(help) + suffix;
      members.push_back(string_list_member(name, {"@w" + name, "line two of " + name}));
    }
  }
  members.push_back(string_list_member("About", {"@yTest About", "a second line", "third"}));
  // Names must match in full, suffix included: "CardHelpe" drops one member, "CardHelp" none. The
  // remaining members keep their order.
  std::erase_if(members, [&](const MemberSource& member) {
    return std::find(leave_out.begin(), leave_out.end(), member.name) != leave_out.end();
  });
  return members;
}

std::vector<MemberSource> standard_picture_members() {
  // At any pixel, seeds 1 and 2 give values 6, 7 or 8 apart before the mask, so the two pictures
  // differ everywhere.
  return {plain_member("title", pattern_picture(1)), plain_member("titles", pattern_picture(2)),
          plain_member("Watch", solid_block(20, 16, 14))};
}

void write_library_file(const std::string& path, const std::vector<MemberSource>& members) {
  std::string error;
  // A failed ASSERT_TRUE returns from this helper only, so the caller goes on with its next
  // statement. The macro also requires the function to return void.
  ASSERT_TRUE(write_library(path, members, &error)) << path << ": " << error;
}

void write_standard_libraries(const std::string& dir,
                              const std::vector<MemberSource>& present_members,
                              const std::vector<MemberSource>& extra_pictures) {
  std::vector<MemberSource> pictures = standard_picture_members();
  pictures.insert(pictures.end(), extra_pictures.begin(), extra_pictures.end());
  write_library_file(dir + "/binary.rpk", standard_binary_members());
  write_library_file(dir + "/pictures.rpk", pictures);
  write_library_file(dir + "/present.rpk", present_members);
}

int start_platform(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"rpkview"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must be complete before this loop and
  // must not grow after it. The closing null is not counted in the argc passed below.
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  return platform_start(static_cast<int>(words.size()), argv.data());
}

std::string rpkview_path() {
  return RPKVIEW_PATH;
}
std::string rpk_path() {
  return RPK_PATH;
}

RunResult run_viewer(const std::string& dir, const std::string& keys,
                     const std::vector<std::string>& extra, const RunLimits& limits) {
  // The folder is both the --dir argument and the working directory of the run, so it should be an
  // absolute path; a relative one would be looked up from inside itself.
  std::vector<std::string> args = {"--headless", "--dir=" + dir, "--keys=" + keys};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(rpkview_path(), args, dir, limits);
}

RunResult run_rpk(const std::vector<std::string>& args, const std::string& cwd,
                  const RunLimits& limits) {
  return run_program(rpk_path(), args, cwd, limits);
}

Screen screen(uint16_t page) {
  const uint8_t* planes[4];
  for (int p = 0; p < 4; ++p)
    planes[p] = plane_data(page, p);
  Screen out(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  page_to_indices(planes, out);
  return out;
}

// Nothing checks the range: x must stay below kScreenWidth and y below kScreenHeight, and s must
// not be the empty result of a failed read_snapshot.
uint8_t pixel(const Screen& s, int x, int y) {
  return s[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)];
}

std::string first_difference(const Screen& a, const Screen& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) {
      std::ostringstream text;
      // Index 1290 on a 640-pixel row is reported as (10, 2). The int{} conversions matter, since
      // a uint8_t would be streamed as a character.
      text << "(" << i % kScreenWidth << ", " << i / kScreenWidth << "): " << int{a[i]}
           << " != " << int{b[i]};
      return text.str();
    }
  }
  // Reached when the common part is equal, so an empty screen against a full one answers "sizes
  // differ", not "".
  return a.size() == b.size() ? "" : "sizes differ";
}

std::vector<uint8_t> read_snapshot(const std::string& png_path) {
  RgbaImage image;
  std::string error;
  if (!read_png(png_path, image, &error) || image.width != kScreenWidth ||
      image.height != kScreenHeight) {
    return {};
  }
  std::vector<uint8_t> indices(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* p = &image.rgba[i * 4];
    // Alpha is set to full whatever the file holds, so only red, green and blue decide the match:
    // bytes 0x12, 0x34, 0x56 become 0xFF123456.
    const uint32_t argb = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    const auto found = std::find(kPaletteArgb.begin(), kPaletteArgb.end(), argb);
    // One unknown colour discards the whole picture, so a caller never gets a partly converted
    // one.
    if (found == kPaletteArgb.end()) return {};
    indices[i] = static_cast<uint8_t>(found - kPaletteArgb.begin());
  }
  return indices;
}

std::vector<std::string> snapshots(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ignored;
  // A folder that cannot be opened gives an empty list here instead of an exception.
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
#ifdef _WIN32
    // Named as the tests name them, the folder and the file joined by a slash.
    if (entry.path().extension() == ".png")
      files.push_back(dir + "/" + entry.path().filename().string());
#else
    if (entry.path().extension() == ".png") files.push_back(entry.path().string());
#endif
  }
  // Directory iteration has no fixed order. The sort compares text, so "10.png" comes before
  // "2.png".
  std::sort(files.begin(), files.end());
  return files;
}

void save_indices_png(const std::vector<uint8_t>& indices, const std::string& path) {
  IndexedImage image;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.pixels = indices;
  std::string error;
  // The outcome is dropped: a PNG that cannot be written adds no failure of its own to the test.
  write_png(path, image, &error);
}

}  // namespace test
