// SPDX-License-Identifier: MIT
// Files of the page whose bytes are still on their way: the page fetches a
// library in pieces (the ones the program reads first, then the rest), and
// a read of bytes that have not arrived waits for them, handing the browser
// its turn as any other wait does (ASYNCIFY puts the program's stack aside).
// A read whose bytes will never come (the transfer failed) fails.
#include <emscripten.h>

#include "platform/internal.h"

// clang-format off
// 1: the bytes [position, position + count) are there (or lie past the end
// of the file), 0: they are on their way, -1: they will not come. Files the
// page holds whole are always there.
EM_JS(int, rpk_page_bytes_state, (int descriptor, double position, double count), {
  var stream = FS.getStream(descriptor);
  return stream ? Module.rpkPage.bytesState(stream.node, position, count) : 1;
});
// Ends when the state of those bytes may have changed.
EM_JS(void, rpk_page_wait_bytes, (int descriptor, double position, double count), {
  Asyncify.handleSleep(function(wake_up) {
    Module.rpkPage.waitBytes(FS.getStream(descriptor).node, position, count, wake_up);
  });
});
// clang-format on

namespace platform {

bool bytes_arrived(int descriptor, int64_t position, size_t count) {
  for (;;) {
    const int state =
        rpk_page_bytes_state(descriptor, static_cast<double>(position), static_cast<double>(count));
    if (state != 0) return state > 0;
    rpk_page_wait_bytes(descriptor, static_cast<double>(position), static_cast<double>(count));
  }
}

}  // namespace platform
