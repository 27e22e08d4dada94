// SPDX-License-Identifier: MIT
// Starting the platform inside a test, and a quit handler that hands the
// orderly end back to the test as an exception instead of ending it.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform_test {

struct QuitCalled {};

inline void throw_quit() {
  throw QuitCalled{};
}

// platform_start with the program name in front; the quit handler throws.
inline int start(std::vector<std::string> args) {
  args.insert(args.begin(), "rpkview");
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status = platform_start(static_cast<int>(args.size()), argv.data());
  platform_set_quit_handler(throw_quit);
  return status;
}

}  // namespace platform_test
