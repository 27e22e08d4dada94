// rpkview: the platform reads its own options and sets up its backend, then
// the viewer runs.
#include "app/app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const int status = platform_start(argc, argv);
  if (status >= 0) return status;
  return rpkview_main(argc, argv);
}
