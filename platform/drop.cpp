// SPDX-License-Identifier: MIT
// Another presentation dropped on the window: the run ends as a confirmed
// exit does (the swap file removed, the sound stopped, the window's place
// kept), and at the very end of the process the viewer starts again on the
// dropped folder, with the options it was started with.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace platform {
namespace {

struct DropState {
  std::vector<std::string> arguments;
  std::string started_in;   // the folder the arguments are relative to
  std::string next_folder;  // empty: nothing dropped
};

DropState& drop_state() {
  static DropState state;
  return state;
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A folder holds a presentation when its present.rpk is there to read: a
// folder dropped by mistake leaves the presentation on view alone.
bool holds_presentation(const std::string& folder) {
  const std::string library = folder + "/present.rpk";
  struct stat info {};
  return stat(library.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(library.c_str(), R_OK) == 0;
}

// Registered before anything of the run that is released at exit, so it
// runs after all of it: the old window is gone and the ticker stopped.
void start_again_at_exit() {
  const DropState& d = drop_state();
  if (d.next_folder.empty() || d.arguments.empty()) return;
  std::vector<std::string> arguments;
  for (const std::string& argument : d.arguments) {
    // A key script is typed once, into the run it was given to.
    if (!starts_with(argument, "--keys=")) arguments.push_back(argument);
  }
  arguments.push_back(d.next_folder);  // of the folders named, the later counts
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  restore_user_stderr();
  if (!d.started_in.empty() && chdir(d.started_in.c_str()) != 0) return;
  execv("/proc/self/exe", argv.data());
}

}  // namespace

void keep_command_line(int argc, char** argv) {
  // The state first, so that it outlives the handler registered after it.
  DropState& d = drop_state();
  static const bool registered = (std::atexit(start_again_at_exit), true);
  (void)registered;
  d.arguments.assign(argv, argv + argc);
  d.next_folder.clear();
  char here[4096];
  d.started_in = getcwd(here, sizeof here) != nullptr ? here : "";
}

bool open_dropped(const std::string& path) {
  std::string folder = folder_named_by(path);
  if (folder.empty() || !holds_presentation(folder)) return false;
  if (folder[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return false;
    folder = std::string(here) + "/" + folder;
  }
  drop_state().next_folder = folder;
  request_quit();
  return true;
}

}  // namespace platform
