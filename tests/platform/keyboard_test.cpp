// SPDX-License-Identifier: MIT
// The keyboard buffer and the key script on the virtual clock: when keys
// arrive, how they wait in the buffer, how a run ends when the script is
// used up, break requests, and the pictures of --snap-dir.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "platform/internal.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/support.h"

namespace {

using platform::run_ticks;
using platform_test::QuitCalled;
using platform_test::start;

void no_tick() {}

class Keys : public ::testing::Test {
 protected:
  void begin(const std::string& keys, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--headless", "--keys=" + keys});
    ASSERT_EQ(start(extra), -1);
    tick_install(no_tick);
  }
  void TearDown() override {
    video_close();
    tick_remove();
  }
};

TEST_F(Keys, EachKeyArrivesFiftyTicksAfterThePreviousOneWasRead) {
  begin("a b wait:200 c wait:0 d");
  const struct {
    uint8_t byte;
    uint64_t tick;
  } expected[] = {{'a', 50}, {'b', 100}, {'c', 300}, {'d', 300}};
  for (const auto& e : expected) {
    EXPECT_EQ(platform_read_key_byte(), e.byte);
    EXPECT_EQ(run_ticks(), e.tick) << char(e.byte);
  }
  EXPECT_THROW(platform_read_key_byte(), QuitCalled);
  EXPECT_EQ(run_ticks(), 350u);
}

TEST_F(Keys, AnExtendedKeyIsZeroThenItsScanCode) {
  begin("PgDn Alt-F1 ж");
  EXPECT_EQ(platform_read_key_byte(), 0);
  EXPECT_EQ(platform_read_key_byte(), 0x51);
  EXPECT_EQ(platform_read_key_byte(), 0);
  EXPECT_EQ(platform_read_key_byte(), 0x68);
  EXPECT_EQ(platform_read_key_byte(), 0xA6);
}

TEST_F(Keys, LookingForAKeyTakesNoTimeButTheNinthEmptyLookInATickLetsATickPass) {
  struct Case {
    const char* label;
    uint32_t wait_between;  // ticks waited between two looks
    int answers_of_no;      // before the key, due at tick 50, is seen
  };
  const Case cases[] = {
      // An animation's steps of one tick each: every look is free, so the
      // loop keeps the real clock's pace of a step a tick.
      {"a tick between looks", 1, 50},
      {"three ticks between looks", 3, 17},
      // Nothing but looks: the ninth in a tick lets a tick pass.
      {"nothing between looks", 0, 50 * 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    begin("a");
    int answers_of_no = 0;
    uint64_t expected_tick = 0;
    while (platform_key_waiting() == 0) {
      ++answers_of_no;
      if (c.wait_between == 0 && answers_of_no % 9 == 0) ++expected_tick;
      ASSERT_EQ(run_ticks(), expected_tick);
      tick_wait_until(tick_count() + c.wait_between);
      expected_tick += c.wait_between;
    }
    EXPECT_EQ(answers_of_no, c.answers_of_no);
    // A yes lets no time pass.
    const uint64_t seen = run_ticks();
    EXPECT_EQ(platform_key_waiting(), 1);
    EXPECT_EQ(run_ticks(), seen);
    EXPECT_EQ(platform_read_key_byte(), 'a');
    TearDown();
  }
}

TEST_F(Keys, AKeyThatArrivesWhileTheProgramIsBusyWaitsAndCanBeDrained) {
  begin("a b");
  tick_wait_until(500);
  // Only the first key has come: the second comes 50 ticks after it is read.
  EXPECT_EQ(platform_key_waiting(), 1);
  EXPECT_EQ(platform_read_key_byte(), 'a');
  EXPECT_EQ(platform_key_waiting(), 0);
  EXPECT_EQ(platform_read_key_byte(), 'b');
  EXPECT_EQ(run_ticks(), 550u);
}

TEST_F(Keys, AUsedUpScriptEndsTheRunWhenTheProgramPollsAfterItsEnd) {
  begin("a wait:30");
  EXPECT_EQ(platform_read_key_byte(), 'a');
  int polls = 0;
  EXPECT_THROW(
      for (;;) {
        platform_key_waiting();
        ++polls;
      },
      QuitCalled);
  // The end comes 30 ticks after the last key was read, and every ninth
  // look lets a tick pass.
  EXPECT_EQ(polls, 30 * 9);
  EXPECT_EQ(run_ticks(), 80u);
}

TEST_F(Keys, AHeadlessRunWithoutAScriptEndsAtItsFirstKeyWait) {
  ASSERT_EQ(start({"--headless"}), -1);
  EXPECT_THROW(platform_read_key_byte(), QuitCalled);
  EXPECT_EQ(run_ticks(), 50u);
}

int breaks_seen = 0;
int count_break() {
  ++breaks_seen;
  return 1;
}

TEST_F(Keys, BreakRequestsAreHandedToTheHandlerOnceAndBringNoKey) {
  begin("Ctrl-C a");
  breaks_seen = 0;
  platform_install_break_handler(count_break);
  platform_take_break_request();
  EXPECT_EQ(breaks_seen, 0);
  EXPECT_EQ(platform_read_key_byte(), 'a');
  EXPECT_EQ(run_ticks(), 100u);
  platform_take_break_request();
  platform_take_break_request();
  EXPECT_EQ(breaks_seen, 1);
#ifndef _WIN32
  // SIGINT is a break request too, and does not end the program.
  std::raise(SIGINT);
  platform_take_break_request();
  EXPECT_EQ(breaks_seen, 2);
#endif
}

TEST_F(Keys, SigtermEndsTheRunAtTheNextWait) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals; Windows' console control events for the end (close, log-off, "
                  "shut-down) reach only a process with a console";
#else
  begin("a");
  std::raise(SIGTERM);
  EXPECT_THROW(tick_wait_until(tick_count() + 1), QuitCalled);
#endif
}

TEST_F(Keys, TheBufferHoldsFifteenKeysInOrder) {
  begin("");
  for (uint16_t i = 0; i < 15; ++i)
    EXPECT_TRUE(platform::push_key(i % 2 ? 'a' + i : 0x23B + i));
  EXPECT_FALSE(platform::push_key('z'));
  for (uint16_t i = 0; i < 15; ++i) {
    if (i % 2) {
      EXPECT_EQ(platform_read_key_byte(), 'a' + i);
    } else {
      EXPECT_EQ(platform_read_key_byte(), 0);
      EXPECT_EQ(platform_read_key_byte(), 0x3B + i);
    }
  }
  EXPECT_EQ(platform_key_waiting(), 0);
}

TEST(Options, WrongOptionsAndKeyNamesEndWithStatusTwo) {
  const std::vector<std::vector<std::string>> wrong = {
      {"--headless", "--keys=Enter Entr"},
      {"--bogus"},
      {"--headless", "--clock=slow"},
      {"--clock=virtual"},
      {"--headless", "--scale=0"},
      {"--headless", "--scaling=blurry"},
      {"--headless", "--scaling"},
      {"--headless", "--heap-budget=lots"},
      {"--headless", "--dir=/nonexistent/folder"},
      {"--headless=yes"},
  };
  for (const auto& args : wrong)
    EXPECT_EQ(platform_test::start(args), 2) << args.back();
  EXPECT_EQ(platform_test::start({"--help"}), 0);
  EXPECT_EQ(platform_test::start({"--version"}), 0);
  EXPECT_EQ(platform_test::start({"--headless", "/ns", "-ns", "other"}), -1);
  EXPECT_TRUE(platform_headless());
  EXPECT_EQ(platform_test::start({"--headless", "--scaling=integer"}), -1);
  EXPECT_EQ(platform::options().scaling, platform::Scaling::kInteger);
  EXPECT_EQ(platform_test::start({"--headless", "--scaling=sharp"}), -1);
  EXPECT_EQ(platform::options().scaling, platform::Scaling::kSharp);
}

TEST(Options, AKeyScriptCanComeFromAFileAndTheHeapBudgetIsSet) {
  test::TempDir dir;
  std::ofstream(dir.file("keys.txt")) << "# typed\nx Esc\n";
  ASSERT_EQ(platform_test::start(
                {"--headless", "--keys=" + dir.file("keys.txt"), "--heap-budget=300000"}),
            -1);
  EXPECT_EQ(heap_budget(), 300000u);
  EXPECT_EQ(heap_left(), 300000u);
  EXPECT_EQ(platform_read_key_byte(), 'x');
  EXPECT_EQ(platform_read_key_byte(), 27);
  // The next start has the default budget again.
  ASSERT_EQ(platform_test::start({"--headless"}), -1);
  EXPECT_GT(heap_budget(), 100000000u);
}

// A page of one colour that the test can change.
uint8_t page_planes[4][28000];
uint32_t page_changes = 0;
ShownFrame test_frame() {
  ShownFrame frame;
  for (int p = 0; p < 4; ++p)
    frame.planes[p] = page_planes[p];
  frame.change_count = page_changes;
  return frame;
}
void fill_page(uint8_t colour) {
  for (int p = 0; p < 4; ++p)
    std::memset(page_planes[p], (colour >> p) & 1 ? 0xFF : 0, 28000);
  ++page_changes;
}

TEST_F(Keys, SnapshotsAreTakenAtKeyWaitsAfterAChangeAndWhereTheScriptSays) {
  test::TempDir dir;
  begin("a b snap:named c snap", {"--snap-dir=" + dir.str()});
  fill_page(1);
  video_open(test_frame);
  EXPECT_EQ(platform_read_key_byte(), 'a');  // 0001: colour 1
  fill_page(1);                              // shown again, the same picture
  EXPECT_EQ(platform_read_key_byte(), 'b');
  fill_page(4);
  EXPECT_EQ(platform_read_key_byte(), 'c');  // 0002: colour 4; named: colour 4
  fill_page(9);
  EXPECT_THROW(platform_read_key_byte(), QuitCalled);  // 0003: colour 9; then 0004 by "snap"
  const std::vector<std::string> files = test::snapshots(dir.str());
  ASSERT_EQ(files.size(), 5u);
  const struct {
    const char* name;
    uint8_t colour;
  } expected[] = {
      {"0001.png", 1}, {"0002.png", 4}, {"0003.png", 9}, {"0004.png", 9}, {"named.png", 4}};
  for (const auto& e : expected) {
    const std::vector<uint8_t> indices = test::read_snapshot(dir.file(e.name));
    ASSERT_EQ(indices.size(), 640u * 350u) << e.name;
    EXPECT_EQ(indices.front(), e.colour) << e.name;
    EXPECT_EQ(indices.back(), e.colour) << e.name;
  }
}

// Each picture is taken when the script reaches it, after the wait before it,
// also while the program is busy; the key after a picture comes with it.
TEST_F(Keys, APictureIsTakenWhenTheScriptReachesItAfterTheWaitBeforeIt) {
  test::TempDir dir;
  begin("a wait:100 snap:first wait:100 snap:second c snap:third wait:30 snap:fourth d",
        {"--snap-dir=" + dir.str()});
  fill_page(2);
  video_open(test_frame);
  EXPECT_EQ(platform_read_key_byte(), 'a');
  EXPECT_EQ(run_ticks(), 50u);
  while (run_ticks() < 175)  // busy: first at 150 sees colour 2
    platform::advance_virtual_tick();
  fill_page(5);
  EXPECT_EQ(platform_read_key_byte(), 'c');  // second at 250 sees colour 5, and c comes with it
  EXPECT_EQ(run_ticks(), 250u);
  fill_page(7);
  EXPECT_EQ(platform_read_key_byte(), 'd');  // third at 300, fourth and d at 330
  EXPECT_EQ(run_ticks(), 330u);
  const struct {
    const char* name;
    uint8_t colour;
  } expected[] = {{"first.png", 2}, {"second.png", 5}, {"third.png", 7}, {"fourth.png", 7}};
  for (const auto& e : expected) {
    const std::vector<uint8_t> indices = test::read_snapshot(dir.file(e.name));
    ASSERT_EQ(indices.size(), 640u * 350u) << e.name;
    EXPECT_EQ(indices.front(), e.colour) << e.name;
  }
}

}  // namespace
