// SPDX-License-Identifier: MIT
// The file services that are file_seek's alone, the same on every system:
// the position, and the size with the position put back.
#include "platform/platform.h"

int32_t file_tell(int16_t handle) {
  return file_seek(handle, 0, 1);
}

int32_t file_size(int16_t handle) {
  const int32_t noted = file_tell(handle);
  if (noted < 0) return -1;
  const int32_t length = file_seek(handle, 0, 2);
  const int32_t back = file_seek(handle, noted, 0);
  if (back != noted) return -1;
  return length;
}
