// SPDX-License-Identifier: MIT
// The yardstick of the window's presentation path: a trivial X client with a
// window of its own (640 x 480 unless told) that repaints all of it at each
// key, its picture inverted, through shared memory when the server offers it.
// Like rpk_keyecho --flip it prints "ready" and then, for each key, how long
// after the key event the new picture was on the server.
// Usage: x_repaint [--count=N] [--width=W] [--height=H]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

long option(int argc, char** argv, const char* name, long fallback) {
  const size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0) return std::strtol(argv[i] + length, nullptr, 10);
  }
  return fallback;
}

// The window's picture: an XImage in shared memory, or in the client's own
// memory when the server has no shared memory.
class Picture {
 public:
  Picture(Display* display, int width, int height) : display_(display) {
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    const int depth = DefaultDepth(display, DefaultScreen(display));
    if (XShmQueryExtension(display)) {
      image_ = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &shm_, width, height);
      shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height,
                          IPC_CREAT | 0600);
      shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
      shm_.readOnly = False;
      XShmAttach(display, &shm_);
      XSync(display, False);
      shmctl(shm_.shmid, IPC_RMID, nullptr);
      shared_ = true;
    } else {
      own_.assign(static_cast<size_t>(width) * height * 4, 0);
      image_ = XCreateImage(display, visual, depth, ZPixmap, 0, own_.data(), width, height, 32, 0);
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        XPutPixel(image_, x, y, ((x / 40) & 1) ? 0xFFFFFF : 0x0000AA);
    }
  }
  ~Picture() {
    if (shared_) {
      XShmDetach(display_, &shm_);
      image_->data = nullptr;
      XDestroyImage(image_);
      shmdt(shm_.shmaddr);
    } else {
      image_->data = nullptr;  // own_ holds the pixels
      XDestroyImage(image_);
    }
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  void invert() {
    auto* words = reinterpret_cast<uint32_t*>(image_->data);
    const size_t count = static_cast<size_t>(image_->bytes_per_line) / 4 * image_->height;
    for (size_t i = 0; i < count; ++i)
      words[i] ^= 0x00FFFFFF;
  }
  // Puts the whole picture into the window and waits until the server has it.
  void show(Window window, GC gc) {
    if (shared_)
      XShmPutImage(display_, window, gc, image_, 0, 0, 0, 0, image_->width, image_->height, False);
    else
      XPutImage(display_, window, gc, image_, 0, 0, 0, 0, image_->width, image_->height);
    XSync(display_, False);
  }

 private:
  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
  std::vector<char> own_;
};

}  // namespace

int main(int argc, char** argv) {
  const long most_keys = option(argc, argv, "--count=", -1);
  const int width = static_cast<int>(option(argc, argv, "--width=", 640));
  const int height = static_cast<int>(option(argc, argv, "--height=", 480));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_repaint: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width,
                                            height, 0, 0, BlackPixel(display, screen));
  XStoreName(display, window, "x_repaint");
  XSelectInput(display, window, KeyPressMask | ExposureMask | StructureNotifyMask);
  XMapWindow(display, window);
  const GC gc = XCreateGC(display, window, 0, nullptr);
  {
    Picture picture(display, width, height);
    std::printf("ready\n");
    std::fflush(stdout);
    long keys = 0;
    while (most_keys < 0 || keys < most_keys) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose || event.type == MapNotify) {
        picture.show(window, gc);
      } else if (event.type == KeyPress) {
        const int64_t arrived = monotonic_ns();
        picture.invert();
        picture.show(window, gc);
        const int64_t took_ns = monotonic_ns() - arrived;
        std::printf("key on_screen_after_us=%lld\n", static_cast<long long>(took_ns / 1000));
        std::fflush(stdout);
        ++keys;
      }
    }
  }
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
