// SPDX-License-Identifier: MIT
// PgDn on a card until the next card is fully in view: the card member
// loaded and read, its full-screen picture loaded into the hidden page (the
// busy picture shown meanwhile), the text box and text lines drawn, the
// status line built and drawn, the page shown and the tune started.
// Headless on the real clock; two cards alternate and, unless said
// otherwise, the pages forget their pictures, so every card loads its
// picture afresh. The same with speech on, side by side with it off: with
// nothing to hear it on (the request recorded, the sentence made), and with
// a WAV capture, where espeak-ng synthesizes on its own thread; and the
// sample presentation's five cards with their own pictures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "input/input.h"
#include "library/library.h"
#include "platform/platform.h"
#include "present/present.h"
#include "sound/sound.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"

namespace {

constexpr int kCards = 2;
constexpr int kIterations = 4000;
// Each repetition of the scripted run reads kIterations keys; main sets how
// many repetitions were asked for, so the key script never runs out (a used
// up script ends a headless run at its next key wait).
int g_repetitions = 1;

std::vector<uint8_t> picture_indices(int seed) {
  std::vector<uint8_t> indices(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Bands and blocks, as a drawn picture has, not noise.
      indices[static_cast<size_t>(y) * kScreenWidth + x] =
          static_cast<uint8_t>(((x / 24 + y / 18 + seed) ^ (x * y / 997)) & 15);
    }
  }
  return indices;
}

MemberSource member(const std::string& name, std::vector<uint8_t> bytes, int16_t kind = 1,
                    int16_t items = 0) {
  MemberSource m;
  m.name = name;
  m.kind = kind;
  m.item_count = items;
  m.bytes = std::move(bytes);
  return m;
}

bool write_libraries(const std::string& dir) {
  std::vector<MemberSource> present;
  std::vector<MemberSource> pictures;
  pictures.push_back(member("Watch", make_image_block(20, 16, std::vector<uint8_t>(320, 14))));
  for (int i = 0; i < kCards; ++i) {
    const std::string n = std::to_string(i);
    pictures.push_back(member("picture" + n, make_picture(picture_indices(i))));
    std::vector<std::string> lines;
    for (int line = 0; line < 20; ++line) {
      lines.push_back("@fCard " + n + "@n line " + std::to_string(line) +
                      " of the text that fills the box");
    }
    present.push_back(
        member("text" + n, make_string_list(lines), 3, static_cast<int16_t>(lines.size())));
    std::vector<Note> notes;
    for (int k = 0; k < 40; ++k)
      notes.push_back({static_cast<uint16_t>(300 + 20 * k), 60});
    present.push_back(member("tune" + n, make_tune(notes)));
    CardScriptSource card;
    card.picture = "picture" + n;
    card.tune = "tune" + n;
    card.box = {40, 30, 599, 320};
    card.box_colour = 7;
    card.text = "text" + n;
    card.translation = "transl" + n;
    present.push_back(member("card" + n, make_card_script(card)));
  }
  std::string error;
  return write_library(dir + "/present.rpk", present, &error) &&
         write_library(dir + "/pictures.rpk", pictures, &error);
}

// How the platform runs: speech off or on, with or without a WAV capture.
enum class Speech { kOff, kOn, kOffWithWav, kOnWithWav };

struct Setup {
  std::string dir;
  LibraryFile library;
  std::vector<uint8_t> font = std::vector<uint8_t>(256 * 14);
  bool written = false;
  bool ready = false;
  Speech speech = Speech::kOff;
  std::string libraries;  // the folder of the libraries in use

