// SPDX-License-Identifier: MIT
// Start-up of the platform itself: the platform's own options, the chosen
// backend, the signals that stand for the keyboard's break and for an orderly
// end, and standard output after start-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"
#include "platform/key_script.h"
#include "platform/pointer.h"
#include "platform/reader_state.h"
#include "platform/system.h"

#ifndef RPK_VERSION
#define RPK_VERSION "0"
#endif
#ifndef RPK_DEMO_DIR
#define RPK_DEMO_DIR ""
#endif

namespace platform {

void tone_open_wav(const std::string& path, std::string* error);

namespace {

constexpr size_t kDefaultHeapBudget = size_t{256} << 20;
constexpr int kMostScale = 16;

Options run_options;
// The program's name and whether the run was given the presentation's
// folder, for the advice where presentations are.
std::string run_name = "rpkview";
bool run_folder_named = false;
// The backend, which the signal watcher thread reaches too. The slot itself
// is never destroyed, since the watcher may look at it while the process
// ends; the backend in it is released at exit.
struct BackendSlot {
  std::mutex mutex;
  std::unique_ptr<Backend> backend;
};

void release_backend_at_exit();

BackendSlot& slot() {
  alignas(BackendSlot) static unsigned char storage[sizeof(BackendSlot)];
  static BackendSlot* const made = [] {
    BackendSlot* placed = new (storage) BackendSlot;
    std::atexit(release_backend_at_exit);
    return placed;
  }();
  return *made;
}

void release_backend_at_exit() {
  std::lock_guard guard(slot().mutex);
  slot().backend.reset();
}

// From the thread that takes the break and end requests: ends the main
// flow's wait.
void wake_backend() {
  std::lock_guard guard(slot().mutex);
  if (slot().backend) slot().backend->wake();
}

void print_usage(const std::string& name) {
  std::printf(
      "Usage: %s [/ns] [options] [FOLDER | FOLDER/present.rpk]\n"
      "Shows the presentation of present.rpk, pictures.rpk and binary.rpk in the\n"
      "current directory, or in FOLDER as --dir=FOLDER would. /ns (or -ns) starts\n"
      "with the sound off.\n"
      "\n"
      "  --dir=DIR           read the libraries from DIR\n"
      "  --headless          no window and no sound device (virtual clock)\n"
      "  --clock=virtual|real  the tick source (virtual needs --headless)\n"
      "  --keys=FILE|TEXT    type the keys of a key script: key names (Enter, Esc,\n"
      "                      Space, Tab, Backspace, Shift-Tab, Ctrl-Enter, Ins, Del,\n"
      "                      F1..F10, Home, End, PgUp, PgDn, Up, Down, Left, Right,\n"
      "                      Alt-A..Alt-Z, Alt-F1..Alt-F10, Ctrl-A..Ctrl-Z), single\n"
      "                      characters, F11 (speech), Ctrl-C or Ctrl-Break (break),\n"
      "                      wait:N, snap, snap:NAME, the pointer's click:X,Y (a page\n"
      "                      position), rclick, wheel:down, wheel:up, drop:PATH (a\n"
      "                      presentation dropped on the window); # starts a comment\n"
      "  --snap-dir=DIR      write the shown page as PNG whenever a key is awaited\n"
      "                      after it changed, and at each snap of the key script\n"
      "  --snap-as-seen      --snap-dir's pictures at the 4:3 shape the page is seen\n"
      "                      at (640 x 480) instead of the page's 640 x 350\n"
      "  --wav=FILE          write the sound as a 44.1 kHz mono WAV file\n"
      "  --speech            start with speech on (F11 switches it)\n"
      "  --speech-log=FILE   write what speech was asked to say, one line each\n"
      "  --video=FILE        write the run with its sound as a video (.webm: VP9 and\n"
      "                      Opus, .mp4: H.264 and AAC); headless, virtual clock\n"
      "  --start=NAME        after start-up run the script NAME instead of the title\n"
      "                      (SEQUENCE/NAME: that sequence, entered at its entry NAME)\n"
      "  --language=en|es|ru|uk  start in that language (Alt-L goes on from it)\n"
      "  --view-state=FILE   keep the language, card and F4/F5 state on view in FILE\n"
      "  --notices=FILE      show each line read from FILE (a pipe) as a notice in the\n"
      "                      window's title until the next (an empty line: none)\n"
      "  --fresh             start as if for the first time: the window neither reads\n"
      "                      nor keeps the language and card remembered for the\n"
      "                      presentation (nor takes the language from the locale)\n"
      "  --scale=N           window size: N times 640 x 480\n"
      "  --fullscreen        start in full screen (Alt-Enter switches)\n"
      "  --scaling=sharp|integer  the page as large as fits at 4:3, crisp (sharp,\n"
      "                      the default), or at whole multiples of 640 x 480\n"
      "  --heap-budget=BYTES the memory the presentation may take\n"
      "  --help, --version   say so and stop\n"
      "\n"
      "In the window: Alt-Enter full screen, F12 saves a screenshot, F11 speech.\n"
      "A run whose --wav, --snap-dir or --video output could not be written whole\n"
      "ends with status 3.\n",
      name.c_str());
}

struct Arguments {
  Options options;
  bool have_keys = false;
  bool fresh = false;  // --fresh: nothing remembered is read or written
  std::string keys;
  std::string dir;
  size_t heap_budget = kDefaultHeapBudget;
  bool help = false;
  bool version = false;
  std::string clock;
};

bool parse_number(std::string_view text, uint64_t* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Reads one option; false with *error set when it is not one of ours or its
// value is wrong.
bool parse_option(std::string_view arg, Arguments* a, std::string* error) {
  const size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  const bool has_value = equals != std::string_view::npos;
  const std::string value = has_value ? std::string(arg.substr(equals + 1)) : std::string();
  const auto needs_value = [&]() {
    if (!has_value || value.empty()) *error = std::string(name) + " needs a value";
    return has_value && !value.empty();
  };
  const auto no_value = [&]() {
    if (has_value) *error = std::string(name) + " takes no value";
    return !has_value;
  };
  if (name == "--help") return no_value() && (a->help = true);
  if (name == "--version") return no_value() && (a->version = true);
  if (name == "--headless") return no_value() && (a->options.headless = true);
  if (name == "--fullscreen") return no_value() && (a->options.fullscreen = true);
  if (name == "--speech") return no_value() && (a->options.speech = true);
  if (name == "--snap-as-seen") return no_value() && (a->options.snap_as_seen = true);
  if (name == "--speech-log") return needs_value() && (a->options.speech_log = value, true);
  if (name == "--dir") return needs_value() && (a->dir = value, true);
  if (name == "--snap-dir") return needs_value() && (a->options.snap_dir = value, true);
  if (name == "--wav") return needs_value() && (a->options.wav_path = value, true);
  if (name == "--video") return needs_value() && (a->options.video_path = value, true);
  if (name == "--start") return needs_value() && (a->options.start_script = value, true);
  if (name == "--fresh") return no_value() && (a->fresh = true);
  if (name == "--view-state") return needs_value() && (a->options.view_state = value, true);
  if (name == "--notices") return needs_value() && (a->options.notices = value, true);
  if (name == "--language") {
    a->options.start_language = view_language_index(value);
    if (a->options.start_language < 0) *error = "--language is en, es, ru or uk";
    return a->options.start_language >= 0;
  }
  if (name == "--keys") {
    if (!has_value) return needs_value();
    a->have_keys = true;
    a->keys = value;
    return true;
  }
  if (name == "--clock") {
    if (value != "virtual" && value != "real") {
      *error = "--clock is virtual or real";
      return false;
    }
    a->clock = value;
    return true;
  }
  if (name == "--scaling") {
    if (value != "sharp" && value != "integer") {
      *error = "--scaling is sharp or integer";
      return false;
    }
    a->options.scaling = value == "sharp" ? Scaling::kSharp : Scaling::kInteger;
    return true;
  }
  if (name == "--scale") {
    uint64_t scale = 0;
    if (!parse_number(value, &scale) || scale < 1 || scale > kMostScale) {
      *error = "--scale is a whole number from 1 to " + std::to_string(kMostScale);
      return false;
    }
    a->options.scale = static_cast<int>(scale);
    return true;
  }
  if (name == "--heap-budget") {
    uint64_t bytes = 0;
    if (!parse_number(value, &bytes)) {
      *error = "--heap-budget is a number of bytes";
      return false;
    }
    a->heap_budget = static_cast<size_t>(bytes);
    return true;
  }
  *error = "unknown option " + std::string(name);
  return false;
}

bool is_sound_switch(std::string_view arg) {
  return arg.size() == 3 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'n' || arg[1] == 'N') &&
         (arg[2] == 's' || arg[2] == 'S');
}

bool names_a_library(std::string_view arg) {
  if (arg.size() < 4) return false;
  std::string suffix(arg.substr(arg.size() - 4));
  for (char& c : suffix)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".rpk";
}

// The folder that an argument which is not an option names: a folder itself,
// or the folder of a library file in it (present.rpk or one of its
// companions), as a file manager's "Open with" hands it over. Empty for the
// system's own "/ns" and for anything else, which the system ignores.
#ifdef _WIN32
// Windows separates names with either slash, and its stat() finds no folder
// named with one at the end.
constexpr const char* kSeparators = "/\\";
void drop_trailing_separators(std::string& path) {
  while (path.size() > 1 && std::strchr(kSeparators, path.back()) != nullptr &&
         path[path.size() - 2] != ':')
    path.pop_back();
}
#else
constexpr const char* kSeparators = "/";
void drop_trailing_separators(std::string&) {}
#endif

std::string presentation_folder(std::string_view arg) {
  if (arg.empty() || is_sound_switch(arg)) return {};
  std::string path(arg);
  drop_trailing_separators(path);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  if (S_ISDIR(info.st_mode)) return path;
  if (!S_ISREG(info.st_mode) || !names_a_library(path)) return {};
  const size_t slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool readable_file(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, R_OK) == 0;
}

// The installed sample's folder, or empty when it is not there.
std::string installed_sample() {
  const std::string sample = RPK_DEMO_DIR;
  struct stat info {};
  return !sample.empty() && stat(sample.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? sample : "";
}

// Started where there is no presentation and without a folder to read one
// from: besides the system's own start-up line, one line on stderr says how
// to name a presentation and where the installed sample is.
void hint_where_presentations_are(const std::string& name) {
  const std::string sample = installed_sample();
  if (!sample.empty()) {
    std::fprintf(stderr,
                 "%s: no presentation in this folder; name one with --dir=FOLDER or as "
                 "%s FOLDER (the sample: %s %s)\n",
                 name.c_str(), name.c_str(), name.c_str(), sample.c_str());
  } else {
    std::fprintf(stderr,
                 "%s: no presentation in this folder; name one with --dir=FOLDER or as %s FOLDER\n",
                 name.c_str(), name.c_str());
  }
}

// The words of the window that waits for a presentation to be dropped.
std::vector<std::string> no_presentation_lines() {
  std::vector<std::string> lines = {
      "No presentation here",
      "",
      "To open one, drop its folder, or one of its",
      "three .rpk files, on this window,",
      "or start the viewer as:  rpkview FOLDER",
  };
  if (const std::string sample = installed_sample(); !sample.empty()) {
    lines.emplace_back("");
    lines.push_back("The sample:  rpkview " + sample);
  }
  lines.emplace_back("");
  lines.emplace_back("Esc closes this window");
  return lines;
}

// The script text: the named file's contents when such a file exists,
// otherwise the words themselves.
bool key_script_text(const std::string& keys, std::string* text, std::string* error) {
  struct stat info {};
  if (stat(keys.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *text = keys;
    return true;
  }
  std::ifstream file(keys, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  if (!file) {
    *error = "cannot read the key script " + keys;
    return false;
  }
  *text = contents.str();
  return true;
}

bool make_snap_dir(const std::string& dir, std::string* error) {
  struct stat info {};
  if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  if (make_directory(dir)) return true;
  *error = "cannot make the folder " + dir + ": " + std::strerror(errno);
  return false;
}

void stop_tick_at_exit() {
  tick_remove();
}

void reset_everything() {
  // The old run's ticker first: while a tune plays it reaches the backend
  // and the tone capture, which go next.
  tick_remove();
  {
    std::lock_guard guard(slot().mutex);
    slot().backend.reset();
  }
  tone_reset();
  std::string ignored;
  speech_reset(Options{}, &ignored);
  capture_reset();
  view_state_reset();
  present_reset();
  keyboard_reset();
  key_script_reset();
  pointer_reset();
  reader_state_reset();
  run_options = Options{};
  run_folder_named = false;
  clock_reset(ClockKind::kVirtual);
  heap_set_budget(kDefaultHeapBudget);
  // Registered after all of the above exists, so that at exit the ticker
  // stops before any of it goes.
  static const bool stop_registered = (std::atexit(stop_tick_at_exit), true);
  (void)stop_registered;
}

// Sets the run up from the arguments; returns the exit status, or -1 to go on.
int start(const std::string& name, const Arguments& a) {
  std::string error;
  const auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
    return 2;
  };
  Options o = a.options;
  o.clock = o.headless ? ClockKind::kVirtual : ClockKind::kReal;
  if (a.clock == "real") o.clock = ClockKind::kReal;
  if (a.clock == "virtual") {
    if (!o.headless) return fail("--clock=virtual needs --headless");
    o.clock = ClockKind::kVirtual;
  }
  std::string script;
  if (a.have_keys && !key_script_text(a.keys, &script, &error)) return fail(error);
  o.snap_dir = absolute_path(o.snap_dir);
  o.wav_path = absolute_path(o.wav_path);
  o.speech_log = absolute_path(o.speech_log);
  o.video_path = absolute_path(o.video_path);
  o.view_state = absolute_path(o.view_state);
  o.notices = absolute_path(o.notices);
  if (!o.video_path.empty() && (!o.headless || o.clock != ClockKind::kVirtual))
    return fail("--video needs --headless on the virtual clock");
  if (!o.snap_dir.empty() &&
      (!make_snap_dir(o.snap_dir, &error) || !open_snap_folder(o.snap_dir, &error))) {
    return fail(error);
  }
  // Only a window's run follows the desktop; a headless one does as told.
  o.speech_from_screen_reader = !o.headless && !o.speech && desktop_screen_reader_on();
  run_options = o;
  view_state_load();
  clock_reset(o.clock);
  heap_set_budget(a.heap_budget);
  // A headless run without a script has an empty one: it ends at the first
  // wait for a key.
  if ((a.have_keys || o.headless) && !load_key_script(script, &error))
    return fail("--keys: " + error);
  if (!a.dir.empty() && chdir(a.dir.c_str()) != 0)
    return fail("cannot change to " + a.dir + ": " + std::strerror(errno));
  run_name = name;
  run_folder_named = !a.dir.empty();
  note_presentation_folder();
  // Only a reader's window remembers; a test, a script or a tool that keeps
  // the place itself (--view-state) does as told, and so does the web page,
  // whose language is the page's own business.
#ifndef __EMSCRIPTEN__
  if (!o.headless && !a.have_keys && !a.fresh && o.view_state.empty())
    recall_reader_state(&run_options.start_language);
#endif
  if (!o.wav_path.empty()) {
    tone_open_wav(o.wav_path, &error);
    if (!error.empty()) return fail(error);
  }
  if (!speech_reset(o, &error)) return fail(error);
  if (!o.video_path.empty() && !video_capture_open(o.video_path, &error)) return fail(error);
  BackendHost host;
  host.push_key = push_key;
  host.request_break = request_break;
  host.request_quit = request_quit;
  host.save_screenshot = save_screenshot;
  host.switch_speech = speech_switch;
  host.pointer = pointer_event;
  host.open_dropped = open_dropped;
  host.window_title = window_title;
  host.notice_font = notice_font;
  host.run_start_ns = run_start_ns();
#ifdef __EMSCRIPTEN__
  std::unique_ptr<Backend> chosen =
      o.headless ? make_headless_backend() : make_web_backend(o, host);
#else
  std::unique_ptr<Backend> chosen =
      o.headless ? make_headless_backend() : make_sdl_backend(o, host, &error);
#endif
  if (!chosen) return fail(error + " (--headless runs without a window)");
  {
    std::lock_guard guard(slot().mutex);
    slot().backend = std::move(chosen);
  }
  // A window or a page has a pointer; a headless run has one only when its
  // key script clicks.
  if (!o.headless) pointer_enable();
  install_end_requests(wake_backend);
  if (!o.notices.empty()) notices_start(o.notices, wake_backend);
  return -1;
}

}  // namespace

std::string folder_named_by(std::string_view arg) {
  return presentation_folder(arg);
}

const Options& options() {
  return run_options;
}

void replace_backend(std::unique_ptr<Backend> replacement) {
  std::lock_guard guard(slot().mutex);
  slot().backend = std::move(replacement);
}

Backend& backend() {
  BackendSlot& s = slot();
  if (!s.backend) s.backend = make_headless_backend();
  return *s.backend;
}

}  // namespace platform

using namespace platform;

int platform_start(int argc, char** argv) {
  keep_command_line(argc, argv);
  prepare_process();
  reset_everything();
  const std::string name = program_name_of(argc > 0 ? argv[0] : nullptr);
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      // For the system, unless it names a presentation's folder; of that and
      // --dir the later counts.
      const std::string folder = presentation_folder(arg);
      if (!folder.empty()) arguments.dir = folder;
      continue;
    }
    std::string error;
    if (!parse_option(arg, &arguments, &error)) {
      std::fprintf(stderr, "%s: %s (see --help)\n", name.c_str(), error.c_str());
      return 2;
    }
  }
  if (arguments.help) {
    print_usage(name);
    return 0;
  }
  if (arguments.version) {
    std::printf("%s %s\n", name.c_str(), RPK_VERSION);
    return 0;
  }
  return start(name, arguments);
}

