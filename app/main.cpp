// SPDX-License-Identifier: MIT
// rpkview: the platform reads its own options and sets up its backend, says
// where presentations are when none is at hand, then the viewer runs.
#include <cstdlib>

#include "app/app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const int status = platform_start(argc, argv);
  if (status >= 0) return status;
  platform_say_where_presentations_are();
  // Ended by exit rather than a return: in the web page the program's stack
  // may have been put aside during a wait and taken up again, and a return
  // from main then ends nothing.
  std::exit(rpkview_main(argc, argv));
}
