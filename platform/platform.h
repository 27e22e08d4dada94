// SPDX-License-Identifier: MIT
// The PC that the viewer runs on: the narrow interface between the system and
// Linux. The system sees page memory (kept by display/), a keyboard buffer of
// byte pairs, a periodic tick, a tone generator, files and a budgeted heap;
// this header gives exactly that and nothing else. Two backends sit behind it:
// an SDL2 window with audio and keyboard, and a headless one with a virtual
// clock, a key script and capture of frames and sound for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Start-up of the platform itself.

// Reads the platform's own options (every argument spelled --name or
// --name=value) and sets up the chosen backend, the key script, the heap
// budget and the working directory. Returns -1 when the program should go on,
// otherwise the exit status to end with at once: 0 after --help or
// --version, 2 after a bad option or a key script that cannot be read (the
// reason is printed on stderr). Arguments that are not platform options are
// left for the system, which ignores everything but "/ns" and "-ns".
int platform_start(int argc, char** argv);
// platform_start may be called again in one process (in-process tests): the
// backend, clock, key script, heap budget and captures are set up afresh.

// True when the run has no window and no audio device.
bool platform_headless();

// The viewer's advice before its own start-up: when the run names no folder
// and the current one holds no present.rpk, one line on stderr says how to
// name a presentation and where the installed sample is.
void platform_say_where_presentations_are();

// The script that --start=NAME names, to be run after start-up in place of
// the title; null when none was named.
const char* platform_start_script();

// The language that --language=en|es|ru|uk names, as a LanguageIndex (0
// English, 1 Spanish, 2 Russian, 3 Ukrainian), to be set before the title;
// -1 when none was named.
int platform_start_language();

// Where the reader is: the language on view, the card on view (null when
// none is) and its translation and illustration switches. With
// --view-state=FILE each change rewrites FILE (lines "language=ru",
// "card=NAME", "translation=1", "illustration=0"), so that a tool which
// starts the viewer again can bring the reader back to the same place;
// without it these only remember.
void platform_note_language(int language);
void platform_note_card(const char* name);
void platform_note_card_switches(bool translation, bool illustration);
// The kind of screen on view, which the window's title names: "title",
// "menu", "card", "slide", "illustration", "help", "About"; null for none.
void platform_note_screen_kind(const char* kind);
// What a reader's window keeps of the card on view besides its name, to
// offer going on from it at the next start: the sequences it is read in
// (entered and left as they run, innermost last) and its title, the opening
// words of its text (UTF-8), which is only worth making while it remembers.
bool platform_remembers_reader();
void platform_enter_sequence(const char* name);
void platform_leave_sequence();
void platform_note_card_title(const char* title);
// Whether the script to start at is the place the reader left, in which
// case the main script follows it however it ends.
bool platform_start_resumes();
// The sound switch as the system sets it, and the one a reader's window
// remembered for the presentation: 0 off, 1 on, -1 nothing remembered.
void platform_note_sound(bool on);
int platform_start_sound();

// The orderly end of the program (the system's shutdown). The platform calls
// it when the window is closed, on SIGTERM or SIGHUP, and in a headless run
// when the program waits for a key after the key script is used up. It must
// not return.
using QuitHandler = void (*)();
void platform_set_quit_handler(QuitHandler handler);

// The status the orderly end exits with: 0, or 3 when a capture the run
// asked for (--wav, --snap-dir, --video) could not be written whole. It brings the
// sound file up to date first.
int platform_exit_status();

// Points standard output at the null device; from then on nothing the
// program prints reaches the console (the platform keeps its own stderr
// quiet as well).
void platform_redirect_stdout_to_null();

// Writes a line (its own '\n' included) for the person who runs the program
// on the standard error it started with, even after a window's run has
// pointed stderr at the null device. For damage found in the libraries.
void platform_tell_user(const char* line);
// Why the file name cannot be opened for reading ("no such file", "not a
// regular file", "no permission to read it"), or null when nothing is seen
// to stand in the way.
const char* platform_file_trouble(const char* name);

// The 8 x 14 glyph table (256 glyphs of 14 rows, the leftmost pixel in the
// top bit) that the presenter writes its notices with over the page where
// the window's title is not visible (full screen). It must stay loaded for
// the run.
void platform_set_notice_font(const uint8_t* glyphs, size_t bytes);

// ---------------------------------------------------------------------------
// Video. The page memory is display/'s; the platform only presents the shown
// page. The source is asked for the four planes of the page on view and for
// a change counter that moves whenever what is on view changes; nothing is
// converted or uploaded while the counter stands still.

struct ShownFrame {
  const uint8_t* planes[4] = {};  // 28000 visible bytes each, 80 per row
  uint32_t change_count = 0;
};
using FrameSource = ShownFrame (*)();

