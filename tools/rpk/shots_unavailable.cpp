// SPDX-License-Identifier: MIT
// `rpk shots` where the build has no way to run the viewer beside rpk yet
// (Windows, for now): it says so and what to do instead.
#include <cstdio>

#include "tools/rpk/shots.h"

int rpk_shots_command(int /*argc*/, char** /*argv*/) {
  std::fprintf(stderr,
               "rpk: shots is not available on this system yet: run rpkview and press F12 on "
               "each screen\n");
  return 1;
}
