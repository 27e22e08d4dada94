// SPDX-License-Identifier: MIT
// The system dialogs through the built viewer, headless: the system menu over
// the main menu of a small presentation, its sound switch as heard in the
// recorded sound, and the exit question ending the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace {

using app_test::Presentation;
using Page = std::vector<uint8_t>;

uint8_t at(const Page& page, int x, int y) {
  return page[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)];
}

// A main menu of two items over picture "E"; both lead to slide "A".
std::vector<MemberSource> main_menu_presentation() {
  MenuScriptSource menu;
  menu.picture = "E";
  menu.items = {{"one", "sA", Rect{200, 100, 300, 130}}, {"two", "sA", Rect{200, 150, 300, 180}}};
  menu.start_index = 0;
  menu.exit_index = 1;
  return {test::plain_member("MAINe", make_menu_script(menu)), app_test::slide("sA", "A")};
}

// The system menu's first two item boxes start at (7, 21) and (7, 37); the
// highlighted one is filled with colour 1, the others with 15.
constexpr int kAboutBoxY = 21;
constexpr int kSoundBoxY = 37;

class DialogsThroughTheViewer : public testing::Test {
 protected:
  Page picture(const std::string& name) const {
    const Page page = test::read_snapshot(presentation_.snap_dir() + "/" + name + ".png");
    EXPECT_FALSE(page.empty()) << "no picture " << name;
    return page.empty() ? Page(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0xFF) : page;
  }
  bool has_picture(const std::string& name) const {
    return std::filesystem::exists(presentation_.snap_dir() + "/" + name + ".png");
  }

  Presentation presentation_{main_menu_presentation()};
};

TEST_F(DialogsThroughTheViewer, AltF1ReopensOnTheItemChosenLastAndGivesTheScreenBack) {
  // The icon animates for 3 x 41 ticks as the menu opens and 3 x 21 as it
  // closes: the pictures are taken after that.
  const test::RunResult result = presentation_.run(
      "wait:400 Enter wait:200 snap:menu Alt-F1 wait:300 snap:open Down Esc "
      "wait:200 snap:back Alt-F1 wait:300 snap:again Esc wait:200 snap:end");
  ASSERT_EQ(result.status, 0) << result.err;
  const Page menu = picture("menu");
  const Page open = picture("open");
  const Page again = picture("again");
  EXPECT_EQ(at(open, 7, kAboutBoxY), 1);
  EXPECT_EQ(at(open, 7, kSoundBoxY), 15);
  EXPECT_EQ(at(again, 7, kAboutBoxY), 15);
  EXPECT_EQ(at(again, 7, kSoundBoxY), 1);
  EXPECT_NE(open, menu);
  EXPECT_EQ(picture("back"), menu);
  EXPECT_EQ(picture("end"), menu);
}

TEST_F(DialogsThroughTheViewer, QuitThenYesEndsTheRunAndQuitThenNoGoesOn) {
  // Keys stand after the answer: only a run that went on takes the picture.
  const char* tail = " wait:200 snap:after Alt-F1 wait:300 Esc";
  test::RunResult result =
      presentation_.run(std::string("wait:400 Enter Alt-F1 wait:300 q y") + tail);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(has_picture("after"));

  result = presentation_.run(std::string("wait:400 Enter wait:200 snap:menu Alt-F1 wait:300 q n") +
                             tail);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(picture("after"), picture("menu"));
}

TEST_F(DialogsThroughTheViewer, TurningTheSoundOnBeepsAndTurningItOffIsSilent) {
  // Started with sound off: Enter on Sound turns it on (a beep of 550 Hz for
  // 10 ticks), the next Enter turns it off again without a sound.
  const test::RunResult result =
      presentation_.run("wait:400 Enter Alt-F1 wait:300 Down Enter Enter Esc", {"/ns"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<app_test::PitchRun> runs =
      app_test::pitch_runs(app_test::read_wav(presentation_.wav_path()), 3);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(runs[0].frequency_hz, 550, 5);
  // 11 ticks of about 1.073 ms at 550 Hz: about 6 periods.
  EXPECT_NEAR(runs[0].periods, 6, 2);
}

// The sample presentation, when this build compiled it.
class DialogsOverTheSample : public testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path demo = RPK_DEMO_DIR;
    if (!std::filesystem::exists(demo / "present.rpk")) GTEST_SKIP() << "no sample in " << demo;
    for (const char* library : {"present.rpk", "pictures.rpk", "binary.rpk"}) {
      std::filesystem::copy_file(demo / library, dir_.file(library));
    }
    std::filesystem::create_directories(dir_.file("snaps"));
  }
  test::RunResult run(const std::string& keys) {
    return test::run_viewer(dir_.str(), keys, {"--snap-dir=" + dir_.file("snaps")});
  }
  Page picture(const std::string& name) const {
    const Page page = test::read_snapshot(dir_.file("snaps/" + name + ".png"));
    EXPECT_FALSE(page.empty()) << "no picture " << name;
    return page.empty() ? Page(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0xFF) : page;
  }

  test::TempDir dir_;
};

TEST_F(DialogsOverTheSample, EveryDialogOpensOverTheMainMenuAndGivesItBack) {
  // Each dialog in turn over the main menu, with a picture while it is
  // open and one after it closed.
  struct Dialog {
    const char* name;
    const char* keys;  // opening key, then the key that closes it
  };
  // "nested": the help, the system menu over it, and the exit question
  // after the menu has gone; the key that opened the system menu then
  // closes the help.
  const Dialog dialogs[] = {{"system", "Alt-F1 wait:300 snap:system Esc wait:200"},
                            {"about", "Ctrl-A snap:about x"},
                            {"help", "F1 snap:help x"},
                            {"exit", "Alt-X snap:exit Esc"},
                            {"nested", "F1 Alt-F1 wait:300 q wait:200 snap:nested Esc"}};
  std::string keys = "wait:2000 Enter wait:300 snap:menu";
  for (const Dialog& d : dialogs)
    keys += std::string(" ") + d.keys + " snap:after-" + d.name;
  const test::RunResult result = run(keys);
  ASSERT_EQ(result.status, 0) << result.err;
  const Page menu = picture("menu");
  for (const Dialog& d : dialogs) {
    EXPECT_NE(picture(d.name), menu) << d.name << " did not show";
    EXPECT_EQ(picture(std::string("after-") + d.name), menu)
        << d.name << " left the screen changed";
  }
  // The help window's black border and grey inside; the exit question's red.
  EXPECT_EQ(at(picture("help"), 112, 56), 0);
  EXPECT_EQ(at(picture("help"), 120, 300), 7);
  EXPECT_EQ(at(picture("exit"), 240, 120), 4);
  EXPECT_EQ(at(picture("nested"), 240, 120), 4);
}

TEST_F(DialogsOverTheSample, TheSystemMenuOpensAtTheTitleAndOnACard) {
  const test::RunResult result =
      run("wait:2000 Alt-F1 wait:300 snap:title-menu Esc wait:200 Enter wait:300 Enter wait:500 "
          "F1 snap:card-help x Alt-F1 wait:300 snap:card-menu Esc");
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* name : {"title-menu", "card-menu"}) {
    const Page page = picture(name);
    EXPECT_EQ(at(page, 0, 13), 0) << name;   // the window's black border
    EXPECT_EQ(at(page, 2, 15), 15) << name;  // its white inside
    EXPECT_EQ(at(page, 7, kAboutBoxY), 1) << name;
  }
  EXPECT_EQ(at(picture("card-help"), 120, 300), 7);
}

}  // namespace
