// SPDX-License-Identifier: MIT
// `rpk diff`: a presentation and its round trip show no difference; a
// translator's edit shows as exactly the lines changed, in UTF-8; a changed
// picture counts its pixels and marks them; members added and removed are
// named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "display/display.h"
#include "tests/decompiler/round_trip.h"
#include "tests/support/support.h"
#include "tools/decompiler/diff.h"
#include "tools/decompiler/tree_files.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"
#include "tools/writer/output_files.h"

namespace fs = std::filesystem;

namespace {

class DiffCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    test::build_sample(work_.file("lib"));
    if (IsSkipped()) return;
    DecompileReport report;
    ASSERT_TRUE(decompile_presentation(work_.file("lib"), work_.file("src"), false, report))
        << report.error;
  }
  test::RunResult diff(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"diff", "lib", "src"};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::run_rpk(args, work_.str());
  }
  test::TempDir work_;
};

TEST_F(DiffCommand, APresentationAndItsRoundTripShowNoDifference) {
  const test::RunResult run = diff();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "no difference\n");
}

TEST_F(DiffCommand, AnEditedTranslationShowsTheLinesItChanged) {
  const std::string path = work_.file("src/texts/HeadlandT.r.txt");
  std::string text = test::slurp(path);
  const std::string old_line = "@1Маяк стоит там, где кончается земля и начинаются скалы.";
  const size_t at = text.find(old_line);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, old_line.size(), "@1Маяк стоит на краю земли.");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const test::RunResult run = diff();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "present.rpk: \"HeadlandTr\": text changed\n"
            "  -2: " +
                old_line +
                "\n"
                "  +2: @1Маяк стоит на краю земли.\n");
}

TEST_F(DiffCommand, AChangedPictureCountsAndMarksItsPixels) {
  const std::string path = work_.file("src/pictures/coast.png");
  RgbaImage rgba;
  std::string error;
  ASSERT_TRUE(read_png(path, rgba, &error)) << error;
  IndexedImage image{rgba.width, rgba.height, {}};
  for (size_t i = 0; i < rgba.rgba.size(); i += 4) {
    const uint32_t argb =
        0xFF000000u | rgba.rgba[i] << 16 | rgba.rgba[i + 1] << 8 | rgba.rgba[i + 2];
    image.pixels.push_back(static_cast<uint8_t>(
        std::find(kPaletteArgb.begin(), kPaletteArgb.end(), argb) - kPaletteArgb.begin()));
  }
  for (int y = 10; y < 20; ++y) {
    for (int x = 100; x < 110; ++x) {
      uint8_t& pixel = image.pixels[static_cast<size_t>(y) * kScreenWidth + x];
      pixel = static_cast<uint8_t>((pixel + 1) & 15);
    }
  }
  std::vector<uint8_t> png;
  ASSERT_TRUE(indexed_png(image, &png, &error)) << error;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const test::RunResult run = diff({"--png", "marks"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "pictures.rpk: \"coast\": picture changed: 100 of 224000 pixels (marked in "
            "marks/pictures.rpk-coast.png)\n");
  const std::vector<uint8_t> marks =
      test::read_snapshot(work_.file("marks/pictures.rpk-coast.png"));
  ASSERT_EQ(marks.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 12), 100);
  EXPECT_EQ(marks[15 * kScreenWidth + 105], 12);
  // The rest is the picture faded to greys: black where it is black, and
  // more than one grey, so the picture shows where the changes lie.
  std::set<uint8_t> greys;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] == 12) continue;
    EXPECT_TRUE(marks[i] == 0 || marks[i] == 7 || marks[i] == 8 || marks[i] == 15) << i;
    EXPECT_EQ(marks[i] == 0, image.pixels[i] == 0) << i;
    greys.insert(marks[i]);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(greys.size(), 3u);
}

TEST(Diff, MembersAddedRemovedAndChangedAreNamed) {
  FoundLibraries a;
  a[0].push_back({"Kept", 1, 0, {1, 2, 3}});
  a[0].push_back({"Gone", 1, 0, {4}});
  a[2].push_back({"Data", 1, 0, {5, 6, 7}});
  FoundLibraries b = a;
  b[0].erase(b[0].begin() + 1);
  b[1].push_back({"New", 2, 0, {8, 9}});
  b[2][0].bytes = {5, 0, 7, 1};
  b[2][0].kind = 5;
  DiffReport report;
  diff_presentations(a, b, nullptr, report);
  EXPECT_EQ(report.differences, 3);
  EXPECT_EQ(report.text,
            "present.rpk: \"Gone\": removed (kind 1, 0 items, 1 bytes)\n"
            "pictures.rpk: \"New\": added (kind 2, 0 items, 2 bytes)\n"
            "binary.rpk: \"Data\": changed from kind 1, 0 items, 3 bytes to kind 5, 0 items, 4 "
            "bytes (1 bytes of the common length differ)\n");
}

TEST(Diff, AChangedFrameTableNamesItsChangedFrames) {
  const auto frame = [](uint8_t colour) {
    return make_image_block(8, 2, std::vector<uint8_t>(16, colour));
  };
  FoundLibraries a;
  a[0].push_back({"Lens", 3, 3, make_pointer_table_member({frame(1), frame(2), frame(3)})});
  FoundLibraries b = a;
  b[0][0].bytes = make_pointer_table_member({frame(1), frame(5), frame(6)});
  DiffReport report;
  diff_presentations(a, b, nullptr, report);
  EXPECT_EQ(report.text, "present.rpk: \"Lens\": frames changed: 1, 2 of 3\n");
}

TEST(Diff, MarkedPicturesHaveANameEachAndOneNotWrittenKeepsTheRest) {
  FoundLibraries a;
  for (const char* name : {"a.b", "a_b", "ab"})
    a[1].push_back({name, 1, 0, test::solid_picture(1)});
  FoundLibraries b = a;
  for (FoundMember& member : b[1])
    member.bytes = test::solid_picture(2);
  test::TempDir work;
  // Something that is not a file holds the name of the last picture.
  fs::create_directories(work.file("marks/pictures.rpk-ab.png/inside"));
  OutputFolder marks;
  std::string error;
  ASSERT_TRUE(marks.open(work.file("marks"), false, &error)) << error;
  DiffReport report;
  diff_presentations(a, b, &marks, report);
  EXPECT_EQ(report.differences, 3);
  const std::string changed = ": picture changed: 224000 of 224000 pixels";
  EXPECT_EQ(report.text, "pictures.rpk: \"a.b\"" + changed + " (marked in " + marks.path() +
                             "/pictures.rpk-a_2Eb.png)\n" + "pictures.rpk: \"a_b\"" + changed +
                             " (marked in " + marks.path() + "/pictures.rpk-a_5Fb.png)\n" +
                             "pictures.rpk: \"ab\"" + changed + "\n");
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("pictures.rpk-ab.png: cannot be put in place"),
            std::string::npos)
      << report.problems[0];
  for (const char* file : {"marks/pictures.rpk-a_2Eb.png", "marks/pictures.rpk-a_5Fb.png"})
    EXPECT_EQ(test::read_snapshot(work.file(file)).size(), 224000u) << file;
}

TEST(Diff, ASourceTreeThatDoesNotBuildIsAFault) {
  test::TempDir work;
  fs::create_directories(work.file("src"));
  std::ofstream(work.file("src/presentation.toml")) << "[[picture]]\nname = 3\n";
  const test::RunResult run = test::run_rpk({"diff", "src", "src"}, work.str());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("src: the source tree does not build"), std::string::npos) << run.err;
}

}  // namespace
