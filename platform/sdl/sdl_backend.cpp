// SPDX-License-Identifier: MIT
// The SDL2 backend: a window that shows the page at 4:3, as large as fits
// and crisp (or at whole multiples), centred; its keyboard turned into the
// PC's byte pairs; and the speaker as a sound device fed by the band-limited
// square wave, a fixed time behind the tone changes so that notes land where
// the ticks put them, with speech mixed in as the synthesizer makes it.
//
// Where the window system reports a GPU the page goes through SDL's
// accelerated renderer. Without one (Xvfb, VNC servers, machines without
// direct rendering) GL runs in software, and the processor's own scaling
// straight into the window's surface is several times quicker, starts
// sooner and takes a fraction of the memory.
#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#if defined(__linux__)
#include <glob.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/pixels.h"
#include "platform/internal.h"
#include "platform/keymap.h"
#include "platform/sdl/notice.h"
#include "platform/sdl/own_font.h"
#include "platform/sdl/page_scale.h"
#include "platform/sdl/window_pointer.h"
#include "platform/sdl/window_settings.h"
#include "platform/square_wave.h"
#include "platform/system.h"

namespace platform {
namespace {

// The sound is rendered this far behind the tone changes; the device's
// own buffer adds about 12 ms.
constexpr double kSoundLatencyS = 0.025;
constexpr int kDeviceBufferSamples = 256;
// How long a notice stays in the window's title.
constexpr int64_t kNoticeNs = 1'000'000'000;
constexpr const char* kTitle = "rpkview";
// Out of step by more than this, the sound jumps back into place.
constexpr double kResyncS = 0.020;
// Out of step by more than this for a while, a few samples are dropped or
// doubled.
constexpr double kNudgeS = 0.002;
// Silent for this long, the sound device is paused.
constexpr double kIdleBeforePauseS = 1.0;

void quiet_log(void*, int, SDL_LogPriority, const char*) {}

bool have_render_node() {
#if defined(__linux__)
  glob_t found{};
  const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
#else
  return true;  // elsewhere the window system's renderer is the GPU's
#endif
}

// Whether the page should go through the accelerated renderer. An X server
// with direct rendering (DRI3, or NVIDIA's own GLX) has a GPU behind it; one
// without draws GL in software. Elsewhere a GPU's render node stands for
// one. Someone who names SDL's render driver gets the renderer.
bool use_renderer(SDL_Window* window) {
  if (SDL_getenv("SDL_RENDER_DRIVER") != nullptr) return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    Display* display = info.info.x11.display;
    return XQueryExtension(display, "DRI3", &opcode, &event, &error) != 0 ||
           XQueryExtension(display, "NV-GLX", &opcode, &event, &error) != 0;
  }
#endif
  return have_render_node();
}

// Without a window manager nobody acts on a window's wish for full screen:
// SDL believes the window covers the display while it keeps its size, and
// only a corner of the page shows. There the window is put over the display
// (or back to its windowed place) by hand.
void place_without_window_manager(SDL_Window* window, bool full, const SDL_Rect& windowed) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const bool managed =
      check != None &&
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                         &type, &format, &items, &left, &data) == Success &&
      items > 0;
  if (data != nullptr) XFree(data);
  if (managed) return;
  SDL_Rect bounds = windowed;
  if (full && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0) return;
  if (bounds.w <= 0 || bounds.h <= 0) return;
  XMoveResizeWindow(display, info.info.x11.window, bounds.x, bounds.y,
                    static_cast<unsigned>(bounds.w), static_cast<unsigned>(bounds.h));
  if (full) XRaiseWindow(display, info.info.x11.window);
  XFlush(display);
#else
  (void)window;
  (void)full;
  (void)windowed;
#endif
}

// SDL hands the X server a title it has converted in the process's locale,
// which the viewer leaves at "C": anything beyond ASCII (a dash, a Cyrillic
// folder name) would be lost. The title is set again as the UTF-8 the
// window managers read.
void set_window_title(SDL_Window* window, const std::string& title) {
  SDL_SetWindowTitle(window, title.c_str());
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    XChangeProperty(display, info.info.x11.window, XInternAtom(display, property, False), utf8, 8,
                    PropModeReplace, bytes, static_cast<int>(title.size()));
  }
  XFlush(display);
#endif
}

// Whether 32-bit pixels of the surface are laid out as the page's ARGB.
bool takes_argb(const SDL_Surface* surface) {
  const SDL_PixelFormat* f = surface->format;
  return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0x00FF00 &&
         f->Bmask == 0x0000FF;
}

