// rpk_keyecho: opens the platform's window on a test picture and prints each
// key it receives as the system would see it (a character code, or 0x200 +
// the scan code of an extended key), one per line, until the window is
// closed or the given number of keys has come. Break requests print "break".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--count=", 8) == 0)
      most_keys = std::strtol(argv[i] + 8, nullptr, 10);
    else
      args.push_back(argv[i]);
  }
  args.push_back(nullptr);
  const int status = platform_start(static_cast<int>(args.size()) - 1, args.data());
  if (status >= 0) return status;
  platform_set_quit_handler(quit);
  platform_install_break_handler(break_seen);
  make_bars();
  video_open(test_frame);
  std::printf("ready\n");
  std::fflush(stdout);
  for (long keys = 0; most_keys < 0 || keys < most_keys; ++keys) {
    platform_take_break_request();
    unsigned code = platform_read_key_byte();
    if (code == 0) code = 0x200 + platform_read_key_byte();
    std::printf("0x%X\n", code);
    std::fflush(stdout);
  }
  video_close();
  return 0;
}
