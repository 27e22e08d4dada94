// SPDX-License-Identifier: MIT
// A presentation in a folder the viewer may not write (as a package installs
// it), with so little memory that every window's halves go to the swap file:
// the swap file is made in a private place instead, and every pixel a window
// covered comes back when it closes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

#ifdef _WIN32

TEST(ReadOnlyFolder, NotOnWindows) {
  GTEST_SKIP() << "a folder's mode bits do not keep Windows from writing into it; there the swap "
                  "file's private place is %TEMP% with delete-on-close, tried by the ui suite";
}

#else

namespace app_test {
namespace {

namespace fs = std::filesystem;

std::vector<MemberSource> menu_presentation() {
  MenuScriptSource menu;
  menu.picture = "E";
  menu.items = {{"one", "sA", Rect{200, 100, 300, 130}}, {"two", "sA", Rect{200, 150, 300, 180}}};
  menu.exit_index = 1;
  return {test::plain_member("MAINe", make_menu_script(menu)), slide("sA", "A"), title_tune()};
}

TEST(ReadOnlyFolder, TheSwapFileGoesToAPrivatePlaceAndEveryPixelComesBack) {
  Presentation presentation(menu_presentation());
  const std::string dir = presentation.dir().str();
  test::TempDir pictures;
  const std::string snaps = pictures.file("snaps");
  fs::create_directory(snaps);
  // Root writes wherever it likes, so the viewer then runs as nobody.
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  ASSERT_EQ(chmod(snaps.c_str(), 0777), 0);
  ASSERT_EQ(chmod(pictures.str().c_str(), 0755), 0);
  std::vector<std::string> args = {
      "--headless", "--dir=" + dir, "--heap-budget=140000", "--snap-dir=" + snaps,
      "--keys=wait:400 Enter wait:100 snap:before F1 wait:300 snap:help Alt-F1 wait:300 "
      "snap:menu Esc wait:100 Esc wait:200 snap:after"};
  std::string program = test::rpkview_path();
  if (root) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  const test::RunResult run = test::run_program(program, args, pictures.str());
  chmod(dir.c_str(), 0755);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> before = test::read_snapshot(snaps + "/before.png");
  ASSERT_FALSE(before.empty());
  EXPECT_NE(test::read_snapshot(snaps + "/help.png"), before);
  EXPECT_NE(test::read_snapshot(snaps + "/menu.png"), test::read_snapshot(snaps + "/help.png"));
  EXPECT_EQ(test::read_snapshot(snaps + "/after.png"), before);
  EXPECT_FALSE(fs::exists(presentation.dir().file("~vemp~.swp")));
}

}  // namespace
}  // namespace app_test

#endif  // _WIN32
