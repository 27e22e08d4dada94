// SPDX-License-Identifier: MIT
// How long after its start a program's first picture is on screen: starts
// the command, waits for its top-level window to be mapped and reads the
// window back from the X server until some pixel of it is not black. Prints
// "first picture on screen after N us, peak memory M KB" (the program's
// largest resident size until then), then ends the program (SIGTERM).
// Usage: first_picture COMMAND [ARGUMENT...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

extern char** environ;

namespace {

constexpr int64_t kGiveUpNs = 10'000'000'000;
constexpr long kPollNs = 500'000;

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A window that vanished or is not viewable yet only means "not yet".
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

bool shows_something(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool found = false;
  for (int y = 0; y < image->height && !found; ++y) {
    for (int x = 0; x < image->width && !found; ++x)
      found = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
  }
  XDestroyImage(image);
  return found;
}

void pause_ns(long ns) {
  timespec span{0, ns};
  nanosleep(&span, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_picture COMMAND [ARGUMENT...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_picture: no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const int64_t started = monotonic_ns();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::fprintf(stderr, "first_picture: cannot start %s\n", argv[1]);
    return 1;
  }
  Window window = 0;
  int64_t shown = -1;
  while (monotonic_ns() - started < kGiveUpNs) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      // A window may be made afresh before it shows anything (SDL does so
      // to give a renderer its GL window): the last one mapped counts.
      if (event.type == MapNotify) window = event.xmap.window;
      if (event.type == DestroyNotify && event.xdestroywindow.window == window) window = 0;
    }
    if (window != 0 && shows_something(display, window)) {
      shown = monotonic_ns();
      break;
    }
    pause_ns(kPollNs);
  }
  kill(child, SIGTERM);
  rusage usage{};
  wait4(child, nullptr, 0, &usage);
  XCloseDisplay(display);
  if (shown < 0) {
    std::fprintf(stderr, "first_picture: no picture within 10 s\n");
    return 1;
  }
  std::printf("first picture on screen after %lld us, peak memory %ld KB\n",
              static_cast<long long>((shown - started) / 1000), usage.ru_maxrss);
  return 0;
}