// Points stderr at the null device for its lifetime.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_device = open_null_device();
    if (null_device >= 0) {
      dup2(null_device, STDERR_FILENO);
      close(null_device);
    }
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

class SdlBackend final : public Backend {
 public:
  SdlBackend(const Options& options, const BackendHost& host) : options_(options), host_(host) {}
  ~SdlBackend() override;
  bool start(std::string* error);

  bool shows_pictures() const override { return true; }
  void open_video() override;
  void close_video() override;
  void present(const ShownFrame& frame) override;
  void wait(int64_t deadline_ns) override;
  void poll() override;
  void wake() override;
  void tone_changed(double time_s, uint16_t divisor) override;
  bool plays_sound() const override { return audio_ != 0; }
  void speech_started(const std::shared_ptr<Utterance>& utterance) override;

 private:
  static void audio_callback(void* self, Uint8* stream, int bytes);
  void fill_audio(int16_t* out, int count);
  void pause_idle_audio();
  void wake_audio();
  bool mix_speech_into(int16_t* out, int count);
  // Returns true when the event should end a wait.
  bool handle(const SDL_Event& event);
  bool handle_key(const SDL_KeyboardEvent& key);
  bool handle_text(const char* text);
  bool handle_pointer(const SDL_Event& event);
  PagePoint page_point_at(int x, int y) const;
  void show_pointer_awhile();
  // The next moment the window's own state changes (a notice ends, the
  // pointer hides), or kNoDeadline.
  int64_t own_deadline() const;
  void end_own_states(int64_t now);
  bool ask(const std::string& question) override;
  bool wait_for_drop(const std::string& title, std::span<const std::string> lines) override;
  void show_question();
  // The page's pixels in argb_ to the window.
  void show_argb();
  // The title for the presentation and the screen waiting, unless a notice
  // stands in it.
  void update_title();
  void redraw();
  void redraw_rendered();
  // page_changed: the page itself is new, not only the window.
  void redraw_surface(bool page_changed);
  void draw_page_into(SDL_Surface* surface, const ShownRect& rect);
  // Brings argb_ up to page row end_row while a present converts it.
  void convert_rows(int end_row);
  int default_scale() const;
  void toggle_full_screen();
  // The window's size and place at the start: --scale's, else the
  // remembered ones, else a default from the desktop's size.
  SDL_Rect first_place() const;
  void remember_window();
  void show_notice(const std::string& text) { show_notice(text, kNoticeNs); }
  void show_notice(const std::string& text, int64_t duration_ns) override;

  Options options_;
  BackendHost host_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* page_texture_ = nullptr;
  SDL_Texture* scaled_texture_ = nullptr;  // the page at whole multiples
  // Without a renderer: the page scaled by the processor into the window's
  // surface, and where it was last put.
  bool software_ = false;
  PageScaler scaler_;
  bool surface_fresh_ = true;  // the surface is new or its size changed
  ShownRect drawn_rect_;
  std::vector<uint32_t> staging_;  // for surfaces of another pixel layout
  int scaled_width_ = 0;
  // The window's size before it went full screen, to return to.
  int windowed_width_ = 0;
  int windowed_height_ = 0;
  int windowed_x_ = 0;
  int windowed_y_ = 0;
  std::optional<WindowSettings> remembered_;
  int64_t notice_until_ns_ = 0;   // 0: the title is the plain one
  int64_t pointer_hides_ns_ = 0;  // 0: the pointer is hidden, or hides on no clock
  std::string title_;             // the title set last, but for notices
  // Full screen: the notice written over the picture while it lasts.
  bool notice_drawn_ = false;
  std::string notice_text_;
  ShownFrame last_frame_;
  // A present converting last_frame_ into argb_ as it is scaled, and the
  // rows it has converted.
  bool converting_ = false;
  int converted_rows_ = 0;
  std::string question_;  // a question of ask() over the page, while it waits
  int scaled_height_ = 0;
  std::vector<uint32_t> argb_ = std::vector<uint32_t>(kPageWidth * kPageHeight, 0xFF000000);
  bool have_page_ = false;
  bool drop_text_ = false;  // the text that follows a key already translated
  Uint32 wake_event_ = 0;
  std::atomic<bool> woken_{false};

