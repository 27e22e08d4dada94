// SPDX-License-Identifier: MIT
// The file services over POSIX calls. The system names files by small
// positive 16-bit handles; each handle stands for one open descriptor here.
// Every failure is reported as -1, never as a partial result.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"

#if defined(__EMSCRIPTEN__)
#include "platform/internal.h"
#endif

namespace {

// descriptors[h - 1] is the descriptor behind handle h, or -1 when h is free.
std::vector<int> descriptors;

constexpr size_t kMaxHandles = 32767;

int16_t take_handle(int descriptor) {
  for (size_t i = 0; i < descriptors.size(); ++i) {
    if (descriptors[i] < 0) {
      descriptors[i] = descriptor;
      return static_cast<int16_t>(i + 1);
    }
  }
  if (descriptors.size() >= kMaxHandles) {
    ::close(descriptor);
    return -1;
  }
  descriptors.push_back(descriptor);
  return static_cast<int16_t>(descriptors.size());
}

// The descriptor behind a handle, or -1 when the handle is not open.
int descriptor_of(int16_t handle) {
  if (handle <= 0 || static_cast<size_t>(handle) > descriptors.size()) return -1;
  return descriptors[static_cast<size_t>(handle) - 1];
}

// Opened without waiting, so that a pipe in a file's place cannot hold the
// program up until some writer comes; reads then block as usual again.
int16_t open_with(const char* name, int flags) {
  if (name == nullptr) return -1;
  int descriptor = -1;
  do {
    descriptor = ::open(name, flags | O_CLOEXEC | O_NONBLOCK, 0644);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return -1;
  struct stat info {};
  const int status_flags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode) || status_flags < 0 ||
      ::fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    return -1;
  }
  return take_handle(descriptor);
}

}  // namespace

int16_t file_open(const char* name, int16_t mode) {
  switch (mode) {
    case 0:
      return open_with(name, O_RDONLY);
    case 1:
      return open_with(name, O_WRONLY);
    case 2:
      return open_with(name, O_RDWR);
    default:
      return -1;
  }
}

namespace {

// Without waiting, so that a pipe cannot hold the program up either.
int open_nonblocking(const char* name, int flags, mode_t mode) {
  int descriptor = -1;
  do {
    descriptor = ::open(name, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Reads and writes block again as usual.
bool make_blocking(int descriptor) {
  const int status_flags = ::fcntl(descriptor, F_GETFL);
  return status_flags >= 0 && ::fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) == 0;
}

// A file without a name in the folder, readable and writable by this
// process alone; where the file system makes no such files, one made under a
// fresh name and unlinked at once. -1 when the folder takes none.
int unnamed_file(const std::string& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return descriptor;
  std::string path = folder + "/rpkview-XXXXXX";
  const int made = ::mkostemp(path.data(), O_CLOEXEC);
  if (made >= 0) ::unlink(path.c_str());
  return made;
}

// A file of this process's own that no name leads to: in the folder of
// name, or in $XDG_RUNTIME_DIR when that folder takes none, else in the
// temporary folder ($TMPDIR, else /tmp). It goes when it is closed.
int private_file(const char* name) {
  const std::string path = name;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int descriptor = unnamed_file(folder);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (descriptor < 0 && runtime != nullptr && *runtime != 0) descriptor = unnamed_file(runtime);
  const char* temporary = std::getenv("TMPDIR");
  if (descriptor < 0 && temporary != nullptr && *temporary != 0)
    descriptor = unnamed_file(temporary);
  if (descriptor < 0) descriptor = unnamed_file("/tmp");
  return descriptor;
}

// Whether an open for writing failed because the folder or file may not be
// written (a presentation installed read-only), not for want of space.
bool not_writable(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// True when another open file (another live viewer's) holds the exclusive
// advisory lock on the descriptor's file; otherwise the lock is taken.
bool held_elsewhere(int descriptor) {
  int result = 0;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result != 0 && errno == EWOULDBLOCK;
}

}  // namespace

// The file is taken with an exclusive advisory lock, which its holder keeps
// while it lives; only then is it emptied. A file that another live viewer
// holds is left alone: the caller gets a private file without a name instead
// (the swap file of two viewers in one folder), so no two ever write one
// file. A symbolic link in the name's place is refused, never followed: a
// file created by the program cannot be redirected by a link planted in the
// current directory. Where the folder may not be written, the file is such a
// private one as well.
int16_t file_create(const char* name, uint16_t /*attributes*/) {
  if (name == nullptr) return -1;
  int descriptor = open_nonblocking(name, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
  if (descriptor < 0 && not_writable(errno)) {
    descriptor = private_file(name);
    return descriptor < 0 ? -1 : take_handle(descriptor);
  }
  if (descriptor < 0) return -1;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  if (held_elsewhere(descriptor)) {
    ::close(descriptor);
    descriptor = private_file(name);
    if (descriptor < 0) return -1;
    return take_handle(descriptor);
  }
  if (::ftruncate(descriptor, 0) != 0 || !make_blocking(descriptor)) {
    ::close(descriptor);
    return -1;
  }
  return take_handle(descriptor);
}

int16_t file_close(int16_t handle) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0) return -1;
  descriptors[static_cast<size_t>(handle) - 1] = -1;
  // The descriptor is gone after close even when it reports an error.
  return ::close(descriptor) == 0 ? 0 : -1;
}

int32_t file_read(int16_t handle, void* destination, uint16_t count) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0 || (destination == nullptr && count > 0)) return -1;
#if defined(__EMSCRIPTEN__)
  // The page may still be fetching the file.
  const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
  if (here < 0 || !platform::bytes_arrived(descriptor, here, count)) return -1;
#endif
  auto* out = static_cast<uint8_t*>(destination);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(descriptor, out + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(done);
}

int32_t file_read_at(int16_t handle, uint32_t position, void* first, uint16_t first_count,
                     void* second, uint16_t second_count) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0 || (first == nullptr && first_count > 0) ||
      (second == nullptr && second_count > 0))
    return -1;
  iovec parts[2] = {{first, first_count}, {second, second_count}};
  const size_t wanted = size_t{first_count} + second_count;
