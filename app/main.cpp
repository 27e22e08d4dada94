// SPDX-License-Identifier: MIT
// rpkview: the platform reads its own options and sets up its backend, says
// where presentations are when none is at hand, then the viewer runs.
#include "app/app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const int status = platform_start(argc, argv);
  if (status >= 0) return status;
  platform_say_where_presentations_are();
  return rpkview_main(argc, argv);
}
