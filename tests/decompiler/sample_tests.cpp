// SPDX-License-Identifier: MIT
// The sample presentation decompiled and built again: every member comes
// back alike and in an editable form, and a headless walk through the
// original and the rebuilt libraries shows the same pages and plays the same
// sound.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/decompiler/round_trip.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

TEST(SampleRoundTrip, EveryMemberComesBackAlikeAndNoneIsRaw) {
  SKIP_WITHOUT_SVG();
  test::TempDir work;
  fs::create_directories(work.file("original"));
  test::build_sample(work.file("original"));
  DecompileReport report;
  test::expect_round_trip(work.file("original"), work.file("src"), work.file("rebuilt"), report);
  EXPECT_EQ(report.raw_members, 0);
  for (const std::string& warning : report.warnings)
    ADD_FAILURE() << warning;
  const std::string manifest = test::slurp(work.file("src/presentation.toml"));
  // The main scripts come first, as one menu in four languages, then what
  // they name.
  EXPECT_LT(manifest.find("name = \"MAIN\"\nlocalized = true"), manifest.find("name = \"Tour\""));
  EXPECT_NE(manifest.find("[[translation]]"), std::string::npos);
  EXPECT_NE(manifest.find("[[help]]"), std::string::npos);
}

TEST(SampleRoundTrip, AHeadlessWalkShowsTheSamePagesAndPlaysTheSameSound) {
  SKIP_WITHOUT_SVG();
  test::TempDir work;
  fs::create_directories(work.file("original"));
  test::build_sample(work.file("original"));
  DecompileReport report;
  test::expect_round_trip(work.file("original"), work.file("src"), work.file("rebuilt"), report);
  const std::string keys =
      "wait:100 snap x wait:13000 Enter wait:400 Enter wait:800 F1 wait:600 Esc "
      "wait:800 F4 wait:600 F4 wait:400 F5 wait:600 Enter wait:600 PgDn wait:1500 snap F3 "
      "wait:1500 snap PgDn wait:800 PgDn wait:800 PgDn wait:800 PgDn wait:400 Enter "
      "wait:600 Enter wait:600 Enter wait:400 Enter wait:400 Enter wait:3000 snap Esc "
      "wait:600 Alt-A wait:800 Esc wait:400 Alt-L wait:800 F1 wait:800 Esc Esc Enter";
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> sounds;
  for (const char* set : {"original", "rebuilt"}) {
    const std::string snaps = work.file(std::string(set) + "-snaps");
    const std::string wav = work.file(std::string(set) + ".wav");
    fs::create_directories(snaps);
    const test::RunResult run =
        test::run_viewer(work.file(set), keys, {"--snap-dir=" + snaps, "--wav=" + wav});
    EXPECT_EQ(run.status, 0) << set << ": " << run.err;
    std::vector<std::string> contents;
    for (const std::string& snap : test::snapshots(snaps))
      contents.push_back(test::slurp(snap));
    pages.push_back(contents);
    sounds.push_back(test::slurp(wav));
  }
  EXPECT_GT(pages[0].size(), 10u);
  EXPECT_TRUE(pages[0] == pages[1]) << pages[0].size() << " and " << pages[1].size() << " pages";
  EXPECT_GT(sounds[0].size(), 1000u);
  EXPECT_TRUE(sounds[0] == sounds[1]);
}

}  // namespace