  // Sound.
  SDL_AudioDeviceID audio_ = 0;
  std::mutex audio_mutex_;  // the changes, shared with the device's thread
  std::mutex pause_mutex_;  // the paused state
  std::deque<std::pair<double, uint16_t>> changes_;
  std::shared_ptr<Utterance> started_speech_;  // for the device's thread to take
  bool audio_paused_ = false;
  std::atomic<bool> audio_idle_{false};
  SquareWave wave_;  // the device's thread only
  bool wave_started_ = false;
  double smoothed_behind_s_ = 0;
  std::vector<int16_t> scratch_ = std::vector<int16_t>(4 * kDeviceBufferSamples);
  double silent_since_s_ = 0;
  // The device's thread only: the utterance sounding and how much of it has.
  std::shared_ptr<Utterance> speech_;
  size_t speech_played_ = 0;
};

bool SdlBackend::start(std::string* error) {
  remembered_ = load_window_settings();
  SDL_LogSetOutputFunction(quiet_log, nullptr);
  // The platform handles SIGINT and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Code page 866 has none of the characters that Compose sequences make,
  // so the X library is spared reading the locale's whole Compose table
  // while the window system starts (about 5 ms, a fifth of the time to the
  // first picture); someone who names a Compose file of their own keeps it.
#if defined(SDL_VIDEO_DRIVER_X11)
  const bool spare_compose = std::getenv("XCOMPOSEFILE") == nullptr;
  if (spare_compose) setenv("XCOMPOSEFILE", "/dev/null", 0);
#endif
  {
    QuietStderr quiet;  // the display libraries' own complaints
    const int status = SDL_InitSubSystem(SDL_INIT_VIDEO);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (spare_compose) unsetenv("XCOMPOSEFILE");
#endif
    if (status != 0) {
      *error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
  }
  // Without a display SDL falls back to windows nobody sees; only someone
  // who asked for such a driver gets one.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    *error = "no display to open a window on";
    return false;
  }
  wake_event_ = SDL_RegisterEvents(1);
  // No sound device means a silent run, not a failure, and no message: the
  // sound libraries' own complaints on stderr are held back meanwhile.
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec wanted{};
    wanted.freq = SquareWave::kSampleRateHz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kDeviceBufferSamples;
    wanted.callback = audio_callback;
    wanted.userdata = this;
    SDL_AudioSpec got{};
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, 0);
  }
  return true;
}

SdlBackend::~SdlBackend() {
  close_video();
  if (audio_ != 0) SDL_CloseAudioDevice(audio_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

int SdlBackend::default_scale() const {
  if (options_.scale > 0) return options_.scale;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1;
  const int by_width = mode.w * 9 / 10 / kShownWidth;
  const int by_height = mode.h * 9 / 10 / kShownHeight;
  return std::max(1, std::min(by_width, by_height));
}

// A remembered place counts only while it is still on one of the displays.
SDL_Rect SdlBackend::first_place() const {
  const int scale = default_scale();
  SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                 kShownWidth * scale, kShownHeight * scale};
  if (options_.scale > 0 || !remembered_) return place;
  place.w = remembered_->width;
  place.h = remembered_->height;
  if (!remembered_->has_place) return place;
  const SDL_Point top_middle{remembered_->x + place.w / 2, remembered_->y + 8};
  for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0 && SDL_PointInRect(&top_middle, &bounds)) {
      place.x = remembered_->x;
      place.y = remembered_->y;
    }
  }
  return place;
}

void SdlBackend::open_video() {
  if (window_ != nullptr) return;
  const SDL_Rect place = first_place();
  const bool full =
      options_.fullscreen || (options_.scale == 0 && remembered_ && remembered_->fullscreen);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (full) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kTitle, place.x, place.y, place.w, place.h, flags);
  if (window_ == nullptr) return;
  notice_until_ns_ = 0;
  title_ = kTitle;
  SDL_SetWindowMinimumSize(window_, kShownWidth / 2, kShownHeight / 2);
  software_ = !use_renderer(window_);
  // SDL would otherwise give the surface a GL texture behind it.
  if (software_) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  software_ = software_ && SDL_GetWindowSurface(window_) != nullptr;
  surface_fresh_ = true;
  if (!software_) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  // After the renderer, which may have made the window afresh.
  if (full) {
    windowed_width_ = place.w;
    windowed_height_ = place.h;
    windowed_x_ = place.x;
    windowed_y_ = place.y;
    SDL_Rect bounds{};
    if (place.x == static_cast<int>(SDL_WINDOWPOS_CENTERED) &&
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &bounds) == 0) {
      windowed_x_ = bounds.x + (bounds.w - windowed_width_) / 2;
      windowed_y_ = bounds.y + (bounds.h - windowed_height_) / 2;
    }
    place_without_window_manager(window_, true, {});
  }
  if (!software_) {
    if (renderer_ == nullptr) return;
    page_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, kPageWidth, kPageHeight);
    if (page_texture_ != nullptr) SDL_SetTextureScaleMode(page_texture_, SDL_ScaleModeNearest);
  }
  if (full)
    SDL_ShowCursor(SDL_DISABLE);
  else
    show_pointer_awhile();
  SDL_StartTextInput();
  have_page_ = false;
  redraw();
  SDL_RaiseWindow(window_);
}