  Setup() {
    char pattern[] = "/tmp/bench-card-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    if (!write_libraries(dir)) return;
    const std::string keys = dir + "/keys";
    {
      std::ofstream out(keys);
      for (int i = 0; i < kIterations * (g_repetitions + 1); ++i)
        out << "wait:1 PgDn\n";
    }
    for (size_t i = 0; i < font.size(); ++i)
      font[i] = static_cast<uint8_t>(i * 37 + 11);
    written = true;
    ready = start(Speech::kOff, dir);
  }
  ~Setup() {
    library_close(library);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // The platform started afresh with speech as asked, reading the libraries
  // of the given folder.
  bool start(Speech wanted, const std::string& from) {
    library_close(library);
    speech = wanted;
    libraries = from;
    std::vector<std::string> args = {"bench_card", "--headless", "--clock=real",
                                     "--keys=" + dir + "/keys"};
    if (wanted == Speech::kOn || wanted == Speech::kOnWithWav) args.push_back("--speech");
    if (wanted == Speech::kOffWithWav || wanted == Speech::kOnWithWav)
      args.push_back("--wav=/dev/null");
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (platform_start(static_cast<int>(args.size()), argv.data()) != -1) return false;
    set_video_mode(0x10);
    set_font_slot(1, font.data());
    select_font(1);
    set_sound_enabled(1);
    install_timer();
    forget_pictures();
    if (open_pictures((from + "/pictures.rpk").c_str()) == 0) return false;
    return library_open(library, (from + "/present.rpk").c_str()) == 0;
  }
  bool use(Speech wanted, const std::string& from) {
    if (!written) return false;
    if (wanted != speech || from != libraries || !ready) ready = start(wanted, from);
    return ready;
  }
};

Setup& shared_setup() {
  static Setup setup;
  return setup;
}

// What the card viewer does between reading PgDn on one card and waiting
// for the next key on the next: the tune stopped and the card freed, the
// next card member loaded and read, its screen built and shown, its tune
// started. The reading of the key itself is left out: on the real clock a
// scripted key arrives on a tick boundary, which would time the pacing of
// the script instead of the card.
void page_on(benchmark::State& state, bool forget, Speech speech = Speech::kOff,
             const std::vector<std::string>& cards = {"card0", "card1"},
             const std::string& libraries = shared_setup().dir) {
  Setup& setup = shared_setup();
  if (!setup.use(speech, libraries)) {
    state.SkipWithError("cannot set up the libraries or the platform");
    return;
  }
  size_t next = 0;
  CardState shown;
  for (auto _ : state) {
    stop_tune();
    free_card(shown);
    if (forget) forget_pictures();
    const std::string& name = cards[next];
    Member member;
    if (load_member(setup.library, name.c_str(), member) != kLibraryOk) {
      state.SkipWithError("cannot load the card");
      break;
    }
    shown = CardState{};
    if (!read_card(member.bytes(), shown)) {
      state.SkipWithError("cannot read the card");
      break;
    }
    show_card(setup.library, shown);
    benchmark::DoNotOptimize(shown_change_count());
    next = (next + 1) % cards.size();
  }
  stop_tune();
  free_card(shown);
}

void BM_PgDnToNextCard(benchmark::State& state) {
  page_on(state, true);
}
BENCHMARK(BM_PgDnToNextCard)->Unit(benchmark::kMicrosecond);

// The same with the pages keeping their pictures: a card whose page already
// holds its picture skips the load.
void BM_PgDnToNextCardPictureKept(benchmark::State& state) {
  page_on(state, false);
}
BENCHMARK(BM_PgDnToNextCardPictureKept)->Unit(benchmark::kMicrosecond);

// Speech on: the card's text made into a sentence in its language and the
// request recorded, with nothing to hear it on.
void BM_PgDnToNextCardSpeechOn(benchmark::State& state) {
  page_on(state, true, Speech::kOn);
}
BENCHMARK(BM_PgDnToNextCardSpeechOn)->Unit(benchmark::kMicrosecond);

// With a WAV capture (to /dev/null), off and on: the sentence goes to
// espeak-ng, which synthesizes it on its own thread while the next card is
// built.
void BM_PgDnToNextCardSpeechOffWav(benchmark::State& state) {
  page_on(state, true, Speech::kOffWithWav);
}
BENCHMARK(BM_PgDnToNextCardSpeechOffWav)->Unit(benchmark::kMicrosecond);

void BM_PgDnToNextCardSpeechOnWav(benchmark::State& state) {
  page_on(state, true, Speech::kOnWithWav);
}
BENCHMARK(BM_PgDnToNextCardSpeechOnWav)->Unit(benchmark::kMicrosecond);

// The sample presentation's walk: its five cards with their own pictures
// and texts, speech off and on (with the WAV capture, so that espeak-ng
// works meanwhile).
const std::vector<std::string> kSampleCards = {"CardHeadland", "CardLantern", "CardKeeper",
                                               "CardStorm", "CardMorning"};

void BM_SamplePgDnSpeechOff(benchmark::State& state) {
  page_on(state, true, Speech::kOffWithWav, kSampleCards, RPK_DEMO_DIR);
}
BENCHMARK(BM_SamplePgDnSpeechOff)->Unit(benchmark::kMicrosecond);

void BM_SamplePgDnSpeechOn(benchmark::State& state) {
  page_on(state, true, Speech::kOnWithWav, kSampleCards, RPK_DEMO_DIR);
}
BENCHMARK(BM_SamplePgDnSpeechOn)->Unit(benchmark::kMicrosecond);

// The whole card as the dispatcher runs it, PgDn included, with the next
// key due one tick after the last was read: the figure includes the wait
// for that tick whenever the card is quicker than a tick.
void BM_RunCardWithScriptedPgDn(benchmark::State& state) {
  Setup& setup = shared_setup();
  if (!setup.use(Speech::kOff, setup.dir)) {
    state.SkipWithError("cannot set up the libraries or the platform");
    return;
  }
  int next = 0;
  for (auto _ : state) {
    forget_pictures();
    const std::string name = "card" + std::to_string(next);
    if (run_script(setup.library, name.c_str()) != 1) {
      state.SkipWithError("the card did not end with PgDn");
      break;
    }
    next = (next + 1) % kCards;
  }
}
BENCHMARK(BM_RunCardWithScriptedPgDn)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

// The repetitions asked for on the command line (Google Benchmark's own
// flag, read before it takes the arguments).
int repetitions_asked(int argc, char** argv) {
  constexpr std::string_view kFlag = "--benchmark_repetitions=";
  int repetitions = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kFlag.size()) == kFlag)
      repetitions = std::max(1, std::atoi(std::string(arg.substr(kFlag.size())).c_str()));
  }
  return repetitions;
}

}  // namespace

int main(int argc, char** argv) {
  g_repetitions = repetitions_asked(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
