// SPDX-License-Identifier: MIT
// The presentation's folder named without --dir, as a file manager's "Open
// with" or a user's shell names it: the folder itself or one of its library
// files, the later of that and --dir counting; and the one line on stderr
// that says how to name a presentation when the viewer finds none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

constexpr char kKeys[] = "wait:1000 Enter Enter";
constexpr char kNotFound[] = "File PRESENT.RPK not found.\n";

// Runs the viewer headless in cwd with the given arguments, capturing the
// presentation's snapshots and sound.
test::RunResult run_in(const Presentation& presentation, const std::string& cwd,
                       const std::vector<std::string>& args) {
  std::error_code ignored;
  std::filesystem::remove_all(presentation.snap_dir(), ignored);
  std::filesystem::create_directories(presentation.snap_dir(), ignored);
  std::filesystem::remove(presentation.wav_path(), ignored);
  std::vector<std::string> all = {"--headless", std::string("--keys=") + kKeys,
                                  "--snap-dir=" + presentation.snap_dir(),
                                  "--wav=" + presentation.wav_path()};
  all.insert(all.end(), args.begin(), args.end());
  return test::run_program(test::rpkview_path(), all, cwd);
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args)
    text += arg + " ";
  return text;
}

TEST(FolderArgument, AFolderOrOneOfItsLibrariesIsReadAsDirWouldBe) {
  Presentation presentation({slide("MAINe", "E"), title_tune()});
  test::TempDir elsewhere;
  const std::string folder = presentation.dir().str();
  struct Case {
    std::string cwd;
    std::vector<std::string> args;
    bool sound;
  };
  const std::vector<Case> cases = {
      {elsewhere.str(), {folder}, true},
      {elsewhere.str(), {folder + "/"}, true},
      {elsewhere.str(), {folder + "/present.rpk"}, true},
      {elsewhere.str(), {folder + "/pictures.rpk"}, true},
      {folder, {"."}, true},
      {folder, {"present.rpk"}, true},
      {elsewhere.str(), {"--dir=" + elsewhere.str(), folder}, true},
      {elsewhere.str(), {"/ns", folder}, false},
      {elsewhere.str(), {folder, "-NS"}, false},
  };
  for (const Case& c : cases) {
    const std::string label = joined(c.args);
    const test::RunResult result = run_in(presentation, c.cwd, c.args);
    ASSERT_EQ(result.status, 0) << label << result.out << result.err;
    EXPECT_EQ(result.out, "") << label;
    EXPECT_EQ(result.err, "") << label;
    const auto snaps = presentation.snapshots();
    ASSERT_GE(snaps.size(), 2u) << label << describe(snaps);
    EXPECT_EQ(page_colour(snaps[1]), kEnglishColour) << label << describe(snaps);
    EXPECT_EQ(any_sound(read_wav(presentation.wav_path())), c.sound) << label;
  }
}

// What start-up says on stderr when present.rpk is not there.
const char* const kNoPresentRpk = "rpkview: present.rpk: no such file\n";

TEST(FolderArgument, ADirAfterTheFolderCountsAndOtherArgumentsAreIgnored) {
  Presentation presentation({slide("MAINe", "E"), title_tune()});
  test::TempDir elsewhere;
  const std::string folder = presentation.dir().str();
  const std::vector<std::vector<std::string>> cases = {
      {folder, "--dir=" + elsewhere.str()},
      {"--dir=" + elsewhere.str(), folder + "/presentation.txt"},
      {"--dir=" + elsewhere.str(), folder + "/missing.rpk"},
  };
  for (const auto& args : cases) {
    const test::RunResult result = run_in(presentation, folder, args);
    EXPECT_EQ(result.status, 1) << joined(args);
    EXPECT_EQ(result.out, kNotFound) << joined(args);
    // The missing library is named, but no advice is given: --dir was.
    EXPECT_EQ(result.err, kNoPresentRpk) << joined(args) << ": --dir was given";
  }
}

TEST(FolderArgument, NoPresentationAndNoFolderAddsOneLineOfAdviceOnStderr) {
  Presentation presentation({slide("MAINe", "E"), title_tune()});
  test::TempDir empty;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"/ns"}, {empty.file("no-such-folder")}}) {
    const test::RunResult result = run_in(presentation, empty.str(), args);
    EXPECT_EQ(result.status, 1) << joined(args);
    EXPECT_EQ(result.out, kNotFound) << joined(args);
    // The advice, then the line that names the missing library.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_EQ(result.err.rfind("rpkview: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("--dir=FOLDER"), std::string::npos) << result.err;
    EXPECT_LT(result.err.find("--dir=FOLDER"), result.err.find(kNoPresentRpk)) << result.err;
    EXPECT_TRUE(presentation.snapshots().empty()) << joined(args);
  }
  // A presentation in the current folder needs no word of advice.
  const test::RunResult here = run_in(presentation, presentation.dir().str(), {});
  EXPECT_EQ(here.status, 0);
  EXPECT_EQ(here.err, "");
}

}  // namespace
}  // namespace app_test