// Graphics mode on: opens the output (a window, or nothing when headless).
void video_open(FrameSource source);
// Text mode again: closes the output.
void video_close();
// A drawing step that a person should see (a frame of the closing wipe):
// presents now and holds the picture briefly; does nothing on the virtual
// clock.
void video_pace_frame();

// ---------------------------------------------------------------------------
// Keyboard: a FIFO of key bytes like the PC's buffer (15 keys). An ordinary
// key is its character byte; a key without one is 0 followed by its PC scan
// code.

// Non-zero when a key byte is waiting; never blocks. On the virtual clock an
// answer of no takes no time, but the ninth in one tick lets a tick pass, so
// a loop that only polls always makes progress.
int platform_key_waiting();
// The next key byte; blocks (sleeping, presenting the page) until one comes.
uint8_t platform_read_key_byte();

// A break request (Ctrl-C, Ctrl-Break, SIGINT) is flagged by the platform
// and handed to the installed handler when the system next asks whether a key
// is waiting (platform_take_break_request, called by key_waiting).
using BreakHandler = int (*)();
void platform_install_break_handler(BreakHandler handler);
// Runs the installed break handler if a break request is pending.
void platform_take_break_request();

// Pointer and touch (platform/pointer.h): a click or a tap becomes the keys
// the waiting screen reads. A screen that reads more than "any key" says what
// it is before each wait; a key taken from the buffer forgets it. Without a
// pointer (a headless run, a key script without clicks) both do nothing.
struct PointerBox {
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // inclusive page coordinates
};
// A menu waits: its items' boxes, the highlighted item and the menu's
// direction (0 horizontal, 1 vertical, else both).
void pointer_await_menu(std::span<const PointerBox> items, int16_t current, int16_t direction);
// A card waits.
void pointer_await_card();

// ---------------------------------------------------------------------------
// Periodic tick: 1193182 / 1280 ticks a second (about 1.073 ms each).

inline constexpr uint32_t kTickClockHz = 1193182;
inline constexpr uint32_t kTickDivisor = 1280;

// The tick's own work (the tune player's step). The platform calls it once
// for every tick that passes while the handler is active, on the ticker
// thread (real clock) or inside the waits (virtual clock), always with the
// tick lock held.
using TickHandler = void (*)();
void tick_install(TickHandler handler);
void tick_remove();
// Whether the handler must run on every tick (a tune plays). On the real clock
// nothing wakes per tick while it is off.
void tick_set_handler_active(bool active);
// Ticks since tick_install, never decreasing.
uint32_t tick_count();
// Restarts the current tick period: the next tick comes one whole period
// from now.
void tick_restart_period();
// Returns once tick_count() has reached target, sleeping and presenting
// meanwhile (virtual clock: runs the ticks up to target at once).
void tick_wait_until(uint32_t target);
// The one lock that "interrupts disabled" means: it guards the state that the
// tick handler shares with the main flow. Not recursive.
void tick_lock();
void tick_unlock();

class TickLock {
 public:
  TickLock() { tick_lock(); }
  ~TickLock() { tick_unlock(); }
  TickLock(const TickLock&) = delete;
  TickLock& operator=(const TickLock&) = delete;
};

// ---------------------------------------------------------------------------
// Tone generator (the PC speaker). A request below 19 Hz changes nothing at
// all; otherwise the divisor is 1193181 / f and the pitch 1193182 / divisor.
// Each request is recorded with the current tick, and the audio side renders
// the square wave from those stamps.

void speaker_tone(uint16_t frequency_hz);
void speaker_off();

// What the tone generator was asked, for tests: each change of the sound with
// the tick it happened at; divisor 0 means silent.
struct ToneEvent {
  uint32_t tick = 0;
  uint16_t divisor = 0;
};
// The events since the last call (recorded in every backend).
std::vector<ToneEvent> platform_take_tone_events();

// ---------------------------------------------------------------------------
// Files: POSIX files behind positive 16-bit handles; every failure is -1.

int16_t file_open(const char* name, int16_t mode);  // 0 read, 1 write, 2 both
int16_t file_create(const char* name, uint16_t attributes);
int16_t file_close(int16_t handle);
int32_t file_read(int16_t handle, void* destination, uint16_t count);
int32_t file_write(int16_t handle, const void* source, uint16_t count);
int32_t file_seek(int16_t handle, int32_t distance, int16_t origin);
// Reads at position without moving the handle's position, in one request to
// the system where it allows: first_count bytes into first and then up to
// second_count into second. The bytes read in all (fewer at the end of the
// file), or -1.
int32_t file_read_at(int16_t handle, uint32_t position, void* first, uint16_t first_count,
                     void* second = nullptr, uint16_t second_count = 0);
