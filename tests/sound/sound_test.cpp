// SPDX-License-Identifier: MIT
// The tune player, the delays and the sound switch, stepped tick by tick on
// the headless platform's virtual clock: what the speaker sounds after every
// tick is read back from the platform's tone events.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "library/library.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "tests/support/support.h"

namespace {

// The divisors the tone generator is given for the test pitches
// (1193181 / f, integer division).
constexpr uint16_t k440 = 2711;
constexpr uint16_t k1000 = 1193;
constexpr uint16_t kSilent = 0;

// A tune as a member stores it: the frequencies, then the durations, each a
// little-endian word; `offset` spare bytes stand before the tables so that
// they can be put at an odd address.
std::vector<uint8_t> tune_bytes(const std::vector<uint16_t>& frequencies,
                                const std::vector<uint16_t>& durations, size_t offset = 0) {
  std::vector<uint8_t> bytes(offset, 0xEE);
  for (const std::vector<uint16_t>* table : {&frequencies, &durations}) {
    for (uint16_t word : *table) {
      bytes.push_back(static_cast<uint8_t>(word & 0xFF));
      bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
  }
  return bytes;
}

// A per-tick series written as runs, "2711*17 0*3", so that a failure shows
// where the sound went wrong.
template <typename T>
std::string runs(const std::vector<T>& values) {
  std::ostringstream text;
  for (size_t i = 0; i < values.size();) {
    size_t end = i;
    while (end < values.size() && values[end] == values[i])
      ++end;
    if (i != 0) text << ' ';
    text << values[i] << '*' << (end - i);
    i = end;
  }
  return text.str();
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override { start({"--headless"}); }

  void TearDown() override {
    restore_timer();
    set_sound_enabled(1);
  }

  void start(std::vector<std::string> args) {
    ASSERT_EQ(test::start_platform(args), -1);
    set_sound_enabled(1);
    install_timer();
    platform_take_tone_events();
    sounding_ = kSilent;
  }

  // Takes the tone events since the last look; each must carry the tick it
  // happened at.
  void take_events() {
    for (const ToneEvent& event : platform_take_tone_events()) {
      EXPECT_EQ(event.tick, tick_count()) << "a tone change stamped with another tick";
      sounding_ = event.divisor;
    }
  }

  // Lets `ticks` ticks pass one at a time and notes after each one what the
  // speaker sounds and whether the tune plays.
  void step(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      take_events();  // what the main flow asked since the last tick
      tick_wait_until(tick_count() + 1);
      take_events();
      divisors_.push_back(sounding_);
      playing_.push_back(tune_playing());
    }
  }

  std::string sound_runs() const { return runs(divisors_); }
  std::string playing_runs() const { return runs(playing_); }

  uint16_t sounding_ = kSilent;
  std::vector<uint16_t> divisors_;
  std::vector<uint16_t> playing_;
};

struct TuneCase {
  const char* name;
  std::vector<uint16_t> frequencies;
  std::vector<uint16_t> durations;
  bool sound_on;
  size_t table_offset;
  int ticks;
  const char* sound;    // the divisor after each tick, as runs
  const char* playing;  // tune_playing after each tick, as runs
};

TEST_F(SoundTest, TunesStepNoteByNote) {
  const std::vector<TuneCase> cases = {
      {"a 0 frequency sounds on, then ends the tune",
       {440, 0},
       {10, 5},
       true,
       0,
       20,
       "2711*17 0*3",
       "1*17 0*3"},
      {"notes of duration 0 alternate every tick",
       {440, 880},
       {0, 0},
       true,
       0,
       6,
       "2711*1 1355*1 2711*1 1355*1 2711*1 1355*1",
       "1*6"},
      {"a tune without a 0 frequency starts again",
       {440, 880},
       {2, 1},
       true,
       0,
       10,
       "2711*3 1355*2 2711*3 1355*2",
       "1*10"},
      {"a frequency below 19 keeps the pitch and the tune goes on",
       {440, 10, 880},
       {1, 1, 1},
       true,
       0,
       12,
       "2711*4 1355*2 2711*4 1355*2",
       "1*12"},
      {"a frequency of 18 keeps the pitch, 19 sounds",
       {19, 18, 660},
       {0, 0, 0},
       true,
       0,
       6,
       "62799*2 1807*1 62799*2 1807*1",
       "1*6"},
      {"with sound off the tune steps silently", {440, 880}, {0, 0}, false, 0, 6, "0*6", "1*6"},
      {"with sound off a 0 frequency still ends the tune",
       {440, 0},
       {10, 5},
       false,
       0,
       20,
       "0*20",
       "1*17 0*3"},
      {"a first note of frequency 0 ends the tune after its time",
       {0, 440},
       {2, 2},
       true,
       0,
       5,
       "0*5",
       "1*3 0*2"},
      {"tables at an odd address", {440, 880}, {1, 0}, true, 1, 5, "2711*2 1355*1 2711*2", "1*5"},
  };
  for (const TuneCase& c : cases) {
    start({"--headless"});
    divisors_.clear();
    playing_.clear();
    set_sound_enabled(c.sound_on ? 1 : 0);
    const std::vector<uint8_t> bytes = tune_bytes(c.frequencies, c.durations, c.table_offset);
    const auto notes = static_cast<int16_t>(c.frequencies.size());
    const uint8_t* frequencies = bytes.data() + c.table_offset;
    start_tune(frequencies, frequencies + 2 * notes, notes);
    EXPECT_EQ(tune_player_snapshot().note_index, notes) << c.name << ": no note has sounded yet";
    step(c.ticks);
    EXPECT_EQ(sound_runs(), c.sound) << c.name;
    EXPECT_EQ(playing_runs(), c.playing) << c.name;
    stop_tune();
  }
}

TEST_F(SoundTest, StopTuneSilencesAndRestartPlaysFromTheFirstNote) {
  const std::vector<uint8_t> bytes = tune_bytes({440, 880, 660}, {1, 1, 1});
  start_tune(bytes.data(), bytes.data() + 6, 3);
  step(3);
  stop_tune();
  step(2);
  rewind_tune();
  restart_tune();
  step(4);
  EXPECT_EQ(sound_runs(), "2711*2 1355*1 0*2 2711*2 1355*2");
  EXPECT_EQ(playing_runs(), "1*3 0*2 1*4");
}

TEST_F(SoundTest, RestartWithoutRewindLetsTheSoundingNoteEndFirst) {
  // restart_tune alone leaves the ticks of the note that sounds: the first
  // note comes back once they have run out.
  const std::vector<uint8_t> bytes = tune_bytes({440, 880}, {1, 5});
  start_tune(bytes.data(), bytes.data() + 4, 2);
  step(4);  // 880 has sounded for 2 of its 6 ticks
  restart_tune();
  step(6);
  EXPECT_EQ(sound_runs(), "2711*2 1355*6 2711*2");
  EXPECT_EQ(playing_runs(), "1*10");
}

TEST_F(SoundTest, SwitchingSoundTakesEffectAtTheNextNote) {
  const std::vector<uint8_t> bytes = tune_bytes({440, 880}, {3, 3});
  start_tune(bytes.data(), bytes.data() + 4, 2);
  step(2);
  set_sound_enabled(0);
  step(6);  // 440 goes on to the end of its note, the 880 note is silent
  set_sound_enabled(1);
  step(4);
  EXPECT_EQ(sound_runs(), "2711*4 0*4 2711*4");
  EXPECT_EQ(playing_runs(), "1*12");
}

TEST_F(SoundTest, StartTuneOfNoNotesStopsTheTuneAndPlaysNothing) {
  for (int16_t count : {0, -1}) {
    start({"--headless"});
    divisors_.clear();
    playing_.clear();
    const std::vector<uint8_t> bytes = tune_bytes({440, 880}, {0, 0});
    start_tune(bytes.data(), bytes.data() + 4, 2);
    step(2);
    start_tune(bytes.data(), bytes.data() + 4, count);
    step(3);
    // The tables of the tune before are dropped too: a restart finds no tune.
    rewind_tune();
    restart_tune();
    step(3);
    EXPECT_EQ(sound_runs(), "2711*1 1355*1 0*6") << "count " << count;
    EXPECT_EQ(playing_runs(), "1*2 0*6") << "count " << count;
  }
}

TEST_F(SoundTest, RestoreTimerStopsTheTune) {
  const std::vector<uint8_t> bytes = tune_bytes({440, 880}, {0, 0});
  start_tune(bytes.data(), bytes.data() + 4, 2);
  step(1);
  restore_timer();
  take_events();
  EXPECT_EQ(tune_playing(), 0);
  EXPECT_EQ(sounding_, kSilent);
  install_timer();  // for TearDown
}

TEST_F(SoundTest, WaitTicksWaitsOneTickMoreThanAsked) {
  for (uint16_t n : {uint16_t{0}, uint16_t{1}, uint16_t{40}, uint16_t{65535}}) {
    const uint32_t before = tick_counter();
    wait_ticks(n);
    EXPECT_EQ(tick_counter() - before, uint32_t{n} + 1) << "wait_ticks(" << n << ")";
  }
}

TEST_F(SoundTest, TheTunePlaysOnDuringWaitTicks) {
  const std::vector<uint8_t> bytes = tune_bytes({440, 0}, {10, 5});
  start_tune(bytes.data(), bytes.data() + 4, 2);
  wait_ticks(40);
  const std::vector<ToneEvent> events = platform_take_tone_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].tick, 1u);
  EXPECT_EQ(events[0].divisor, k440);
  EXPECT_EQ(events[1].tick, 18u);
  EXPECT_EQ(events[1].divisor, kSilent);
  EXPECT_EQ(tune_playing(), 0);
}

