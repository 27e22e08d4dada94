// The few POSIX calls that the platform's shared files make on descriptors,
// for Windows: positioned reads and writes over the descriptor's own file
// handle, and the open flag that keeps a descriptor from child processes.
// (Descriptors are opened in binary: see _fmode in win32/process.cpp.)
#pragma once

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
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
