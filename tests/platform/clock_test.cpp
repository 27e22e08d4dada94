// SPDX-License-Identifier: MIT
// The tick on both clocks: on the virtual clock a wait of n ticks runs the
// handler n + 1 times and time passes only while the program waits; on the
// real clock the count follows the monotonic clock and never goes back.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "platform/internal.h"
#include "tests/platform/platform_fixture.h"

namespace {

using platform_test::start;

std::atomic<int> handler_calls{0};
void count_call() {
  ++handler_calls;
}

int calls_before_stop = 0;
void stop_after_some_calls() {
  if (++handler_calls == calls_before_stop) tick_set_handler_active(false);
}

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(start({"--headless"}), -1);
    handler_calls = 0;
  }
  void TearDown() override { tick_remove(); }
};

TEST_F(VirtualClock, AWaitOfNTicksRunsTheHandlerNPlusOneTimes) {
  tick_install(count_call);
  tick_set_handler_active(true);
  for (uint32_t n : {0u, 1u, 40u, 300u, 65535u}) {
    handler_calls = 0;
    const uint32_t before = tick_count();
    tick_restart_period();
    tick_wait_until(before + n + 1);
    EXPECT_EQ(handler_calls, static_cast<int>(n + 1)) << "n=" << n;
    EXPECT_EQ(tick_count(), before + n + 1) << "n=" << n;
  }
}

TEST_F(VirtualClock, TimePassesWithoutTheHandlerWhileItIsInactive) {
  tick_install(count_call);
  tick_wait_until(100);
  EXPECT_EQ(tick_count(), 100u);
  EXPECT_EQ(handler_calls, 0);
  tick_set_handler_active(true);
  tick_wait_until(110);
  EXPECT_EQ(handler_calls, 10);
}

TEST_F(VirtualClock, TheHandlerCanStopItself) {
  calls_before_stop = 7;
  tick_install(stop_after_some_calls);
  tick_set_handler_active(true);
  tick_wait_until(50);
  EXPECT_EQ(handler_calls, 7);
  EXPECT_EQ(tick_count(), 50u);
}

TEST_F(VirtualClock, TicksCountFromTheInstallAndAWaitForThePastReturnsAtOnce) {
  tick_install(count_call);
  tick_wait_until(30);
  tick_remove();
  tick_install(count_call);
  EXPECT_EQ(tick_count(), 0u);
  tick_wait_until(20);
  tick_wait_until(5);
  EXPECT_EQ(tick_count(), 20u);
  EXPECT_EQ(platform::run_ticks(), 50u);
}

TEST_F(VirtualClock, NothingPassesWhileTheProgramDoesNotWait) {
  tick_install(count_call);
  tick_set_handler_active(true);
  const uint32_t before = tick_count();
  tick_restart_period();
  speaker_tone(440);
  speaker_off();
  EXPECT_EQ(tick_count(), before);
  EXPECT_EQ(handler_calls, 0);
}

TEST(RealClock, TheCountFollowsTimeAndNeverGoesBack) {
  ASSERT_EQ(start({"--headless", "--clock=real"}), -1);
  handler_calls = 0;
  tick_install(count_call);
  tick_set_handler_active(true);
  uint32_t last = tick_count();
  for (int i = 0; i < 20; ++i) {
    tick_restart_period();
    const uint32_t now = tick_count();
    EXPECT_GE(now, last);
    tick_wait_until(now + 2);
    EXPECT_GE(tick_count(), now + 2);
    last = tick_count();
  }
  tick_set_handler_active(false);
  EXPECT_GT(handler_calls, 0);
  tick_remove();
}

// A backend whose going takes a while, as a window's does; it counts the
// ticks of the old run that still come while it goes.
std::atomic<bool> backend_going{false};
std::atomic<int> ticks_while_going{0};
void tick_of_the_old_run() {
  if (backend_going) ++ticks_while_going;
  speaker_tone(ticks_while_going % 2 ? 440 : 880);
}

class SlowToGoBackend final : public platform::Backend {
 public:
  explicit SlowToGoBackend(bool at_exit = false) : at_exit_(at_exit) {}
  ~SlowToGoBackend() override {
    backend_going = true;
    timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
    backend_going = false;
    if (at_exit_) _exit(ticks_while_going == 0 ? 0 : 3);
  }
  void wait(int64_t) override {}

 private:
  bool at_exit_ = false;
};

TEST(RealClock, ANewStartStopsTheOldRunsTickBeforeItTakesTheRunDown) {
  ASSERT_EQ(start({"--headless", "--clock=real"}), -1);
  platform::replace_backend(std::make_unique<SlowToGoBackend>());
  ticks_while_going = 0;
  tick_install(tick_of_the_old_run);
  tick_set_handler_active(true);  // a tune plays when the next run starts
  tick_wait_until(tick_count() + 5);
  ASSERT_EQ(start({"--headless"}), -1);
  EXPECT_EQ(ticks_while_going, 0);
  EXPECT_TRUE(platform_take_tone_events().empty()) << "the old run's tones came into the new one";
  tick_remove();
}

// The same at the end of the process: a run that ends while a tune plays
// (status 3 from the backend's going means a tick came meanwhile).
TEST(RealClockDeathTest, AtExitTheTickStopsBeforeTheBackendGoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto end_while_a_tune_plays = [] {
    start({"--headless", "--clock=real"});
    platform::replace_backend(std::make_unique<SlowToGoBackend>(true));
    tick_install(tick_of_the_old_run);
    tick_set_handler_active(true);
    tick_wait_until(tick_count() + 5);
    std::exit(0);
  };
  EXPECT_EXIT(end_while_a_tune_plays(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
