// SPDX-License-Identifier: MIT
// --notices=FILE: each line read from the file reaches the backend as a
// notice that stands until the next, at the main flow's next wait; an empty
// line takes it away, and what a title cannot show becomes a space.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/internal.h"
#include "tests/platform/platform_fixture.h"

#ifdef _WIN32

TEST(Notices, NotOnWindows) {
  GTEST_SKIP() << "the notices come from rpk preview, which is not there yet on Windows, through a "
                  "pipe named in /dev/fd/";
}

#else

namespace {

std::vector<std::pair<std::string, int64_t> > shown;

class NoticeBackend final : public platform::Backend {
 public:
  void wait(int64_t deadline_ns) override {
    const int64_t now = platform::monotonic_ns();
    if (deadline_ns > now)
      std::this_thread::sleep_for(
          std::chrono::nanoseconds(std::min<int64_t>(deadline_ns - now, 2'000'000)));
  }
  void show_notice(const std::string& text, int64_t duration_ns) override {
    shown.emplace_back(text, duration_ns);
  }
};

// Waits as the main flow does until the backend has been given count
// notices, or a generous limit has passed.
void wait_for_notices(size_t count) {
  const int64_t until = platform::monotonic_ns() + 20 * platform::kNanosecondsPerSecond;
  while (shown.size() < count && platform::monotonic_ns() < until)
    platform::wait_until_ns(platform::monotonic_ns() + 5'000'000);
}

TEST(Notices, EachLineIsShownUntilTheNextAndAnEmptyOneTakesItAway) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  ASSERT_EQ(platform_test::start({"--headless", "--clock=real",
                                  "--notices=/dev/fd/" + std::to_string(pipe_ends[0])}),
            -1);
  platform::replace_backend(std::make_unique<NoticeBackend>());
  shown.clear();
  const std::string first = "rpk preview: 1 error\tin words.txt\n";
  ASSERT_EQ(write(pipe_ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  wait_for_notices(1);
  const std::string none = "\n";
  ASSERT_EQ(write(pipe_ends[1], none.data(), none.size()), 1);
  wait_for_notices(2);
  close(pipe_ends[1]);
  const std::vector<std::pair<std::string, int64_t> > expected = {
      {"rpk preview: 1 error in words.txt", platform::kStandingNoticeNs}, {"", 0}};
  EXPECT_EQ(shown, expected);
  close(pipe_ends[0]);
}

}  // namespace

#endif  // _WIN32
