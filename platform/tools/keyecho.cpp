// SPDX-License-Identifier: MIT
// rpk_keyecho: opens the platform's window on a test picture and prints each
// key it receives as the system would see it (a character code, or 0x200 +
// the scan code of an extended key), one per line, until the window is
// closed or the given number of keys has come. Break requests print "break".
// For measurements: --flip changes the picture at each key and prints how
// long the new picture took to be on screen after the key came; --tune
// keeps the tick handler stepping a tune of a note every 100 ticks.
// --picture=FILE shows a 640 x 350 PNG in the palette's colours instead of
// the bars (the window's scaling tests).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/pixels.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace {

constexpr int kPlaneBytes = 28000;
std::vector<uint8_t> planes[4];

// Colour bars, so a person sees the window is alive.
ShownFrame test_frame() {
  ShownFrame frame;
  for (int p = 0; p < 4; ++p)
    frame.planes[p] = planes[p].data();
  frame.change_count = 1;
  return frame;
}

void make_bars() {
  for (int p = 0; p < 4; ++p) {
    planes[p].assign(kPlaneBytes, 0);
    for (int offset = 0; offset < kPlaneBytes; ++offset) {
      const int colour = (offset % 80) / 5;
      planes[p][offset] = (colour >> p) & 1 ? 0xFF : 0x00;
    }
  }
}

// The planes of a picture in the palette's colours; false when it is not one.
bool load_picture(const std::string& path) {
  RgbaImage image;
  std::string error;
  if (!read_png(path, image, &error) || image.width != 640 || image.height != 350) return false;
  for (auto& plane : planes)
    plane.assign(kPlaneBytes, 0);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint8_t* rgba = &image.rgba[static_cast<size_t>((y * 640 + x) * 4)];
      const uint32_t argb =
          0xFF000000u | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
      int colour = 0;
      while (colour < 16 && kPaletteArgb[static_cast<size_t>(colour)] != argb)
        ++colour;
      if (colour == 16) return false;
      for (int p = 0; p < 4; ++p) {
        if ((colour >> p) & 1) planes[p][static_cast<size_t>(y * 80 + x / 8)] |= 0x80 >> (x % 8);
      }
    }
  }
  return true;
}

uint32_t changes = 1;

ShownFrame changing_frame() {
  ShownFrame frame = test_frame();
  frame.change_count = changes;
  return frame;
}

void invert_page() {
  for (auto& plane : planes) {
    for (uint8_t& byte : plane)
      byte = static_cast<uint8_t>(~byte);
  }
  ++changes;
}

int tune_ticks = 0;
void play_tune() {
  if (++tune_ticks % 100 == 0) speaker_tone(tune_ticks % 200 ? 440 : 660);
}

int break_seen() {
  std::printf("break\n");
  std::fflush(stdout);
  return 1;
}

void quit() {
  std::printf("quit\n");
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  long most_keys = -1;
  bool flip = false;
  bool tune = false;
  std::string picture;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--count=", 8) == 0)
      most_keys = std::strtol(argv[i] + 8, nullptr, 10);
    else if (std::strcmp(argv[i], "--flip") == 0)
      flip = true;
    else if (std::strcmp(argv[i], "--tune") == 0)
      tune = true;
    else if (std::strncmp(argv[i], "--picture=", 10) == 0)
      picture = argv[i] + 10;
    else
      args.push_back(argv[i]);
  }
  args.push_back(nullptr);
  const int status = platform_start(static_cast<int>(args.size()) - 1, args.data());
  if (status >= 0) return status;
  platform_set_quit_handler(quit);
  platform_install_break_handler(break_seen);
  make_bars();
  if (!picture.empty() && !load_picture(picture)) {
    std::fprintf(stderr, "rpk_keyecho: %s is not a 640 x 350 picture in the palette\n",
                 picture.c_str());
    return 2;
  }
  video_open(changing_frame);
  tick_install(play_tune);
  tick_set_handler_active(tune);
  std::printf("ready\n");
  std::fflush(stdout);
  for (long keys = 0; most_keys < 0 || keys < most_keys; ++keys) {
    platform_take_break_request();
    unsigned code = platform_read_key_byte();
    if (code == 0) code = 0x200 + platform_read_key_byte();
    if (flip) {
      invert_page();
      tick_wait_until(tick_count() + 1);  // a blocking point: the page is presented
      const int64_t took_ns = platform::last_present_ns() - platform::last_key_arrival_ns();
      std::printf("0x%X on_screen_after_us=%lld\n", code, static_cast<long long>(took_ns / 1000));
    } else {
      std::printf("0x%X\n", code);
    }
    std::fflush(stdout);
  }
  tick_remove();
  video_close();
  return 0;
}
