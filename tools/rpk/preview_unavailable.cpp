// SPDX-License-Identifier: MIT
// `rpk preview` where the build has no way to watch a folder and restart the
// viewer (Windows, for now): it says so and what to do instead.
#include <cstdio>

#include "tools/rpk/preview.h"

int rpk_preview_command(int /*argc*/, char** /*argv*/) {
  std::fprintf(stderr,
               "rpk: preview is not available on this system yet: build with "
               "\"rpk build SRC -o DIR\" and open DIR with rpkview\n");
  return 1;
}
