// SPDX-License-Identifier: MIT
// `rpk preview SRC`: builds the presentation into a folder of its own and
// runs the viewer on it; on every save under SRC (inotify) it builds again,
// taking from the build cache all it made before, and starts the viewer
// afresh through its ordinary start-up, on the card whose source changed
// (or where it started), in the language and with the card's translation and
// illustration as the reader left them. A build with errors prints its
// findings and leaves the viewer and its libraries as they were.
#include "tools/rpk/preview.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/view_state.h"
#include "tools/compiler/build_cache.h"
#include "tools/compiler/compiler.h"
#include "tools/compiler/manifest.h"
#include "tools/decompiler/found.h"
#include "tools/rpk/tree_watch.h"
#include "tools/rpk/viewer_path.h"

namespace {

namespace fs = std::filesystem;

// Saves come as several events (an editor writes a new file and renames it
// over the old one): the build waits until the tree has been quiet this long.
constexpr int kQuietMs = 15;

// The signals that end the preview in order, the viewer with it.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The viewer's descriptor that its notices come on.
constexpr int kNoticeDescriptor = 3;

volatile std::sig_atomic_t stop_requested = 0;

void on_stop(int) {
  stop_requested = 1;
}

int usage(const std::string& what) {
  std::fprintf(stderr,
               "rpk preview: %s\n"
               "usage: rpk preview SRC [--out=DIR] [--start=NAME] [--viewer=PATH]\n"
               "                   [--rebuilds=N] [-- VIEWER-OPTIONS...]\n",
               what.c_str());
  return 2;
}

struct PreviewOptions {
  std::string source;
  std::string out;  // the libraries in out/lib, the cache in out/cache
  std::string start;
  std::string viewer;
  long rebuilds = -1;  // builds after the first before the preview ends; -1: no end
  std::vector<std::string> viewer_options;
};

uint64_t name_hash(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// $XDG_CACHE_HOME/rpk/preview-<hash of the source's absolute path> (or
// ~/.cache/rpk/...), private to this user; with no such place, a new
// private folder in the temporary folder.
std::string default_out(const std::string& source) {
  std::error_code ignored;
  const std::string absolute = fs::absolute(source, ignored).lexically_normal().string();
  char name[40];
  std::snprintf(name, sizeof name, "preview-%016llx",
                static_cast<unsigned long long>(name_hash(absolute)));
  std::string problem;
  std::string folder = private_cache_folder(name, &problem);
  if (!folder.empty()) return folder;
  std::string pattern = (fs::temp_directory_path(ignored) / "rpk-preview-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  std::fprintf(stderr, "rpk preview: %s; building in %s\n", problem.c_str(), pattern.c_str());
  return pattern;
}

bool parse(int argc, char** argv, PreviewOptions& o, std::string& problem) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value_of = [&](const char* prefix, std::string& into) {
      const size_t n = std::strlen(prefix);
      if (arg.compare(0, n, prefix) != 0) return false;
      into = arg.substr(n);
      return true;
    };
    std::string rebuilds;
    if (arg == "--") {
      o.viewer_options.assign(argv + i + 1, argv + argc);
      break;
    }
    if (value_of("--out=", o.out) || value_of("--start=", o.start) ||
        value_of("--viewer=", o.viewer)) {
      continue;
    }
    if (value_of("--rebuilds=", rebuilds)) {
      char* end = nullptr;
      o.rebuilds = std::strtol(rebuilds.c_str(), &end, 10);
      if (rebuilds.empty() || *end != 0 || o.rebuilds < 0) {
        problem = "--rebuilds is a number of builds";
        return false;
      }
      continue;
    }
    if (!arg.empty() && arg[0] == '-') {
      problem = "unknown option " + arg;
      return false;
    }
    if (!o.source.empty()) {
      problem = "one source folder only, not also " + arg;
      return false;
    }
    o.source = arg;
  }
  if (o.source.empty()) {
    problem = "the source folder is missing";
    return false;
  }
  std::error_code ignored;
  if (fs::is_regular_file(o.source, ignored)) o.source = fs::path(o.source).parent_path().string();
  if (o.source.empty()) o.source = ".";
  if (!fs::is_directory(o.source, ignored)) {
    problem = o.source + " is not a folder";
    return false;
  }
  if (o.out.empty()) o.out = default_out(o.source);
  if (o.out.empty()) {
    problem = "no folder to build in: give --out=DIR";
    return false;
  }
  if (o.viewer.empty()) o.viewer = viewer_beside_rpk();
  return true;
}

std::string state_file(const PreviewOptions& o) {
  return o.out + "/view-state";
}

std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Where the reader was in the viewer before, as it wrote to its
// --view-state file. The card's F4 and F5 switches the next viewer reads
// from the same file itself, and sets again when it starts on that card.
// None before the viewer wrote one.
std::optional<platform::ViewState> read_place(const PreviewOptions& o) {
  const std::string text = read_text(state_file(o));
  if (text.empty()) return std::nullopt;
  return platform::parse_view_state(text);
}

// The viewer as a child process.
class Viewer {
 public:
  ~Viewer() { stop(SIGTERM); }
  void start(const PreviewOptions& o, const std::string& dir, const std::string& script,
             const platform::ViewState* place) {
    // The viewer before goes at once: its closing wipe would only hold the
    // new one up.
    stop(SIGKILL);
    // The findings of a failed build reach the viewer through a pipe, which
    // it reads as its descriptor 3.
    int notices[2] = {-1, -1};
    if (pipe2(notices, O_CLOEXEC) != 0) notices[0] = notices[1] = -1;
    std::vector<std::string> args = {o.viewer, "--dir=" + dir, "--view-state=" + state_file(o)};
    if (notices[0] >= 0) args.push_back("--notices=/dev/fd/" + std::to_string(kNoticeDescriptor));
    if (!script.empty()) args.push_back("--start=" + script);
    args.insert(args.end(), o.viewer_options.begin(), o.viewer_options.end());
    // After the viewer's own options, so that the language on view wins over
    // the one the preview was started with.
    if (place != nullptr)
      args.push_back(std::string("--language=") + platform::view_language_code(place->language));
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // The stop signals wait until the child has its own handlers back: one
    // that came between the fork and the exec would only set this process's
    // flag in the child and leave the new viewer running.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int signal_number : kStopSignals)
      sigaddset(&stops, signal_number);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const pid_t preview = getpid();
    const pid_t child = fork();
    if (child == 0) {
      for (const int signal_number : kStopSignals)
        std::signal(signal_number, SIG_DFL);
      // The viewer ends with the preview, whatever ends it (SIGTERM: in
      // order); a preview gone before this was set is seen at once.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != preview) _exit(0);
      sigprocmask(SIG_SETMASK, &before, nullptr);
      if (notices[0] >= 0) {
        // dup2 onto itself would keep close-on-exec set.
        if (notices[0] == kNoticeDescriptor)
          fcntl(kNoticeDescriptor, F_SETFD, 0);
        else
          dup2(notices[0], kNoticeDescriptor);
      }
      execvp(argv[0], argv.data());
      const int error = errno;
      std::fprintf(stderr, "rpk preview: cannot run %s: %s%s\n", argv[0], std::strerror(error),
                   viewer_package_hint(argv[0], error));
      _exit(127);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    pid_ = child;
    if (notices[0] >= 0) close(notices[0]);
    notices_ = notices[1];
  }
  // A line the viewer shows as a notice (in its window's title).
  void tell(const std::string& line) {
    if (notices_ < 0) return;
    const std::string text = line + "\n";
    // A viewer gone meanwhile is no fault: the line is lost with it.
    if (write(notices_, text.data(), text.size()) < 0) {
      close(notices_);
      notices_ = -1;
    }
  }
  // Ends the viewer (SIGTERM: in order, as when its window is closed) and
  // waits for it.
  void stop(int signal_number) {
    if (notices_ >= 0) close(notices_);
    notices_ = -1;
    if (pid_ <= 0) return;
    kill(pid_, signal_number);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // Reaps a viewer that ended by itself (its window closed).
  void reap() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int notices_ = -1;  // the pipe's end that the viewer's notices are written to
};

bool matches(const std::string& declared, const std::string& changed) {
  if (declared.empty()) return false;
  const size_t lang = declared.find("{lang}");
  if (lang == std::string::npos) return fs::path(declared).lexically_normal() == changed;
  for (const char suffix : kLanguageSuffixes) {
    std::string one = declared;
    one.replace(lang, 6, std::string(1, suffix));
    if (fs::path(one).lexically_normal() == changed) return true;
  }
  return false;
}

// Where the viewer shows a card in its place: SEQUENCE/CARD for the first
// sequence that holds it, so that PgDn and PgUp go on through the sequence;
// the card alone when no sequence holds it.
std::string in_its_sequence(const Manifest& manifest, const std::string& card) {
  for (const SequenceDecl& sequence : manifest.sequences) {
    for (const NameRef& script : sequence.scripts) {
      if (script.name == card) return sequence.name + "/" + card;
    }
  }
  return card;
}

// The first card that shows something made from one of the changed files
// (its text, translation, picture, illustration or tune), in its sequence,
// or empty.
std::string card_of(const std::string& source, const std::set<std::string>& changed) {
  Findings ignored(source);
  const Manifest manifest = read_manifest(source, ignored);
  std::set<std::string> names;  // members made from a changed file
  const auto note = [&](const std::string& name, const std::string& file) {
    for (const std::string& path : changed) {
      if (matches(file, path)) names.insert(name);
    }
  };
  for (const TextDecl& text : manifest.texts)
    note(text.name, text.file);
  for (const PictureDecl& picture : manifest.pictures)
    note(picture.name, picture.file);
  for (const TuneDecl& tune : manifest.tunes)
    note(tune.name, tune.file);
  for (const CardDecl& card : manifest.cards) {
    for (const NameRef* used :
         {&card.text, &card.translation, &card.picture, &card.illustration, &card.tune}) {
      if (!used->empty() && names.count(used->name) != 0)
        return in_its_sequence(manifest, card.name);
    }
  }
  return {};
}

// The members of the libraries in dir, or none when they cannot be read.
FoundLibraries members_in(const std::string& dir) {
  FoundLibraries found;
  std::vector<std::string> warnings;
  std::string error;
  if (!read_found_members(dir, found, warnings, &error)) return {};
  return found;
}

std::set<std::string> changed_members(const FoundLibraries& before, const FoundLibraries& after) {
  std::set<std::string> changed;
  for (size_t library = 0; library < after.size(); ++library) {
    for (const FoundMember& member : after[library]) {
      const FoundMember* old = find_member(before[library], member.name);
      if (old == nullptr || !same_member(*old, member)) changed.insert(member.name);
    }
  }
  return changed;
}

// The first card whose member, or a member it shows, a build changed (a
// manifest edit of its box, its colour, its text's colour, ...), in its
// sequence; else the first other script it changed; else empty.
std::string script_touched(const std::string& source, const std::set<std::string>& changed) {
  if (changed.empty()) return {};
  Findings ignored(source);
  const Manifest manifest = read_manifest(source, ignored);
  const auto touched = [&](const NameRef& used, bool localized) {
    if (used.empty()) return false;
    if (!localized) return changed.count(used.name) != 0;
    return std::any_of(kLanguageSuffixes.begin(), kLanguageSuffixes.end(),
                       [&](char suffix) { return changed.count(used.name + suffix) != 0; });
  };
  for (const CardDecl& card : manifest.cards) {
    if (changed.count(card.name) != 0 || touched(card.text, false) ||
        touched(card.translation, true) || touched(card.picture, false) ||
        touched(card.illustration, false) || touched(card.tune, false) ||
        touched(card.animation, false)) {
      return in_its_sequence(manifest, card.name);
    }
  }
  for (const SlideDecl& slide : manifest.slides) {
    if (changed.count(slide.name) != 0) return in_its_sequence(manifest, slide.name);
  }
  for (const MenuDecl& menu : manifest.menus) {
    if (menu.language < 0 && changed.count(menu.name) != 0) return menu.name;
  }
  return {};
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The notes of the first build are not repeated by the rebuilds after it.
int build(const PreviewOptions& o, BuildCache& cache, const std::string& lib, bool rebuild,
          std::string* failure = nullptr) {
  BuildRequest request;
  request.failure = failure;
  request.source = o.source;
  request.out_dir = lib;
  request.cache = &cache;
  request.quiet_notes = rebuild;
  return run_build(request);
}

}  // namespace

int rpk_preview_command(int argc, char** argv) {
  PreviewOptions o;
  std::string problem;
  if (!parse(argc, argv, o, problem)) return usage(problem);
  const std::string lib = o.out + "/lib";
  BuildCache cache(o.out + "/cache");
  TreeWatch watch(o.source);
  if (!watch.ok()) {
    std::fprintf(stderr, "rpk preview: cannot watch %s: %s\n", o.source.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // A viewer that has gone does not end the preview when it is told something.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = on_stop;
  for (const int signal_number : kStopSignals)
    sigaction(signal_number, &action, nullptr);

  const bool headless = std::find(o.viewer_options.begin(), o.viewer_options.end(), "--headless") !=
                        o.viewer_options.end();
  if (!headless && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr,
                 "rpk preview: no display for the viewer's window; to run it without one give\n"
                 "  -- --headless --clock=real --keys=wait:100000000\n");
  }
  Viewer viewer;
  std::string script = o.start;
  std::error_code ignored;
  fs::remove(state_file(o), ignored);  // a place from an earlier preview is not this one's
  bool have_good_build = build(o, cache, lib, false) == 0;
  if (have_good_build) {
    std::printf("rpk preview: built into %s; viewer on %s\n", lib.c_str(),
                script.empty() ? "the title" : script.c_str());
    viewer.start(o, lib, script, nullptr);
  } else {
    std::printf("rpk preview: the build failed; waiting for a save\n");
  }
  std::fflush(stdout);
  for (long builds = 0; (o.rebuilds < 0 || builds < o.rebuilds) && !stop_requested;) {
    pollfd waiting{watch.fd(), POLLIN, 0};
    if (poll(&waiting, 1, -1) <= 0) continue;
    std::set<std::string> changed;
    watch.read_events(changed);
    while (poll(&waiting, 1, kQuietMs) > 0)
      watch.read_events(changed);
    viewer.reap();
    const auto touches_output = [&](const std::string& path) {
      std::error_code ignored;
      const fs::path full = fs::weakly_canonical(fs::path(o.source) / path, ignored);
      const fs::path out = fs::weakly_canonical(o.out, ignored);
      return full.string().rfind(out.string() + "/", 0) == 0;
    };
    std::erase_if(changed, touches_output);
    if (changed.empty()) continue;
    ++builds;
    const auto started = std::chrono::steady_clock::now();
    const size_t hits_before = cache.hits();
    const size_t misses_before = cache.misses();
    const FoundLibraries before = members_in(lib);
    std::string failure;
    if (build(o, cache, lib, true, &failure) != 0) {
      std::printf("rpk preview: the build failed; %s\n",
                  have_good_build ? "the last good presentation stays on view" : "nothing to show");
      viewer.tell("rpk preview: " + failure + " (the last good build is on view)");
      std::fflush(stdout);
      continue;
    }
    const double build_ms = ms_since(started);
    have_good_build = true;
    // The card a saved file shows, else the one a manifest edit changed,
    // else the card the reader was on, else where the viewer started before.
    const std::optional<platform::ViewState> place = read_place(o);
    std::string next = card_of(o.source, changed);
    if (next.empty()) next = script_touched(o.source, changed_members(before, members_in(lib)));
    if (next.empty() && place && !place->card.empty()) {
      Findings unused(o.source);
      next = in_its_sequence(read_manifest(o.source, unused), place->card);
    }
    if (!next.empty()) script = next;
    viewer.start(o, lib, script, place ? &*place : nullptr);
    std::printf(
        "rpk preview: rebuilt in %.0f ms (%zu pieces from the cache, %zu made); "
        "viewer on %s\n",
        build_ms, cache.hits() - hits_before, cache.misses() - misses_before,
        script.empty() ? "the title" : script.c_str());
    std::fflush(stdout);
  }
  viewer.stop(SIGTERM);
  return 0;
}
