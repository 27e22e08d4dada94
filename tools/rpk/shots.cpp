// SPDX-License-Identifier: MIT
// `rpk shots`: a source tree is built into a private temporary folder first
// (a folder of libraries is taken as it is); the plan's runs of the headless
// viewer go a few at a time, each with its key script and a picture folder
// of its own in that temporary folder, on the virtual clock, so that each
// screen comes out the same on every run. The pictures, the contact sheet
// and the list of screens are staged in OUT and put in place together.
#include "tools/rpk/shots.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "display/pixels.h"
#include "tools/compiler/compiler.h"
#include "tools/compiler/findings.h"
#include "tools/compiler/manifest.h"
#include "tools/decompiler/found.h"
#include "tools/rpk/contact_sheet.h"
#include "tools/rpk/shot_plan.h"
#include "tools/rpk/viewer_path.h"
#include "tools/writer/output_files.h"

// Turns a presentation into a folder of pictures with a contact sheet by driving the viewer as
// child processes. rpk_shots_command parses the options, settles the Subject, gets a plan for it,
// runs the viewers and then gathers whatever pictures they left in the temporary folder. Positions
// tie the stages together: an outcome has the index of its run, a run names its screens by index
// into the plan, and taken_at runs parallel to the sheet's screens. Comparison with an earlier
// folder comes before the output is written, so OLD and OUT may be the same folder.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The presentation, the viewer or the files failed, as opposed to kExitUsage for a command line
// that could not be understood.
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;
// A run on the virtual clock takes a fraction of a second; one that has
// not ended after this never will (a presentation that never waits).
constexpr auto kLongestRun = std::chrono::seconds(60);
// Caps only the default taken from the processor count; --jobs may ask for as many as 64.
constexpr int kMostJobs = 8;
// Larger than any picture the viewer writes; a file in OLD that is larger
// is not one.
constexpr std::streamoff kMostFileBytes = 64 << 20;
// Written with the pictures and read back by later runs: --diff finds the earlier screens through
// it, and write_output learns from it which old pictures to remove.
constexpr const char* kScreenList = "screens.tsv";
constexpr const char* kSheet = "index.html";

// Empty strings and jobs 0 mean "not given". parse fills in viewer and jobs, and an empty old
// means that nothing is compared.
struct ShotsOptions {
  std::string input;
  std::string out;
  std::string old;
  std::string viewer;
  int jobs = 0;
};

int usage(const std::string& what) {
  std::fprintf(stderr,
               "rpk shots: %s\n"
               "usage: rpk shots SRC|DIR -o OUT [--diff OLD] [--viewer=PATH] [--jobs=N]\n",
               what.c_str());
  return kExitUsage;
}

int fault(const std::string& what) {
  std::fprintf(stderr, "rpk shots: %s\n", what.c_str());
  return kExitFault;
}

