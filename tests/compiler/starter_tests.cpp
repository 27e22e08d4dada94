// SPDX-License-Identifier: MIT
// `rpk new`: the starter tree builds with no finding, even strictly, and the
// viewer walks it from the title through the menu to both cards and out.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/support.h"
#include "tools/compiler/compile.h"

namespace {

TEST(Starter, TheNewTreeBuildsWithNoFindingAndRuns) {
  SKIP_WITHOUT_SVG();
  test::TempDir dir;
  const std::string tree = dir.file("mine");
  const test::RunResult made = test::run_rpk({"new", tree});
  ASSERT_EQ(made.status, 0) << made.err;

  Findings findings(tree);
  findings.set_strict(true);
  Compilation compilation;
  EXPECT_TRUE(compile_presentation(tree, findings, compilation));
  for (const Finding& finding : findings.all())
    ADD_FAILURE() << findings.format(finding);

  const test::RunResult built = test::run_rpk({"build", "--strict", tree, "-o", dir.file("out")});
  ASSERT_EQ(built.status, 0) << built.err;
  std::filesystem::create_directories(dir.file("snaps"));
  const test::RunResult run = test::run_viewer(
      dir.file("out"),
      "wait:100 x wait:3000 Enter wait:400 snap:menu Enter wait:400 snap:meadow PgDn wait:400 "
      "snap:night Home wait:300 Alt-X y",
      {"--snap-dir=" + dir.file("snaps")});
  EXPECT_EQ(run.status, 0) << run.err;
  const test::Screen menu = test::read_snapshot(dir.file("snaps/menu.png"));
  const test::Screen meadow = test::read_snapshot(dir.file("snaps/meadow.png"));
  const test::Screen night = test::read_snapshot(dir.file("snaps/night.png"));
  ASSERT_EQ(menu.size(), 640u * 350u);
  ASSERT_EQ(meadow.size(), 640u * 350u);
  ASSERT_EQ(night.size(), 640u * 350u);
  EXPECT_EQ(test::pixel(menu, 320, 10), 1);     // the menu's blue sky
  EXPECT_EQ(test::pixel(meadow, 320, 10), 11);  // the meadow's light cyan sky
  EXPECT_EQ(test::pixel(night, 320, 10), 0);    // the night
  EXPECT_EQ(test::pixel(night, 320, 340), 7);   // under the card's status line
}

TEST(Starter, ItWritesOnlyIntoANewOrEmptyFolder) {
  test::TempDir dir;
  ASSERT_EQ(test::run_rpk({"new", dir.file("a")}).status, 0);
  const test::RunResult again = test::run_rpk({"new", dir.file("a")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already holds files"), std::string::npos) << again.err;
  const test::RunResult none = test::run_rpk({"new"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("the folder to write is missing"), std::string::npos) << none.err;
}

}  // namespace