// The window's size and place as it would be in a window, and whether it is
// full screen; its place only where the window system tells it.
void SdlBackend::remember_window() {
  WindowSettings settings;
  settings.fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  settings.width = windowed_width_;
  settings.height = windowed_height_;
  settings.x = windowed_x_;
  settings.y = windowed_y_;
  if (!settings.fullscreen) {
    SDL_GetWindowSize(window_, &settings.width, &settings.height);
    SDL_GetWindowPosition(window_, &settings.x, &settings.y);
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  settings.has_place = driver != nullptr && std::string_view(driver) == "x11" &&
                       settings.x != static_cast<int>(SDL_WINDOWPOS_CENTERED);
  if (settings.width > 0 && settings.height > 0) save_window_settings(settings);
}

void SdlBackend::show_notice(const std::string& text, int64_t duration_ns) {
  if (window_ == nullptr) return;
  set_window_title(window_, text);
  notice_until_ns_ = monotonic_ns() + duration_ns;
  // In full screen the title is nowhere to be seen.
  notice_drawn_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0 &&
                  host_.notice_font != nullptr;
  notice_text_ = text;
  if (have_page_) present(last_frame_);
}

void SdlBackend::update_title() {
  if (window_ == nullptr || notice_until_ns_ != 0 || host_.window_title == nullptr) return;
  std::string title = host_.window_title();
  if (title == title_) return;
  title_ = std::move(title);
  set_window_title(window_, title_);
}

void SdlBackend::close_video() {
  if (window_ != nullptr) remember_window();
  if (scaled_texture_ != nullptr) SDL_DestroyTexture(scaled_texture_);
  if (page_texture_ != nullptr) SDL_DestroyTexture(page_texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  scaled_texture_ = nullptr;
  page_texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  software_ = false;
  scaled_width_ = scaled_height_ = 0;
}

// The processor's path converts the page a few rows ahead of its scaling,
// each row scaled while it is still at hand; a notice drawn over the page,
// or the renderer, takes it whole first. Either way argb_ holds the whole
// page by the end.
void SdlBackend::present(const ShownFrame& frame) {
  if (window_ == nullptr) return;
  last_frame_ = frame;
  converting_ = software_ && !notice_drawn_ && question_.empty();
  converted_rows_ = 0;
  if (!converting_) page_to_argb(frame.planes, argb_);
  if (notice_drawn_) draw_notice(argb_, notice_text_, host_.notice_font());
  if (!question_.empty()) draw_notice(argb_, question_, host_.notice_font(), true);
  have_page_ = true;
  show_argb();
  convert_rows(kPageHeight);
  converting_ = false;
}

void SdlBackend::convert_rows(int end_row) {
  if (!converting_ || end_row <= converted_rows_) return;
  page_rows_to_argb(last_frame_.planes, converted_rows_, end_row, argb_);
  converted_rows_ = end_row;
}

void SdlBackend::show_argb() {
  if (software_) {
    redraw_surface(true);
    return;
  }
  if (page_texture_ == nullptr) return;
  SDL_UpdateTexture(page_texture_, nullptr, argb_.data(), kPageWidth * 4);
  redraw_rendered();
}

// The question over the page as it stands (black before the first page),
// or the page again without it.
void SdlBackend::show_question() {
  if (have_page_) {
    present(last_frame_);
    return;
  }
  std::fill(argb_.begin(), argb_.end(), 0xFF000000u);
  if (!question_.empty()) draw_notice(argb_, question_, host_.notice_font(), true);
  have_page_ = !question_.empty();
  show_argb();
  have_page_ = false;
}

bool SdlBackend::wait_for_drop(const std::string& title, std::span<const std::string> lines) {
  open_video();
  if (window_ == nullptr) return false;
  set_window_title(window_, title);
  notice_until_ns_ = 0;
  // The page of the window's own, kept in argb_ for every redraw.
  draw_lines(argb_, lines, own_font());
  have_page_ = !own_font().empty();
  show_argb();
  bool opened = false;
  for (SDL_Event event; !opened && SDL_WaitEvent(&event) != 0;) {
    if (event.type == SDL_DROPFILE) {
      opened = handle(event);
    } else if (event.type == SDL_QUIT || event.type == wake_event_ ||
               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
               (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
      break;
    } else if (event.type == SDL_WINDOWEVENT) {
      handle(event);
    }
  }
  have_page_ = false;
  close_video();
  return opened;
}

bool SdlBackend::ask(const std::string& question) {
  if (window_ == nullptr || host_.notice_font == nullptr || host_.notice_font().empty())
    return false;
  question_ = question;
  show_question();
  bool answer = false;
  for (SDL_Event event; SDL_WaitEvent(&event) != 0;) {
    if (event.type == SDL_KEYDOWN) {
      const SDL_Keycode key = event.key.keysym.sym;
      if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE) {
        answer = key != SDLK_ESCAPE;
        break;
      }
    } else if (event.type == SDL_MOUSEBUTTONDOWN && (event.button.button == SDL_BUTTON_LEFT ||
                                                     event.button.button == SDL_BUTTON_RIGHT)) {
      answer = event.button.button == SDL_BUTTON_LEFT;
      break;
    } else if (event.type == SDL_QUIT || event.type == wake_event_ ||
               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      handle(event);  // an end asked for comes when the program next waits
      break;
    } else if (event.type == SDL_WINDOWEVENT) {
      handle(event);
    }
  }
  question_.clear();
  show_question();
  return answer;
}

void SdlBackend::redraw() {
  if (software_)
    redraw_surface(false);
  else
    redraw_rendered();
}

void SdlBackend::draw_page_into(SDL_Surface* surface, const ShownRect& rect) {
  if (rect.w <= 0 || rect.h <= 0) return;
  const auto rows_ready = [this](int end_row) { convert_rows(end_row); };
  if (takes_argb(surface)) {
    auto* first = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                              rect.y * surface->pitch) +
                  rect.x;
    scaler_.scale(argb_, first, surface->pitch / 4, rect.w, rect.h, rows_ready);
    return;
  }
  staging_.resize(static_cast<size_t>(rect.w) * rect.h);
  scaler_.scale(argb_, staging_.data(), rect.w, rect.w, rect.h, rows_ready);
  auto* first = static_cast<uint8_t*>(surface->pixels) + rect.y * surface->pitch +
                rect.x * surface->format->BytesPerPixel;
  SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_ARGB8888, staging_.data(), rect.w * 4,
                    surface->format->format, first, surface->pitch);
}

