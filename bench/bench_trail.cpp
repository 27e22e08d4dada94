// SPDX-License-Identifier: MIT
// The virtual clock against the real one, side by side: both should give
// the same time. A card animation of delay 0 while the reader lets a key
// wait 400 ticks: each run starts the platform afresh with the key script
// "wait:400 x", plays the animation until the key is waiting and reports
// the steps it drew (the trail's length, read off the page), one a tick.
// The sample's own animation script "BeaconShow" played to its end: the
// ticks it took, which its records count as 10970.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/pixels.h"
#include "input/input.h"
#include "library/library.h"
#include "platform/platform.h"
#include "present/present.h"
#include "sound/sound.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"

namespace {

constexpr int kTrailY = 100;
constexpr uint8_t kTrailColour = 5;
constexpr int kKeyWait = 400;

// A frame table of one 1 x 1 frame in the trail's colour, written to a
// library and loaded from it.
struct Frames {
  Member member;
  bool ready = false;

  Frames() {
    char pattern[] = "/tmp/bench-trail-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    const std::string dir = pattern;
    const std::string file = dir + "/present.rpk";
    MemberSource frames;
    frames.name = "Frames";
    frames.kind = 4;
    frames.item_count = 1;
    frames.bytes = make_pointer_table_member({make_image_block(1, 1, {{kTrailColour}})});
    std::string error;
    LibraryFile library;
    ready = write_library(file, {frames}, &error) && library_open(library, file.c_str()) == 0 &&
            load_member(library, "Frames", member) == kLibraryOk;
    library_close(library);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// The platform started headless on the given clock with the given key script.
bool start_platform(const char* clock, const std::string& keys) {
  std::vector<std::string> args = {"bench_trail", "--headless", clock, "--keys=" + keys};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return platform_start(static_cast<int>(args.size()), argv.data()) == -1;
}

bool start_clock(const char* clock) {
  if (!start_platform(clock, "wait:" + std::to_string(kKeyWait) + " x")) return false;
  set_video_mode(0x10);
  install_timer();
  return true;
}

// The steps drawn: the trail runs one pixel a step from x 0.
int trail_length() {
  const uint8_t* plane = plane_data(draw_page(), 0);
  int length = 0;
  while (length < kScreenWidth) {
    const int32_t offset = kTrailY * kRowBytes + length / 8;
    if (((plane[offset] >> (7 - length % 8)) & 1) == 0) break;
    ++length;
  }
  return length;
}

void card_trail(benchmark::State& state, const char* clock) {
  static Frames frames;
  if (!frames.ready) {
    state.SkipWithError("cannot build the frame table");
    return;
  }
  AnimationRecord record;
  record.x0 = 0;
  record.y0 = kTrailY;
  record.dx = 1;
  record.steps = kScreenWidth - 1;
  record.delay = 0;
  record.frame_list[0] = 0;
  double steps = 0;
  for (auto _ : state) {
    if (!start_clock(clock)) {
      state.SkipWithError("cannot start the platform");
      break;
    }
    play_card_animation(frames.member, {&record, 1});
    steps = trail_length();
    restore_timer();
  }
  // One step a tick: as many steps as the key waited ticks.
  state.counters["steps"] = steps;
  state.counters["steps_per_tick"] = steps / kKeyWait;
}

void BM_CardTrailVirtualClock(benchmark::State& state) {
  card_trail(state, "--clock=virtual");
}
BENCHMARK(BM_CardTrailVirtualClock)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_CardTrailRealClock(benchmark::State& state) {
  card_trail(state, "--clock=real");
}
BENCHMARK(BM_CardTrailRealClock)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The sample's animation script from start to end; on the real clock the
// ticks are the time it took.
void sample_animation(benchmark::State& state, const char* clock) {
  double ticks = 0;
  for (auto _ : state) {
    LibraryFile library;
    Member script;
    if (!start_platform(clock, "wait:100000 x") ||
        library_open(library, RPK_DEMO_DIR "/present.rpk") != 0 ||
        load_member(library, "BeaconShow", script) != kLibraryOk) {
      state.SkipWithError("cannot start the platform or load the sample's animation");
      break;
    }
    set_video_mode(0x10);
    install_timer();
    const uint32_t counted_before = tick_counter();
    const auto wall_before = std::chrono::steady_clock::now();
    play_animation_script(library, script.bytes());
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;
    ticks = std::string(clock) == "--clock=real" ? wall.count() * 1193182.0 / 1280.0
                                                 : tick_counter() - counted_before;
    restore_timer();
  }
  state.counters["ticks"] = ticks;
  state.counters["ticks_per_counted"] = ticks / 10970.0;
}

void BM_SampleAnimationVirtualClock(benchmark::State& state) {
  sample_animation(state, "--clock=virtual");
}
BENCHMARK(BM_SampleAnimationVirtualClock)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void BM_SampleAnimationRealClock(benchmark::State& state) {
  sample_animation(state, "--clock=real");
}
BENCHMARK(BM_SampleAnimationRealClock)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
