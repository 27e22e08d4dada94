// SPDX-License-Identifier: MIT
// The build on many cores writes what it writes on one, and says the same
// findings in the same order; the colour table finds the colour a search of
// all 16 finds.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/compile.h"
#include "tools/compiler/compiler.h"
#include "tools/compiler/images.h"
#include "tools/compiler/parallel.h"

namespace {

std::string read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Built {
  int status = 0;
  std::string said;
  std::string libraries[3];
};

Built build_with_threads(const std::string& source, unsigned threads) {
  test::TempDir out;
  BuildRequest request;
  request.source = source;
  request.out_dir = out.str();
  set_build_threads(threads);
  testing::internal::CaptureStderr();
  Built built;
  built.status = run_build(request);
  built.said = testing::internal::GetCapturedStderr();
  set_build_threads(0);
  const char* names[] = {"present.rpk", "pictures.rpk", "binary.rpk"};
  for (int i = 0; i < 3; ++i)
    built.libraries[i] = read_bytes(out.file(names[i]));
  return built;
}

TEST(ParallelBuild, ManyCoresWriteWhatOneWrites) {
  SKIP_WITHOUT_SVG();
  const Built one = build_with_threads(DEMO_SOURCE_DIR, 1);
  ASSERT_EQ(one.status, 0) << one.said;
  for (const unsigned threads : {2u, 7u, 16u}) {
    const Built many = build_with_threads(DEMO_SOURCE_DIR, threads);
    EXPECT_EQ(many.status, 0) << threads;
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(many.libraries[i].empty());
      EXPECT_TRUE(many.libraries[i] == one.libraries[i]) << threads << " threads, library " << i;
    }
  }
}

// The workers are kept from batch to batch: every batch, whatever its size
// and thread count after the last, runs each job exactly once; a job's own
// jobs run too; a job's exception reaches the caller and the next batch
// still runs.
TEST(ParallelBuild, EveryBatchRunsEachJobOnce) {
  struct Batch {
    unsigned threads;
    size_t jobs;
  };
  for (const Batch& batch : {Batch{16, 1000}, Batch{3, 5}, Batch{16, 2}, Batch{8, 300}}) {
    set_build_threads(batch.threads);
    std::vector<std::atomic<int>> runs(batch.jobs);
    std::atomic<int> inner{0};
    run_jobs(batch.jobs, [&](size_t i) {
      ++runs[i];
      if (i == 0) run_jobs(10, [&](size_t) { ++inner; });
    });
    for (size_t i = 0; i < batch.jobs; ++i)
      EXPECT_EQ(runs[i].load(), 1) << batch.threads << " threads, job " << i;
    EXPECT_EQ(inner.load(), 10) << batch.threads << " threads";
  }
  set_build_threads(6);
  EXPECT_THROW(run_jobs(50,
                        [](size_t i) {
                          if (i == 17) throw std::runtime_error("job 17");
                        }),
               std::runtime_error);
  std::atomic<int> after{0};
  run_jobs(40, [&](size_t) { ++after; });
  EXPECT_EQ(after.load(), 40);
  set_build_threads(0);
}

// rpk build keeps each picture compressed from the moment it is made and
// writes the libraries piece by piece: what it writes is what the library
// writer makes of the members compiled the plain way.
TEST(ParallelBuild, PicturesHeldCompressedWriteWhatTheWriterMakesOfTheirBytes) {
  SKIP_WITHOUT_SVG();
  Findings findings(DEMO_SOURCE_DIR);
  Compilation compilation;
  ASSERT_TRUE(compile_presentation(DEMO_SOURCE_DIR, findings, compilation));
  EXPECT_TRUE(compilation.stored[1].empty());
  const Built built = build_with_threads(DEMO_SOURCE_DIR, 4);
  ASSERT_EQ(built.status, 0) << built.said;
  for (size_t i = 0; i < compilation.libraries.size(); ++i) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(build_library_image(compilation.libraries[i], image, nullptr));
    EXPECT_TRUE(built.libraries[i] == std::string(image.begin(), image.end())) << "library " << i;
  }
}

TEST(ParallelBuild, FindingsComeInTheSameOrder) {
  // Several pictures that cannot be made, and frames from files that are
  // missing or broken: each finding at its place, in the manifest's order.
  test::TempDir source;
  std::string manifest = test::source_manifest();
  for (int i = 0; i < 6; ++i) {
    manifest += "\n[[picture]]\nname = \"broken" + std::to_string(i) + "\"\nfile = \"art/broken" +
                std::to_string(i) + (i % 2 ? ".svg" : ".png") + "\"\n";
  }
  manifest += "\n[[frames]]\nname = \"Flaky\"\nframes = [\"art/none.png\", \"art/broken1.svg\"]\n";
  test::write_source_tree(source.str(), manifest);
  for (int i = 1; i < 6; i += 2)
    std::ofstream(source.file("art/broken" + std::to_string(i) + ".svg")) << "<svg";
  const Built one = build_with_threads(source.str(), 1);
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.said.find("broken5"), std::string::npos) << one.said;
  for (const unsigned threads : {3u, 16u}) {
    EXPECT_EQ(build_with_threads(source.str(), threads).said, one.said) << threads;
  }
}

TEST(ColourTable, FindsTheColourASearchOfAllSixteenFinds) {
  int checked = 0;
  const auto expect_same = [&](float r, float g, float b) {
    ++checked;
    ASSERT_EQ(nearest_colour(r, g, b), nearest_colour_by_search(r, g, b))
        << r << " " << g << " " << b;
  };
  // The cube on a grid, every value near a cell's edges, and colours of the
  // dither's fractions.
  for (int r = 0; r <= 255; r += 5)
    for (int g = 0; g <= 255; g += 5)
      for (int b = 0; b <= 255; b += 5)
        expect_same(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
  for (int edge = 0; edge <= 256; edge += 16) {
    for (const float v :
         {std::nextafter(static_cast<float>(edge), 0.0f), static_cast<float>(edge)}) {
      if (v < 0 || v > 255) continue;
      for (int other = 0; other <= 255; other += 17) {
        const auto o = static_cast<float>(other);
        expect_same(v, o, o);
        expect_same(o, v, o);
        expect_same(o, o, v);
      }
    }
  }
  std::mt19937 random(26);
  std::uniform_real_distribution<float> value(0.0f, 255.0f);
  for (int i = 0; i < 300000; ++i)
    expect_same(value(random), value(random), value(random));
  EXPECT_GT(checked, 400000);
}

}  // namespace
