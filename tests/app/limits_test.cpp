// SPDX-License-Identifier: MIT
// The viewer at the edges of its surroundings, through the built program: a
// limit on the size of the files it writes (ulimit -f) ends nothing, a lost
// recording is said and shows in the exit status, and the signals that would
// end a process quietly end the run through the orderly shutdown.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;

constexpr int kCaptureFailedStatus = 3;
constexpr uint64_t kFileLimit = 20000;
// Little enough that every saved half of a window goes to the swap file.
const std::string kSwapEverything = "--heap-budget=140000";
constexpr const char* kSwapFile = "~vemp~.swp";

// A main menu of two items over picture "E" and the title tune.
std::vector<MemberSource> menu_presentation() {
  MenuScriptSource menu;
  menu.picture = "E";
  menu.items = {{"one", "sA", Rect{200, 100, 300, 130}}, {"two", "sA", Rect{200, 150, 300, 180}}};
  menu.exit_index = 1;
  return {test::plain_member("MAINe", make_menu_script(menu)), slide("sA", "A"), title_tune()};
}

// The menu's help, the system menu over it and About over that, then all
// closed again: six halves of 62,000 bytes together go to the swap file, the
// help's each some 31,000.
constexpr const char* kWindowsKeys =
    "wait:400 Enter F1 wait:300 Alt-F1 wait:300 Enter wait:100 Esc wait:100 Esc wait:100 Esc "
    "wait:200";
// The help's bottom half fits below the limit, its top half does not.
constexpr uint64_t kSwapLimit = 40000;

#ifndef _WIN32
std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

int lines(const std::string& text) {
  int count = 0;
  for (char c : text)
    count += c == '\n';
  return count;
}
#endif

class LimitsTest : public testing::Test {
 protected:
  std::string dir() const { return presentation_.dir().str(); }
  bool swap_file_left() const {
    std::error_code ignored;
    return fs::symlink_status(presentation_.dir().file(kSwapFile), ignored).type() !=
           fs::file_type::not_found;
  }

  Presentation presentation_{menu_presentation()};
};