// argv holds only the words after the command's name, since the loop starts at 0. Returns false
// with problem set when the line cannot be used; the caller prints it with the usage.
bool parse(int argc, char** argv, ShotsOptions& o, std::string& problem) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes "NAME=VALUE" or "NAME VALUE". True means that the argument was this option, even when
    // its value is missing, so callers must look at problem as well. In the second form the next
    // word is taken whatever it looks like: "--diff --jobs" sets old to "--jobs".
    const auto value = [&](const char* name, std::string& into) {
      const std::string with_equals = std::string(name) + "=";
      // rfind from position 0 can match only at the start, so this is a prefix test.
      if (arg.rfind(with_equals, 0) == 0) {
        into = arg.substr(with_equals.size());
        return true;
      }
      if (arg != name) return false;
      if (i + 1 >= argc) {
        problem = std::string(name) + " needs a value";
        return true;
      }
      into = argv[++i];
      return true;
    };
    std::string jobs;
    if (value("-o", o.out) || value("--diff", o.old) || value("--viewer", o.viewer)) {
      if (!problem.empty()) return false;
      continue;
    }
    if (value("--jobs", jobs)) {
      char* end = nullptr;
      const long n = std::strtol(jobs.c_str(), &end, 10);
      // The end pointer rejects trailing text such as "4x", and a number too large for long comes
      // back as the largest long, which the upper limit rejects.
      if (!problem.empty() || jobs.empty() || *end != '\0' || n < 1 || n > 64) {
        problem = "--jobs is a number from 1 to 64";
        return false;
      }
      o.jobs = static_cast<int>(n);
      continue;
    }
    // A lone "-" is too short to be an option and is taken as the presentation's path.
    if (arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option " + arg;
      return false;
    }
    if (!o.input.empty()) {
      problem = "one presentation only, not also " + arg;
      return false;
    }
    o.input = arg;
  }
  // Checked after the loop, so options and the presentation may come in any order. An empty value,
  // as in "-o=", counts as missing.
  if (o.input.empty())
    problem = "the presentation (a source tree or a folder of libraries) is missing";
  else if (o.out.empty())
    problem = "-o OUT is missing";
  if (!problem.empty()) return false;
  if (o.viewer.empty()) o.viewer = viewer_beside_rpk();
  // hardware_concurrency may return 0 when the count is not known; the clamp makes that one job.
  if (o.jobs == 0)
    o.jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostJobs);
  return true;
}

// Reads a whole file, or returns false if it cannot be opened, is over the limit or gives a
// different number of bytes than its measured size, as when it changes during the reading.
bool read_bounded(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMostFileBytes) return false;
  in.seekg(0);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<std::streamoff>(bytes->size()) == size;
}

std::string place_text(const SourcePlace& place) {
  return place.line > 0 ? place.file + ":" + std::to_string(place.line) : place.file;
}

// Where each member of a source tree comes from: scripts from their
// manifest table, texts and pictures from their files.
MemberSources sources_of(const Manifest& manifest) {
  // The map is keyed by name alone and emplace keeps the first entry, so the order of the loops
  // decides between equal names: a script wins over a picture, and a picture over a text.
  MemberSources sources;
  const auto script = [&](const std::string& name, const SourcePlace& place) {
    sources.emplace(name, place_text(place));
  };
  for (const CardDecl& card : manifest.cards)
    script(card.name, card.place);
  for (const MenuDecl& menu : manifest.menus)
    script(menu.name, menu.place);
  for (const SlideDecl& slide : manifest.slides)
    script(slide.name, slide.place);
  for (const SequenceDecl& sequence : manifest.sequences)
    script(sequence.name, sequence.place);
  for (const AnimationDecl& animation : manifest.animations)
    script(animation.name, animation.place);
  for (const PictureDecl& picture : manifest.pictures)
    sources.emplace(picture.name, picture.file);
  for (const TextDecl& text : manifest.texts) {
    if (!text.localized) {
      sources.emplace(text.name, text.file);
      continue;
    }
    // A localized text is one member per language. With the letter "e", the text "Intro" from
    // "intro.{lang}.txt" is entered as "Introe" from "intro.e.txt"; a path without the mark is
    // used as it is for each language.
    for (const char suffix : kLanguageSuffixes) {
      std::string file = text.file;
      if (const size_t at = file.find("{lang}"); at != std::string::npos)
        file.replace(at, 6, std::string(1, suffix));
      sources.emplace(text.name + suffix, file);
    }
  }
  return sources;
}

// What is photographed: a folder of libraries, with its languages and where
// its members come from.
struct Subject {
  std::string libraries;
  std::string name;
  std::vector<int> languages;
  MemberSources sources;
};

// True for a folder that holds the manifest and for the path of the manifest itself. With the
// error_code overloads a path that cannot be examined counts as "no" and throws nothing.
bool is_source_tree(const std::string& path) {
  std::error_code ignored;
  return fs::is_regular_file(fs::path(path) / kManifestName, ignored) ||
         (fs::is_regular_file(path, ignored) && fs::path(path).filename() == kManifestName);
}

