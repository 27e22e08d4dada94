// SPDX-License-Identifier: MIT
// SVG files rendered in the process give the very pixels that rsvg-convert's
// PNG of them gives: the sample's pictures and a few shapes of document that
// take other paths (a size with fractions, a view box alone, see-through
// and half-transparent paint, lettering).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/pixels.h"
#include "tests/support/support.h"
#include "tools/compiler/svg.h"

namespace {

// Renders each SVG file twice, once with the rsvg-convert program by way of a PNG and once in this
// process, and requires the same size and the same RGBA bytes. The inputs are the demo's own SVG
// files and the small documents below, each a file name with its text, which the test writes to a
// temporary folder. Without rsvg-convert the test is skipped.
const char* const kShapes[][2] = {
    {"fractional.svg",
     "<svg xmlns='http://www.w3.org/2000/svg' width='100.5' height='40.25'>"
     "<circle cx='50' cy='20' r='19.7' fill='#c04080'/></svg>"},
    {"viewbox.svg",
     "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 48'>"
     "<rect x='3.3' y='2.2' width='50' height='30' fill='green'/></svg>"},
    {"half.svg",
     "<svg xmlns='http://www.w3.org/2000/svg' width='50%' viewBox='0 0 64 48'>"
     "<rect x='3' y='2' width='50' height='30' fill='red'/></svg>"},
    {"drawn.svg",
     "<svg xmlns='http://www.w3.org/2000/svg'>"
     "<rect x='3' y='2' width='50' height='30' fill='red'/></svg>"},
    {"translucent.svg",
     "<svg xmlns='http://www.w3.org/2000/svg' width='80' height='60'>"
     "<rect width='80' height='60' fill='#ff8000' opacity='0.37'/>"
     "<path d='M0 0 L80 60' stroke='#2040ff' stroke-width='7' stroke-opacity='0.5'/></svg>"},
    {"lettering.svg",
     "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='50'>"
     "<text x='5' y='35' font-family='DejaVu Sans' font-size='24' fill='white'>"
     "Маяк, faro</text></svg>"},
    {"millimetres.svg",
     "<svg xmlns='http://www.w3.org/2000/svg' width='30mm' height='1in'>"
     "<rect width='10' height='10' fill='blue'/></svg>"},
};

std::vector<std::string> sample_svgs() {
  std::vector<std::string> files;
  // The two literals are joined at compile time, so DEMO_SOURCE_DIR has to be a macro for a string
  // literal. Subfolders are not searched, and the order of the files is unspecified, which does no
  // harm as each file is compared alone.
  for (const auto& entry : std::filesystem::directory_iterator(DEMO_SOURCE_DIR "/art"))
    if (entry.path().extension() == ".svg") files.push_back(entry.path().string());
  return files;
}

TEST(SvgRendering, InProcessPixelsAreRsvgConvertsPixels) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no rsvg-convert to compare with";
  }
  test::TempDir dir;
  std::vector<std::string> files = sample_svgs();
  // With hardly any sample files found, the loop below would pass having compared very little.
  ASSERT_GT(files.size(), 10u);
  for (const auto& [name, text] : kShapes) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is rendered.
    std::ofstream(dir.file(name)) << text;
    files.push_back(dir.file(name));
  }
  for (const std::string& file : files) {
    // Each round uses this same name. The exit status is asserted before the PNG is read, so that
    // the picture of the round before is not taken for the new one.
    const std::string png = dir.file("reference.png");
    const test::RunResult run = test::run_program(
        "/usr/bin/env", {"rsvg-convert", "--format=png", "--output=" + png, file}, ".");
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    RgbaImage reference;
    RgbaImage ours;
    std::string error;
    ASSERT_TRUE(read_png(png, reference, &error)) << file << ": " << error;
    ASSERT_TRUE(render_svg_file(file, ours, &error)) << file << ": " << error;
    EXPECT_EQ(ours.width, reference.width) << file;
    EXPECT_EQ(ours.height, reference.height) << file;
    // Compares the whole buffers with no tolerance, alpha included.
    EXPECT_TRUE(ours.rgba == reference.rgba) << file;
  }
}

}  // namespace
