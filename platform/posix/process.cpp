// SPDX-License-Identifier: MIT
// The process on POSIX systems: signals that stand for the keyboard's break
// and for an orderly end, the null device, folders and names.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/internal.h"
#include "platform/system.h"

namespace platform {
namespace {

#ifndef __EMSCRIPTEN__
// A byte written here by a signal handler wakes the watcher thread, which
// ends the main flow's wait; the handler itself only sets flags.
int signal_pipe[2] = {-1, -1};
void (*wake_main_flow)() = nullptr;

void on_break_signal(int) {
  const int saved = errno;
  request_break();
  const char byte = 'b';
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved;
}

void on_end_signal(int) {
  const int saved = errno;
  request_quit();
  const char byte = 'q';
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved;
}

void watch_signals() {
  char byte = 0;
  for (;;) {
    const ssize_t got = read(signal_pipe[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    wake_main_flow();
  }
}
#endif

}  // namespace

void install_end_requests(void (*wake)()) {
  static bool installed = false;
  if (installed) return;
  installed = true;
#ifdef __EMSCRIPTEN__
  (void)wake;  // a web page has no signals, and no thread to watch for them
#else
  wake_main_flow = wake;
  if (pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
  std::thread(watch_signals).detach();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_break_signal;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = on_end_signal;
  // Every signal whose default would end the process quietly ends it through
  // the orderly shutdown instead, which removes the swap file.
  for (int end_signal : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM})
    sigaction(end_signal, &action, nullptr);
#endif
}

// A write beyond the file-size limit (ulimit -f) or into a pipe nobody reads
// fails with EFBIG or EPIPE instead of ending the process, so the paths that
// drop a window's half or report a lost capture run.
void prepare_process() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

int open_null_device() {
  return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

bool make_directory(const std::string& path, bool private_to_user) {
  return mkdir(path.c_str(), private_to_user ? 0700 : 0777) == 0;
}

std::string program_name_of(const char* argv0) {
  if (argv0 == nullptr || *argv0 == 0) return "rpkview";
  const char* slash = std::strrchr(argv0, '/');
  return slash != nullptr ? slash + 1 : argv0;
}

std::string absolute_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : std::string();
}

void* open_shared_library(const std::string& name) {
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* shared_library_function(void* library, const char* name) {
  return library == nullptr ? nullptr : dlsym(library, name);
}

}  // namespace platform
