// SPDX-License-Identifier: MIT
// What the pieces of the platform layer share among themselves and nothing
// else sees: the run's options, the two clocks, the keyboard buffer's entry
// points for the backends, the backend interface and the capture of frames
// and sound. The system includes platform.h only.
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture.h"
#include "platform/pointer.h"
#include "platform/speech_audio.h"
#include "platform/view_state.h"

#include "platform/platform.h"

namespace platform {

enum class ClockKind { kVirtual, kReal };

// How the page fills a window or screen larger than itself.
enum class Scaling {
  kSharp,    // the largest 4:3 rectangle that fits
  kInteger,  // whole multiples of 640 x 480 where they fit
};

struct Options {
  bool headless = false;
  ClockKind clock = ClockKind::kReal;
  std::string snap_dir;       // empty: no pictures
  bool snap_as_seen = false;  // --snap-as-seen: 640 x 480 pictures instead of the page
  std::string wav_path;       // empty: no sound file
  std::string video_path;     // empty: no video
  int scale = 0;              // 0: chosen from the desktop's size
  bool fullscreen = false;
  bool speech = false;       // --speech: speech on from the start
  std::string speech_log;    // --speech-log: the requests as lines of text
  std::string start_script;  // empty: the title, then the main script
  int start_language = -1;   // --language: 0..3 (en, es, ru, uk); -1: the system's own
  std::string view_state;    // --view-state: where the reader is, kept in this file
  std::string notices;       // --notices: lines to show as notices come from this file
  Scaling scaling = Scaling::kSharp;
  // In a window: the desktop's screen reader is on, and so is speech.
  bool speech_from_screen_reader = false;
};

const Options& options();

// Where the reader is (platform_note_*), as last noted; reset for a new run.
const ViewState& view_state();
void view_state_reset();
void view_state_load();  // the --view-state file of the run before, if any
// The card's switches to set again when that card first comes on view.
void restore_view_state(const ViewState& place);

// ---------------------------------------------------------------------------
// Time. The run's own timeline counts ticks since platform_start (the key
// script is timed on it); tick_count() counts from tick_install.

inline constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
inline constexpr int64_t kNoDeadline = INT64_MAX;

inline int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * kNanosecondsPerSecond + now.tv_nsec;
}
// Nanoseconds from the start of a tick timeline to the start of tick n.
int64_t ticks_to_ns(uint64_t ticks);
uint64_t ns_to_ticks(int64_t ns);

bool virtual_clock();
// Ticks since platform_start on the run's timeline.
uint64_t run_ticks();
// Monotonic time of platform_start.
int64_t run_start_ns();
// Real clock: the monotonic time at which the run's tick n begins.
int64_t run_tick_deadline_ns(uint64_t tick);
// Virtual clock: lets one tick pass (the tick handler runs if active, then
// scripted keys that are due arrive).
void advance_virtual_tick();
// Real clock: the monotonic time at which tick_count() reaches `tick`.
int64_t tick_deadline_ns(uint32_t tick);
// Real clock, inside the tick handler: the deadline of the tick it runs for
// (a late-running handler may be several ticks behind tick_count()); -1
// anywhere else.
int64_t running_tick_deadline_ns();
// Seconds since platform_start at which a tone request made now sounds: on
// the virtual clock the current tick's start, on the real clock the moment
// itself, or the tick's deadline inside the tick handler.
double tone_time_s();

void clock_reset(ClockKind kind);
// Keeps a copy of stderr for platform_tell_user before a window's run points
// stderr at the null device.
void keep_user_stderr();
// Real clock: a wait other than a tick wait came (a key wait), so the next
// restart of the tick period begins at the moment it is made.
void forget_wake_lateness();

// The browser's page, which has no ticker thread: runs the handler for every
// tick that has begun since it last ran (catching up as the ticker does), and
// says when the next one begins (kNoDeadline while the handler is inactive).
void run_due_ticks();
int64_t next_due_tick_ns();

// ---------------------------------------------------------------------------
// Keyboard buffer and requests from outside the main flow.

// An entry of the buffer: below 0x100 an ordinary key's character byte,
// otherwise 0x200 + the PC scan code. Returns false when the buffer is full
// (the key is lost, as on the PC).
bool push_key(uint16_t code);
bool key_buffer_empty();
// Monotonic time the last key went into the buffer (for measurements).
int64_t last_key_arrival_ns();
void keyboard_reset();
// Async-signal-safe: flag a break request / an orderly end.
void request_break();
void request_quit();
// Runs the quit handler on the main flow if an end was requested.
void take_quit_request();
// Ends the run through the quit handler now.
[[noreturn]] void quit_now();

// ---------------------------------------------------------------------------
// The key script.