TEST_F(SoundTest, ToneFollowsTheSoundSwitch) {
  tone(440);
  take_events();
  EXPECT_EQ(sounding_, k440);
  tone(10);  // below 19 Hz: the pitch stays
  take_events();
  EXPECT_EQ(sounding_, k440);
  set_sound_enabled(0);
  EXPECT_EQ(sound_enabled(), 0);
  tone(880);
  take_events();
  EXPECT_EQ(sounding_, kSilent);
}

TEST_F(SoundTest, BeepSoundsForItsTicksThenSilences) {
  const uint32_t before = tick_counter();
  beep(1000, 5);
  const std::vector<ToneEvent> events = platform_take_tone_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].tick, before);
  EXPECT_EQ(events[0].divisor, k1000);
  EXPECT_EQ(events[1].tick, before + 6);
  EXPECT_EQ(events[1].divisor, kSilent);
  EXPECT_EQ(tick_counter(), before + 6);
}

TEST_F(SoundTest, BeepWithSoundOffReturnsAtOnceAndSilences) {
  tone(440);
  take_events();
  ASSERT_EQ(sounding_, k440);
  set_sound_enabled(0);
  const uint32_t before = tick_counter();
  beep(1000, 100);
  EXPECT_EQ(tick_counter(), before);
  take_events();
  EXPECT_EQ(sounding_, kSilent);
}