TEST_F(LimitsTest, AFileSizeLimitDropsTheSwappedHalvesThatDoNotFitAndTheRunGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";
#else
  // Without the limit the same run swaps more than the limit allows.
  test::RunResult result = test::run_viewer(dir(), kWindowsKeys, {kSwapEverything});
  ASSERT_EQ(result.status, 0) << result.err;

  result = test::run_viewer(dir(), kWindowsKeys, {kSwapEverything}, {kSwapLimit});
  EXPECT_EQ(result.status, 0) << result.err;
  // The tiny heap that makes the windows swap leaves no room for the title's
  // pictures, which is said; nothing is said of the swap file.
  EXPECT_EQ(result.err.find("swp"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("cannot write"), std::string::npos) << result.err;
  EXPECT_FALSE(swap_file_left());
#endif
}

TEST_F(LimitsTest, ASoundFileCutShortByALimitSaysSoKeepsATrueHeaderAndFailsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";
#else
  const std::string wav = presentation_.dir().file("sound.wav");
  // The title tune alone is some 70,000 bytes of sound.
  const test::RunResult result =
      test::run_viewer(dir(), "wait:400 Enter wait:100", {"--wav=" + wav}, {kFileLimit});
  EXPECT_EQ(result.status, kCaptureFailedStatus) << result.err;
  EXPECT_EQ(lines(result.err), 1) << result.err;
  EXPECT_NE(result.err.find(wav + ": cannot write the sound: File too large"), std::string::npos)
      << result.err;
  const std::string bytes = slurp(wav);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_LE(bytes.size(), kFileLimit);
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << "the data size of the header";
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << "the RIFF size of the header";
  EXPECT_TRUE(any_sound(read_wav(wav)));
#endif
}

TEST_F(LimitsTest, PicturesLostToALimitAreSaidOnceAndFailTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";
#else
  const std::string snaps = presentation_.snap_dir();
  // The title's patterns make pictures of some 8,500 bytes.
  const test::RunResult result =
      test::run_viewer(dir(), "wait:10 snap:first wait:400 Enter snap:second wait:100",
                       {"--snap-dir=" + snaps}, {4000});
  EXPECT_EQ(result.status, kCaptureFailedStatus) << result.err;
  EXPECT_EQ(lines(result.err), 1) << result.err;
  EXPECT_EQ(result.err.rfind("rpkview: " + snaps + "/", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(".png: cannot write: File too large"), std::string::npos) << result.err;
#endif
}

TEST_F(LimitsTest, ASoundFileThatTakesNoBytesFailsTheRun) {
  // A file of the kernel's that opens for writing but takes no write.
  if (::access("/proc/version", W_OK) != 0) GTEST_SKIP() << "/proc/version does not open";
  const test::RunResult result =
      test::run_viewer(dir(), "wait:400 Enter wait:100", {"--wav=/proc/version"});
  EXPECT_EQ(result.status, kCaptureFailedStatus) << result.err;
  EXPECT_NE(result.err.find("/proc/version: cannot write the sound"), std::string::npos)
      << result.err;
}

TEST_F(LimitsTest, CapturesWrittenWholeEndWithStatusZero) {
  const test::RunResult result = presentation_.run("wait:400 Enter snap:menu wait:100");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(any_sound(read_wav(presentation_.wav_path())));
}

// Waits until the file exists; false after some seconds without it.
bool appears(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    std::error_code ignored;
    if (fs::exists(path, ignored)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(LimitsTest, SignalsThatWouldEndTheProcessEndTheRunInOrder) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals; on Windows the console's control events end the run, and they "
                  "reach only a process that shares the sender's console";
#else
  for (const int end_signal : {SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(end_signal));
    // On the real clock, with the menu's help open (both halves in the swap
    // file) for a long while.
    test::RunningProgram viewer(test::rpkview_path(),
                                {"--headless", "--clock=real", "--dir=" + dir(), kSwapEverything,
                                 "--keys=wait:400 Enter F1 wait:100000 Esc"},
                                dir());
    ASSERT_TRUE(appears(presentation_.dir().file(kSwapFile)));
    ASSERT_EQ(::kill(viewer.pid(), end_signal), 0);
    const test::RunResult result = viewer.finish();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(swap_file_left());
  }
#endif
}

TEST_F(LimitsTest, TwoViewersInOneFolderEachGetTheirPixelsBack) {
  // The first, on the real clock, holds the menu's help open (its halves in
  // ~vemp~.swp) while the second runs through the same in the same folder.
  const std::string first_snaps = presentation_.dir().file("first");
  const std::string second_snaps = presentation_.dir().file("second");
  const std::string keys = "wait:400 Enter wait:100 snap:before F1 wait:300 snap:open ";
  test::RunningProgram first(
      test::rpkview_path(),
      {"--headless", "--clock=real", "--dir=" + dir(), kSwapEverything, "--snap-dir=" + first_snaps,
       "--keys=" + keys + "wait:4000 Esc wait:200 snap:after"},
      dir());
  const std::string swap = presentation_.dir().file(kSwapFile);
  // The window is open, both halves written, once its picture is taken.
  ASSERT_TRUE(appears(first_snaps + "/open.png"));
  ASSERT_TRUE(appears(swap));
  std::error_code missing;
  const uintmax_t held = fs::file_size(swap, missing);
  const test::RunResult second = test::run_viewer(dir(), keys + "Esc wait:200 snap:after",
                                                  {kSwapEverything, "--snap-dir=" + second_snaps});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(fs::file_size(swap, missing), held) << "the first viewer's swap file is untouched";
  EXPECT_FALSE(missing);
  const test::RunResult ended = first.finish();
  EXPECT_EQ(ended.status, 0) << ended.err;
  for (const std::string& snaps : {first_snaps, second_snaps}) {
    SCOPED_TRACE(snaps);
    const std::vector<uint8_t> before = test::read_snapshot(snaps + "/before.png");
    ASSERT_FALSE(before.empty());
    EXPECT_NE(test::read_snapshot(snaps + "/open.png"), before);
    EXPECT_EQ(test::read_snapshot(snaps + "/after.png"), before);
  }
  EXPECT_FALSE(swap_file_left());
}

TEST_F(LimitsTest, AReaderGoneFromTheOutputPipeEndsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "SIGPIPE is POSIX; on Windows a write into a closed pipe fails with an error and "
                  "ends nothing";
#else
  // SIGPIPE would end the run at its first message to a closed stderr; the
  // failed capture's message is one.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    const std::string keys = "--keys=wait:400 Enter wait:100";
    const std::string dir_arg = "--dir=" + dir();
    const std::string program = test::rpkview_path();
    ::execl(program.c_str(), program.c_str(), "--headless", dir_arg.c_str(), keys.c_str(),
            "--wav=/dev/full", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kCaptureFailedStatus);
#endif
}

}  // namespace
}  // namespace app_test