std::string presentation_name(const std::string& path) {
  std::error_code ignored;
  // Made absolute and normal so that "." also yields a name: in /x/deck it becomes "/x/deck/",
  // whose last part is empty, and the step up to the parent below gives "deck". A manifest's path
  // is named after its folder.
  fs::path absolute = fs::absolute(path, ignored).lexically_normal();
  if (fs::is_regular_file(absolute, ignored)) absolute = absolute.parent_path();
  if (absolute.filename().empty()) absolute = absolute.parent_path();
  return absolute.filename().string();
}

// A source tree is built into work/lib; its manifest gives the languages
// and the sources. Returns an exit status, or -1 to go on.
int prepare_subject(const std::string& input, const TemporaryFolder& work, Subject& subject) {
  subject.name = presentation_name(input);
  if (is_source_tree(input)) {
    BuildRequest request;
    request.source = input;
    request.out_dir = work.path() + "/lib";
    // The build's own status is passed on unchanged as the command's exit status.
    if (const int status = run_build(request); status != 0) return status;
    // The manifest is read a second time only for its languages and places; the build has already
    // succeeded, so these findings are dropped.
    Findings ignored(input);
    const Manifest manifest = read_manifest(
        fs::is_regular_file(input) ? fs::path(input).parent_path().string() : input, ignored);
    subject.libraries = request.out_dir;
    subject.languages = manifest.languages;
    subject.sources = sources_of(manifest);
  } else {
    // Languages and sources stay empty here: the caller takes the languages from the main scripts
    // found, and captions fall back to the library's name.
    subject.libraries = input;
  }
  return -1;
}

struct RunOutcome {
  std::string problem;  // empty: the run ended well
};

// The viewer started on one run: its output to the null device, its
// messages into err_file.
pid_t spawn_viewer(const std::vector<std::string>& args, const std::string& err_file,
                   std::string* problem) {
  std::vector<char*> argv;
  // argv points into these strings, so the copies must all be in place before the first pointer is
  // taken and must not be changed or moved until the spawn has returned.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // O_EXCL makes the spawn fail if the file is already there, so each run needs an err_file name
  // of its own.
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  pid_t pid = -1;
  // Returns the error number itself and does not set errno. A viewer name without a slash is
  // looked up in PATH.
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    *problem = "cannot run " + args[0] + ": " + std::strerror(error) +
               viewer_package_hint(args[0], error);
    return -1;
  }
  return pid;
}

// Turns a waitpid status into words; the empty string means success, as in RunOutcome.
std::string status_problem(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status) == 0 ? std::string()
                                    : "ended with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return std::string("ended by signal ") + strsignal(WTERMSIG(status));
  return "ended abnormally";
}

// The common stem of a run's files: "run-3" is its picture folder, "run-3.keys" its key script and
// "run-3.err" its messages.
std::string run_folder(const TemporaryFolder& work, size_t run) {
  return work.path() + "/run-" + std::to_string(run);
}

std::vector<std::string> viewer_arguments(const ShotsOptions& o, const Subject& subject,
                                          const ViewerRun& run, const std::string& folder) {
  // The key file's path must match the name run_viewers writes it under. --start is left out for
  // the title run, whose start is empty.
  std::vector<std::string> args = {
      o.viewer,
      "--headless",
      "--dir=" + subject.libraries,
      "--snap-dir=" + folder,
      "--snap-as-seen",
      "--keys=" + folder + ".keys",
      std::string("--language=") + kLanguageCodes[static_cast<size_t>(run.language)]};
  if (!run.start.empty()) args.push_back("--start=" + run.start);
  return args;
}