// Returns false with *error set when the text holds a word that is not a key.
bool load_key_script(const std::string& text, std::string* error);
bool key_script_active();
// Delivers the scripted key or end that is due at run tick `now`.
void key_script_update(uint64_t now);
// The run tick at which the next scripted key or the end is due (its
// arrival), or UINT64_MAX when nothing is scheduled.
uint64_t key_script_next_due();
// True once the script's end has arrived (headless runs then quit when the
// program waits for a key).
bool key_script_ended();
// A key was taken from the buffer at run tick `now`.
void key_script_key_read(uint64_t now);
// The program looked for a key and found none (a shot that is due is taken
// at the next tick that passes), or it waits for one now (it is taken now).
void key_script_looked_in_vain(uint64_t now);
void key_script_waiting_for_key(uint64_t now);
void key_script_reset();

// ---------------------------------------------------------------------------
// Presenting and pictures.

// Presents the shown page if it changed and the frame interval has passed
// (force: regardless of the interval). Main flow only.
void present_if_changed(bool force);
// The monotonic time at which a deferred presentation is due, or kNoDeadline.
int64_t present_due_ns();
// Opens the --snap-dir folder that its pictures go into, once for the run.
bool open_snap_folder(const std::string& dir, std::string* error);
// The presenter's F12: the shown page as it was seen (640 x 480), as
// rpkview-NNNN.png in the user's pictures folder (see xdg.h), the first number whose name nothing
// has (not even a dangling link), made without following links. Returns the file's path, or an
// empty string when nothing could be saved.
std::string save_screenshot();
// --snap-dir: a numbered picture if the page changed since the last one.
void snap_if_changed();
// --snap-dir: a picture now (named, or numbered when name is empty).
void snap_now(const std::string& name);
void present_reset();
// Monotonic time the last picture was on screen (for measurements).
int64_t last_present_ns();
bool video_is_open();
ShownFrame current_frame();

// ---------------------------------------------------------------------------
// Tone capture and rendering.

void tone_reset();
// Brings the sound file up to date and closes it (end of run).
void tone_finish();

// ---------------------------------------------------------------------------
// Speech.

// Whether the desktop's screen reader is on (screen_reader.cpp).
bool desktop_screen_reader_on();
// Where a value of GNOME's screen-reader setting may be kept, from the
// environment: the backend GSettings is told to use and dconf's profile
// (empty when unset), the config home (the user's dconf database), the
// folders of dconf's profiles and of schemas (their vendors' overrides).
struct SettingPlaces {
  std::string backend;
  std::string dconf_profile;
  std::string config_home;
  std::vector<std::string> profile_folders;
  std::vector<std::string> schema_folders;
};
SettingPlaces setting_places_of_environment();
// Whether anything there can hold the setting on; when not, the desktop's
// library is not opened to read it.
bool screen_reader_setting_may_be_on(const SettingPlaces& places);
// A new run: speech on or off as the options say, nothing recorded.
// Returns false with *error set when the request log cannot be written.
bool speech_reset(const Options& options, std::string* error);
// The presenter's F11: speech on or off.
void speech_switch();
// A key went into the keyboard buffer: what is being said stops.
void speech_key_pressed();
// The WAV capture: whether it runs, and an utterance to mix into it (its
// samples go in once the synthesizer has finished them).
bool tone_capturing();
void tone_add_speech(const std::shared_ptr<Utterance>& utterance);
// The synthesizer finished an utterance.
void tone_speech_finished(const std::shared_ptr<Utterance>& utterance);
// The synthesizer (espeak-ng, espeak_synth.cpp): started at most once per
// process, without waiting for its voices to load; whether they loaded
// (waiting for it, with the reason when not); and an utterance to make from
// a text, the jobs taken in order. It calls tone_speech_finished for each.
void synthesizer_start();
bool synthesizer_available(std::string* reason);
void synthesizer_submit(const std::shared_ptr<Utterance>& utterance,
                        const std::vector<SpeechText>& parts);

// ---------------------------------------------------------------------------
// Backends.