// The processor's path. A new page redraws only its rectangle; a new or
// resized surface is cleared first; a window that was only covered gets the
// surface as it is.
void SdlBackend::redraw_surface(bool page_changed) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  const ShownRect rect = shown_rect(surface->w, surface->h, options_.scaling);
  const bool fresh = surface_fresh_ || rect != drawn_rect_;
  if (!fresh && !page_changed) {
    SDL_UpdateWindowSurface(window_);
    return;
  }
  const bool locked = SDL_MUSTLOCK(surface);
  if (locked && SDL_LockSurface(surface) != 0) return;
  if (fresh) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (have_page_) draw_page_into(surface, rect);
  if (locked) SDL_UnlockSurface(surface);
  surface_fresh_ = false;
  drawn_rect_ = rect;
  if (fresh) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect changed{rect.x, rect.y, rect.w, rect.h};
    SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  }
}

// The renderer's path, the same scaling by the GPU: the page is enlarged
// by whole multiples with sharp pixels into a texture, which is then
// smoothly brought to the rectangle it is shown in.
void SdlBackend::redraw_rendered() {
  if (renderer_ == nullptr) return;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const ShownRect shown = shown_rect(width, height, options_.scaling);
  const SDL_Rect rect{shown.x, shown.y, shown.w, shown.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (have_page_ && page_texture_ != nullptr) {
    const int wide = std::max(1, (rect.w + kPageWidth - 1) / kPageWidth) * kPageWidth;
    const int tall = std::max(1, (rect.h + kPageHeight - 1) / kPageHeight) * kPageHeight;
    if (SDL_RenderTargetSupported(renderer_) && (wide != scaled_width_ || tall != scaled_height_)) {
      if (scaled_texture_ != nullptr) SDL_DestroyTexture(scaled_texture_);
      scaled_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_TARGET, wide, tall);
      if (scaled_texture_ != nullptr) SDL_SetTextureScaleMode(scaled_texture_, SDL_ScaleModeLinear);
      scaled_width_ = wide;
      scaled_height_ = tall;
    }
    if (scaled_texture_ != nullptr && SDL_SetRenderTarget(renderer_, scaled_texture_) == 0) {
      SDL_RenderCopy(renderer_, page_texture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, scaled_texture_, nullptr, &rect);
    } else {
      SDL_RenderCopy(renderer_, page_texture_, nullptr, &rect);
    }
  }
  SDL_RenderPresent(renderer_);
}

