// How many steps a card animation of delay 0 takes while the reader lets a
// key wait 400 ticks, on the virtual clock and on the real one, side by
// side: both clocks should give the same time. Each run starts the platform
// afresh with the key script "wait:400 x", plays the animation from the
// start until the key is waiting and reports the steps it drew (the trail's
// length, read off the page): one a tick, 400, on both clocks.
#include <benchmark/benchmark.h>

#include <unistd.h>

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

bool start_clock(const char* clock) {
  std::vector<std::string> args = {"bench_trail", "--headless", clock,
                                   "--keys=wait:" + std::to_string(kKeyWait) + " x"};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  if (platform_start(static_cast<int>(args.size()), argv.data()) != -1) return false;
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

}  // namespace

BENCHMARK_MAIN();