// How long a standing notice stays: as long as anybody looks.
inline constexpr int64_t kStandingNoticeNs = int64_t{24} * 3600 * kNanosecondsPerSecond;

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether there is a screen to present on.
  virtual bool shows_pictures() const { return false; }
  virtual void open_video() {}
  virtual void close_video() {}
  // Shows the frame (called only when its change counter moved, or when the
  // window needs repainting).
  virtual void present(const ShownFrame& frame) { (void)frame; }
  // Sleeps until the monotonic deadline or until something arrives (a key,
  // a request, a wake-up); handles window events meanwhile. May return early.
  virtual void wait(int64_t deadline_ns) = 0;
  // Handles pending window events without blocking.
  virtual void poll() {}
  // From any thread (the signal watcher): ends a wait early.
  virtual void wake() {}
  // Sound: a change of the tone generator at a point of the run's timeline.
  virtual void tone_changed(double time_s, uint16_t divisor) {
    (void)time_s;
    (void)divisor;
  }
  // Asks the reader a yes-or-no question in a window of the presenter's own
  // over the page, which it gives back as it was: Enter (or a click) is
  // yes, Esc (or the right button) no. False where nobody can answer.
  virtual bool ask(const std::string& question) {
    (void)question;
    return false;
  }
  // With no presentation to show: a window of the presenter's own that says
  // how to open one (the title, and the lines on its page), until a
  // presentation is dropped on it (true) or it is closed or Esc is pressed
  // (false).
  virtual bool wait_for_drop(const std::string& title, std::span<const std::string> lines) {
    (void)title;
    (void)lines;
    return false;
  }
  // Whether there is a sound device that speech can be heard on.
  virtual bool plays_sound() const { return false; }
  // Speech: an utterance starts now; it sounds as its samples come.
  virtual void speech_started(const std::shared_ptr<Utterance>& utterance) { (void)utterance; }
  // The page's text of the screen on view (platform_show_screen_text).
  virtual bool shows_screen_text() const { return false; }
  virtual void show_screen_text(const std::vector<SpeechText>& said,
                                const std::vector<SpeechText>& lines, bool urgent,
                                const char* view_language) {
    (void)said;
    (void)lines;
    (void)urgent;
    (void)view_language;
  }
  // Speech said by the backend itself (a browser's speech) in place of the
  // synthesizer: whether it does, the parts to say, and stopping them.
  virtual bool speaks() const { return false; }
  virtual void say(const std::vector<SpeechText>& parts) { (void)parts; }
  virtual void stop_saying() {}
  // A short notice for the reader, shown for a while where the window shows
  // such things (its title).
  virtual void show_notice(const std::string& text, int64_t duration_ns) {
    (void)text;
    (void)duration_ns;
  }
  // A notice that stands until another replaces it (--notices); an empty
  // text takes it away.
  virtual void show_standing_notice(const std::string& text) {
    show_notice(text, text.empty() ? 0 : kStandingNoticeNs);
  }
};

// What a backend may ask of the rest of the platform (the window's backend
// is a library of its own below this one, so it is handed these).
struct BackendHost {
  bool (*push_key)(uint16_t code) = nullptr;
  void (*request_break)() = nullptr;
  void (*request_quit)() = nullptr;
  std::string (*save_screenshot)() = nullptr;  // the presenter's F12: the file, or ""
  void (*switch_speech)() = nullptr;           // the presenter's F11
  // The window's title now (window_title.cpp) and the notices' font.
  std::string (*window_title)() = nullptr;
  std::span<const uint8_t> (*notice_font)() = nullptr;
  // A click, wheel turn or tap at a page position (platform/pointer.h).
  int (*pointer)(PointerAction action, int x, int y) = nullptr;
  // A file or folder dropped on the window (drop.cpp).
  bool (*open_dropped)(const std::string& path) = nullptr;
  int64_t run_start_ns = 0;  // monotonic time of platform_start
};

Backend& backend();
// Puts another backend in place of the one platform_start chose (tests).
void replace_backend(std::unique_ptr<Backend> replacement);
std::unique_ptr<Backend> make_headless_backend();
#ifdef __EMSCRIPTEN__
// The browser's page (platform/web/).
std::unique_ptr<Backend> make_web_backend(const Options& options, const BackendHost& host);
// Waits until the bytes [position, position + count) of the open file have
// arrived in the page; false when they never will (arriving_files.cpp).
bool bytes_arrived(int descriptor, int64_t position, size_t count);
#endif
// Null (and *error set) when no window can be opened.
std::unique_ptr<Backend> make_sdl_backend(const Options& options, const BackendHost& host,
                                          std::string* error);

// The window's title: the presentation and the kind of screen waiting
// (window_title.cpp), learnt from the folder the run reads.
void note_presentation_folder();
std::string window_title();
std::span<const uint8_t> notice_font();

// The presentation's folder that a command-line argument or a dropped path
// names (the folder, or the folder of one of its libraries); empty for
// anything else.
std::string folder_named_by(std::string_view arg);
// Opening another presentation (drop.cpp): the command line is kept at the
// start; a folder or library dropped on the window ends the run in order,
// and the viewer then starts again on that folder with the same options
// (but for a key script). False when the path names no presentation (a
// folder without a present.rpk included).
void keep_command_line(int argc, char** argv);
bool open_dropped(const std::string& path);
// Restores the stderr the run started with (before the viewer starts anew).
void restore_user_stderr();

// --notices: reads the file's lines on a thread of its own, waking the main
// flow for each; take_notice shows the latest (main flow only).
void notices_start(const std::string& path, void (*wake)());
void take_notice();

// Blocks the main flow until the monotonic deadline, a key or a request,
// presenting meanwhile.
void wait_until_ns(int64_t deadline_ns);

}  // namespace platform
