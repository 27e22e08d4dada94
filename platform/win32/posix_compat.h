// The few POSIX calls that shared files make on descriptors, for Windows:
// positioned reads and writes over the descriptor's own file handle, the
// open flag that keeps a descriptor from child processes (which here also
// opens it in binary: Windows' text mode would end a read at the first 1Ah
// byte and turn line ends into pairs), and opening without waiting, which
// Windows' files never do (they have no pipes in a folder's names) and which
// is therefore nothing to ask for.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#define F_GETFL 3
#define F_SETFL 4
inline int fcntl(int descriptor, int /*command*/, int /*flags*/ = 0) {
  return _get_osfhandle(descriptor) == -1 ? -1 : 0;
}
#endif

namespace platform::posix_compat {

inline long long transfer_at(int descriptor, void* bytes, size_t count, int64_t offset,
                             bool write) {
  const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (file == INVALID_HANDLE_VALUE || offset < 0) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD done = 0;
  const auto part = static_cast<DWORD>(count > 0x40000000 ? 0x40000000 : count);
  const BOOL ok =
      write ? WriteFile(file, bytes, part, &done, &at) : ReadFile(file, bytes, part, &done, &at);
  if (!ok) {
    if (!write && GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
    return -1;
  }
  return done;
}

}  // namespace platform::posix_compat

inline long long pread(int descriptor, void* bytes, size_t count, int64_t offset) {
  return platform::posix_compat::transfer_at(descriptor, bytes, count, offset, false);
}

inline long long pwrite(int descriptor, const void* bytes, size_t count, int64_t offset) {
  return platform::posix_compat::transfer_at(descriptor, const_cast<void*>(bytes), count, offset,
                                             true);
}