void platform_say_where_presentations_are() {
  if (readable_file("present.rpk")) return;
  if (!run_folder_named) hint_where_presentations_are(run_name);
  // A window says it in a screen of its own, which a presentation dropped on
  // it replaces (the viewer starts again on that folder).
  if (!options().headless &&
      backend().wait_for_drop("rpkview — no presentation here: drop a presentation's folder or "
                              "one of its .rpk files on this window, or start rpkview FOLDER",
                              no_presentation_lines()))
    std::exit(0);
}

bool platform_headless() {
  return options().headless;
}

const char* platform_start_script() {
  if (!options().start_script.empty()) return options().start_script.c_str();
  // A reader's window offers to go on from the card read last.
  static std::string resume;
  resume = resume_script();
  return resume.empty() ? nullptr : resume.c_str();
}

int platform_start_language() {
  return options().start_language;
}

void platform_redirect_stdout_to_null() {
  std::fflush(stdout);
  const int null_device = open_null_device();
  if (null_device < 0) return;
  dup2(null_device, STDOUT_FILENO);
  // A window's run keeps the terminal quiet entirely (the sound and window
  // libraries like to talk there); a headless run keeps stderr for the
  // test that runs it.
  if (!options().headless) {
    std::fflush(stderr);
    keep_user_stderr();
    dup2(null_device, STDERR_FILENO);
  }
  close(null_device);
}
