// SPDX-License-Identifier: MIT
// --notices=FILE: lines that a tool beside the viewer sends it (rpk preview
// sends the findings of a build that failed), read from FILE (a pipe, as
// /dev/fd/N) on a thread of their own. The main flow shows the latest at
// its next wait as a notice that stands until another replaces it; an empty
// line takes it away. A web page has no thread for it and no such file.
#include <mutex>
#include <string>

#include "platform/internal.h"

#ifndef __EMSCRIPTEN__
#include <fstream>
#include <thread>
#endif

namespace platform {
namespace {

// Longer than any line a notice shows; the rest of a longer line is left out.
[[maybe_unused]] constexpr size_t kLongestNotice = 400;

struct Notices {
  std::mutex mutex;
  bool pending = false;
  std::string text;
};

Notices& notices() {
  static Notices state;
  return state;
}

// Control characters would not show in a title: each becomes a space.
// (The web page reads no notices.)
[[maybe_unused]] std::string one_line(std::string text) {
  if (text.size() > kLongestNotice) text.resize(kLongestNotice);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

}  // namespace

void notices_start(const std::string& path, void (*wake)()) {
#ifdef __EMSCRIPTEN__
  (void)path;
  (void)wake;
#else
  std::thread([path, wake] {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      {
        std::lock_guard guard(notices().mutex);
        notices().text = one_line(line);
        notices().pending = true;
      }
      wake();
    }
  }).detach();
#endif
}

void take_notice() {
  std::string text;
  {
    std::lock_guard guard(notices().mutex);
    if (!notices().pending) return;
    notices().pending = false;
    text = std::move(notices().text);
  }
  backend().show_standing_notice(text);
}

}  // namespace platform
