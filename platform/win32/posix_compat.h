// SPDX-License-Identifier: MIT
// The few POSIX calls that shared files make on descriptors, for Windows:
// positioned reads and writes over the descriptor's own file handle, the
// open flag that keeps a descriptor from child processes (which here also
// opens it in binary: Windows' text mode would end a read at the first 1Ah
// byte and turn line ends into pairs), and opening without waiting, which
// Windows' files never do (they have no pipes in a folder's names) and which
// is therefore nothing to ask for.
#pragma once

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <ntsecapi.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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

// The build cache's calls. Windows files have no owner id or permission
// bits that say "this user's alone", so a cache folder is never taken for a
// private one there: it keeps its entries in memory only.
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#define GRND_NONBLOCK 1

struct passwd {
  const char* pw_dir;
};
inline passwd* getpwuid(int) {
  return nullptr;
}
inline int geteuid() {
  return -1;  // no file's owner
}
inline int lstat(const char* path, struct stat* status) {
  return stat(path, status);
}
inline int mkdir(const char* path, int /*mode*/) {
  return _mkdir(path);
}
inline long long getrandom(void* bytes, size_t count, unsigned /*flags*/) {
  return RtlGenRandom(bytes, static_cast<ULONG>(count)) ? static_cast<long long>(count) : -1;
}
inline int mkostemp(char* pattern, int flags) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    if (_mktemp_s(name.data(), name.size() + 1) != 0) return -1;
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | flags, 0600);
    if (fd >= 0 || errno != EEXIST) {
      std::memcpy(pattern, name.c_str(), name.size());
      return fd;
    }
  }
  return -1;
}

inline long long pread(int descriptor, void* bytes, size_t count, int64_t offset) {
  return platform::posix_compat::transfer_at(descriptor, bytes, count, offset, false);
}

inline long long pwrite(int descriptor, const void* bytes, size_t count, int64_t offset) {
  return platform::posix_compat::transfer_at(descriptor, const_cast<void*>(bytes), count, offset,
                                             true);
}