// Runs every viewer, o.jobs at a time; the problems of the runs that did
// not end well, by run.
std::vector<RunOutcome> run_viewers(const ShotsOptions& o, const Subject& subject,
                                    const ShotPlan& plan, TemporaryFolder& work) {
  std::vector<RunOutcome> outcomes(plan.runs.size());
  struct Running {
    pid_t pid;
    size_t run;
    Clock::time_point started;
  };
  std::vector<Running> running;
  size_t next = 0;
  // Goes on until no run is left to start and none is still going. Each turn fills the free
  // places, reaps at most one child and, if none had ended, checks the time limits and sleeps a
  // millisecond.
  while (next < plan.runs.size() || !running.empty()) {
    while (next < plan.runs.size() && running.size() < static_cast<size_t>(o.jobs)) {
      const std::string folder = run_folder(work, next);
      std::string problem;
      // The key script must be on disk before the viewer starts. A run whose keys cannot be
      // written or whose viewer cannot be started gets its problem here, takes no place among the
      // running, and the others go on.
      if (!work.folder().write("run-" + std::to_string(next) + ".keys", plan.runs[next].keys,
                               &problem)) {
        outcomes[next].problem = problem;
      } else if (const pid_t pid =
                     spawn_viewer(viewer_arguments(o, subject, plan.runs[next], folder),
                                  folder + ".err", &problem);
                 pid > 0) {
        running.push_back({pid, next, Clock::now()});
      } else {
        outcomes[next].problem = problem;
      }
      ++next;
    }
    int status = 0;
    // Children end in any order, so any one is accepted and matched to its run by pid. WNOHANG
    // keeps the loop free to enforce the time limit.
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    const auto found = std::find_if(running.begin(), running.end(),
                                    [&](const Running& r) { return r.pid == ended; });
    // With nothing to reap, ended is 0 or -1, which matches no entry, as only positive pids are
    // stored.
    if (ended > 0 && found != running.end()) {
      // A run ended for taking too long keeps that as its problem.
      if (outcomes[found->run].problem.empty())
        outcomes[found->run].problem = status_problem(status);
      running.erase(found);
      // Straight back to the top, so that the freed place is filled without the sleep.
      continue;
    }
    for (Running& r : running) {
      if (Clock::now() - r.started > kLongestRun) {
        // The entry stays in running until waitpid returns the killed child, so it keeps its place
        // and leaves no zombie. Resetting started stops the kill from being repeated on each turn.
        kill(r.pid, SIGKILL);
        outcomes[r.run].problem = "did not end within a minute";
        r.started = Clock::now();  // reaped when it is gone
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return outcomes;
}

std::string run_label(const ViewerRun& run) {
  return std::string("the viewer on ") + (run.start.empty() ? "the title" : run.start) + " in " +
         language_name(run.language);
}

// The run's own messages, its last lines at most.
std::string viewer_messages(const std::string& err_file) {
  std::string text;
  if (!read_bounded(err_file, &text)) return {};
  // The cut is by bytes, so the text may begin in the middle of a line.
  if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

// Compares decoded pixels, so a PNG that is merely encoded differently is still the same. A
// picture that cannot be read on either side counts as different.
bool same_pixels(const std::string& a, const std::string& b) {
  RgbaImage first;
  RgbaImage second;
  std::string ignored;
  return read_png(a, first, &ignored) && read_png(b, second, &ignored) &&
         first.width == second.width && first.height == second.height && first.rgba == second.rgba;
}

// The screens of an earlier OUT, from its list.
bool earlier_screens(const std::string& old, std::vector<std::string>* files,
                     std::string* problem) {
  std::string list;
  if (!read_bounded(old + "/" + kScreenList, &list)) {
    *problem = old + ": no " + kScreenList + " to compare with (not a folder rpk shots wrote)";
    return false;
  }
  *files = listed_files(list);
  return true;
}

void compare(const std::string& old, const std::vector<std::string>& old_files,
             std::vector<SheetScreen>& screens, const std::vector<std::string>& taken_at,
             std::vector<std::string>& gone) {
  // Screens are matched by file name alone: one not in the old list is new, one in both is
  // compared by its pixels, and a listed name that this run did not take is gone.
  std::set<std::string> now;
  for (size_t i = 0; i < screens.size(); ++i) {
    SheetScreen& s = screens[i];
    now.insert(s.screen.file);
    if (std::find(old_files.begin(), old_files.end(), s.screen.file) == old_files.end()) {
      s.change = ScreenChange::kNew;
    } else {
      // A picture that OLD lists but no longer holds cannot be read, and so comes out as changed.
      s.change = same_pixels(old + "/" + s.screen.file, taken_at[i]) ? ScreenChange::kSame
                                                                     : ScreenChange::kChanged;
    }
  }
  for (const std::string& file : old_files) {
    if (now.count(file) == 0) gone.push_back(file);
  }
}

void print_changes(const ContactSheet& sheet) {
  for (const SheetScreen& s : sheet.screens) {
    // Unchanged screens get no line of their own but still count in the total: ten screens with
    // two changed and one new print two "changed" lines, one "new" line and "2 of 10 screens
    // changed, 1 new".
    if (s.change != ScreenChange::kChanged && s.change != ScreenChange::kNew) continue;
    std::printf("%-8s %s  %s: %s (%s)\n", s.change == ScreenChange::kChanged ? "changed" : "new",
                s.screen.file.c_str(), s.screen.group.c_str(), s.screen.what.c_str(),
                language_name(s.screen.language));
  }
  for (const std::string& file : sheet.gone)
    std::printf("%-8s %s\n", "gone", file.c_str());
  const auto count = [&](ScreenChange change) {
    return std::count_if(sheet.screens.begin(), sheet.screens.end(),
                         [&](const SheetScreen& s) { return s.change == change; });
  };
  std::printf("rpk shots: %td of %zu screens changed, %td new, %zu gone\n",
              count(ScreenChange::kChanged), sheet.screens.size(), count(ScreenChange::kNew),
              sheet.gone.size());
}

// The pictures, the sheet and the list, all staged before any is put in
// place; pictures an earlier run listed that this one has not are removed.
bool write_output(const std::string& out_path, const ContactSheet& sheet,
                  const std::vector<std::string>& taken_at, std::string* problem) {
  OutputFolder out;
  if (!out.open(out_path, true, problem)) return false;
  std::string earlier_list;
  // Must be read before the commits below, which put the new list in place of the earlier one.
  const bool had_list = read_bounded(out_path + "/" + kScreenList, &earlier_list);
  // One place for each picture, then the sheet at index size() and the list at size() + 1. Commits
  // go in this order, so the list is put in place last, after the pictures it names.
  std::vector<StagedFile> staged(sheet.screens.size() + 2);
  for (size_t i = 0; i < sheet.screens.size(); ++i) {
    std::string bytes;
    if (!read_bounded(taken_at[i], &bytes)) {
      *problem = taken_at[i] + ": cannot be read";
      return false;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!staged[i].stage(out, sheet.screens[i].screen.file, {data, bytes.size()}, problem))
      return false;
  }
  const std::string html = contact_sheet_html(sheet);
  const std::string list = screen_list(sheet.screens);
  const auto text = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  if (!staged[sheet.screens.size()].stage(out, kSheet, text(html), problem) ||
      !staged[sheet.screens.size() + 1].stage(out, kScreenList, text(list), problem))
    return false;
  for (StagedFile& file : staged) {
    if (!file.commit(problem)) return false;
  }
  // Old pictures go only after every commit has succeeded; a failure before this leaves them
  // there. Without an earlier list nothing is removed, and other files in the folder are not
  // touched.
  if (had_list) {
    std::set<std::string> now;
    for (const SheetScreen& s : sheet.screens)
      now.insert(s.screen.file);
    for (const std::string& file : listed_files(earlier_list)) {
      if (now.count(file) == 0) unlinkat(out.descriptor(), file.c_str(), 0);
    }
  }
  return true;
}

}  // namespace

int rpk_shots_command(int argc, char** argv) {
  ShotsOptions o;
  std::string problem;
  if (!parse(argc, argv, o, problem)) return usage(problem);
  // Declared before work, so that work is destroyed first, while the folder it was made in is
  // still open.
  OutputFolder temporary;
  TemporaryFolder work;
  std::error_code ignored;
  if (!temporary.open(fs::temp_directory_path(ignored).string(), false, &problem) ||
      !work.make(temporary, "rpk-shots-", &problem))
    return fault(problem);
  Subject subject;
  // Any status from 0 up ends the command here; -1 means that the subject is ready.
  if (const int status = prepare_subject(o.input, work, subject); status >= 0) return status;
  FoundLibraries found;
  std::vector<std::string> warnings;
  if (!read_found_members(subject.libraries, found, warnings, &problem))
    return fault(subject.libraries + "/" + problem);
  const std::vector<int> with_main = languages_with_main_script(found);
  if (subject.languages.empty()) subject.languages = with_main;
  // A language that the manifest names but that has no main script would give the plan nothing to
  // walk, so it is dropped; if none is left, the command fails.
  std::erase_if(subject.languages, [&](int language) {
    return std::find(with_main.begin(), with_main.end(), language) == with_main.end();
  });
  if (subject.languages.empty()) return fault(subject.libraries + ": no main script (MAINe, ...)");
  std::vector<std::string> old_files;
  // Checked before the viewers run, so that a wrong OLD is reported at once.
  if (!o.old.empty() && !earlier_screens(o.old, &old_files, &problem)) return fault(problem);

  const ShotPlan plan = plan_shots(found, subject.languages, subject.sources);
  for (const std::string& warning : plan.warnings)
    std::fprintf(stderr, "rpk shots: warning: %s\n", warning.c_str());
  const std::vector<RunOutcome> outcomes = run_viewers(o, subject, plan, work);

  int status = 0;
  ContactSheet sheet;
  sheet.presentation = subject.name;
  sheet.compared = !o.old.empty();
  std::vector<std::string> taken_at;
  for (size_t r = 0; r < plan.runs.size(); ++r) {
    const ViewerRun& run = plan.runs[r];
    // A failed run is reported and sets the exit status, but the pictures it took before failing
    // are still gathered below.
    if (!outcomes[r].problem.empty()) {
      const std::string messages = viewer_messages(run_folder(work, r) + ".err");
      fault(run_label(run) + " " + outcomes[r].problem +
            (messages.empty() ? "" : ":\n" + messages));
      status = kExitFault;
    }
    for (const size_t index : run.screens) {
      const ShotScreen& screen = plan.screens[index];
      const std::string picture = run_folder(work, r) + "/" + screen.file;
      // The plan only expects a screen; the file shows whether it came. A missing one is a warning
      // and leaves the status as it is.
      if (!fs::is_regular_file(picture, ignored)) {
        std::fprintf(stderr, "rpk shots: warning: %s never came to %s: %s (%s)\n",
                     run_label(run).c_str(), screen.file.c_str(), screen.what.c_str(),
                     screen.group.c_str());
        continue;
      }
      // Pushed together with taken_at, because compare and write_output pair the two lists by
      // index.
      sheet.screens.push_back({screen, ScreenChange::kNotCompared});
      taken_at.push_back(picture);
    }
  }
  if (sheet.compared) compare(o.old, old_files, sheet.screens, taken_at, sheet.gone);
  if (!write_output(o.out, sheet, taken_at, &problem)) return fault(problem);
  if (sheet.compared) print_changes(sheet);
  std::vector<std::string> names;
  for (const int language : subject.languages)
    names.push_back(language_name(language));
  std::printf("rpk shots: %zu screens in %s; the contact sheet is %s/%s\n", sheet.screens.size(),
              spoken_list(names).c_str(), o.out.c_str(), kSheet);
  // Still a fault if some run failed, although the output has been written with the screens that
  // came.
  return status;
}