int32_t file_tell(int16_t handle);
int32_t file_size(int16_t handle);
int16_t file_delete(const char* name);
// The whole of a file open for reading, mapped into memory so that its bytes
// are read in place, without a copy; no data where the system maps no files.
// Valid until file_unmap, whatever becomes of the handle.
struct FileView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
FileView file_map(int16_t handle);
void file_unmap(FileView& view);
// Whether the file still reaches to the view's end. A mapped byte past the
// end of a file that was cut shorter cannot be read (the process would end),
// so the view is asked before each use and passed over when it is not.
bool file_view_intact(int16_t handle, const FileView& view);

// ---------------------------------------------------------------------------
// Heap: every allocation the system makes goes through one accounting
// allocator with a budget. heap_left() = budget - bytes taken.

void* heap_alloc(size_t bytes);  // null when the budget or memory is exhausted
void heap_free(void* block);
// The budget alone, for bytes that are read in place where a block of their
// own would otherwise hold them: taken and given back as that block's would
// be (heap_take is false, taking nothing, when the block would not fit).
bool heap_take(size_t bytes);
void heap_give(size_t bytes);
size_t heap_left();
void heap_set_budget(size_t bytes);
size_t heap_budget();

// The one owner of a heap block: releases it when destroyed.
class HeapBuffer {
 public:
  HeapBuffer() = default;
  static HeapBuffer allocate(size_t bytes);  // empty (false) when it fails
  uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  std::span<uint8_t> span() const { return {data_.get(), size_}; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset() {
    data_.reset();
    size_ = 0;
  }

 private:
  struct Release {
    void operator()(uint8_t* block) const { heap_free(block); }
  };
  std::unique_ptr<uint8_t, Release> data_;
  size_t size_ = 0;
};

// The budget of a block of `bytes` held for as long as it lives.
class HeapAllowance {
 public:
  HeapAllowance() = default;
  static HeapAllowance take(size_t bytes) {
    HeapAllowance allowance;
    if (heap_take(bytes)) {
      allowance.bytes_ = bytes;
      allowance.held_ = true;
    }
    return allowance;
  }
  HeapAllowance(HeapAllowance&& other) noexcept
      : bytes_(std::exchange(other.bytes_, 0)), held_(std::exchange(other.held_, false)) {}
  HeapAllowance& operator=(HeapAllowance&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = std::exchange(other.bytes_, 0);
      held_ = std::exchange(other.held_, false);
    }
    return *this;
  }
  HeapAllowance(const HeapAllowance&) = delete;
  HeapAllowance& operator=(const HeapAllowance&) = delete;
  ~HeapAllowance() { release(); }
  explicit operator bool() const { return held_; }

 private:
  void release() {
    if (held_) heap_give(bytes_);
    bytes_ = 0;
    held_ = false;
  }
  size_t bytes_ = 0;
  bool held_ = false;
};

// ---------------------------------------------------------------------------
// Speech: a synthesizer that reads texts aloud, mixed with the speaker's
// sound below its level. It is off unless --speech is given or the
// presenter's F11 switches it on; while it is off, requests are dropped
// before anything is done with them.

bool speech_on();
// Says the text (UTF-8) in the language ("en", "es", "ru", "uk"); whatever was
// being said stops first, and nothing waits behind it.
void speech_say(const char* text_utf8, const char* language);
// One text of an utterance said in parts.
struct SpeechText {
  std::string text;      // UTF-8
  std::string language;  // "en", "es", "ru", "uk"
};
// Says the texts one after the other as one utterance, each in its own
// language, like speech_say (which says one part).
void speech_say_parts(const std::vector<SpeechText>& parts);
// Stops what is being said.
void speech_stop();
// A page that shows the text of the screen on view (the web page's live
// region and text view): whether there is one, and what the screen says now
// (urgent: a dialog waits for an answer) with the screen's whole text and
// the language on view ("en", "es", "ru", "uk").
bool platform_shows_screen_text();
void platform_show_screen_text(const std::vector<SpeechText>& said,
                               const std::vector<SpeechText>& lines, bool urgent,
                               const char* view_language);
// True once, for the first thing said, when speech is on because the
// desktop's screen reader is: the reader is then told how to switch it off.
bool speech_take_start_hint();
// Runs on the main flow when F11 switches speech: with on = true after it
// went on, with on = false before it goes off, so that the switch can be
// announced in the system's own language.
using SpeechSwitchHandler = void (*)(bool on);
void speech_set_switch_handler(SpeechSwitchHandler handler);

// What the synthesizer was asked, for tests: each say and stop with the tick
// it happened at; a stop has an empty text and language.
struct SpeechRequest {
  uint32_t tick = 0;
  std::string text;
  std::string language;
};
// The requests since the last call (recorded in every backend).
std::vector<SpeechRequest> platform_take_speech_requests();