void SdlBackend::toggle_full_screen() {
  if (window_ == nullptr) return;
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (!full) {
    SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
    SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
  }
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  // Without a window manager the X server may never confirm either change,
  // so the windowed size is asked for again explicitly on the way back.
  if (full && windowed_width_ > 0) SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
  place_without_window_manager(window_, !full,
                               {windowed_x_, windowed_y_, windowed_width_, windowed_height_});
  if (full) {
    show_pointer_awhile();
  } else {
    SDL_ShowCursor(SDL_DISABLE);
    pointer_hides_ns_ = 0;
  }
  redraw();
}

bool SdlBackend::handle_key(const SDL_KeyboardEvent& key) {
  const Uint16 mod = key.keysym.mod;
  unsigned modifiers = 0;
  if (mod & KMOD_SHIFT) modifiers |= kModShift;
  if (mod & KMOD_CTRL) modifiers |= kModCtrl;
  if (mod & KMOD_ALT) modifiers |= kModAlt;
  if (mod & KMOD_NUM) modifiers |= kModNumLock;
  const KeyResult result = translate_key(static_cast<uint16_t>(key.keysym.scancode), modifiers);
  drop_text_ = true;
  switch (result.action) {
    case KeyAction::kCode:
      host_.push_key(result.code);
      return true;
    case KeyAction::kText:
      drop_text_ = false;
      return false;
    case KeyAction::kBreak:
      host_.request_break();
      return true;
    case KeyAction::kFullScreen:
      if (!key.repeat) toggle_full_screen();
      return false;
    case KeyAction::kScreenshot:
      if (!key.repeat) {
        const std::string path = host_.save_screenshot();
        show_notice(path.empty() ? "rpkview: the screenshot could not be saved"
                                 : "rpkview: screenshot saved as " + path);
      }
      return false;
    case KeyAction::kSpeech:
      if (!key.repeat && host_.switch_speech != nullptr) host_.switch_speech();
      return false;
    case KeyAction::kNone:
      drop_text_ = (modifiers & (kModCtrl | kModAlt)) != 0;
      return false;
  }
  return false;
}

bool SdlBackend::handle_text(const char* text) {
  if (drop_text_) {
    drop_text_ = false;
    return false;
  }
  std::string_view rest = text;
  bool pushed = false;
  while (!rest.empty()) {
    char32_t ch = 0;
    const size_t length = decode_utf8(rest, &ch);
    if (length == 0) break;
    rest.remove_prefix(length);
    const int byte = cp866_from_unicode(ch);
    if (byte > 0) pushed = host_.push_key(static_cast<uint16_t>(byte)) || pushed;
  }
  return pushed;
}

void SdlBackend::show_pointer_awhile() {
  SDL_ShowCursor(SDL_ENABLE);
  pointer_hides_ns_ = monotonic_ns() + kPointerIdleNs;
}

// Mouse positions come in the window's points; the page is drawn in the
// output's pixels, which are more of them on a high-density screen.
PagePoint SdlBackend::page_point_at(int x, int y) const {
  int window_w = 0;
  int window_h = 0;
  SDL_GetWindowSize(window_, &window_w, &window_h);
  int output_w = window_w;
  int output_h = window_h;
  if (renderer_ != nullptr) SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
  if (window_w <= 0 || window_h <= 0) return {};
  const ShownRect rect = shown_rect(output_w, output_h, options_.scaling);
  return page_point(rect, x * output_w / window_w, y * output_h / window_h);
}