// 8192 notes, 32768 bytes: the size read as unsigned; 880 Hz first.
std::vector<uint8_t> long_tune() {
  std::vector<uint16_t> frequencies(8192, 440);
  frequencies[0] = 880;
  return tune_bytes(frequencies, std::vector<uint16_t>(8192, 0));
}

class LoadTuneTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    std::vector<uint8_t> title = tune_bytes({440, 0}, {10, 5});
    title.push_back(0x7F);  // past 4n: not a note
    const std::string file = dir_.file("present.rpk");
    test::write_library_file(file, {test::plain_member("Title.snd", title),
                                    test::plain_member("Loop", tune_bytes({880, 660}, {0, 0})),
                                    test::plain_member("Short", {0xB8, 0x01, 0x05}),
                                    test::plain_member("Long", long_tune())});
    ASSERT_EQ(library_open(library_, file.c_str()), 0);
  }

  void TearDown() override {
    free_tune();
    library_close(library_);
    SoundTest::TearDown();
  }

  test::TempDir dir_;
  LibraryFile library_;
};

TEST_F(LoadTuneTest, PlaysTheMemberAndIgnoresBytesPastItsNotes) {
  load_tune(library_, "Title.snd");
  EXPECT_EQ(tune_player_snapshot().note_count, 2);
  step(20);
  EXPECT_EQ(sound_runs(), "2711*17 0*3");
  EXPECT_EQ(playing_runs(), "1*17 0*3");
}

