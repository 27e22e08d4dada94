// SPDX-License-Identifier: MIT
// The yardstick of the viewer's start: a trivial SDL2 program that shows one
// frame. In a window (the default) it opens a 640 x 480 window, presents one
// picture through SDL's window surface and waits until it is ended (SIGTERM,
// as bench/first_picture.cpp ends it, or closed); with --headless it starts
// SDL's video with the dummy driver, draws one 640 x 350 picture into a
// surface and writes it as a BMP file, then ends.
// Usage: sdl_one_frame [--headless=FILE.bmp]
#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

void draw(SDL_Surface* surface) {
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0xAA));
  SDL_Rect bar{0, 0, surface->w, surface->h / 4};
  SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0xFF, 0xFF, 0x55));
}

int headless(const char* path) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 350, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return 1;
  draw(surface);
  const int status = SDL_SaveBMP(surface, path) == 0 ? 0 : 1;
  SDL_FreeSurface(surface);
  SDL_Quit();
  return status;
}

int windowed() {
  // The window's surface straight through the X server's shared memory, as
  // the viewer presents where the server renders nothing directly (Xvfb);
  // without the hint SDL would first open an OpenGL window to see whether
  // the driver is accelerated, which alone costs more than the rest.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("sdl_one_frame", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
  if (window == nullptr) return 1;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return 1;
  draw(surface);
  SDL_UpdateWindowSurface(window);
  std::printf("ready\n");
  std::fflush(stdout);
  SDL_Event event;
  while (SDL_WaitEvent(&event)) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
      SDL_UpdateWindowSurface(window);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kHeadless = "--headless=";
  if (argc > 1 && std::strncmp(argv[1], kHeadless, std::strlen(kHeadless)) == 0)
    return headless(argv[1] + std::strlen(kHeadless));
  return windowed();
}
