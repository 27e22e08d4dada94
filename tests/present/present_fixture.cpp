// SPDX-License-Identifier: MIT
// The presentation tests' headless run, libraries, screens, sounds and views.
#include "tests/present/present_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "display/pixels.h"
#include "input/input.h"
#include "platform/platform.h"
#include "present/present.h"
#include "sound/sound.h"
#include "ui/program_exit.h"
#include "ui/ui.h"

// The program's orderly end, as the exit confirmation or a used-up key
// script reaches it: here it says so and ends the process with a status of
// its own, which fails the test that got there.
[[noreturn]] void shutdown() {
  std::fputs("shutdown called\n", stderr);
  // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
  // pushed out first.
  std::fflush(stderr);
  std::_Exit(presenttest::kShutdownStatus);
}

namespace presenttest {

namespace {

// An empty function means that no recording is running; sample_view, recorded_views and
// stop_recording all test for that.
std::function<std::string()> g_sample;
std::vector<View> g_views;

// Stands in for timer_tick as the tick handler while recording, so it must call timer_tick itself
// or the program's clock would stop. Only changes are kept: answers "a", "a", "b" on three ticks
// add two views at most.
void sample_view() {
  timer_tick();
  if (!g_sample) return;
  std::string seen = g_sample();
  if (g_views.empty() || g_views.back().seen != seen) g_views.push_back({tick_count(), seen});
}

}  // namespace

// A failed platform start returns before started_ is set, so TearDown then leaves the unprepared
// modules alone.
void PresentTest::start(const std::string& keys) {
  std::vector<std::string> args = {"--headless", "--keys=" + keys};
  ASSERT_EQ(test::start_platform(args), -1);
  platform_set_quit_handler(&shutdown);
  heap_set_budget(kLargeBudget);
  reset_display();
  set_video_mode(0x10);
  test::use_test_font();
  set_text_colour(15);
  set_language_index(0);
  set_sound_enabled(1);
  register_icon_frames(nullptr, 0);
  reset_dialogs();
  reset_presentation();
  reset_pictures();
  install_timer();
  started_ = true;
  // Drops the tone events queued so far, so that the first sounds() of a test reports only what
  // the test itself caused.
  platform_take_tone_events();
}

void PresentTest::TearDown() {
  // A test may call TearDown itself between cases; the flag turns the test framework's own call
  // afterwards into a no-op.
  if (!started_) return;
  started_ = false;
  stop_recording();
  stop_tune();
  restore_timer();
  reset_pictures();
  reset_presentation();
  library_close(library_);
  heap_set_budget(kLargeBudget);
}

void PresentTest::write_present(const std::vector<MemberSource>& members) {
  const std::string file = path("present.rpk");
  // The file is replaced while library_ may still hold the previous one open, so a second call
  // within one run depends on a system that allows this.
  test::write_library_file(file, members);
  library_close(library_);
  ASSERT_EQ(library_open(library_, file.c_str()), 0);
}

namespace {

// Picture libraries are large and the same few recur in every case, so each
// is encoded once per run of the tests.
void write_cached_library(const std::string& file, const std::vector<MemberSource>& members) {
  static std::map<std::string, std::vector<uint8_t>> images;
  std::string key;
  for (const MemberSource& m : members) {
    // The key holds the members' full contents, not just their names, so the same picture name
    // with another colour is encoded anew.
    key += m.name + '\0' + std::to_string(m.kind) + ',' + std::to_string(m.item_count) + ',';
    key.append(m.bytes.begin(), m.bytes.end());
    key += '\0';
  }
  auto found = images.find(key);
  if (found == images.end()) {
    std::vector<uint8_t> image;
    std::string error;
    // A failed build returns here, before anything is stored, so the cache holds only finished
    // images.
    ASSERT_TRUE(build_library_image(members, image, &error)) << error;
    found = images.emplace(key, std::move(image)).first;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(found->second.data()),
            static_cast<std::streamsize>(found->second.size()));
  ASSERT_TRUE(out.good()) << file;
}

}  // namespace

void PresentTest::write_pictures(const std::vector<MemberSource>& extra) {
  std::vector<MemberSource> members = test::standard_picture_members();
  members.insert(members.end(), extra.begin(), extra.end());
  const std::string file = path("pictures.rpk");
  write_cached_library(file, members);
  reset_pictures();
  ASSERT_EQ(open_pictures(file.c_str()), 1);
}

void fill_page(uint16_t page, uint8_t colour) {
  const uint16_t before = draw_page();
  select_draw_page(page);
  fill_box(0, 0, kScreenWidth - 1, kScreenHeight - 1, colour);
  // Drawing goes to the selected page, so the caller's choice is put back.
  select_draw_page(before);
}

MemberSource script(const std::string& name, std::vector<uint8_t> bytes) {
  return test::plain_member(name, std::move(bytes));
}

MemberSource picture(const std::string& name, uint8_t colour) {
  return test::plain_member(name, test::solid_picture(colour));
}

MemberSource solid_frames(const std::string& name, const std::vector<uint8_t>& colours, int width,
                          int height) {
  std::vector<std::vector<uint8_t>> blocks;
  for (uint8_t colour : colours) {
    const std::vector<uint8_t> indices(static_cast<size_t>(width) * height, colour);
    blocks.push_back(make_image_block(width, height, indices));
  }
  return test::image_table_member(name, blocks);
}

MemberSource tune(const std::string& name, const std::vector<uint16_t>& frequencies,
                  uint16_t duration_ticks) {
  std::vector<Note> notes;
  for (uint16_t f : frequencies)
    notes.push_back({f, duration_ticks});
  return test::plain_member(name, make_tune(notes));
}

CardScriptSource bare_card(const std::string& picture_name) {
  CardScriptSource card;
  card.picture = picture_name;
  card.box = {40, 40, 599, 299};
  card.box_colour = 1;
  return card;
}

// Taking the events empties the queue, so each call starts afresh. Only neighbours are merged:
// 100, 100, 0, 100 becomes 100, 0, 100.
std::vector<uint16_t> sounds() {
  std::vector<uint16_t> out;
  for (const ToneEvent& event : platform_take_tone_events()) {
    if (out.empty() || out.back() != event.divisor) out.push_back(event.divisor);
  }
  return out;
}

// Divides the PC timer's input clock, rounding down: 440 Hz gives 2711. The frequency must be at
// least 19, since lower ones overflow 16 bits and zero cannot be divided by.
uint16_t divisor(uint16_t frequency_hz) {
  return static_cast<uint16_t>(1193181 / frequency_hz);
}

void record_views(std::function<std::string()> sample) {
  g_sample = std::move(sample);
  g_views.clear();
  // The opening view is taken at once, so the list is never empty and the first tick adds a view
  // only if something changed. The sample must therefore be callable.
  g_views.push_back({tick_count(), g_sample()});
  tick_install(&sample_view);
  tick_set_handler_active(true);
}

std::vector<View> recorded_views() {
  // What is in view now counts too, though no tick has passed since it came.
  if (g_sample) {
    std::string seen = g_sample();
    if (g_views.empty() || g_views.back().seen != seen) g_views.push_back({tick_count(), seen});
  }
  return g_views;
}

// Hands the tick back to timer_tick. The views stay readable until the next record_views clears
// them.
void stop_recording() {
  if (!g_sample) return;
  g_sample = nullptr;
  tick_install(&timer_tick);
}

char shown_colour(int x, int y) {
  const uint16_t page = shown_page();
  // Each plane holds one bit per pixel, eight pixels to a byte with the leftmost in the top bit.
  // For x = 10 that is byte 1 of the row, bit 5; set in planes 0 and 3 only, it gives colour 9.
  // The coordinates are not checked and must lie on the page.
  const int32_t offset = y * kRowBytes + x / 8;
  const int bit = 7 - x % 8;
  int colour = 0;
  for (int p = 0; p < 4; ++p) {
    if ((plane_data(page, p)[offset] >> bit) & 1) colour |= 1 << p;
  }
  return "0123456789abcdef"[colour];
}

}  // namespace presenttest
