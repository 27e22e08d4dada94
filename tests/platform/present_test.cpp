// The presenter's pace, seen through a backend that counts what it is
// given: a page is converted and shown only after it changed, at the
// blocking points; and on the real clock a key script arrives in real time.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/internal.h"
#include "tests/platform/platform_fixture.h"

namespace {

using platform_test::QuitCalled;
using platform_test::start;

struct Counts {
  int presents = 0;
  int opens = 0;
  int closes = 0;
  uint32_t last_change = 0;
};
Counts counts;

class CountingBackend final : public platform::Backend {
 public:
  bool shows_pictures() const override { return true; }
  void open_video() override { ++counts.opens; }
  void close_video() override { ++counts.closes; }
  void present(const ShownFrame& frame) override {
    ++counts.presents;
    counts.last_change = frame.change_count;
  }
  void wait(int64_t deadline_ns) override {
    // Sleeps as a window would, without one.
    const int64_t now = platform::monotonic_ns();
    if (deadline_ns == platform::kNoDeadline || deadline_ns <= now) return;
    timespec gap{0, static_cast<long>(std::min<int64_t>(deadline_ns - now, 20'000'000))};
    nanosleep(&gap, nullptr);
  }
};

uint8_t planes[4][28000];
uint32_t changes = 1;
ShownFrame frame() {
  ShownFrame f;
  for (int p = 0; p < 4; ++p)
    f.planes[p] = planes[p];
  f.change_count = changes;
  return f;
}

void no_tick() {}

TEST(Presenter, APageIsShownAtTheBlockingPointsOnlyAfterItChanged) {
  ASSERT_EQ(start({"--headless", "--clock=real", "--keys=a b c"}), -1);
  platform::replace_backend(std::make_unique<CountingBackend>());
  counts = Counts{};
  tick_install(no_tick);
  video_open(frame);
  EXPECT_EQ(counts.opens, 1);
  EXPECT_EQ(counts.presents, 0);  // nothing is shown before the program waits

  EXPECT_EQ(platform_read_key_byte(), 'a');
  EXPECT_EQ(counts.presents, 1);
  // The page stands still: a wait shows nothing new.
  tick_wait_until(tick_count() + 30);
  EXPECT_EQ(counts.presents, 1);
  // Drawing alone shows nothing; the next wait does.
  ++changes;
  EXPECT_EQ(counts.presents, 1);
  tick_wait_until(tick_count() + 30);
  EXPECT_EQ(counts.presents, 2);
  EXPECT_EQ(counts.last_change, changes);

  // The next key came during that wait: reading it does not block, so
  // nothing is shown until the program next waits.
  ++changes;
  EXPECT_EQ(platform_key_waiting(), 1);
  EXPECT_EQ(platform_read_key_byte(), 'b');
  EXPECT_EQ(counts.presents, 2);
  EXPECT_EQ(platform_read_key_byte(), 'c');
  EXPECT_EQ(counts.presents, 3);
  // On the real clock too the run ends when the program waits after the end.
  EXPECT_THROW(platform_read_key_byte(), QuitCalled);
  video_close();
  EXPECT_EQ(counts.closes, 1);
  tick_remove();
}

}  // namespace