TEST_F(LoadTuneTest, ATuneOf32768BytesPlaysAllItsNotes) {
  load_tune(library_, "Long");
  EXPECT_EQ(tune_player_snapshot().note_count, 8192);
  step(3);
  EXPECT_EQ(sound_runs(), "1355*1 2711*2");
}

TEST_F(LoadTuneTest, AMissingMemberChangesNothing) {
  load_tune(library_, "Loop");
  step(2);
  load_tune(library_, "Nothing");
  step(2);
  EXPECT_EQ(sound_runs(), "1355*1 1807*1 1355*1 1807*1");
  EXPECT_EQ(playing_runs(), "1*4");
}

TEST_F(LoadTuneTest, AMemberShorterThanOneNotePlaysNothing) {
  load_tune(library_, "Loop");
  step(2);
  load_tune(library_, "Short");
  step(3);
  rewind_tune();
  restart_tune();
  step(2);
  EXPECT_EQ(sound_runs(), "1355*1 1807*1 0*5");
  EXPECT_EQ(playing_runs(), "1*2 0*5");
}

TEST_F(LoadTuneTest, ALoadedTuneReplacesTheOneBefore) {
  load_tune(library_, "Loop");
  step(3);
  load_tune(library_, "Title.snd");
  step(2);
  EXPECT_EQ(sound_runs(), "1355*1 1807*1 1355*1 2711*2");
}

TEST_F(LoadTuneTest, FreeTuneStopsAndForgetsTheTune) {
  load_tune(library_, "Loop");
  step(2);
  free_tune();
  step(2);
  rewind_tune();
  restart_tune();
  step(2);
  EXPECT_EQ(sound_runs(), "1355*1 1807*1 0*4");
  EXPECT_EQ(playing_runs(), "1*2 0*4");
}

TEST_F(SoundTest, AReleasedTuneIsForgottenAndAnyOtherKept) {
  const std::vector<uint8_t> played = tune_bytes({440, 880}, {1, 1});
  const std::vector<uint8_t> other = tune_bytes({440, 880}, {1, 1});
  start_tune(played.data(), played.data() + 4, 2);
  step(2);
  release_tune(other.data());  // not the tune the player holds: it plays on
  release_tune(nullptr);
  step(2);
  release_tune(played.data());
  step(2);
  rewind_tune();
  restart_tune();  // nothing left to restart
  step(2);
  EXPECT_EQ(sound_runs(), "2711*2 1355*2 0*4");
  EXPECT_EQ(playing_runs(), "1*4 0*4");
  EXPECT_EQ(tune_player_snapshot().frequencies, nullptr);
}

// On the real clock the ticker thread runs the tune: it must play its notes
// and stop by itself at the 0 frequency.
TEST_F(SoundTest, ATuneEndsByItselfOnTheRealClock) {
  restore_timer();
  start({"--headless", "--clock=real"});
  const std::vector<uint8_t> bytes = tune_bytes({440, 880, 0}, {3, 3, 3});
  start_tune(bytes.data(), bytes.data() + 6, 3);
  // Far longer than the tune's 12 ticks; the loop ends as soon as it stops.
  for (int i = 0; i < 200 && tune_playing() != 0; ++i)
    wait_ticks(10);
  EXPECT_EQ(tune_playing(), 0);
  std::vector<uint16_t> divisors;
  for (const ToneEvent& event : platform_take_tone_events())
    divisors.push_back(event.divisor);
  EXPECT_EQ(runs(divisors), "2711*1 1355*1 0*1");
}

}  // namespace
