// SPDX-License-Identifier: MIT
// Lines for the person who runs the program: damage found in a library is
// said on the standard error the program started with, also in a window's
// run, which points its stderr at the null device to keep the window and
// sound libraries quiet; and why a file could not be opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/internal.h"

namespace platform {
namespace {

// A copy of the stderr the run started with, once a window's run has
// silenced its own; -1 while stderr itself still reaches the person.
int user_stderr = -1;

}  // namespace

void keep_user_stderr() {
  if (user_stderr >= 0) return;
#ifdef _WIN32
  user_stderr = dup(STDERR_FILENO);
#else
  user_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
#endif
}

void restore_user_stderr() {
  if (user_stderr < 0) return;
  std::fflush(stderr);
  dup2(user_stderr, STDERR_FILENO);
}

}  // namespace platform

void platform_tell_user(const char* line) {
  const int descriptor = platform::user_stderr >= 0 ? platform::user_stderr : STDERR_FILENO;
  const size_t length = std::strlen(line);
  size_t written = 0;
  while (written < length) {
    const ssize_t step = write(descriptor, line + written, length - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) return;
    written += static_cast<size_t>(step);
  }
}

const char* platform_file_trouble(const char* name) {
  struct stat info {};
  if (name == nullptr || stat(name, &info) != 0) {
    return errno == EACCES ? "no permission to reach it" : "no such file";
  }
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (access(name, R_OK) != 0) return "no permission to read it";
  return nullptr;
}