// A click or a wheel turn becomes keys (platform/pointer.h); any of them,
// or a move, shows the pointer again for a while.
bool SdlBackend::handle_pointer(const SDL_Event& event) {
  // The window growing under a pointer at rest (full screen switched on)
  // reports motion too, of no distance: only a pointer that moved shows.
  if (event.type != SDL_MOUSEMOTION || event.motion.xrel != 0 || event.motion.yrel != 0)
    show_pointer_awhile();
  if (host_.pointer == nullptr || window_ == nullptr) return false;
  if (event.type == SDL_MOUSEBUTTONDOWN) {
    const PagePoint at = page_point_at(event.button.x, event.button.y);
    if (event.button.button == SDL_BUTTON_LEFT)
      return host_.pointer(PointerAction::kPress, at.x, at.y) > 0;
    if (event.button.button == SDL_BUTTON_RIGHT)
      return host_.pointer(PointerAction::kSecondary, at.x, at.y) > 0;
    return false;
  }
  if (event.type == SDL_MOUSEWHEEL && event.wheel.y != 0) {
    const bool flipped = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
    const bool down = (event.wheel.y < 0) != flipped;
    return host_.pointer(down ? PointerAction::kNext : PointerAction::kPrevious, -1, -1) > 0;
  }
  return false;
}

int64_t SdlBackend::own_deadline() const {
  int64_t next = kNoDeadline;
  if (notice_until_ns_ != 0) next = std::min(next, notice_until_ns_);
  if (pointer_hides_ns_ != 0) next = std::min(next, pointer_hides_ns_);
  return next;
}

void SdlBackend::end_own_states(int64_t now) {
  if (notice_until_ns_ != 0 && now >= notice_until_ns_) {
    notice_until_ns_ = 0;
    title_.clear();
    update_title();
    if (notice_drawn_) {
      notice_drawn_ = false;
      if (have_page_) present(last_frame_);
    }
  }
  if (pointer_hides_ns_ != 0 && now >= pointer_hides_ns_) {
    pointer_hides_ns_ = 0;
    SDL_ShowCursor(SDL_DISABLE);
  }
}

bool SdlBackend::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
      return handle_pointer(event);
    case SDL_DROPFILE: {
      const bool opened = event.drop.file != nullptr && host_.open_dropped != nullptr &&
                          host_.open_dropped(event.drop.file);
      SDL_free(event.drop.file);
      return opened;
    }
    case SDL_QUIT:
      host_.request_quit();
      return true;
    case SDL_KEYDOWN:
      return handle_key(event.key);
    case SDL_TEXTINPUT:
      return handle_text(event.text.text);
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        host_.request_quit();
        return true;
      }
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_fresh_ = true;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        redraw();
      return false;
    default:
      if (event.type == wake_event_) return true;
      return false;
  }
}

void SdlBackend::poll() {
  SDL_Event event;
  while (SDL_PollEvent(&event))
    handle(event);
}

void SdlBackend::wait(int64_t deadline_ns) {
  pause_idle_audio();
  update_title();
  for (;;) {
    if (woken_.exchange(false)) return;
    const int64_t now = monotonic_ns();
    end_own_states(now);
    if (now >= deadline_ns) return;
    // A notice in the title ends on time, and the pointer hides, even while
    // nothing else happens.
    const int64_t until = std::min(deadline_ns, own_deadline());
    const int64_t remaining = until - now;
    // The window system's wait counts in milliseconds; the last one is
    // slept exactly.
    if (until != kNoDeadline && remaining < 2'000'000) {
      sleep_until_ns(until);
      poll();
      if (until == deadline_ns) return;
      continue;
    }
    const int timeout_ms =
        until == kNoDeadline ? -1 : static_cast<int>((remaining - 1'000'000) / 1'000'000);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout_ms) == 0) continue;
    bool done = handle(event);
    while (SDL_PollEvent(&event))
      done = handle(event) || done;
    if (done) return;
  }
}

void SdlBackend::wake() {
  woken_ = true;
  SDL_Event event{};
  event.type = wake_event_;
  SDL_PushEvent(&event);
}

// SDL's pause takes the device's lock, which the device's thread holds
// while it calls fill_audio, and fill_audio takes audio_mutex_: so the pause
// is never asked for with audio_mutex_ held.
void SdlBackend::tone_changed(double time_s, uint16_t divisor) {
  if (audio_ == 0) return;
  {
    std::lock_guard guard(audio_mutex_);
    changes_.emplace_back(time_s, divisor);
  }
  wake_audio();
}

void SdlBackend::wake_audio() {
  audio_idle_ = false;
  std::lock_guard pause_guard(pause_mutex_);
  if (audio_paused_) {
    SDL_PauseAudioDevice(audio_, 0);
    audio_paused_ = false;
  }
}