#if defined(__EMSCRIPTEN__)
  // The page may still be fetching the file.
  if (!platform::bytes_arrived(descriptor, position, wanted)) return -1;
#endif
  size_t done = 0;
  while (done < wanted) {
    // Past what has arrived: the rest of the first part, or of the second.
    const int at = done < first_count ? 0 : 1;
    const size_t into = at == 0 ? done : done - first_count;
    iovec rest[2] = {{static_cast<uint8_t*>(parts[at].iov_base) + into, parts[at].iov_len - into},
                     parts[1]};
#if defined(__EMSCRIPTEN__)
    // The page's file system reads one part at a time.
    const ssize_t got = ::pread(descriptor, rest[0].iov_base, rest[0].iov_len,
                                static_cast<off_t>(position) + static_cast<off_t>(done));
#else
    const ssize_t got = ::preadv(descriptor, rest, at == 0 ? 2 : 1,
                                 static_cast<off_t>(position) + static_cast<off_t>(done));
#endif
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<size_t>(got);
  }
  return static_cast<int32_t>(done);
}

int32_t file_write(int16_t handle, const void* source, uint16_t count) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0 || (source == nullptr && count > 0)) return -1;
  if (count == 0) {
    // Writing nothing makes the current position the end of the file.
    const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(descriptor, here) != 0) return -1;
    return 0;
  }
  const auto* in = static_cast<const uint8_t*>(source);
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(descriptor, in + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (put == 0) return -1;
    done += static_cast<size_t>(put);
  }
  return static_cast<int32_t>(done);
}

int32_t file_seek(int16_t handle, int32_t distance, int16_t origin) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0) return -1;
  int whence = SEEK_SET;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  const off_t position = ::lseek(descriptor, distance, whence);
  if (position < 0 || position > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(position);
}

// A file that another live viewer holds (see file_create) keeps its name.
int16_t file_delete(const char* name) {
  if (name == nullptr) return -1;
  const int descriptor = open_nonblocking(name, O_RDONLY | O_NOFOLLOW, 0);
  if (descriptor >= 0 && held_elsewhere(descriptor)) {
    ::close(descriptor);
    return -1;
  }
  // The lock is held while the name goes, so no viewer takes the file between.
  const int result = ::unlink(name);
  if (descriptor >= 0) ::close(descriptor);
  return result == 0 ? 0 : -1;
}

// Mapped privately and read-only: the mapping never writes the file, and it
// holds no more of the process's memory than the pages read.
FileView file_map(int16_t handle) {
#if defined(__EMSCRIPTEN__)
  (void)handle;
  return {};
#else
  const int descriptor = descriptor_of(handle);
  struct stat info {};
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size <= 0 || static_cast<uint64_t>(info.st_size) > SIZE_MAX)
    return {};
  const auto size = static_cast<size_t>(info.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (mapped == MAP_FAILED) return {};
  return {static_cast<const uint8_t*>(mapped), size};
#endif
}

void file_unmap(FileView& view) {
#if !defined(__EMSCRIPTEN__)
  if (view.data != nullptr) ::munmap(const_cast<uint8_t*>(view.data), view.size);
#endif
  view = {};
}

bool file_view_intact(int16_t handle, const FileView& view) {
  const int descriptor = descriptor_of(handle);
  struct stat info {};
  return view.data != nullptr && descriptor >= 0 && ::fstat(descriptor, &info) == 0 &&
         info.st_size >= 0 && static_cast<uint64_t>(info.st_size) >= view.size;
}
