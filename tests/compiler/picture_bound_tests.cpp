// SPDX-License-Identifier: MIT
// Pictures have a bound: a PNG or an SVG that declares more than 8192
// pixels on a side is refused from its header, before its pixels are
// decoded or drawn (a few hundred bytes may declare gigabytes), and a size
// whose RGBA bytes pass 32 bits is computed without wrapping round.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/images.h"

namespace {

// Most significant byte first, as PNG stores its numbers: 8193 (0x2001) is appended as 00 00 20
// 01.
void put_u32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

// A chunk's length counts the data alone, but its CRC covers the type as well, so the two are
// joined before the checksum is taken.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  put_u32(out, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A PNG that declares width x height (8-bit RGB) and holds a few rows of
// black: all a hostile file needs to claim any size.
void write_declared_png(const std::string& path, uint32_t width, uint32_t height) {
  std::string file = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace 0. The explicit
  // length 5 keeps the zero bytes, where a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  put_chunk(file, "IHDR", header);
  // Four rows, each a filter byte and at most 64 RGB pixels: any width from 64 up gives 4 * (1 +
  // 192) = 772 bytes, so the file stays tiny whatever it declares.
  const std::string rows(4 * (1 + 3 * static_cast<size_t>(std::min<uint32_t>(width, 64))), '\0');
  std::vector<Bytef> packed(compressBound(rows.size()));
  // compress() reads this as the room in the buffer and overwrites it with the length used; only
  // that many bytes go into IDAT.
  uLongf packed_size = packed.size();
  compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  put_chunk(file, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packed_size));
  put_chunk(file, "IEND", "");
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // caller loads it.
  std::ofstream(path, std::ios::binary) << file;
}

void write_svg(const std::string& path, int width, int height) {
  std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
                      << "\" height=\"" << height << "\"><rect width=\"100%\" height=\"100%\" "
                      << "fill=\"#00a\"/></svg>";
}

TEST(PictureBound, APictureAboveTheBoundIsRefusedFromItsHeader) {
  struct Case {
    const char* what;
    const char* file;
    uint32_t width;
    uint32_t height;
    bool svg;
  };
  // 60000 x 60000 x 4 is 14,400,000,000 bytes, which 32 bits would cut to 1,515,098,112. The 8193
  // cases pass the bound on one side only, so each side has to be checked.
  const Case cases[] = {
      {"a PNG of 32000 x 32000", "big.png", 32000, 32000, false},
      {"a PNG whose RGBA size wraps 32 bits", "wraps.png", 60000, 60000, false},
      {"a PNG one pixel too wide", "wide.png", 8193, 2, false},
      {"a PNG one pixel too tall", "tall.png", 2, 8193, false},
      {"an SVG of 30000 x 30000", "big.svg", 30000, 30000, true},
      {"an SVG one pixel too wide", "wide.svg", 8193, 10, true},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    if (c.svg && !test::kRendersSvg) continue;
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(c.file);
    if (c.svg) {
      write_svg(path, static_cast<int>(c.width), static_cast<int>(c.height));
    } else {
      write_declared_png(path, c.width, c.height);
    }
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(load_rgba(path, image, &error));
    // The whole text is compared because a decoder could also fail on the missing rows; only this
    // message, with the declared size, shows that the bound refused the picture.
    EXPECT_EQ(error, std::to_string(c.width) + " x " + std::to_string(c.height) +
                         " pixels, larger than the 8192 x 8192 a picture may be");
    EXPECT_TRUE(image.rgba.empty());
  }
}

TEST(PictureBound, APictureAtTheBoundIsTaken) {
  test::TempDir dir;
  // The bound itself is allowed: 8192 is the width here and the height in the SVG.
  test::write_indexed_png(dir.file("edge.png"), test::solid_image(8192, 2, 1));
  write_svg(dir.file("edge.svg"), 2, 8192);
  for (const char* file : {"edge.png", "edge.svg"}) {
    // Made a std::string so that the text is compared, not two pointers.
    if (std::string(file) == "edge.svg" && !test::kRendersSvg) continue;
    SCOPED_TRACE(file);
    RgbaImage image;
    std::string error;
    EXPECT_TRUE(load_rgba(dir.file(file), image, &error)) << error;
  }
}

TEST(PictureBound, AnyPngWhoseRgbaPassesFourGibibytesIsRefused) {
  test::TempDir dir;
  write_declared_png(dir.file("huge.png"), 70000, 70000);
  RgbaImage image;
  std::string error;
  // Calls read_png directly, whose own limit answers with another message: 70000 x 70000 x 4 is
  // 19,600,000,000 bytes.
  EXPECT_FALSE(read_png(dir.file("huge.png"), image, &error));
  EXPECT_EQ(error, "cannot read PNG: too large to decode");
}

TEST(PictureBound, TheFindingStandsAtThePicturesLine) {
  test::TempDir source;
  std::string manifest = test::source_manifest();
  // Both names are 12 characters long, and only the first mention is replaced.
  manifest.replace(manifest.find("art/back.png"), 12, "art/huge.png");
  test::write_source_tree(source.str(), manifest);
  // Written after the tree, since ofstream creates no folders and art/ must exist.
  write_declared_png(source.file("art/huge.png"), 32000, 32000);
  const test::RunResult run = test::run_rpk({"build", "--check", source.str()});
  EXPECT_EQ(run.status, 1);
  // Column 8 is the opening quote of the value in name = "back": the finding points at the
  // picture's name, not at its file entry.
  EXPECT_NE(run.err.find(source.str() + "/presentation.toml:" +
                         std::to_string(test::line_of(manifest, "name = \"back\"")) +
                         ":8: error: picture \"back\": art/huge.png: 32000 x 32000 pixels, "
                         "larger than the 8192 x 8192 a picture may be\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
