// `rpk diff A B [--png DIR]`: what changed between two presentations.
#include "tools/rpk/commands.h"

int rpk_diff_command(int, char**) {
  return 2;
}