// Speech is heard as soon as it is made, not at its place on the tick
// timeline: it has no edges to land on a tick, and waiting for the
// synthesizer would only delay it.
void SdlBackend::speech_started(const std::shared_ptr<Utterance>& utterance) {
  if (audio_ == 0) return;
  {
    std::lock_guard guard(audio_mutex_);
    started_speech_ = utterance;
  }
  wake_audio();
}

// Adds what there is of the utterance to the samples; true when some was.
bool SdlBackend::mix_speech_into(int16_t* out, int count) {
  if (!speech_) return false;
  if (speech_->stopped.load()) {
    speech_.reset();
    return false;
  }
  bool done = false;
  size_t added = 0;
  {
    std::lock_guard guard(speech_->mutex);
    added = mix_speech(speech_->samples, static_cast<int64_t>(speech_played_), INT64_MAX,
                       std::span(out, static_cast<size_t>(count)));
    speech_played_ += added;
    done = speech_->finished && speech_played_ >= speech_->samples.size();
  }
  if (done) speech_.reset();
  return added > 0 || speech_ != nullptr;
}

void SdlBackend::pause_idle_audio() {
  if (audio_ == 0 || !audio_idle_.load()) return;
  std::lock_guard pause_guard(pause_mutex_);
  if (audio_paused_) return;
  {
    std::lock_guard guard(audio_mutex_);
    if (!changes_.empty()) return;
  }
  SDL_PauseAudioDevice(audio_, 1);
  audio_paused_ = true;
}

void SdlBackend::audio_callback(void* self, Uint8* stream, int bytes) {
  static_cast<SdlBackend*>(self)->fill_audio(reinterpret_cast<int16_t*>(stream), bytes / 2);
}

// The samples for [now - latency, now - latency + count). The device's
// clock and the monotonic clock drift apart slowly and the callbacks come
// with some jitter, so the distance is smoothed, and a lasting one is taken
// up by rendering a few samples more or fewer than the device asks for;
// only when far out does the sound jump into place.
void SdlBackend::fill_audio(int16_t* out, int count) {
  const double now_s =
      static_cast<double>(monotonic_ns() - host_.run_start_ns) / kNanosecondsPerSecond;
  const double window_s = now_s - kSoundLatencyS;
  {
    std::lock_guard guard(audio_mutex_);
    for (const auto& [time_s, divisor] : changes_)
      wave_.change(time_s * SquareWave::kSampleRateHz, divisor);
    changes_.clear();
    if (started_speech_) {
      speech_ = std::move(started_speech_);
      speech_played_ = 0;
    }
  }
  const double behind_s =
      window_s - static_cast<double>(wave_.rendered()) / SquareWave::kSampleRateHz;
  if (!wave_started_ || behind_s > kResyncS) {
    wave_.skip_to(static_cast<int64_t>(window_s * SquareWave::kSampleRateHz));
    wave_started_ = true;
    smoothed_behind_s_ = 0;
  } else if (behind_s < -kResyncS) {
    std::fill(out, out + count, int16_t{0});  // let the clock catch up
    smoothed_behind_s_ = 0;
    mix_speech_into(out, count);
    return;
  } else {
    smoothed_behind_s_ += 0.1 * (behind_s - smoothed_behind_s_);
  }
  int rendered = count;
  if (std::abs(smoothed_behind_s_) > kNudgeS) {
    const int most = std::max(1, count / 64);
    const int wanted =
        static_cast<int>(std::abs(smoothed_behind_s_) * SquareWave::kSampleRateHz / 8);
    rendered += (smoothed_behind_s_ > 0 ? 1 : -1) * std::clamp(wanted, 1, most);
  }
  if (rendered == count) {
    wave_.render(std::span(out, static_cast<size_t>(count)));
  } else {
    if (scratch_.size() < static_cast<size_t>(rendered))
      scratch_.resize(static_cast<size_t>(rendered));
    wave_.render(std::span(scratch_.data(), static_cast<size_t>(rendered)));
    for (int i = 0; i < count; ++i)
      out[i] = scratch_[static_cast<size_t>(int64_t{i} * rendered / count)];
  }
  const bool speaking = mix_speech_into(out, count);
  if (!wave_.silent() || speaking) {
    silent_since_s_ = now_s;
  } else if (now_s - silent_since_s_ > kIdleBeforePauseS) {
    audio_idle_ = true;
  }
}

}  // namespace

std::unique_ptr<Backend> make_sdl_backend(const Options& options, const BackendHost& host,
                                          std::string* error) {
  auto backend = std::make_unique<SdlBackend>(options, host);
  if (!backend->start(error)) return nullptr;
  return backend;
}

}  // namespace platform
